#pragma once

// The DER tags the library reads and writes (single-byte, universal class unless said).

#include <cstdint>

namespace korvel::signlib::DerTag {

constexpr std::uint8_t Integer = 0x02;
constexpr std::uint8_t BitString = 0x03;
constexpr std::uint8_t OctetString = 0x04;
constexpr std::uint8_t Null = 0x05;
constexpr std::uint8_t Oid = 0x06;
constexpr std::uint8_t UtcTime = 0x17;
constexpr std::uint8_t GeneralizedTime = 0x18;
constexpr std::uint8_t Sequence = 0x30;
constexpr std::uint8_t Set = 0x31;
constexpr std::uint8_t Context0 = 0xA0;  // [0], constructed
constexpr std::uint8_t Context1 = 0xA1;  // [1], constructed

}  // namespace korvel::signlib::DerTag
