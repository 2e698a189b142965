/*
 * Parses a DER certificate with OpenSSL to read its key usage bits.
 */
#include "signing/CertificateUsage.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

namespace korvel {

bool CertificateAllowsSigning(const unsigned char* ADer, std::size_t ALength)
{
    // d2i_X509 takes its length as a long, so larger lengths are refused before the cast.
    if (ADer == nullptr || ALength > LONG_MAX)
        return false;
    const unsigned char* der = ADer;
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &der, static_cast<long>(ALength)),
                                                                  &X509_free);
    const bool allows = certificate != nullptr &&
                        (X509_get_key_usage(certificate.get()) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
    // A failed parse leaves entries on the thread's OpenSSL error queue; clearing it keeps later
    // OpenSSL calls from seeing them.
    ERR_clear_error();
    return allows;
}

}  // namespace korvel
