#pragma once

// The domain of DSTU 4145 signatures: a curve, a base point and its prime order; the standard's
// ten named domains in polynomial basis.

#include "signlib/dstu/DstuCurve.h"

#include <optional>
#include <string_view>

namespace korvel::signlib {

struct TDstuDomain {
    TDstuCurve Curve;
    TCurvePoint Base;
    TScalar Order;
    unsigned OrderBits;

    std::size_t OrderBytes() const { return (OrderBits + 7) / 8; }
};

// A domain from its parts, checked: the base point on the curve, of the given order. The order
// must be odd and have at least 160 bits. Empty when a check fails.
std::optional<TDstuDomain> MakeDstuDomain(TDstuCurve ACurve, const TCurvePoint& ABase, const TScalar& AOrder);

// Named domains in the order the standard lists them (m = 163, 167, 173, 179, 191, 233, 257,
// 307, 367, 431); empty for another index.
std::optional<TDstuDomain> DstuNamedDomain(unsigned AIndex);
constexpr unsigned DstuNamedDomainCount = 10;

}  // namespace korvel::signlib
