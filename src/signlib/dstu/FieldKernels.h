#pragma once

// Multiplication and squaring in the named fields of DSTU 4145, each compiled for its own
// polynomial: with the word counts and shifts known, the product and its reduction stay in
// registers. Used where the CPU multiplies carry-less; every other field takes the general path.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::signlib {

// Words of a field element, whatever the field: enough for m up to 448.
constexpr std::size_t FieldWords = 7;

struct TFieldKernels {
    // AOut (FieldWords words, those above the field's set to zero) = AA * AB, or AA^2, reduced;
    // inputs below x^m.
    void (*Multiply)(const std::uint64_t* AA, const std::uint64_t* AB, std::uint64_t* AOut) = nullptr;
    void (*Square)(const std::uint64_t* AA, std::uint64_t* AOut) = nullptr;
    // AOut = AA^(2^ACount): the long runs of squarings of an inversion, kept in registers.
    void (*SquareTimes)(const std::uint64_t* AA, unsigned ACount, std::uint64_t* AOut) = nullptr;

    explicit operator bool() const { return Multiply != nullptr && Square != nullptr && SquareTimes != nullptr; }
};

// The kernels of x^AM + x^k... + 1 (AMiddle in descending order), or empty ones.
TFieldKernels FieldKernelsFor(unsigned AM, const std::vector<unsigned>& AMiddle);

}  // namespace korvel::signlib
