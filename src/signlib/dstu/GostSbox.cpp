/*
 * Converts the cipher's substitution table between its packed 64-byte form and eight rows of
 * sixteen nibbles, and keeps the default table as one instance built on first use. FromPacked and
 * Packed are inverses of each other: byte i holds row i/8, columns 2(i%8) and 2(i%8)+1.
 */
#include "signlib/dstu/GostSbox.h"

namespace korvel::signlib {

namespace {

constexpr std::array<std::uint8_t, 64> DstuDefaultPacked = {
    0xA9, 0xD6, 0xEB, 0x45, 0xF1, 0x3C, 0x70, 0x82, 0x80, 0xC4, 0x96, 0x7B, 0x23, 0x1F, 0x5E, 0xAD,
    0xF6, 0x58, 0xEB, 0xA4, 0xC0, 0x37, 0x29, 0x1D, 0x38, 0xD9, 0x6B, 0xF0, 0x25, 0xCA, 0x4E, 0x17,
    0xF8, 0xE9, 0x72, 0x0D, 0xC6, 0x15, 0xB4, 0x3A, 0x28, 0x97, 0x5F, 0x0B, 0xC1, 0xDE, 0xA3, 0x64,
    0x38, 0xB5, 0x64, 0xEA, 0x2C, 0x17, 0x9F, 0xD0, 0x12, 0x3E, 0x6D, 0xB8, 0xFA, 0xC5, 0x79, 0x04};

}  // namespace

std::optional<TGostSbox> TGostSbox::FromPacked(std::span<const std::uint8_t> APacked)
{
    if (APacked.size() != 64)
        return std::nullopt;
    TRows rows{};
    for (std::size_t i = 0; i < 64; ++i) {
        // For i = 9 the byte fills row 1, columns 2 and 3; a byte 0x5C would give 5 in column 2
        // and 12 in column 3.
        rows[i / 8][(i % 8) * 2] = static_cast<std::uint8_t>(APacked[i] >> 4);
        rows[i / 8][(i % 8) * 2 + 1] = static_cast<std::uint8_t>(APacked[i] & 0x0F);
    }
    return TGostSbox(rows);
}

const TGostSbox& TGostSbox::DstuDefault()
{
    // The packed array always has 64 bytes, so FromPacked cannot come back empty here; the
    // function-local static is built once, on the first call.
    static const TGostSbox sbox = *FromPacked(DstuDefaultPacked);
    return sbox;
}

std::array<std::uint8_t, 64> TGostSbox::Packed() const
{
    std::array<std::uint8_t, 64> packed{};
    // The same index arithmetic as FromPacked, run backwards: the even column goes to the high
    // nibble and the odd column to the low one.
    for (std::size_t i = 0; i < 64; ++i)
        packed[i] = static_cast<std::uint8_t>(FRows[i / 8][(i % 8) * 2] << 4 | FRows[i / 8][(i % 8) * 2 + 1]);
    return packed;
}

}  // namespace korvel::signlib
