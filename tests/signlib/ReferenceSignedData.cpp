/*
 * Builds, with OpenSSL's CMS encoder, a CAdES SignedData from given inputs, and turns any DER into
 * a flat outline for comparison. ReferenceSignedData starts an empty SignedData. BuildSigner then
 * adds a partial signer, its signed attributes, the signature and any signature time-stamp.
 * PlaceContent then marks the content detached or installs the embedded bytes, and the result is
 * encoded. DerOutline walks an encoding recursively through Outline, one line per element.
 */
#include "ReferenceSignedData.h"

#include "signlib/OpenSslPtr.h"

#include <openssl/asn1.h>
#include <openssl/ess.h>

#include <cstdio>
#include <memory>

namespace korvel::test {

namespace {

// The pointer views the string's own bytes and is valid only while the string lives unchanged.
const unsigned char* DerBytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The DER is passed as a prebuilt SEQUENCE with its byte length. The result is true only when
// OpenSSL reports 1.
bool AddSequence(CMS_SignerInfo* signer, int nid, const std::string& der, bool isSigned)
{
    const int length = static_cast<int>(der.size());
    return (isSigned ? CMS_signed_add1_attr_by_NID(signer, nid, V_ASN1_SEQUENCE, DerBytes(der), length)
                     : CMS_unsigned_add1_attr_by_NID(signer, nid, V_ASN1_SEQUENCE, DerBytes(der), length)) == 1;
}

// The steps the library took before it assembled the encoding itself: a partial signer with the
// CAdES attribute, the other signed attributes, the signature, then the content.
bool BuildSigner(CMS_ContentInfo* cms, const ReferenceInputs& inputs)
{
    // CMS_PARTIAL leaves the signer unsigned so that attributes can be added before
    // CMS_SignerInfo_sign. CMS_NOSMIMECAP keeps the capabilities attribute out. CMS_NOCERTS leaves
    // the certificate out only when AppendCertificate is false.
    const unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_CADES | CMS_NOSMIMECAP |
                               (inputs.AppendCertificate ? 0u : static_cast<unsigned int>(CMS_NOCERTS));
    CMS_SignerInfo* signer = CMS_add1_signer(cms, inputs.Certificate, inputs.Key, EVP_sha256(), flags);
    // The message digest is taken from the inputs rather than computed from content. The signing
    // time reuses the input's ASN.1 type and string, so the encoded time matches the library's
    // exactly. The caller has already checked that SigningTime is not null.
    if (signer == nullptr ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) !=
            1 ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, DerBytes(inputs.Sha256),
                                    static_cast<int>(inputs.Sha256.size())) != 1 ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, inputs.SigningTime->type,
                                    inputs.SigningTime->value.asn1_string, -1) != 1)
        return false;
    // The content time-stamp must be added before signing because signed attributes are covered by
    // the signature.
    if (inputs.ContentTimeStamp &&
        !AddSequence(signer, NID_id_smime_aa_ets_contentTimestamp, *inputs.ContentTimeStamp, true))
        return false;
    if (CMS_SignerInfo_sign(signer) != 1)
        return false;
    // The signature time-stamp can only be added after signing, as an unsigned attribute.
    return !inputs.SignatureTimeStamp ||
           AddSequence(signer, NID_id_smime_aa_timeStampToken, *inputs.SignatureTimeStamp, false);
}

bool PlaceContent(CMS_ContentInfo* cms, const ReferenceInputs& inputs)
{
    if (!inputs.Embedded)
        return CMS_set_detached(cms, 1) == 1;
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    if (CMS_set_detached(cms, 0) != 1 || content == nullptr)
        return false;
    // Whatever octet string the content slot holds is freed and replaced with a new one holding
    // exactly the embedded bytes.
    ASN1_OCTET_STRING_free(*content);
    *content = ASN1_OCTET_STRING_new();
    return *content != nullptr &&
           ASN1_OCTET_STRING_set(*content, DerBytes(*inputs.Embedded), static_cast<int>(inputs.Embedded->size())) == 1;
}

// Each byte becomes two lowercase hex digits, so the bytes 0x0a 0xff give "0aff". The pair buffer
// holds two digits and the terminator.
std::string Hex(const unsigned char* bytes, long length)
{
    std::string text;
    char pair[3];
    for (long i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

void Outline(const unsigned char* in, long length, int depth, const std::string& signatureValue,
             std::vector<std::string>& lines)
{
    const unsigned char* end = in + length;
    while (in < end) {
        long contentLength = 0;
        int tag = 0;
        int tagClass = 0;
        // ASN1_get_object moves the pointer past the element's header. Bit 0x80 of its result
        // marks a parse error, and the length check catches a content length running past the
        // remaining bytes.
        const int kind = ASN1_get_object(&in, &contentLength, &tag, &tagClass, end - in);
        if ((kind & 0x80) != 0 || contentLength > end - in) {
            lines.push_back("<malformed>");
            return;
        }
        // For example, a SEQUENCE at the top level (universal class 0, tag 16) gives "0 0/16".
        std::string line = std::to_string(depth) + " " + std::to_string(tagClass) + "/" + std::to_string(tag);
        if ((kind & V_ASN1_CONSTRUCTED) != 0) {
            lines.push_back(line);
            // Constructed content is outlined one level deeper. The pointer is then advanced past
            // it at the end of the loop, so the next sibling is read.
            Outline(in, contentLength, depth + 1, signatureValue, lines);
        } else {
            const std::string content(reinterpret_cast<const char*>(in), static_cast<std::size_t>(contentLength));
            // Only content equal to the whole signature value is masked. An element that merely
            // contains it is still shown in hex.
            lines.push_back(line + " " + (content == signatureValue ? "<signature>" : Hex(in, contentLength)));
        }
        in += contentLength;
    }
}

}  // namespace

std::string ReferenceSignedData(const ReferenceInputs& inputs)
{
    signlib::TCmsPtr cms(CMS_ContentInfo_new());
    // SigningTime is checked here because BuildSigner dereferences it. Any failing step yields "".
    if (cms == nullptr || CMS_SignedData_init(cms.get()) != 1 || inputs.SigningTime == nullptr ||
        !BuildSigner(cms.get(), inputs) || !PlaceContent(cms.get(), inputs))
        return "";
    unsigned char* der = nullptr;
    // With der pointing to null, OpenSSL allocates the output. It is copied into the string and
    // then released with OPENSSL_free.
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        return "";
    std::string result(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return result;
}

std::vector<std::string> DerOutline(const std::string& der, const std::string& signatureValue)
{
    std::vector<std::string> lines;
    // The top-level elements are at depth 0.
    Outline(DerBytes(der), static_cast<long>(der.size()), 0, signatureValue, lines);
    return lines;
}

}  // namespace korvel::test
