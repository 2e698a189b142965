#pragma once

// A strict reader of DER elements for the DSTU key structures: single-byte tags, definite
// lengths within the bytes, nothing read past the end. Outside input passes through it, so every
// step answers false rather than trusting a length.

#include "signlib/DerTags.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::signlib {

struct TDerItem {
    std::uint8_t Tag = 0;
    std::span<const std::uint8_t> Value;
};

class TDerReader {
public:
    explicit TDerReader(std::span<const std::uint8_t> ABytes) : FBytes(ABytes) {}

    bool AtEnd() const { return FBytes.empty(); }
    // The next element, whatever its tag.
    bool Next(TDerItem& AItem);
    // The next element when it has the tag; otherwise false and nothing consumed.
    bool Next(std::uint8_t ATag, std::span<const std::uint8_t>& AValue);
    bool PeekTag(std::uint8_t& ATag) const;
    // The next element whole, header included.
    bool NextRaw(std::span<const std::uint8_t>& AElement);

private:
    std::span<const std::uint8_t> FBytes;
};

// The content of a DER INTEGER as an unsigned big-endian number: false for a negative value.
bool UnsignedInteger(std::span<const std::uint8_t> AValue, std::span<const std::uint8_t>& AMagnitude);
// Whether two byte strings are the same (object identifiers' content octets, mostly).
bool SameBytes(std::span<const std::uint8_t> AA, std::span<const std::uint8_t> AB);
// A small non-negative INTEGER.
bool SmallInteger(std::span<const std::uint8_t> AValue, unsigned& AOut);

}  // namespace korvel::signlib
