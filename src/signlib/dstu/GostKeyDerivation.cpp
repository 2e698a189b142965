/*
 * Derives keys from passwords with the GOST 34.311 hash: HMAC, PBKDF2 built on it, and the PKCS#12
 * derivation. TKeyedHmac takes the padded key into an inner and an outer hash once; each call
 * continues copies of them, so PBKDF2's many HMACs share one key setup. The PKCS#12 function
 * hashes a block of the id byte with salt and password repeated to whole blocks, then folds each
 * output block back into that input.
 */
#include "signlib/dstu/GostKeyDerivation.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <vector>

namespace korvel::signlib {

namespace {

// One hash block, also the digest length, which the key padding and the PKCS#12 block addition
// rely on.
constexpr std::size_t BlockSize = 32;
using TBlock = std::array<std::uint8_t, BlockSize>;

// The inner and outer hashes with their padded keys already taken in: PBKDF2 reuses them for
// every iteration instead of hashing the key twice each time.
class TKeyedHmac {
public:
    explicit TKeyedHmac(std::span<const std::uint8_t> AKey)
    {
        TBlock key{};
        // Keys over 32 bytes are replaced by their hash; shorter ones end in the zeros of key.
        if (AKey.size() > BlockSize) {
            const TGostHash::TDigest digest = TGostHash::Of(AKey);
            std::copy(digest.begin(), digest.end(), key.begin());
        } else {
            std::copy(AKey.begin(), AKey.end(), key.begin());
        }
        TBlock pad;
        for (std::size_t i = 0; i < BlockSize; ++i)
            pad[i] = key[i] ^ 0x36;
        FInner.Update(pad);
        for (std::size_t i = 0; i < BlockSize; ++i)
            pad[i] = key[i] ^ 0x5C;
        FOuter.Update(pad);
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(pad.data(), pad.size());
    }

    TGostHash::TDigest Of(std::initializer_list<std::span<const std::uint8_t>> AParts) const
    {
        // Copies, so the stored hashes stay at the keyed state for the next call.
        TGostHash inner = FInner;
        for (const auto part : AParts)
            inner.Update(part);
        TGostHash::TDigest digest = inner.Final();
        TGostHash outer = FOuter;
        outer.Update(digest);
        digest = outer.Final();
        return digest;
    }

private:
    TGostHash FInner;
    TGostHash FOuter;
};

void StoreBe32(std::uint32_t AValue, std::uint8_t* AOut)
{
    for (int i = 0; i < 4; ++i)
        AOut[i] = static_cast<std::uint8_t>(AValue >> (24 - 8 * i));
}

// APart repeated to fill a whole number of blocks (none when it is empty).
std::vector<std::uint8_t> RepeatedToBlocks(std::span<const std::uint8_t> APart)
{
    std::vector<std::uint8_t> out;
    if (APart.empty())
        return out;
    // Rounded up to a whole block: a 20-byte salt gives 32 bytes, the salt then its first 12.
    out.resize((APart.size() + BlockSize - 1) / BlockSize * BlockSize);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = APart[i % APart.size()];
    return out;
}

// AA += AB + 1 over one block, as a big-endian number modulo 2^256.
void AddPlusOne(std::uint8_t* AA, const TGostHash::TDigest& AB)
{
    // The carry starts at 1 for the +1 and runs from the last byte, the least significant; the
    // carry out of byte 0 is dropped.
    unsigned carry = 1;
    for (std::size_t i = BlockSize; i-- > 0;) {
        carry += unsigned{AA[i]} + AB[i];
        AA[i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
}

}  // namespace

TGostHash::TDigest HmacGost34311(std::span<const std::uint8_t> AKey, std::span<const std::uint8_t> AData)
{
    return TKeyedHmac(AKey).Of({AData});
}

void Pbkdf2Gost34311(std::span<const std::uint8_t> APassword, std::span<const std::uint8_t> ASalt,
                     std::uint64_t AIterations, std::span<std::uint8_t> AOut)
{
    const TKeyedHmac hmac(APassword);
    std::array<std::uint8_t, 4> index{};
    for (std::size_t offset = 0, block = 1; offset < AOut.size(); offset += BlockSize, ++block) {
        // Each output block i hashes the salt followed by i as 4 big-endian bytes, i starting at
        // 1.
        StoreBe32(static_cast<std::uint32_t>(block), index.data());
        TGostHash::TDigest u = hmac.Of({ASalt, index});
        TGostHash::TDigest t = u;
        // Iteration counts of 0 and 1 both leave T = U1.
        for (std::uint64_t i = 1; i < AIterations; ++i) {
            u = hmac.Of({u});
            for (std::size_t j = 0; j < BlockSize; ++j)
                t[j] ^= u[j];
        }
        // The last block may be cut: 40 output bytes take 32, then 8.
        const std::size_t length = std::min(BlockSize, AOut.size() - offset);
        std::copy_n(t.begin(), length, AOut.begin() + static_cast<std::ptrdiff_t>(offset));
        OPENSSL_cleanse(u.data(), u.size());
        OPENSSL_cleanse(t.data(), t.size());
    }
}

void Pkcs12KdfGost34311(std::span<const std::uint8_t> APassword, std::span<const std::uint8_t> ASalt,
                        std::uint64_t AIterations, std::uint8_t AId, std::span<std::uint8_t> AOut)
{
    TBlock diversifier;
    diversifier.fill(AId);
    std::vector<std::uint8_t> input = RepeatedToBlocks(ASalt);
    std::vector<std::uint8_t> password = RepeatedToBlocks(APassword);
    // The input is salt blocks then password blocks; an empty part adds nothing.
    input.insert(input.end(), password.begin(), password.end());
    for (std::size_t offset = 0; offset < AOut.size(); offset += BlockSize) {
        TGostHash hash;
        hash.Update(diversifier);
        hash.Update(input);
        TGostHash::TDigest a = hash.Final();
        // Each further iteration hashes the previous digest; a count of 0 acts as 1.
        for (std::uint64_t i = 1; i < AIterations; ++i)
            a = TGostHash::Of(a);
        const std::size_t length = std::min(BlockSize, AOut.size() - offset);
        std::copy_n(a.begin(), length, AOut.begin() + static_cast<std::ptrdiff_t>(offset));
        // With u = v, the block B added to each block of the input is A itself.
        for (std::size_t j = 0; j < input.size(); j += BlockSize)
            AddPlusOne(input.data() + j, a);
        OPENSSL_cleanse(a.data(), a.size());
    }
    OPENSSL_cleanse(input.data(), input.size());
    OPENSSL_cleanse(password.data(), password.size());
}

}  // namespace korvel::signlib
