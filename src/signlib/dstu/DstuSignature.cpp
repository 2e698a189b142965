#include "signlib/dstu/DstuSignature.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace korvel::signlib {

namespace {

struct TBnFree {
    void operator()(BIGNUM* ABn) const { BN_clear_free(ABn); }
};
struct TBnCtxFree {
    void operator()(BN_CTX* ACtx) const { BN_CTX_free(ACtx); }
};
struct TMontFree {
    void operator()(BN_MONT_CTX* ACtx) const { BN_MONT_CTX_free(ACtx); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;

TBn ToBn(const TScalar& AValue)
{
    std::vector<std::uint8_t> bytes = ScalarToBytes(AValue, 8 * ScalarWords);
    TBn bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!bn)
        throw std::runtime_error("out of memory");
    BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
    return bn;
}

TScalar FromBn(const BIGNUM* ABn)
{
    std::vector<std::uint8_t> bytes(8 * ScalarWords);
    if (BN_bn2binpad(ABn, bytes.data(), static_cast<int>(bytes.size())) < 0)
        throw std::runtime_error("scalar too large");
    TScalar value{};
    ScalarFromBytes(bytes, value);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return value;
}

// (AE + AD * AR) mod n, with the private key in Montgomery form so the product does not depend
// on its length.
TScalar ModularSignValue(const TDstuDomain& ADomain, const TScalar& AD, const TScalar& AR, const TScalar& AE)
{
    std::unique_ptr<BN_CTX, TBnCtxFree> ctx(BN_CTX_secure_new());
    std::unique_ptr<BN_MONT_CTX, TMontFree> mont(BN_MONT_CTX_new());
    TBn n = ToBn(ADomain.Order), d = ToBn(AD), r = ToBn(AR), e = ToBn(AE);
    TBn product(BN_new()), sum(BN_new());
    if (!ctx || !mont || !product || !sum || !BN_MONT_CTX_set(mont.get(), n.get(), ctx.get()) ||
        !BN_to_montgomery(d.get(), d.get(), mont.get(), ctx.get()) ||
        !BN_mod_mul_montgomery(product.get(), d.get(), r.get(), mont.get(), ctx.get()) ||
        !BN_mod_add(sum.get(), product.get(), e.get(), n.get(), ctx.get()))
        throw std::runtime_error("modular arithmetic failed");
    return FromBn(sum.get());
}

// The integer of a field element cut to ABits bits.
TScalar CutToBits(const TFieldElement& AValue, unsigned ABits)
{
    TScalar value{};
    for (unsigned i = 0; i < ABits / 64; ++i)
        value[i] = AValue[i];
    if (ABits % 64 != 0)
        value[ABits / 64] = AValue[ABits / 64] & ((std::uint64_t{1} << (ABits % 64)) - 1);
    return value;
}

bool InRange(const TDstuDomain& ADomain, const TScalar& AValue)
{
    return !ScalarIsZero(AValue) && ScalarLess(AValue, ADomain.Order);
}

TScalar RandomNonce(const TDstuDomain& ADomain)
{
    std::vector<std::uint8_t> bytes(ADomain.OrderBytes());
    const unsigned spare = static_cast<unsigned>(8 * bytes.size() - ADomain.OrderBits);
    for (;;) {
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error("the system's random source cannot be read");
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        bytes[0] &= static_cast<std::uint8_t>(0xFF >> spare);
        TScalar e{};
        ScalarFromBytes(bytes, e);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        if (InRange(ADomain, e))
            return e;
    }
}

}  // namespace

TFieldElement DstuHashElement(const TBinaryField& AField, std::span<const std::uint8_t> AHash)
{
    TFieldElement value{};
    for (std::size_t i = 0; i < AHash.size() && i / 8 < FieldWords; ++i)
        value[i / 8] |= std::uint64_t{AHash[i]} << (8 * (i % 8));
    value = AField.Truncate(value);
    return TBinaryField::IsZero(value) ? TBinaryField::One() : value;
}

bool DstuPrivateKeyValid(const TDstuDomain& ADomain, const TScalar& AKey)
{
    return InRange(ADomain, AKey);
}

TCurvePoint DstuPublicKey(const TDstuDomain& ADomain, const TScalar& AKey)
{
    const TScalar k = ScalarWithFixedLength(AKey, ADomain.Order, ADomain.OrderBits);
    return ADomain.Curve.Negate(ADomain.Curve.Multiply(ADomain.Base, k, ADomain.OrderBits + 1));
}

std::optional<TDstuSignature> DstuSignWithNonce(const TDstuDomain& ADomain, const TScalar& AKey,
                                                std::span<const std::uint8_t> AHash, const TScalar& AE)
{
    const auto& field = ADomain.Curve.Field();
    const TScalar k = ScalarWithFixedLength(AE, ADomain.Order, ADomain.OrderBits);
    const auto x = ADomain.Curve.MultiplyX(ADomain.Base, k, ADomain.OrderBits + 1);
    if (!x || TBinaryField::IsZero(*x))
        return std::nullopt;
    TDstuSignature signature;
    signature.R = CutToBits(field.Multiply(DstuHashElement(field, AHash), *x), ADomain.OrderBits - 1);
    if (ScalarIsZero(signature.R))
        return std::nullopt;
    signature.S = ModularSignValue(ADomain, AKey, signature.R, AE);
    if (ScalarIsZero(signature.S))
        return std::nullopt;
    return signature;
}

TDstuSignature DstuSign(const TDstuDomain& ADomain, const TScalar& AKey, std::span<const std::uint8_t> AHash)
{
    for (;;) {
        TScalar e = RandomNonce(ADomain);
        const auto signature = DstuSignWithNonce(ADomain, AKey, AHash, e);
        OPENSSL_cleanse(e.data(), sizeof e);
        if (signature)
            return *signature;
    }
}

bool DstuVerify(const TDstuDomain& ADomain, const TCurvePoint& APublic, std::span<const std::uint8_t> AHash,
                const TDstuSignature& ASignature)
{
    const auto& curve = ADomain.Curve;
    if (!InRange(ADomain, ASignature.R) || !InRange(ADomain, ASignature.S) || APublic.Infinity ||
        !curve.Contains(APublic))
        return false;
    const unsigned bits = ADomain.OrderBits + 1;
    const TCurvePoint sG =
        curve.Multiply(ADomain.Base, ScalarWithFixedLength(ASignature.S, ADomain.Order, ADomain.OrderBits), bits);
    const TCurvePoint rQ =
        curve.Multiply(APublic, ScalarWithFixedLength(ASignature.R, ADomain.Order, ADomain.OrderBits), bits);
    const TCurvePoint sum = curve.Add(sG, rQ);
    if (sum.Infinity)
        return false;
    const auto& field = curve.Field();
    const TScalar r = CutToBits(field.Multiply(DstuHashElement(field, AHash), sum.X), ADomain.OrderBits - 1);
    return r == ASignature.R;
}

std::vector<std::uint8_t> EncodeDstuSignature(const TDstuDomain& ADomain, const TDstuSignature& ASignature,
                                              bool ALittleEndian)
{
    std::vector<std::uint8_t> bytes = ScalarToBytes(ASignature.S, ADomain.OrderBytes());
    const std::vector<std::uint8_t> r = ScalarToBytes(ASignature.R, ADomain.OrderBytes());
    bytes.insert(bytes.end(), r.begin(), r.end());
    if (ALittleEndian)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::optional<TDstuSignature> DecodeDstuSignature(std::span<const std::uint8_t> ABytes, bool ALittleEndian)
{
    if (ABytes.empty() || ABytes.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(ABytes.begin(), ABytes.end());
    if (ALittleEndian)
        std::reverse(bytes.begin(), bytes.end());
    const std::size_t half = bytes.size() / 2;
    TDstuSignature signature;
    if (!ScalarFromBytes(std::span(bytes).first(half), signature.S) ||
        !ScalarFromBytes(std::span(bytes).subspan(half), signature.R))
        return std::nullopt;
    return signature;
}

}  // namespace korvel::signlib
