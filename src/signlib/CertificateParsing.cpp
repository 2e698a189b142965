/*
 * Reads certificates from the bytes of a file in any of three forms: PEM text, a PKCS#7 SignedData
 * bundle, or DER certificates placed one after another. PEM blocks with certificate or PKCS7
 * labels are decoded and fed to the same DER path, which tries PKCS#7 first and falls back to the
 * certificate sequence. Parsing keeps whatever it read before a failure and clears OpenSSL's error
 * queue before returning.
 */
#include "signlib/CertificateParsing.h"

#include "signlib/DerElement.h"
#include "signlib/PemBlocks.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <climits>
#include <string>

namespace korvel::signlib {

namespace {

using TPkcs7Ptr = TOpenSslPtr<PKCS7, PKCS7_free>;

// The certificates of a PKCS#7 SignedData bundle (a .p7b file); nothing when the bytes are not one.
bool AppendPkcs7Certificates(std::string_view ADer, std::vector<TX509Ptr>& ACertificates)
{
    const auto* der = reinterpret_cast<const unsigned char*>(ADer.data());
    const TPkcs7Ptr bundle(d2i_PKCS7(nullptr, &der, ClampedSize(ADer)));
    if (!bundle || !PKCS7_type_is_signed(bundle.get()) || bundle->d.sign == nullptr)
        return false;
    STACK_OF(X509)* certificates = bundle->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        // The bundle frees its own stack, so each certificate kept gets its own reference for the
        // vector to own.
        if (X509_up_ref(certificate) == 1)
            ACertificates.emplace_back(certificate);
    }
    // True even for a bundle with no certificates, which then does not fall back to the plain
    // sequence.
    return true;
}

void AppendDerCertificates(std::string_view ADer, std::vector<TX509Ptr>& ACertificates)
{
    // Bytes that are not a signed PKCS#7 are read as back-to-back DER certificates.
    if (!AppendPkcs7Certificates(ADer, ACertificates)) {
        for (auto& certificate : ParseDerCertificateSequence(ADer))
            ACertificates.push_back(std::move(certificate));
    }
}

void AppendPemCertificates(std::string_view AText, std::vector<TX509Ptr>& ACertificates)
{
    for (const TPemBlock& block : ReadPemBlocks(AText, EU_ERROR_FILE_READ)) {
        // Blocks with other labels, such as keys, are skipped.
        if (block.Label == "CERTIFICATE" || block.Label == "X509 CERTIFICATE" || block.Label == "PKCS7")
            AppendDerCertificates(block.Der, ACertificates);
    }
}

}  // namespace

std::vector<TX509Ptr> ParseCertificates(std::string_view ABytes)
{
    std::vector<TX509Ptr> certificates;
    try {
        if (ContainsPemBlock(ABytes))
            AppendPemCertificates(ABytes, certificates);
        else
            AppendDerCertificates(ABytes, certificates);
    } catch (const TSignLibraryError&) {
        // A broken PEM block: keep the certificates read before it.
    }
    // Failed decode attempts leave entries on OpenSSL's error queue; clearing them keeps them out
    // of later error reports.
    ERR_clear_error();
    return certificates;
}

std::vector<TX509Ptr> ParseDerCertificateSequence(std::string_view ABytes)
{
    std::vector<TX509Ptr> certificates;
    const auto* der = reinterpret_cast<const unsigned char*>(ABytes.data());
    const auto* end = der + ABytes.size();
    // Each d2i_X509 call moves der past the certificate it read; the first element that does not
    // decode ends the loop and keeps the ones before it.
    while (der < end) {
        TX509Ptr certificate(d2i_X509(nullptr, &der, end - der));
        if (!certificate)
            break;
        certificates.push_back(std::move(certificate));
    }
    ERR_clear_error();
    return certificates;
}

}  // namespace korvel::signlib
