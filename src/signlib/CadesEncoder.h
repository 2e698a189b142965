#pragma once

// The CAdES SignedData of an EC or RSA key, assembled from the key's parts and the values of one
// signature, each piece encoded once: the same encoding OpenSSL's CMS encoder makes of them.

#include "signlib/CadesKeyParts.h"
#include "signlib/SignBytes.h"

#include <cstddef>
#include <ctime>
#include <span>

namespace korvel::signlib {

// The signed attributes as the SET that is signed, in DER order: content-type (data),
// message-digest, signing-time (UTCTime until 2049, GeneralizedTime after),
// signing-certificate-v2 and, when AContentTimeStamp is not empty, the content time-stamp token.
TBytes EncodeSignedAttributes(const TCadesKeyParts& AParts, std::span<const unsigned char> ASha256,
                              std::time_t ASigningTime, std::span<const unsigned char> AContentTimeStamp);

struct TSignatureValues {
    std::span<const unsigned char> SignedAttributes;    // as EncodeSignedAttributes made them
    std::span<const unsigned char> Signature;           // the signature value
    std::span<const unsigned char> SignatureTimeStamp;  // a token over it, or empty for none
    const unsigned char* Embedded = nullptr;            // the content when it goes inside
    std::size_t EmbeddedLength = 0;
    bool AppendCertificate = false;
    std::span<const TBytes> LaterAttributes = {};  // whole unsigned Attributes after the time-stamp
};

// The DER ContentInfo holding the SignedData.
TBytes EncodeSignedData(const TCadesKeyParts& AParts, const TSignatureValues& AValues);

}  // namespace korvel::signlib
