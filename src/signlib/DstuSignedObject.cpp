/*
 * Checks DSTU 4145 signatures on certificates and other signed objects with the library's own DER
 * reader and GOST arithmetic. SignedPartsOf splits an object into its to-be-signed bytes, byte
 * order and signature. DstuSignatureVerifies hashes the to-be-signed bytes under the signer's
 * S-box and verifies them against the signer's public key. IssuedBy falls back to that
 * verification when OpenSSL's issuer check does not pass.
 */
#include "signlib/DstuSignedObject.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/SignBytes.h"
#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/DstuKeyDecoder.h"
#include "signlib/dstu/DstuSignature.h"
#include "signlib/dstu/GostHash.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <optional>

namespace korvel::signlib {

namespace {

struct TSignedParts {
    std::span<const std::uint8_t> ToBeSigned;  // whole, header included
    bool LittleEndian = true;
    std::span<const std::uint8_t> Signature;  // the BIT STRING's bits
};

std::optional<TSignedParts> SignedPartsOf(std::span<const std::uint8_t> AObject)
{
    std::span<const std::uint8_t> object, algorithm, oid, bits;
    TSignedParts parts;
    if (!TDerReader(AObject).Next(DerTag::Sequence, object))
        return std::nullopt;
    TDerReader fields(object);
    // ToBeSigned keeps its header because the hash covers the whole encoded element.
    // IsDstuAlgorithm also sets the byte order. The first BIT STRING byte counts unused bits and
    // must be zero.
    if (!fields.NextRaw(parts.ToBeSigned) || !fields.Next(DerTag::Sequence, algorithm) ||
        !fields.Next(DerTag::BitString, bits) || !TDerReader(algorithm).Next(DerTag::Oid, oid) ||
        !IsDstuAlgorithm(oid, parts.LittleEndian) || bits.empty() || bits[0] != 0)
        return std::nullopt;
    parts.Signature = bits.subspan(1);
    // The value wrapped as an OCTET STRING, when it is one whole.
    std::span<const std::uint8_t> wrapped;
    TDerReader inner(parts.Signature);
    // The OCTET STRING's contents are used only when it fills the bits exactly; otherwise the bare
    // bits stand as the signature.
    if (inner.Next(DerTag::OctetString, wrapped) && inner.AtEnd())
        parts.Signature = wrapped;
    return parts;
}

}  // namespace

std::optional<TDstuPublicKey> DstuPublicKeyOf(X509* ACertificate)
{
    const X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(ACertificate);
    unsigned char* der = nullptr;
    // A certificate without a public key gives length 0, and nothing is decoded.
    const int length = publicKey != nullptr ? i2d_X509_PUBKEY(publicKey, &der) : 0;
    if (length <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    auto decoded = DecodeDstuPublicKeyInfo({der, static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    return decoded;
}

bool DstuSigned(std::span<const std::uint8_t> AObject)
{
    return SignedPartsOf(AObject).has_value();
}

bool DstuSignatureVerifies(std::span<const std::uint8_t> AObject, X509* ASigner)
{
    const auto parts = SignedPartsOf(AObject);
    // The signer's key is looked up only once the object's parts decode.
    const auto key = parts ? DstuPublicKeyOf(ASigner) : std::nullopt;
    if (!key)
        return false;
    const auto signature = DecodeDstuSignature(parts->Signature, parts->LittleEndian);
    if (!signature)
        return false;
    // The hash uses the signer's S-box, taken from the signer's public key parameters.
    const auto hash = TGostHash::Of(parts->ToBeSigned, key->Parameters.Sbox);
    return DstuVerify(key->Parameters.Domain, key->Point, hash, *signature);
}

bool IssuedBy(X509* ACertificate, X509* ACandidate)
{
    if (X509_check_issued(ACandidate, ACertificate) == X509_V_OK)
        return true;
    // A failed OpenSSL check leaves errors in the queue, which are cleared before the fallback.
    ERR_clear_error();
    // The candidate's subject must equal the certificate's issuer name before the costlier
    // signature check runs.
    if (X509_NAME_cmp(X509_get_subject_name(ACandidate), X509_get_issuer_name(ACertificate)) != 0)
        return false;
    // The whole certificate is re-encoded so that SignedPartsOf can split it.
    const TBytes der = EncodeDer(static_cast<const X509*>(ACertificate), i2d_X509);
    return DstuSignatureVerifies(der, ACandidate);
}

}  // namespace korvel::signlib
