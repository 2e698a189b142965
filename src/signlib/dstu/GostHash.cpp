#include "signlib/dstu/GostHash.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cstring>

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

// Psi: the sixteen 16-bit words shift down by one and the new top word is the sum of words 1, 2,
// 3, 4, 13 and 16 (w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15, counting from 0). Four words are packed in each
// 64-bit word, so a shift by 16 bits moves a word by one place.
TWords PsiOnce(const TWords& AY)
{
    const std::uint64_t top = (AY[0] ^ AY[0] >> 16 ^ AY[0] >> 32 ^ AY[0] >> 48 ^ AY[3] ^ AY[3] >> 48) & 0xFFFF;
    return {AY[0] >> 16 | AY[1] << 48, AY[1] >> 16 | AY[2] << 48, AY[2] >> 16 | AY[3] << 48, AY[3] >> 16 | top << 48};
}

// Psi four times at once: the four new words n0..n3 are n_j = w_j ^ w_j+1 ^ w_j+2 ^ w_j+3 ^ w_j+12 ^
// w_j+15, where w_j+15 is n_j-1 for j > 0. The other terms come as whole 64-bit words, and the chain
// through n_j-1 is a running sum over the four lanes.
TWords PsiFourTimes(const TWords& AY)
{
    const std::uint64_t shifted1 = AY[0] >> 16 | AY[1] << 48;
    const std::uint64_t shifted2 = AY[0] >> 32 | AY[1] << 32;
    const std::uint64_t shifted3 = AY[0] >> 48 | AY[1] << 16;
    std::uint64_t fresh = AY[0] ^ shifted1 ^ shifted2 ^ shifted3 ^ AY[3] ^ AY[3] >> 48;
    fresh ^= fresh << 16;
    fresh ^= fresh << 32;
    return {AY[1], AY[2], AY[3], fresh};
}

template <std::size_t ACount> TWords PsiTimes(TWords AY)
{
    for (std::size_t i = 0; i < ACount / 4; ++i)
        AY = PsiFourTimes(AY);
    for (std::size_t i = 0; i < ACount % 4; ++i)
        AY = PsiOnce(AY);
    return AY;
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
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), ABytes, sizeof words);
    } else {
        for (std::size_t i = 0; i < 32; ++i)
            words[i / 8] |= std::uint64_t{ABytes[i]} << (8 * (i % 8));
    }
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
    // Everything here is derived from what is hashed, which may be secret: cleared in one go.
    struct {
        TWords U;
        TWords V;
        TWords S;
        std::array<TGostCipher::TKey, 4> Keys;
    } work{FHash, AMessage, {}, {}};
    work.Keys[0] = PermuteP(Xor(work.U, work.V));
    for (std::size_t j = 1; j < 4; ++j) {
        work.U = ShiftA(work.U);
        if (j == 2)
            work.U = Xor(work.U, C3);
        work.V = ShiftA(ShiftA(work.V));
        work.Keys[j] = PermuteP(Xor(work.U, work.V));
    }
    FCipher->Encrypt4(work.Keys, FHash, work.S);

    work.S = PsiTimes<12>(work.S);
    work.S = PsiTimes<1>(Xor(work.S, AMessage));
    FHash = PsiTimes<61>(Xor(work.S, FHash));
    OPENSSL_cleanse(&work, sizeof work);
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
