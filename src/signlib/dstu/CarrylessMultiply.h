#pragma once

// Carry-less products of 64-bit words: the CPU's instruction where it has one, otherwise a
// loop of masked shifts that takes the same time for every value.

#include <cstddef>
#include <cstdint>

namespace korvel::signlib {

struct TWordProduct {
    std::uint64_t Low;
    std::uint64_t High;
};

TWordProduct CarrylessMultiplyPortable(std::uint64_t AA, std::uint64_t AB);

// AOut (2 * AWords words) = AA * AB, with the fastest multiplication this CPU offers, chosen once.
void MultiplyWords(const std::uint64_t* AA, const std::uint64_t* AB, std::size_t AWords, std::uint64_t* AOut);

// AOut (2 * AWords words) = AA^2: each word's bits spread to the even positions.
void SquareWords(const std::uint64_t* AA, std::size_t AWords, std::uint64_t* AOut);

// The bits of a 32-bit word spread to the even positions of a 64-bit word (squaring).
std::uint64_t SpreadBits(std::uint32_t AWord);

}  // namespace korvel::signlib
