#pragma once

// CMS SignedData in the CAdES forms the library makes: CAdES-BES (content-type, message-digest,
// signing-time, signing-certificate-v2, SHA-256), CAdES-T (plus a signature time-stamp), CAdES-C
// (plus references to the authority certificates and the certificate's status answer) and CAdES-X
// Long (plus those certificates and that answer), each with an optional content time-stamp. EC and RSA keys have their
// SignedData assembled from parts kept per key; other keys go through OpenSSL's CMS encoder.

#include "signlib/CadesKeyParts.h"
#include "signlib/LibraryState.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignBytes.h"
#include "signlib/SignType.h"
#include "signlib/ValidationAttributes.h"

#include <openssl/cms.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korvel::signlib {

// What is signed: always the content's SHA-256 value; the content itself only when it goes
// inside the signature.
struct TCadesContent {
    TBytes Sha256;
    const unsigned char* Embedded = nullptr;
    std::size_t EmbeddedLength = 0;
};

class TCadesSigner {
public:
    // Settles the signature type and, when a time-stamp is asked for, the server to ask, before any
    // signing work: raises the type's error code, or EU_ERROR_TSP_SERVER without a server in use.
    TCadesSigner(const TPrivateKeyContext& AKey, const TRuntimeParameters& AParameters,
                 const TLibrarySettings& ASettings);

    // The DER SignedData; the signer's certificate inside when AAppendCertificate. CAdES-C and X Long
    // need a current good status answer about the certificate and each intermediate authority above it, and
    // raise what stops one.
    TBytes Sign(const TCadesContent& AContent, bool AAppendCertificate) const;

private:
    TBytes SignAssembled(const TCadesKeyParts& AParts, const TCadesContent& AContent, bool AAppendCertificate,
                         const std::vector<TBytes>& AValidation) const;
    CMS_SignerInfo* AddSigner(CMS_ContentInfo* ASignedData, bool AAppendCertificate) const;
    void AddSignedAttributes(CMS_SignerInfo* ASigner, const TBytes& ASha256) const;
    void StampSignature(CMS_SignerInfo* ASigner) const;
    TBytes TimeStampToken(const TBytes& ASha256) const;
    // The unsigned attributes after the signature time-stamp; none below CAdES-C.
    std::vector<TBytes> ValidationAttributesOf(const TReferenceDigest& ADigest) const;

    const TPrivateKeyContext& FKey;
    TSignType FType;
    bool FContentTimeStamp;
    std::string FTimeStampUrl;
    TServerSettings FProxy;
    TLibrarySettings FSettings;
};

}  // namespace korvel::signlib
