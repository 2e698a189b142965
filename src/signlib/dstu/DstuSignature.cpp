/*
 * Signs and verifies DSTU 4145 signatures over a domain. Signing draws a nonce e by rejection
 * sampling from the system's random source and takes the x of e G from the base table. It forms r
 * from the hash times that x, cut below the order's length, and s = (e + d r) mod n with OpenSSL
 * Montgomery arithmetic in a per-thread context. The public key is -d G, so verification rebuilds
 * e G as s G + r Q, by the joint multiplication or by two ladders, and compares r. Signatures
 * encode as s then r, each of the order's byte length.
 */
#include "signlib/dstu/DstuSignature.h"

#include "signlib/dstu/DstuBaseTable.h"
#include "signlib/dstu/DstuJointMultiply.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace korvel::signlib {

namespace {

// Deleters for the OpenSSL objects; BN_clear_free also wipes a number's words before freeing it.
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
    // 56 big-endian bytes, the full width of a scalar; the flag asks OpenSSL for its constant-time
    // paths on this number.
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
    // BN_bn2binpad fails when the number needs more than 56 bytes; any other result is one
    // ScalarFromBytes cannot refuse.
    if (BN_bn2binpad(ABn, bytes.data(), static_cast<int>(bytes.size())) < 0)
        throw std::runtime_error("scalar too large");
    TScalar value{};
    ScalarFromBytes(bytes, value);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return value;
}

// The contexts of the modular arithmetic, made once per thread and kept for the last order used: a
// fresh BN_CTX and Montgomery context would cost more than the arithmetic itself.
struct TModularContexts {
    std::unique_ptr<BN_CTX, TBnCtxFree> Ctx{BN_CTX_secure_new()};
    TScalar Order{};
    TBn N;
    std::unique_ptr<BN_MONT_CTX, TMontFree> Mont;
};

TModularContexts& ModularContextsFor(const TScalar& AOrder)
{
    // One cache per thread, so no locking is needed; a call with another order replaces N and
    // Mont, so the returned reference holds the new order from then on.
    thread_local TModularContexts contexts;
    if (!contexts.Ctx)
        throw std::runtime_error("out of memory");
    if (!contexts.Mont || contexts.Order != AOrder) {
        // Mont is dropped before N changes, so a failure below leaves no context for a stale
        // order, and the next call rebuilds it.
        contexts.Mont.reset();
        contexts.N = ToBn(AOrder);
        std::unique_ptr<BN_MONT_CTX, TMontFree> mont(BN_MONT_CTX_new());
        if (!mont || !BN_MONT_CTX_set(mont.get(), contexts.N.get(), contexts.Ctx.get()))
            throw std::runtime_error("modular arithmetic failed");
        contexts.Mont = std::move(mont);
        contexts.Order = AOrder;
    }
    return contexts;
}

// (AE + AD * AR) mod n, with the private key in Montgomery form so the product does not depend
// on its length.
TScalar ModularSignValue(const TDstuDomain& ADomain, const TScalar& AD, const TScalar& AR, const TScalar& AE)
{
    TModularContexts& contexts = ModularContextsFor(ADomain.Order);
    BN_CTX* ctx = contexts.Ctx.get();
    BN_MONT_CTX* mont = contexts.Mont.get();
    TBn d = ToBn(AD), r = ToBn(AR), e = ToBn(AE);
    TBn product(BN_new()), sum(BN_new());
    // BN_to_montgomery gives d R mod n, and the Montgomery product with r removes R, so product is
    // d r mod n in plain form, ready to add e.
    if (!product || !sum || !BN_to_montgomery(d.get(), d.get(), mont, ctx) ||
        !BN_mod_mul_montgomery(product.get(), d.get(), r.get(), mont, ctx) ||
        !BN_mod_add(sum.get(), product.get(), e.get(), contexts.N.get(), ctx))
        throw std::runtime_error("modular arithmetic failed");
    return FromBn(sum.get());
}

