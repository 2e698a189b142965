#pragma once

// The GOST 28147-89 block cipher in simple substitution mode, encryption only: the hash function
// and the feedback mode of key files (GostCfb.h) need no more. The substitution and the 11-bit
// rotation are folded into four byte tables.

#include "signlib/dstu/GostSbox.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace korvel::signlib {

class TGostCipher {
public:
    using TKey = std::array<std::uint32_t, 8>;

    explicit TGostCipher(const TGostSbox& ASbox);

    // The cipher's tables for ASbox: made once per thread while the table stays the same, as it
    // does for every hash of one key.
    static std::shared_ptr<const TGostCipher> Shared(const TGostSbox& ASbox);

    // A 256-bit key as eight little-endian words, the first four bytes the first word.
    static TKey KeyFromBytes(std::span<const std::uint8_t, 32> ABytes);

    // One 8-byte block.
    void Encrypt(const TKey& AKey, const std::uint8_t* AIn, std::uint8_t* AOut) const;

    // Encrypts four blocks, each a 64-bit word (the block's little-endian bytes) with its own key.
    // The hash encrypts four at a time; they run in step, so that each round's table look-ups
    // overlap with the other blocks'.
    void Encrypt4(const std::array<TKey, 4>& AKeys, const std::array<std::uint64_t, 4>& AIn,
                  std::array<std::uint64_t, 4>& AOut) const;

private:
    template <std::size_t N>
    void EncryptBlocks(const TKey* const* AKeys, const std::uint64_t* AIn, std::uint64_t* AOut) const;
    std::uint32_t Round(std::uint32_t AValue) const;

    std::array<std::array<std::uint32_t, 256>, 4> FTables{};
};

}  // namespace korvel::signlib
