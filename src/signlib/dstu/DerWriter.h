#pragma once

// DER elements built from their parts, for the CMS structures of DSTU 4145 signatures.

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <span>
#include <vector>

namespace korvel::signlib {

using TDer = std::vector<std::uint8_t>;

TDer DerElement(std::uint8_t ATag, std::span<const std::uint8_t> AContent);
TDer DerConcat(std::initializer_list<std::span<const std::uint8_t>> AParts);
TDer DerSequence(std::initializer_list<std::span<const std::uint8_t>> AParts);
TDer DerOid(std::span<const std::uint8_t> AContent);
TDer DerOctets(std::span<const std::uint8_t> AContent);
TDer DerSmallInteger(unsigned AValue);
// UTCTime for years 1950 to 2049, GeneralizedTime otherwise.
TDer DerTime(std::time_t ATime);
// A SET OF with its elements in DER order (APrefixTag is 0x31, or an implicit tag).
TDer DerSetOf(std::uint8_t ATag, std::vector<TDer> AElements);

}  // namespace korvel::signlib
