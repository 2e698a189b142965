#pragma once

// The substitution table of the GOST 28147-89 cipher: eight rows of sixteen 4-bit values, row 0
// for the lowest nibble. Keys carry it in the packed 64-byte form (two values a byte, high nibble
// first, row by row).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace korvel::signlib {

class TGostSbox {
public:
    using TRows = std::array<std::array<std::uint8_t, 16>, 8>;

    explicit TGostSbox(const TRows& ARows) : FRows(ARows) {}

    // The packed form; empty when it is not 64 bytes.
    static std::optional<TGostSbox> FromPacked(std::span<const std::uint8_t> APacked);
    // The table the signature standard names as its default.
    static const TGostSbox& DstuDefault();

    std::array<std::uint8_t, 64> Packed() const;
    const TRows& Rows() const { return FRows; }
    bool operator==(const TGostSbox&) const = default;

private:
    TRows FRows;
};

}  // namespace korvel::signlib
