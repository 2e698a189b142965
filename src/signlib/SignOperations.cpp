// The signing entry points: arguments checked, the signature made for the calling thread's
// runtime parameters and the settings in force, and handed out in memory the caller frees.

#include "signlib/CadesSigner.h"
#include "signlib/CertificateStatusCheck.h"
#include "signlib/DstuCades.h"
#include "signlib/EntryPoint.h"
#include "signlib/LibraryState.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignLibrary.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace korvel::signlib;

// Checks run in this order, so a null context gives EU_ERROR_BAD_PARAMETER before its fields are
// read, and a key without a certificate gives EU_ERROR_CERT_NOT_FOUND. The returned reference
// points into the caller's context and lives only as long as that context.
const TPrivateKeyContext& KeyOf(void* AKeyContext)
{
    Require(AKeyContext != nullptr, EU_ERROR_BAD_PARAMETER, "no key context");
    const auto& key = *static_cast<const TPrivateKeyContext*>(AKeyContext);
    Require(key.Key != nullptr, EU_ERROR_BAD_PARAMETER, "no private key");
    Require(key.Certificate != nullptr, EU_ERROR_CERT_NOT_FOUND, "no certificate");
    return key;
}

// Both entry points call this first, so the caller's outputs are already null and zero when any
// later check or the signing itself fails.
void RequireOutputs(unsigned char** ASign, unsigned long* ASignLength)
{
    Require(ASign != nullptr && ASignLength != nullptr, EU_ERROR_BAD_PARAMETER, "no place for the signature");
    *ASign = nullptr;
    *ASignLength = 0;
}

// malloc, because the free operations of the interface release it with free.
void HandOut(const TBytes& ASignature, unsigned char** ASign, unsigned long* ASignLength)
{
    auto* memory = static_cast<unsigned char*>(std::malloc(ASignature.size()));
    Require(memory != nullptr, EU_ERROR_NOT_ENOUGH_MEMORY, "signature memory");
    std::memcpy(memory, ASignature.data(), ASignature.size());
    *ASign = memory;
    *ASignLength = static_cast<unsigned long>(ASignature.size());
}

TBytes SignWithThreadParameters(const TPrivateKeyContext& AKey, const TCadesContent& AContent, bool AAppendCertificate)
{
    // Read once into a local so that the signer and the certificate status check work from the
    // same settings.
    const TLibrarySettings settings = CurrentSettings();
    const TCadesSigner signer(AKey, ThreadRuntimeParameters(), settings);
    // The status check comes before Sign, so a certificate the check rejects never gets a
    // signature made with its key.
    RequireCertificateStatus(AKey, settings, TStatusOccasion::Signature);
    return signer.Sign(AContent, AAppendCertificate);
}

}  // namespace

extern "C" EU_API unsigned long EUCtxSignData(void* pvPrivateKeyContext, unsigned long dwSignAlgo,
                                              const unsigned char* pbData, unsigned long dwDataLength, int bExternal,
                                              int bAppendCert, unsigned char** ppbSign, unsigned long* pdwSignLength)
{
    // The output pointers are checked and cleared before the key and algorithm, so even a call
    // rejected for its key leaves them null and zero.
    return RunInitializedEntryPoint([&] {
        RequireOutputs(ppbSign, pdwSignLength);
        const TPrivateKeyContext& key = KeyOf(pvPrivateKeyContext);
        Require(dwSignAlgo == EU_SIGN_ALGO_DEFAULT, EU_ERROR_BAD_PARAMETER, "unknown signature algorithm");
        // A null pointer is accepted only with length zero: (nullptr, 0) signs empty content,
        // while (nullptr, 5) is rejected.
        Require(pbData != nullptr || dwDataLength == 0, EU_ERROR_BAD_PARAMETER, "no data");

        TCadesContent content;
        // The digest is taken for both the embedded and the detached form; the detached signature
        // carries only this value.
        content.Sha256 = ContentDigest(key, pbData, dwDataLength);
        if (bExternal == 0) {
            // An empty content still goes inside, as an empty string.
            static const unsigned char NoData = 0;
            // Embedded must point somewhere even when the length is zero; the static byte gives an
            // address that outlives this call.
            content.Embedded = pbData != nullptr ? pbData : &NoData;
            content.EmbeddedLength = dwDataLength;
        }
        HandOut(SignWithThreadParameters(key, content, bAppendCert != 0), ppbSign, pdwSignLength);
    });
}

extern "C" EU_API unsigned long EUCtxSignHashValue(void* pvPrivateKeyContext, unsigned long dwSignAlgo,
                                                   const unsigned char* pbHash, unsigned long dwHashLength,
                                                   int bAppendCert, unsigned char** ppbSign,
                                                   unsigned long* pdwSignLength)
{
    return RunInitializedEntryPoint([&] {
        RequireOutputs(ppbSign, pdwSignLength);
        const TPrivateKeyContext& key = KeyOf(pvPrivateKeyContext);
        Require(dwSignAlgo == EU_SIGN_ALGO_DEFAULT, EU_ERROR_BAD_PARAMETER, "unknown signature algorithm");
        Require(pbHash != nullptr, EU_ERROR_BAD_PARAMETER, "no hash value");
        // The length must equal Sha256Size exactly, so a 20-byte value fails with
        // EU_ERROR_BAD_HASH, not EU_ERROR_BAD_PARAMETER.
        Require(dwHashLength == Sha256Size, EU_ERROR_BAD_HASH, "not a SHA-256 value");

        TCadesContent content;
        // Only the hash goes into the content and Embedded is never set, so a signature made from
        // a hash value never embeds the data.
        content.Sha256.assign(pbHash, pbHash + dwHashLength);
        HandOut(SignWithThreadParameters(key, content, bAppendCert != 0), ppbSign, pdwSignLength);
    });
}
