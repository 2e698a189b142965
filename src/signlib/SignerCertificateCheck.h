#pragma once

// What a signer's certificate must allow before anything is signed with its key: the present
// moment inside its validity, and a key usage (when the certificate names one) with digital
// signature or non-repudiation.

#include <openssl/x509.h>

namespace korvel::signlib {

bool CertificateAllowsSigning(X509* ACertificate);
// Fails with EU_ERROR_CERT_TIME_INVALID or EU_ERROR_CERT_KEY_USAGE.
void RequireSigningCertificate(X509* ACertificate);

}  // namespace korvel::signlib
