/*
 * Reads an RFC 3161 time-stamp reply straight from its DER bytes and fully checks the common
 * shapes without OpenSSL's decoders: the status, that the TSTInfo answers the query, the signed
 * attributes, and the token's signature under the key of the signer certificate the token carries.
 * ReadReply and its helpers fill a TTokenParts made of views into the reply, so the reply bytes
 * must outlive the parts. CheckedTokenOfReply returns nullopt for shapes it does not handle,
 * leaving the decision to the caller. A reply it can read but that fails a check raises
 * EU_ERROR_TSP_RESPONSE instead. Signer public keys are cached process-wide, keyed by certificate
 * bytes.
 */
#include "signlib/TimeStampReply.h"

#include "signlib/CmsOids.h"
#include "signlib/DerTags.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DerReader.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::signlib {

namespace {

using TView = std::span<const std::uint8_t>;

// A SignerInfo whose sid carries this tag names its signer by key identifier; only issuer and
// serial number are read, so such a token is not handled here.
constexpr std::uint8_t ImplicitPrimitive0 = 0x80;  // [0] IMPLICIT, primitive: a subject key identifier

// A token's parts, as views into the reply's bytes.
struct TTokenParts {
    // The PKIStatus integer, which stays 0 unless SmallInteger can read it.
    unsigned Status = 0;
    TView Token;  // the ContentInfo, header included
    // The content octets of the eContent OCTET STRING, i.e. the DER TSTInfo that the message
    // digest attribute must cover.
    TView TstInfo;
    // Each entry is a whole certificate element taken from the SignedData's [0] field, in the
    // order they appear there.
    std::vector<TView> Certificates;
    TView SignerIssuer;        // the Name, header included
    TView SignerSerial;        // INTEGER content octets
    TView DigestAlgorithm;     // OBJECT IDENTIFIER, header included
    TView SignedAttributes;    // [0] IMPLICIT SET, header included
    TView SignatureAlgorithm;  // OBJECT IDENTIFIER, header included
    TView Signature;
};

void RequireAnswer(bool ACondition, const char* AWhat)
{
    Require(ACondition, EU_ERROR_TSP_RESPONSE, AWhat);
}

// Yields the whole OBJECT IDENTIFIER element, header included, which is the form IsOid and NidOf
// take; fails when the next element is not an OID.
bool NextOid(TDerReader& AReader, TView& AOid)
{
    std::uint8_t tag = 0;
    return AReader.PeekTag(tag) && tag == DerTag::Oid && AReader.NextRaw(AOid);
}

// AlgorithmIdentifier: its OBJECT IDENTIFIER whole; parameters are not read.
bool NextAlgorithm(TDerReader& AReader, TView& AOid)
{
    TView algorithm;
    if (!AReader.Next(DerTag::Sequence, algorithm))
        return false;
    TDerReader fields(algorithm);
    return NextOid(fields, AOid);
}

// AContent holds content octets only, so the element is unwrapped first and its value compared
// byte for byte.
bool IsOid(TView AElement, TView AContent)
{
    TDerReader reader(AElement);
    TView value;
    return reader.Next(DerTag::Oid, value) && SameBytes(value, AContent);
}

// SignerInfo with a signer named by issuer and serial number.
bool ReadSignerInfo(TView ASignerInfo, TTokenParts& AParts)
{
    TDerReader fields(ASignerInfo);
    TView version, sid, unused;
    std::uint8_t tag = 0;
    // The order followed is version, then a sid that must not be the [0] key identifier, digest
    // algorithm, signed attributes (required here), signature algorithm and signature. Anything
    // after the signature, such as unsigned attributes, is not read.
    if (!fields.Next(DerTag::Integer, version) || !fields.PeekTag(tag) || tag == ImplicitPrimitive0 ||
        !fields.Next(DerTag::Sequence, sid) || !NextAlgorithm(fields, AParts.DigestAlgorithm) || !fields.PeekTag(tag) ||
        tag != DerTag::Context0 || !fields.NextRaw(AParts.SignedAttributes) ||
        !NextAlgorithm(fields, AParts.SignatureAlgorithm) || !fields.Next(DerTag::OctetString, AParts.Signature))
        return false;
    TDerReader names(sid);
    // The sid must hold exactly a Name and an INTEGER. The Name is kept whole so it can be
    // compared byte for byte with a certificate's issuer.
    return names.NextRaw(AParts.SignerIssuer) && names.Next(DerTag::Integer, AParts.SignerSerial) && names.AtEnd();
}

bool ReadSignedData(TView ASignedData, TTokenParts& AParts)
{
    TDerReader fields(ASignedData);
    TView version, digestAlgorithms, encapsulated, certificates, signerInfos, signerInfo;
    if (!fields.Next(DerTag::Integer, version) || !fields.Next(DerTag::Set, digestAlgorithms) ||
        !fields.Next(DerTag::Sequence, encapsulated))
        return false;
    TDerReader content(encapsulated);
    TView contentType, explicitContent;
    // The encapsulated content must be typed id-ct-TSTInfo, and its [0] must hold exactly one
    // OCTET STRING.
    if (!NextOid(content, contentType) || !IsOid(contentType, CmsOid::TstInfo) ||
        !content.Next(DerTag::Context0, explicitContent))
        return false;
    TDerReader octets(explicitContent);
    if (!octets.Next(DerTag::OctetString, AParts.TstInfo) || !octets.AtEnd())
        return false;
    // Certificates are optional. Without them the list stays empty, SignerCertificate finds
    // nothing, and the reply goes back to the caller as unhandled.
    if (fields.Next(DerTag::Context0, certificates))
        for (TDerReader list(certificates); !list.AtEnd();) {
            TView certificate;
            if (!list.NextRaw(certificate))
                return false;
            AParts.Certificates.push_back(certificate);
        }
    if (!fields.Next(DerTag::Set, signerInfos))
        return false;  // revocation data ([1]) is not expected in a token
    TDerReader signers(signerInfos);
    // Exactly one SignerInfo is accepted, with nothing after the SignerInfos set.
    return signers.Next(DerTag::Sequence, signerInfo) && signers.AtEnd() && fields.AtEnd() &&
           ReadSignerInfo(signerInfo, AParts);
}

// TimeStampResp: the status, then the token when there is one.
bool ReadReply(const TBytes& AReply, TTokenParts& AParts)
{
    TDerReader whole(AReply);
    TView reply, statusInfo, status;
    // The reply must be one SEQUENCE with no bytes after it.
    if (!whole.Next(DerTag::Sequence, reply) || !whole.AtEnd())
        return false;
    TDerReader fields(reply);
    if (!fields.Next(DerTag::Sequence, statusInfo))
        return false;
    TDerReader statusFields(statusInfo);
    // Only the status integer is read; any statusString or failInfo after it is ignored.
    if (!statusFields.Next(DerTag::Integer, status) || !SmallInteger(status, AParts.Status))
        return false;
    // A status-only reply counts as read with Token empty, and CheckedTokenOfReply then raises on
    // the status or on the missing token.
    if (fields.AtEnd())
        return true;  // no token: the status says why
    TView contentInfo, contentType, explicitSignedData, signedData;
    // The token view spans the whole ContentInfo, header included, so those exact bytes can be
    // returned as the token.
    if (!fields.NextRaw(AParts.Token) || !fields.AtEnd())
        return false;
    TDerReader token(AParts.Token);
    if (!token.Next(DerTag::Sequence, contentInfo))
        return false;
    TDerReader contentFields(contentInfo);
    if (!NextOid(contentFields, contentType) || !IsOid(contentType, CmsOid::SignedData) ||
        !contentFields.Next(DerTag::Context0, explicitSignedData) || !contentFields.AtEnd())
        return false;
    TDerReader explicitFields(explicitSignedData);
    return explicitFields.Next(DerTag::Sequence, signedData) && explicitFields.AtEnd() &&
           ReadSignedData(signedData, AParts);
}

// An OID that cannot be decoded or that OpenSSL does not know gives NID_undef. For the digest,
// EVP_get_digestbynid then yields null and the reply is left to the caller.
int NidOf(TView AOidElement)
{
    const unsigned char* in = AOidElement.data();
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(
        d2i_ASN1_OBJECT(nullptr, &in, static_cast<long>(AOidElement.size())), ASN1_OBJECT_free);
    return object ? OBJ_obj2nid(object.get()) : NID_undef;
}

// The Name and serial number of a certificate, as views into it.
bool IssuerAndSerial(TView ACertificate, TView& AIssuer, TView& ASerial)
{
    TDerReader whole(ACertificate);
    TView certificate, toBeSigned, version, algorithm;
    if (!whole.Next(DerTag::Sequence, certificate))
        return false;
    TDerReader parts(certificate);
    if (!parts.Next(DerTag::Sequence, toBeSigned))
        return false;
    TDerReader fields(toBeSigned);
    // The [0] version is optional in a certificate, so this result is ignored and reading goes on
    // to the serial either way.
    fields.Next(DerTag::Context0, version);
    // After the serial comes the signature AlgorithmIdentifier, which is skipped, and then the
    // issuer Name, which is taken whole.
    return fields.Next(DerTag::Integer, ASerial) && fields.Next(DerTag::Sequence, algorithm) && fields.NextRaw(AIssuer);
}

// Returns the first carried certificate whose issuer and serial bytes equal the SignerInfo's. The
// comparison is of encodings, so equal names encoded differently do not match.
std::optional<TView> SignerCertificate(const TTokenParts& AParts)
{
    for (const TView certificate : AParts.Certificates) {
        TView issuer, serial;
        if (IssuerAndSerial(certificate, issuer, serial) && SameBytes(issuer, AParts.SignerIssuer) &&
            SameBytes(serial, AParts.SignerSerial))
            return certificate;
    }
    return std::nullopt;
}

// The public keys of the authorities' certificates met so far: a time-stamp server signs with one
// certificate for years, so decoding it once is enough. Shared by the signing threads.
class TSignerKeys {
public:
    std::shared_ptr<EVP_PKEY> Of(TView ACertificate)
    {
        // The key string is built before the lock is taken; decoding a new certificate does happen
        // under the lock.
        std::string der(ACertificate.begin(), ACertificate.end());
        std::lock_guard lock(FMutex);
        if (const auto known = FKeys.find(der); known != FKeys.end())
            return known->second;
        const unsigned char* in = ACertificate.data();
        const TX509Ptr certificate(d2i_X509(nullptr, &in, static_cast<long>(ACertificate.size())));
        // A certificate with trailing bytes or a failed decode gives nullptr and is not cached.
        if (!certificate || in != ACertificate.data() + ACertificate.size())
            return nullptr;
        std::shared_ptr<EVP_PKEY> key(X509_get_pubkey(certificate.get()), EVP_PKEY_free);
        if (!key)
            return nullptr;
        // At 32 entries the whole map is dropped rather than one entry, so the 33rd distinct
        // certificate starts an empty cache. Keys already handed out stay alive through their
        // shared_ptr.
        if (FKeys.size() >= MaxKeys)
            FKeys.clear();  // a handful of servers in practice; bounded against a stream of strangers
        FKeys.emplace(std::move(der), key);
        return key;
    }

private:
    static constexpr std::size_t MaxKeys = 32;
    std::mutex FMutex;
    std::map<std::string, std::shared_ptr<EVP_PKEY>> FKeys;
};

TSignerKeys& SignerKeys()
{
    // A function-local static is constructed on first use, and C++ makes that first construction
    // thread-safe.
    static TSignerKeys keys;
    return keys;
}

// RSA with PKCS #1 v1.5 padding or ECDSA, with the signer's digest: what EVP_DigestVerify does by
// default for such a key. Other pairings are left to OpenSSL's own CMS check.
bool IsPlainSignature(int ASignatureNid, int ADigestNid, const EVP_PKEY* AKey)
{
    // Only the RSA and EC base types pass, so an RSA-PSS key (a distinct base id) is left to the
    // caller.
    const int keyType = EVP_PKEY_get_base_id(AKey);
    if (keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC)
        return false;
    const int keyAlgorithm = keyType == EVP_PKEY_RSA ? NID_rsaEncryption : NID_X9_62_id_ecPublicKey;
    int digest = NID_undef, publicKey = NID_undef;
    // A combined OID must match both the key and the SignerInfo digest: sha256WithRSAEncryption
    // with digest SHA-256 and an RSA key passes, but with SHA-384 it fails. A bare key OID such as
    // rsaEncryption passes when it names the key's own algorithm.
    if (OBJ_find_sigid_algs(ASignatureNid, &digest, &publicKey))
        return publicKey == keyAlgorithm && digest == ADigestNid;
    return ASignatureNid == keyAlgorithm;
}

TBytes Digest(const EVP_MD* AMd, TView AData)
{
    // Sized for the largest digest, then trimmed to what EVP_Digest wrote, for example 32 bytes
    // for SHA-256.
    TBytes value(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    Require(EVP_Digest(AData.data(), AData.size(), value.data(), &length, AMd, nullptr) == 1,
            EU_ERROR_NOT_ENOUGH_MEMORY, "digest");
    value.resize(length);
    return value;
}

// The content type and message digest attributes name the TSTInfo.
void CheckSignedAttributes(TView AAttributes, const TBytes& AContentDigest)
{
    TDerReader whole(AAttributes);
    TView attributes;
    RequireAnswer(whole.Next(DerTag::Context0, attributes), "time-stamp token attributes unreadable");
    bool contentType = false, messageDigest = false;
    // Attributes other than the two are skipped. Each of the two may appear only once, and only
    // the first value in its SET is checked.
    for (TDerReader list(attributes); !list.AtEnd();) {
        TView attribute, type, values, value;
        RequireAnswer(list.Next(DerTag::Sequence, attribute), "time-stamp token attributes unreadable");
        TDerReader fields(attribute);
        RequireAnswer(fields.Next(DerTag::Oid, type) && fields.Next(DerTag::Set, values),
                      "time-stamp token attributes unreadable");
        TDerReader valueList(values);
        if (SameBytes(type, CmsOid::ContentType)) {
            RequireAnswer(!contentType && valueList.Next(DerTag::Oid, value) && SameBytes(value, CmsOid::TstInfo),
                          "time-stamp token content type");
            contentType = true;
        } else if (SameBytes(type, CmsOid::MessageDigest)) {
            RequireAnswer(!messageDigest && valueList.Next(DerTag::OctetString, value) &&
                              SameBytes(value, AContentDigest),
                          "time-stamp token message digest does not match");
            messageDigest = true;
        }
    }
    RequireAnswer(contentType && messageDigest, "time-stamp token without its content type or message digest");
}

void CheckAnswersQuery(TView ATstInfo, const TBytes& ADigest, int ADigestNid, const ASN1_INTEGER* ANonce)
{
    const unsigned char* in = ATstInfo.data();
    const std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(
        d2i_TS_TST_INFO(nullptr, &in, static_cast<long>(ATstInfo.size())), TS_TST_INFO_free);
    // The TSTInfo is decoded by OpenSSL and must use all of its bytes; trailing data raises.
    RequireAnswer(info != nullptr && in == ATstInfo.data() + ATstInfo.size(), "time-stamp token content unreadable");
    RequireAnswer(TS_TST_INFO_get_version(info.get()) == 1, "time-stamp reply does not answer the query");
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const ASN1_OCTET_STRING* value = TS_MSG_IMPRINT_get_msg(imprint);
    const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(info.get());
    // The imprint's algorithm must be the query's digest and its value the query's bytes, and the
    // nonce must be present and equal to the query's.
    RequireAnswer(
        OBJ_obj2nid(algorithm) == ADigestNid &&
            SameBytes(TView(ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value))),
                      ADigest) &&
            nonce != nullptr && ASN1_INTEGER_cmp(nonce, ANonce) == 0,
        "time-stamp reply does not answer the query");
}