// The integer of a field element cut to ABits bits.
TScalar CutToBits(const TFieldElement& AValue, unsigned ABits)
{
    TScalar value{};
    // Whole words first, then the low ABits % 64 bits of the next: ABits = 162 keeps two words and
    // 34 bits.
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

// Candidates read from the random source at a time: where the order lies just above a power of two,
// half the candidates are refused, and one read then almost always gives a nonce.
constexpr std::size_t NonceCandidates = 4;

void ReadRandom(std::span<std::uint8_t> AOut)
{
    std::size_t got = 0;
    while (got < AOut.size()) {
        // Short reads are added up and EINTR is retried; any other error throws.
        const ssize_t n = getrandom(AOut.data() + got, AOut.size() - got, 0);
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("the system's random source cannot be read");
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
}

TScalar RandomNonce(const TDstuDomain& ADomain)
{
    const std::size_t length = ADomain.OrderBytes();
    std::vector<std::uint8_t> bytes(NonceCandidates * length);
    // Bits of the first byte beyond the order's length are masked off: 163 bits take 21 bytes,
    // spare 5, mask 0x07. Each candidate is then below 2^OrderBits and is kept only when it lies
    // between 1 and n - 1.
    const unsigned spare = static_cast<unsigned>(8 * length - ADomain.OrderBits);
    for (;;) {
        ReadRandom(bytes);
        for (std::size_t i = 0; i < NonceCandidates; ++i) {
            const std::span<std::uint8_t> candidate = std::span(bytes).subspan(i * length, length);
            candidate[0] &= static_cast<std::uint8_t>(0xFF >> spare);
            TScalar e{};
            ScalarFromBytes(candidate, e);
            if (InRange(ADomain, e)) {
                OPENSSL_cleanse(bytes.data(), bytes.size());
                return e;
            }
        }
    }
}

// x of s G + r Q by two ladders, for a public key of small odd order, which the joint multiplication
// leaves out; empty for infinity.
std::optional<TFieldElement> SumOfTwoLadders(const TDstuDomain& ADomain, const TCurvePoint& APublic,
                                             const TDstuSignature& ASignature)
{
    const auto& curve = ADomain.Curve;
    const unsigned bits = ADomain.OrderBits + 1;
    // Both scalars are padded to OrderBits + 1 bits, so each ladder runs a fixed number of steps.
    const TCurvePoint sG =
        curve.Multiply(ADomain.Base, ScalarWithFixedLength(ASignature.S, ADomain.Order, ADomain.OrderBits), bits);
    const TCurvePoint rQ =
        curve.Multiply(APublic, ScalarWithFixedLength(ASignature.R, ADomain.Order, ADomain.OrderBits), bits);
    const TCurvePoint sum = curve.Add(sG, rQ);
    if (sum.Infinity)
        return std::nullopt;
    return sum.X;
}

}  // namespace

TFieldElement DstuHashElement(const TBinaryField& AField, std::span<const std::uint8_t> AHash)
{
    TFieldElement value{};
    // The hash's first byte is the least significant; bytes beyond the field element's words are
    // left out.
    for (std::size_t i = 0; i < AHash.size() && i / 8 < FieldWords; ++i)
        value[i / 8] |= std::uint64_t{AHash[i]} << (8 * (i % 8));
    value = AField.Truncate(value);
    // A zero element becomes one, so the product with x that forms r is never zero on the hash's
    // account.
    return TBinaryField::IsZero(value) ? TBinaryField::One() : value;
}

bool DstuPrivateKeyValid(const TDstuDomain& ADomain, const TScalar& AKey)
{
    return InRange(ADomain, AKey);
}

TCurvePoint DstuPublicKey(const TDstuDomain& ADomain, const TScalar& AKey)
{
    if (InRange(ADomain, AKey)) {
        const TLopezDahab curve(ADomain.Curve);
        // The key is -d G; a key in range goes through the base table, and any other key through
        // the curve's own ladder on the padded scalar.
        return ADomain.Curve.Negate(curve.ToAffine(TDstuBaseTable::For(ADomain)->Multiply(curve, AKey)));
    }
    const TScalar k = ScalarWithFixedLength(AKey, ADomain.Order, ADomain.OrderBits);
    return ADomain.Curve.Negate(ADomain.Curve.Multiply(ADomain.Base, k, ADomain.OrderBits + 1));
}

std::optional<TDstuSignature> DstuSignWithNonce(const TDstuDomain& ADomain, const TScalar& AKey,
                                                std::span<const std::uint8_t> AHash, const TScalar& AE)
{
    const auto& field = ADomain.Curve.Field();
    if (!InRange(ADomain, AE))
        return std::nullopt;
    const TLopezDahab curve(ADomain.Curve);
    const auto x = curve.AffineX(TDstuBaseTable::For(ADomain)->Multiply(curve, AE));
    // r is built from x, so an empty or zero x refuses this nonce.
    if (!x || TBinaryField::IsZero(*x))
        return std::nullopt;
    TDstuSignature signature;
    // r keeps OrderBits - 1 bits, so it stays below 2^(OrderBits - 1), which is at most n; no
    // reduction is needed.
    signature.R = CutToBits(field.Multiply(DstuHashElement(field, AHash), *x), ADomain.OrderBits - 1);
    if (ScalarIsZero(signature.R))
        return std::nullopt;
    // s = (e + d r) mod n; a zero r or s sends DstuSign to a fresh nonce.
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
        // The nonce is wiped after each attempt, whether or not it made a signature.
        OPENSSL_cleanse(e.data(), sizeof e);
        if (signature)
            return *signature;
    }
}

bool DstuVerify(const TDstuDomain& ADomain, const TCurvePoint& APublic, std::span<const std::uint8_t> AHash,
                const TDstuSignature& ASignature)
{
    const auto& curve = ADomain.Curve;
    // r and s must lie in 1..n-1, and Q must be a finite point on the curve, before any
    // multiplication.
    if (!InRange(ADomain, ASignature.R) || !InRange(ADomain, ASignature.S) || APublic.Infinity ||
        !curve.Contains(APublic))
        return false;
    const auto sum = JointMultiply(curve, *TDstuBaseTable::For(ADomain), ASignature.S, APublic, ASignature.R);
    // With Q = -d G and s = e + d r, s G + r Q = e G, so this x is the signer's x when the key and
    // hash match.
    const auto x = sum ? TLopezDahab(curve).AffineX(*sum) : SumOfTwoLadders(ADomain, APublic, ASignature);
    if (!x)
        return false;
    const auto& field = curve.Field();
    const TScalar r = CutToBits(field.Multiply(DstuHashElement(field, AHash), *x), ADomain.OrderBits - 1);
    return r == ASignature.R;
}

std::vector<std::uint8_t> EncodeDstuSignature(const TDstuDomain& ADomain, const TDstuSignature& ASignature,
                                              bool ALittleEndian)
{
    // s then r, each OrderBytes long and big-endian; little-endian reverses the whole string and
    // so puts r first. A 163-bit order gives 42 bytes.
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
    // The halves need not be OrderBytes long; DstuVerify checks that the values are in range.
    const std::size_t half = bytes.size() / 2;
    TDstuSignature signature;
    if (!ScalarFromBytes(std::span(bytes).first(half), signature.S) ||
        !ScalarFromBytes(std::span(bytes).subspan(half), signature.R))
        return std::nullopt;
    return signature;
}

}  // namespace korvel::signlib
