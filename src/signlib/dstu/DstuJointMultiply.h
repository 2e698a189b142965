#pragma once

// s G + r Q in one pass for verification: both scalars in width-w NAF, one chain of doublings
// shared by the two, additions of precomputed odd multiples. Everything here is public, so the
// time may depend on the values.

#include "signlib/dstu/DstuBaseTable.h"

#include <optional>
#include <vector>

namespace korvel::signlib {

// Digits of AK, least significant first: each zero or odd with absolute value below 2^(AWidth - 1),
// and of any AWidth consecutive digits at most one non-zero.
std::vector<int> WidthNaf(const TScalar& AK, unsigned AWidth);

// AS G + AR AQ, G the table's base point; empty when a small odd multiple of AQ is infinity (AQ of
// small odd order), which the caller handles another way.
std::optional<TProjectivePoint> JointMultiply(const TDstuCurve& ACurve, const TDstuBaseTable& ATable, const TScalar& AS,
                                              const TCurvePoint& AQ, const TScalar& AR);

}  // namespace korvel::signlib
