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

// Psi: the sixteen 16-bit words shift down by one; the new top word is the sum of words
// 1, 2, 3, 4, 13 and 16.
void Psi(TBlock& AY)
{
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    for (const std::size_t word : {0, 1, 2, 3, 12, 15}) {
        low ^= AY[2 * word];
        high ^= AY[2 * word + 1];
    }
    std::copy(AY.begin() + 2, AY.end(), AY.begin());
    AY[30] = low;
    AY[31] = high;
}

TGostCipher::TKey KeyWords(const TBlock& AKey)
{
    TGostCipher::TKey words{};
    for (std::size_t i = 0; i < 8; ++i)
        words[i] = std::uint32_t{AKey[4 * i]} | std::uint32_t{AKey[4 * i + 1]} << 8 |
                   std::uint32_t{AKey[4 * i + 2]} << 16 | std::uint32_t{AKey[4 * i + 3]} << 24;
    return words;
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

TGostHash::TGostHash(const TGostSbox& ASbox) : FCipher(ASbox)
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
    TBlock s;
    for (std::size_t i = 0; i < 4; ++i)
        FCipher.Encrypt(KeyWords(keys[i]), FHash.data() + 8 * i, s.data() + 8 * i);

    for (int i = 0; i < 12; ++i)
        Psi(s);
    s = Xor(s, AMessage);
    Psi(s);
    s = Xor(s, FHash);
    for (int i = 0; i < 61; ++i)
        Psi(s);
    FHash = s;
    OPENSSL_cleanse(keys.data(), sizeof keys);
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
