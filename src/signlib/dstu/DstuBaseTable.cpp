#include "signlib/dstu/DstuBaseTable.h"

#include <mutex>
#include <utility>

namespace korvel::signlib {

namespace {

TAffineEntry EntryOf(const TCurvePoint& AP)
{
    return {AP.X, AP.Y};
}

// What tells one domain from another: the field, the curve, the base point and the order.
std::vector<std::uint64_t> DomainIdentity(const TDstuDomain& ADomain)
{
    const auto& curve = ADomain.Curve;
    std::vector<std::uint64_t> identity{curve.Field().Degree(), curve.A(), ADomain.OrderBits};
    identity.insert(identity.end(), curve.Field().Middle().begin(), curve.Field().Middle().end());
    for (const auto* words : {&curve.B(), &ADomain.Base.X, &ADomain.Base.Y})
        identity.insert(identity.end(), words->begin(), words->end());
    identity.insert(identity.end(), ADomain.Order.begin(), ADomain.Order.end());
    return identity;
}

void SelectPoint(std::uint64_t AMask, const TProjectivePoint& AIfSet, TProjectivePoint& AOut)
{
    for (std::size_t w = 0; w < FieldWords; ++w) {
        AOut.X[w] ^= (AOut.X[w] ^ AIfSet.X[w]) & AMask;
        AOut.Y[w] ^= (AOut.Y[w] ^ AIfSet.Y[w]) & AMask;
        AOut.Z[w] ^= (AOut.Z[w] ^ AIfSet.Z[w]) & AMask;
    }
}

}  // namespace

TDstuBaseTable::TDstuBaseTable(const TDstuDomain& ADomain) : FRows((ADomain.OrderBits + WindowBits - 1) / WindowBits)
{
    const auto& curve = ADomain.Curve;
    FEntries.reserve(FRows * RowSize);
    TCurvePoint rowBase = ADomain.Base;
    for (std::size_t row = 0; row < FRows; ++row) {
        // Entry 0 stands in for the zero digit, whose sum is thrown away: any point of the curve.
        FEntries.push_back(EntryOf(rowBase));
        TCurvePoint multiple = rowBase;
        for (std::size_t j = 1; j < RowSize; ++j) {
            FEntries.push_back(EntryOf(multiple));
            multiple = curve.Add(multiple, rowBase);
        }
        rowBase = multiple;  // 16 times the row's base
    }
    const TCurvePoint twice = curve.Double(ADomain.Base);
    TCurvePoint odd = ADomain.Base;
    for (std::size_t i = 0; i < (std::size_t{1} << (OddWidth - 2)); ++i) {
        FOdd.push_back(EntryOf(odd));
        odd = curve.Add(odd, twice);
    }
}

std::shared_ptr<const TDstuBaseTable> TDstuBaseTable::For(const TDstuDomain& ADomain)
{
    static std::mutex lock;
    static std::vector<std::pair<std::vector<std::uint64_t>, std::shared_ptr<const TDstuBaseTable>>> tables;
    const std::vector<std::uint64_t> identity = DomainIdentity(ADomain);
    const std::lock_guard guard(lock);
    for (const auto& [known, table] : tables)
        if (known == identity)
            return table;
    tables.emplace_back(identity, std::make_shared<const TDstuBaseTable>(ADomain));
    return tables.back().second;
}

// AK = sum of d_i 16^i, so AK G = sum of the rows' entries d_i: one addition per digit and no
// doubling. Secret digits choose no branch and no address: each row is read whole by
// SelectInConstantTime, the sum is always computed, and the masks of "digit zero" and "nothing
// added yet" pick what is kept. The general addition formula would go wrong only where the sum so
// far equals the entry or its negation; for AK < n the sum so far is AK mod 16^i, below 16^i and so
// below the entry's multiple d_i 16^i, and the two together stay at most AK < n: neither can happen.
TProjectivePoint TDstuBaseTable::Multiply(const TLopezDahab& ACurve, const TScalar& AK) const
{
    TProjectivePoint sum;
    std::uint64_t nothingYet = ~std::uint64_t{0};
    for (std::size_t row = 0; row < FRows; ++row) {
        const unsigned bit = static_cast<unsigned>(row * WindowBits);
        const std::uint64_t digit = (AK[bit / 64] >> (bit % 64)) & (RowSize - 1);
        const TAffineEntry entry = SelectInConstantTime(&FEntries[row * RowSize], RowSize, digit);
        TProjectivePoint next = ACurve.AddAffine(sum, entry);
        SelectPoint(nothingYet, {entry.X, entry.Y, TBinaryField::One()}, next);
        const std::uint64_t zeroDigit = EqualMask(digit, 0);
        SelectPoint(~zeroDigit, next, sum);
        nothingYet &= zeroDigit;
    }
    return sum;
}

}  // namespace korvel::signlib
