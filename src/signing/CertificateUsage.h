#pragma once

// What a certificate handed out by the signing library allows its key to do.

#include <cstddef>

namespace korvel {

// True when the DER certificate's key usage allows digital signature or non-repudiation, or when it
// has no key usage; false for a key-agreement or encryption certificate and for bytes that are no
// certificate.
bool CertificateAllowsSigning(const unsigned char* ADer, std::size_t ALength);

}  // namespace korvel
