#pragma once

// DER written straight into one buffer: element headers for known content lengths, and the
// attribute form CMS uses.

#include "signlib/SignBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::signlib {

constexpr std::uint8_t DerSequenceTag = 0x30;
constexpr std::uint8_t DerSetTag = 0x31;
constexpr std::uint8_t DerOctetStringTag = 0x04;
constexpr std::uint8_t DerOidTag = 0x06;
constexpr std::uint8_t DerUtcTimeTag = 0x17;
constexpr std::uint8_t DerGeneralizedTimeTag = 0x18;
constexpr std::uint8_t DerContext0Tag = 0xA0;  // [0], constructed
constexpr std::uint8_t DerContext1Tag = 0xA1;  // [1], constructed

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
