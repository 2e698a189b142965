/*
 * Encrypts 8-byte blocks with GOST 28147-89: the constructor folds the substitution rows, each
 * byte's position and the 11-bit rotation into four tables, Round combines four look-ups, and
 * EncryptBlocks runs the 32 rounds over N blocks side by side for Encrypt and Encrypt4.
 */
#include "signlib/dstu/GostCipher.h"

#include <bit>
#include <optional>

namespace korvel::signlib {

namespace {

std::uint32_t LoadLe32(const std::uint8_t* ABytes)
{
    return std::uint32_t{ABytes[0]} | std::uint32_t{ABytes[1]} << 8 | std::uint32_t{ABytes[2]} << 16 |
           std::uint32_t{ABytes[3]} << 24;
}

// Key words run forwards three times, then backwards once.
int KeyIndex(int ARound)
{
    // Rounds 0 to 23 use words 0 to 7 three times; round 24 uses word 7 and round 31 word 0.
    return ARound < 24 ? ARound % 8 : 7 - ARound % 8;
}

void StoreLe32(std::uint32_t AValue, std::uint8_t* AOut)
{
    for (int i = 0; i < 4; ++i)
        AOut[i] = static_cast<std::uint8_t>(AValue >> (8 * i));
}

}  // namespace

TGostCipher::TGostCipher(const TGostSbox& ASbox)
{
    const auto& rows = ASbox.Rows();
    for (unsigned byte = 0; byte < 4; ++byte)
        for (unsigned v = 0; v < 256; ++v) {
            const std::uint32_t low = rows[2 * byte][v & 0x0F];
            const std::uint32_t high = rows[2 * byte + 1][v >> 4];
            // Rows 2b and 2b+1 substitute the low and high nibble of byte b; since the rotation
            // spreads over XOR, rotating each byte's share alone and XORing the four gives the
            // rotated whole.
            FTables[byte][v] = std::rotl((low | high << 4) << (8 * byte), 11);
        }
}

std::uint32_t TGostCipher::Round(std::uint32_t AValue) const
{
    return FTables[0][AValue & 0xFF] ^ FTables[1][(AValue >> 8) & 0xFF] ^ FTables[2][(AValue >> 16) & 0xFF] ^
           FTables[3][AValue >> 24];
}

std::shared_ptr<const TGostCipher> TGostCipher::Shared(const TGostSbox& ASbox)
{
    thread_local std::optional<TGostSbox> lastSbox;
    thread_local std::shared_ptr<const TGostCipher> lastCipher;
    // Rebuilt only when the table changes; holders of the previous shared pointer keep their
    // tables.
    if (!lastSbox || !(*lastSbox == ASbox)) {
        lastCipher = std::make_shared<const TGostCipher>(ASbox);
        lastSbox = ASbox;
    }
    return lastCipher;
}

TGostCipher::TKey TGostCipher::KeyFromBytes(std::span<const std::uint8_t, 32> ABytes)
{
    TKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = LoadLe32(ABytes.data() + 4 * i);
    return key;
}

template <std::size_t N>
void TGostCipher::EncryptBlocks(const TKey* const* AKeys, const std::uint64_t* AIn, std::uint64_t* AOut) const
{
    std::uint32_t n1[N];
    std::uint32_t n2[N];
    for (std::size_t b = 0; b < N; ++b) {
        n1[b] = static_cast<std::uint32_t>(AIn[b]);
        n2[b] = static_cast<std::uint32_t>(AIn[b] >> 32);
    }
    // Unrolled whole, the key index of each round is a constant.
#pragma GCC unroll 32
    for (int i = 0; i < 32; ++i) {
        const int index = KeyIndex(i);
#pragma GCC unroll 4
        for (std::size_t b = 0; b < N; ++b) {
            const std::uint32_t t = n1[b];
            // The key word is added modulo 2^32 by unsigned wrap-around, then the halves swap.
            n1[b] = n2[b] ^ Round(n1[b] + (*AKeys[b])[index]);
            n2[b] = t;
        }
    }
    // Putting n2 low and n1 high undoes the swap of the last round, which the cipher leaves out.
    for (std::size_t b = 0; b < N; ++b)
        AOut[b] = n2[b] | std::uint64_t{n1[b]} << 32;
}

void TGostCipher::Encrypt4(const std::array<TKey, 4>& AKeys, const std::array<std::uint64_t, 4>& AIn,
                           std::array<std::uint64_t, 4>& AOut) const
{
    const TKey* keys[4] = {&AKeys[0], &AKeys[1], &AKeys[2], &AKeys[3]};
    EncryptBlocks<4>(keys, AIn.data(), AOut.data());
}

void TGostCipher::Encrypt(const TKey& AKey, const std::uint8_t* AIn, std::uint8_t* AOut) const
{
    const TKey* keys[1] = {&AKey};
    // Bytes 0 to 3 form the low half N1, read little-endian, bytes 4 to 7 the high half.
    const std::uint64_t in = LoadLe32(AIn) | std::uint64_t{LoadLe32(AIn + 4)} << 32;
    std::uint64_t out = 0;
    EncryptBlocks<1>(keys, &in, &out);
    StoreLe32(static_cast<std::uint32_t>(out), AOut);
    StoreLe32(static_cast<std::uint32_t>(out >> 32), AOut + 4);
}

}  // namespace korvel::signlib
