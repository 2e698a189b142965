#pragma once

// DER written straight into one buffer: element headers for known content lengths, and the
// attribute form CMS uses.

#include "signlib/DerTags.h"
#include "signlib/SignBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::signlib {

// Bytes of a tag and length for content of ALength bytes.
std::size_t DerHeaderSize(std::size_t ALength);
// Bytes of a whole element with content of ALength bytes.
inline std::size_t DerElementSize(std::size_t ALength)
{
    return DerHeaderSize(ALength) + ALength;
}

void PutDerHeader(TBytes& AOut, std::uint8_t ATag, std::size_t ALength);
inline void PutBytes(TBytes& AOut, std::span<const unsigned char> ABytes)
{
    AOut.insert(AOut.end(), ABytes.begin(), ABytes.end());
}

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET { AValue } }, AValue whole DER.
TBytes DerAttribute(std::span<const unsigned char> AType, std::span<const unsigned char> AValue);
void PutDerAttribute(TBytes& AOut, std::span<const unsigned char> AType, std::span<const unsigned char> AValue);

}  // namespace korvel::signlib
