#include "signlib/dstu/GostHash.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace korvel::signlib {

namespace {

using TWords = std::array<std::uint64_t, 4>;

// C3 of the key schedule as words (its bytes 00 FF 00 FF ..., least significant first).
constexpr TWords C3 = {0xFF00FF00FF00FF00ULL, 0x00FF00FF00FF00FFULL, 0xFF0000FF00FFFF00ULL, 0xFF00FFFF000000FFULL};

TWords Xor(const TWords& AA, const TWords& AB)
{
    return {AA[0] ^ AB[0], AA[1] ^ AB[1], AA[2] ^ AB[2], AA[3] ^ AB[3]};
}

// A: the four 64-bit words y4..y1 become (y1 ^ y2), y4, y3, y2.
TWords ShiftA(const TWords& AY)
{
    return {AY[1], AY[2], AY[3], AY[0] ^ AY[1]};
}

// P: byte i + 4k of the key is byte 8i + k of the value; the key is taken as its eight
// little-endian 32-bit words, word k made of byte k of each of the value's words.
TGostCipher::TKey PermuteP(const TWords& AY)
{
    TGostCipher::TKey key{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < 4; ++i)
            key[k] |= static_cast<std::uint32_t>((AY[i] >> (8 * k)) & 0xFF) << (8 * i);
    return key;
}

// Psi, ACount times: the sixteen 16-bit words shift down by one and the new top word is the sum
// of words 1, 2, 3, 4, 13 and 16. Written as the recurrence it is, each step adds one word to a
// run whose last sixteen are the result.
template <std::size_t ACount> TWords PsiTimes(const TWords& AY)
{
    std::array<std::uint16_t, 16 + ACount> w;
    for (std::size_t i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint16_t>(AY[i / 4] >> (16 * (i % 4)));
    for (std::size_t t = 0; t < ACount; ++t)
        w[16 + t] = w[t] ^ w[t + 1] ^ w[t + 2] ^ w[t + 3] ^ w[t + 12] ^ w[t + 15];
    TWords out{};
    for (std::size_t i = 0; i < 16; ++i)
        out[i / 4] |= std::uint64_t{w[ACount + i]} << (16 * (i % 4));
    OPENSSL_cleanse(w.data(), sizeof w);
    return out;
}

// Adds AB to AA modulo 2^256.
void AddTo(TWords& AA, const TWords& AB)
{
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t sum = AA[i] + AB[i];
        const std::uint64_t next = (sum < AA[i]) ? 1 : 0;
        AA[i] = sum + carry;
        carry = next | ((AA[i] < sum) ? 1 : 0);
    }
}

TWords WordsOf(const std::uint8_t* ABytes)
{
    TWords words{};
    for (std::size_t i = 0; i < 32; ++i)
        words[i / 8] |= std::uint64_t{ABytes[i]} << (8 * (i % 8));
    return words;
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
    OPENSSL_cleanse(FHash.data(), sizeof FHash);
    OPENSSL_cleanse(FSum.data(), sizeof FSum);
    OPENSSL_cleanse(FBits.data(), sizeof FBits);
    OPENSSL_cleanse(FPending.data(), FPending.size());
    FPendingLength = 0;
}

void TGostHash::Compress(const TWords& AMessage)
{
    TWords u = FHash;
    TWords v = AMessage;
    std::array<TGostCipher::TKey, 4> keys;
    keys[0] = PermuteP(Xor(u, v));
    for (std::size_t j = 1; j < 4; ++j) {
        u = ShiftA(u);
        if (j == 2)
            u = Xor(u, C3);
        v = ShiftA(ShiftA(v));
        keys[j] = PermuteP(Xor(u, v));
    }
    TWords s;
    FCipher->Encrypt4(keys, FHash, s);

    s = PsiTimes<12>(s);
    s = PsiTimes<1>(Xor(s, AMessage));
    FHash = PsiTimes<61>(Xor(s, FHash));
    OPENSSL_cleanse(keys.data(), sizeof keys);
    OPENSSL_cleanse(u.data(), sizeof u);
    OPENSSL_cleanse(v.data(), sizeof v);
    OPENSSL_cleanse(s.data(), sizeof s);
}

void TGostHash::AddBlock(const std::uint8_t* ABlock, std::size_t ABits)
{
    const TWords message = WordsOf(ABlock);
    Compress(message);
    AddTo(FSum, message);
    AddTo(FBits, {static_cast<std::uint64_t>(ABits), 0, 0, 0});
}

void TGostHash::Update(std::span<const std::uint8_t> AData)
{
    while (!AData.empty()) {
        // Whole blocks straight from the data when nothing is pending.
        if (FPendingLength == 0 && AData.size() >= FPending.size()) {
            AddBlock(AData.data(), 256);
            AData = AData.subspan(FPending.size());
            continue;
        }
        const std::size_t take = std::min(AData.size(), FPending.size() - FPendingLength);
        std::copy_n(AData.begin(), take, FPending.begin() + static_cast<std::ptrdiff_t>(FPendingLength));
        FPendingLength += take;
        AData = AData.subspan(take);
        if (FPendingLength == FPending.size()) {
            AddBlock(FPending.data(), 256);
            FPendingLength = 0;
        }
    }
}

TGostHash::TDigest TGostHash::Final()
{
    if (FPendingLength > 0) {
        std::fill(FPending.begin() + static_cast<std::ptrdiff_t>(FPendingLength), FPending.end(), 0);
        AddBlock(FPending.data(), 8 * FPendingLength);
    }
    Compress(FBits);
    Compress(FSum);
    TDigest digest;
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(FHash[i / 8] >> (8 * (i % 8)));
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
