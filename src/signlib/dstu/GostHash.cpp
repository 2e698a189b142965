#include "signlib/dstu/GostHash.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace korvel::signlib {

namespace {

using TBlock = std::array<std::uint8_t, 32>;

// C3 of the key schedule, least significant byte first.
constexpr TBlock C3 = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                       0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF};

TBlock Xor(const TBlock& AA, const TBlock& AB)
{
    TBlock out;
    for (std::size_t i = 0; i < 32; ++i)
        out[i] = AA[i] ^ AB[i];
    return out;
}

// A: the four 64-bit words y4..y1 become (y1 ^ y2), y4, y3, y2.
TBlock ShiftA(const TBlock& AY)
{
    TBlock out;
    std::copy(AY.begin() + 8, AY.end(), out.begin());
    for (std::size_t i = 0; i < 8; ++i)
        out[24 + i] = AY[i] ^ AY[8 + i];
    return out;
}

// P: byte i + 4k of the key is byte 8i + k of the value.
TBlock PermuteP(const TBlock& AY)
{
    TBlock out;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 8; ++k)
            out[i + 4 * k] = AY[8 * i + k];
    return out;
}

// Psi, ACount times: the sixteen 16-bit words shift down by one and the new top word is the sum
// of words 1, 2, 3, 4, 13 and 16. Written as the recurrence it is, each step adds one word to a
// run whose last sixteen are the result.
template <std::size_t ACount> void PsiTimes(TBlock& AY)
{
    std::array<std::uint16_t, 16 + ACount> w;
    for (std::size_t i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint16_t>(AY[2 * i] | AY[2 * i + 1] << 8);
    for (std::size_t t = 0; t < ACount; ++t)
        w[16 + t] = w[t] ^ w[t + 1] ^ w[t + 2] ^ w[t + 3] ^ w[t + 12] ^ w[t + 15];
    for (std::size_t i = 0; i < 16; ++i) {
        AY[2 * i] = static_cast<std::uint8_t>(w[ACount + i]);
        AY[2 * i + 1] = static_cast<std::uint8_t>(w[ACount + i] >> 8);
    }
    OPENSSL_cleanse(w.data(), sizeof w);
}

// Adds AB to AA modulo 2^256.
void AddTo(TBlock& AA, const TBlock& AB)
{
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        carry += unsigned{AA[i]} + AB[i];
        AA[i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
}

}  // namespace

TGostHash::TGostHash(const TGostSbox& ASbox) : FCipher(TGostCipher::Shared(ASbox))
{
}

TGostHash::~TGostHash()
{
    Reset();
}

void TGostHash::Reset()
{
    // The state is derived from what was hashed, which may be secret.
    OPENSSL_cleanse(FHash.data(), FHash.size());
    OPENSSL_cleanse(FSum.data(), FSum.size());
    OPENSSL_cleanse(FBits.data(), FBits.size());
    OPENSSL_cleanse(FPending.data(), FPending.size());
    FPendingLength = 0;
}

void TGostHash::Compress(const TBlock& AMessage)
{
    TBlock u = FHash;
    TBlock v = AMessage;
    std::array<TBlock, 4> keys;
    keys[0] = PermuteP(Xor(u, v));
    for (std::size_t j = 1; j < 4; ++j) {
        u = ShiftA(u);
        if (j == 2)
            u = Xor(u, C3);
        v = ShiftA(ShiftA(v));
        keys[j] = PermuteP(Xor(u, v));
    }
    std::array<TGostCipher::TKey, 4> words;
    for (std::size_t i = 0; i < 4; ++i)
        words[i] = TGostCipher::KeyFromBytes(keys[i]);
    TBlock s;
    FCipher->Encrypt4(words, FHash.data(), s.data());

    PsiTimes<12>(s);
    s = Xor(s, AMessage);
    PsiTimes<1>(s);
    s = Xor(s, FHash);
    PsiTimes<61>(s);
    FHash = s;
    OPENSSL_cleanse(keys.data(), sizeof keys);
    OPENSSL_cleanse(words.data(), sizeof words);
}

void TGostHash::AddBlock(const TBlock& ABlock, std::size_t ABits)
{
    Compress(ABlock);
    AddTo(FSum, ABlock);
    TBlock bits{};
    for (std::size_t i = 0; i < sizeof ABits; ++i)
        bits[i] = static_cast<std::uint8_t>(ABits >> (8 * i));
    AddTo(FBits, bits);
}

void TGostHash::Update(std::span<const std::uint8_t> AData)
{
    while (!AData.empty()) {
        const std::size_t take = std::min(AData.size(), FPending.size() - FPendingLength);
        std::copy_n(AData.begin(), take, FPending.begin() + static_cast<std::ptrdiff_t>(FPendingLength));
        FPendingLength += take;
        AData = AData.subspan(take);
        if (FPendingLength == FPending.size()) {
            AddBlock(FPending, 256);
            FPendingLength = 0;
        }
    }
}

TGostHash::TDigest TGostHash::Final()
{
    if (FPendingLength > 0) {
        std::fill(FPending.begin() + static_cast<std::ptrdiff_t>(FPendingLength), FPending.end(), 0);
        AddBlock(FPending, 8 * FPendingLength);
    }
    Compress(FBits);
    Compress(FSum);
    const TDigest digest = FHash;
    Reset();
    return digest;
}

TGostHash::TDigest TGostHash::Of(std::span<const std::uint8_t> AData, const TGostSbox& ASbox)
{
    TGostHash hash(ASbox);
    hash.Update(AData);
    return hash.Final();
}

}  // namespace korvel::signlib