bool VerifySignature(EVP_PKEY* AKey, const EVP_MD* AMd, const TTokenParts& AParts)
{
    // The attributes are signed as the SET they are, not with the [0] tag they carry.
    TBytes signedBytes(AParts.SignedAttributes.begin(), AParts.SignedAttributes.end());
    // Only the first byte of the copy changes, from the [0] tag to the SET tag; the length and
    // content stay as they were. The view is not empty, since ReadSignerInfo read it as an
    // element.
    signedBytes[0] = DerTag::Set;
    const TEvpMdCtxPtr context(EVP_MD_CTX_new());
    Require(context != nullptr, EU_ERROR_NOT_ENOUGH_MEMORY, "signature check");
    // A failed setup and a failed verification both give false, and the caller raises on either.
    return EVP_DigestVerifyInit(context.get(), nullptr, AMd, nullptr, AKey) == 1 &&
           EVP_DigestVerify(context.get(), AParts.Signature.data(), AParts.Signature.size(), signedBytes.data(),
                            signedBytes.size()) == 1;
}

}  // namespace

std::optional<TBytes> CheckedTokenOfReply(const TBytes& AReply, const TBytes& ADigest, int ADigestNid,
                                          const ASN1_INTEGER* ANonce)
{
    TTokenParts parts;
    if (!ReadReply(AReply, parts))
        return std::nullopt;
    // 0 granted, 1 granted with modifications.
    RequireAnswer(parts.Status <= 1, "time-stamp reply does not answer the query");
    RequireAnswer(!parts.Token.empty(), "time-stamp reply without a token");

    const int digestNid = NidOf(parts.DigestAlgorithm);
    const EVP_MD* md = EVP_get_digestbynid(digestNid);
    const std::optional<TView> certificate = SignerCertificate(parts);
    // An unknown digest or a token without a matching signer certificate is a shape this reader
    // leaves to the caller, not an error.
    if (md == nullptr || !certificate)
        return std::nullopt;
    const std::shared_ptr<EVP_PKEY> key = SignerKeys().Of(*certificate);
    if (!key || !IsPlainSignature(NidOf(parts.SignatureAlgorithm), digestNid, key.get()))
        return std::nullopt;

    // Checked in this order: the answer to the query, then the attributes against the TSTInfo
    // digested with the signer's digest algorithm, then the signature over those attributes.
    CheckAnswersQuery(parts.TstInfo, ADigest, ADigestNid, ANonce);
    CheckSignedAttributes(parts.SignedAttributes, Digest(md, parts.TstInfo));
    RequireAnswer(VerifySignature(key.get(), md, parts), "time-stamp token signature does not verify");
    // Copied out, since the views point into the reply bytes the caller holds.
    return TBytes(parts.Token.begin(), parts.Token.end());
}

}  // namespace korvel::signlib
