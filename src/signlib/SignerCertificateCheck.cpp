#include "signlib/SignerCertificateCheck.h"

#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/x509v3.h>

#include <ctime>

namespace korvel::signlib {

namespace {

bool ValidNow(X509* ACertificate)
{
    // notBefore <= now < notAfter; -2 means the time could not be compared: a broken date is no
    // valid period. (Compared with a time_t: no certificate-style time is made for now.)
    const std::time_t now = std::time(nullptr);
    const int fromStart = ASN1_TIME_cmp_time_t(X509_get0_notBefore(ACertificate), now);
    return (fromStart == -1 || fromStart == 0) && ASN1_TIME_cmp_time_t(X509_get0_notAfter(ACertificate), now) == 1;
}

bool UsageAllowsSigning(X509* ACertificate)
{
    // X509_get_key_usage answers "everything" when the certificate has no key usage extension.
    return (X509_get_key_usage(ACertificate) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

}  // namespace

bool CertificateAllowsSigning(X509* ACertificate)
{
    return ACertificate != nullptr && ValidNow(ACertificate) && UsageAllowsSigning(ACertificate);
}

void RequireSigningCertificate(X509* ACertificate)
{
    Require(ACertificate != nullptr, EU_ERROR_CERT_NOT_FOUND, "the key has no certificate");
    Require(ValidNow(ACertificate), EU_ERROR_CERT_TIME_INVALID, "the certificate is outside its validity period");
    Require(UsageAllowsSigning(ACertificate), EU_ERROR_CERT_KEY_USAGE, "the certificate's key usage forbids signing");
}

}  // namespace korvel::signlib
