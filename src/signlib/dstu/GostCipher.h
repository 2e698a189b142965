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

    // Encrypts the 8-byte block AIn (little-endian halves) into AOut.
    void Encrypt(const TKey& AKey, const std::uint8_t* AIn, std::uint8_t* AOut) const;

private:
    std::uint32_t Round(std::uint32_t AValue) const;

    std::array<std::array<std::uint32_t, 256>, 4> FTables{};
};

}  // namespace korvel::signlib
