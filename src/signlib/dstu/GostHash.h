#pragma once

// The GOST 34.311-95 hash: 256-bit blocks of the message compressed with the GOST 28147-89
// cipher, then the length and the block sum. Values are 32 bytes, least significant byte first,
// the order in which signatures and certificates carry them. The start vector is zero.

#include "signlib/dstu/GostCipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace korvel::signlib {

class TGostHash {
public:
    using TDigest = std::array<std::uint8_t, 32>;

    explicit TGostHash(const TGostSbox& ASbox = TGostSbox::DstuDefault());
    ~TGostHash();
    TGostHash(const TGostHash&) = default;
    TGostHash& operator=(const TGostHash&) = default;

    void Update(std::span<const std::uint8_t> AData);
    // Ends the message; the object starts a new one afterwards.
    TDigest Final();

    static TDigest Of(std::span<const std::uint8_t> AData, const TGostSbox& ASbox = TGostSbox::DstuDefault());

private:
    // A 256-bit value as four little-endian 64-bit words, the least significant first.
    using TWords = std::array<std::uint64_t, 4>;

    void Reset();
    void AddBlock(const std::uint8_t* ABlock, std::size_t ABits);
    void Compress(const TWords& AMessage);

    std::shared_ptr<const TGostCipher> FCipher;
    TWords FHash{};
    TWords FSum{};
    TWords FBits{};
    std::array<std::uint8_t, 32> FPending{};
    std::size_t FPendingLength = 0;
};

}  // namespace korvel::signlib
