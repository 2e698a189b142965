#pragma once

// The GOST 28147-89 block cipher in simple substitution mode, encryption only: the hash function
// is its one user here. The substitution and the 11-bit rotation are folded into four byte tables.

#include "signlib/dstu/GostSbox.h"

#include <array>
#include <cstdint>

namespace korvel::signlib {

class TGostCipher {
public:
    using TKey = std::array<std::uint32_t, 8>;

    explicit TGostCipher(const TGostSbox& ASbox);

    // Encrypts the four consecutive 8-byte blocks of AIn (little-endian halves), each with its own
    // key, into AOut. The hash encrypts four at a time; they run in step, so that each round's
    // table look-ups overlap with the other blocks'.
    void Encrypt4(const std::array<TKey, 4>& AKeys, const std::uint8_t* AIn, std::uint8_t* AOut) const;

private:
    std::uint32_t Round(std::uint32_t AValue) const;

    std::array<std::array<std::uint32_t, 256>, 4> FTables{};
};

}  // namespace korvel::signlib
