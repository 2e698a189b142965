#pragma once

// Multiples of a domain's base point made once per domain, for the multiplications signing and
// verification do with it: a fixed-window table (row i holds j 16^i G for j below 16), and the
// odd multiples of G for verification's joint multiplication.

#include "signlib/dstu/DstuDomain.h"
#include "signlib/dstu/LopezDahab.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvel::signlib {

// All ones when AA equals AB, zero otherwise, computed without a branch.
inline std::uint64_t EqualMask(std::uint64_t AA, std::uint64_t AB)
{
    const std::uint64_t difference = AA ^ AB;
    return ((difference | (0 - difference)) >> 63) - 1;
}

// Entry AIndex of ARow (entries 0 .. ASize - 1, each read through ARow[i]). Every entry is read, in
// order, whatever the index, and the one wanted is kept by a mask made from the index by
// arithmetic: neither the addresses read nor the branches taken depend on the index, so neither
// the cache nor the branch predictor learns a secret digit.
template <class TRow> TAffineEntry SelectInConstantTime(const TRow& ARow, std::size_t ASize, std::uint64_t AIndex)
{
    TAffineEntry chosen{};
    for (std::size_t i = 0; i < ASize; ++i) {
        const std::uint64_t mask = EqualMask(i, AIndex);
        const TAffineEntry& entry = ARow[i];
        for (std::size_t w = 0; w < FieldWords; ++w) {
            chosen.X[w] |= entry.X[w] & mask;
            chosen.Y[w] |= entry.Y[w] & mask;
        }
    }
    return chosen;
}

class TDstuBaseTable {
public:
    static constexpr unsigned WindowBits = 4;
    static constexpr std::size_t RowSize = std::size_t{1} << WindowBits;
    // Verification's odd multiples: G, 3G, ..., (2^(OddWidth - 1) - 1) G.
    static constexpr unsigned OddWidth = 8;

    explicit TDstuBaseTable(const TDstuDomain& ADomain);

    // The table of ADomain's base point: made on first use under a lock, then shared by every
    // thread and every copy of the domain.
    static std::shared_ptr<const TDstuBaseTable> For(const TDstuDomain& ADomain);

    // AK G for 1 <= AK < n, the same steps and memory reads for every such AK (see Multiply's
    // comment); infinity for AK = 0.
    TProjectivePoint Multiply(const TLopezDahab& ACurve, const TScalar& AK) const;

    const std::vector<TAffineEntry>& OddMultiples() const { return FOdd; }
    std::size_t Rows() const { return FRows; }

private:
    std::size_t FRows;
    std::vector<TAffineEntry> FEntries;  // FRows rows of RowSize; entry 0 of a row is never used
    std::vector<TAffineEntry> FOdd;
};

}  // namespace korvel::signlib
