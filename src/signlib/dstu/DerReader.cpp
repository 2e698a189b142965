/*
 * Reads DER elements one at a time from a byte span, each successful read moving the span past the
 * element while a failed read leaves it as it was. The free functions then read INTEGER contents
 * taken from those elements.
 */
#include "signlib/dstu/DerReader.h"

#include <algorithm>

namespace korvel::signlib {

bool TDerReader::Next(TDerItem& AItem)
{
    // At least a tag byte and a length byte are needed, and tags whose low five bits are all ones
    // would continue in further bytes, so they are refused.
    if (FBytes.size() < 2 || (FBytes[0] & 0x1F) == 0x1F)
        return false;
    std::size_t length = FBytes[1];
    std::size_t header = 2;
    // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives count
    // 2, length 300 and a four-byte header.
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        // Indefinite (0) and over-long lengths are not DER.
        if (count == 0 || count > 4 || FBytes.size() < 2 + count)
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | FBytes[2 + i];
        header += count;
    }
    // The check is written as a subtraction so that a huge length cannot overflow, and header is
    // at most the span's size by this point.
    if (length > FBytes.size() - header)
        return false;
    AItem.Tag = FBytes[0];
    AItem.Value = FBytes.subspan(header, length);
    FBytes = FBytes.subspan(header + length);
    return true;
}

bool TDerReader::Next(std::uint8_t ATag, std::span<const std::uint8_t>& AValue)
{
    // The read works on a copy so that a wrong tag or a bad element leaves this reader where it
    // was.
    TDerReader copy = *this;
    TDerItem item;
    if (!copy.Next(item) || item.Tag != ATag)
        return false;
    *this = copy;
    AValue = item.Value;
    return true;
}

bool TDerReader::NextRaw(std::span<const std::uint8_t>& AElement)
{
    const std::span<const std::uint8_t> before = FBytes;
    TDerItem item;
    if (!Next(item))
        return false;
    // The whole element is what the inner read consumed, so its size is the size before minus the
    // size after.
    AElement = before.first(before.size() - FBytes.size());
    return true;
}

bool TDerReader::PeekTag(std::uint8_t& ATag) const
{
    if (FBytes.empty())
        return false;
    ATag = FBytes[0];
    return true;
}

bool UnsignedInteger(std::span<const std::uint8_t> AValue, std::span<const std::uint8_t>& AMagnitude)
{
    // Empty content and a set top bit (a negative number) fail. Leading zero bytes are dropped but
    // one byte is always kept, so 00 80 gives 80 and 00 00 gives 00.
    if (AValue.empty() || (AValue[0] & 0x80) != 0)
        return false;
    while (AValue.size() > 1 && AValue[0] == 0)
        AValue = AValue.subspan(1);
    AMagnitude = AValue;
    return true;
}

bool SameBytes(std::span<const std::uint8_t> AA, std::span<const std::uint8_t> AB)
{
    // The four-iterator form also compares lengths, so a prefix never counts as equal.
    return std::equal(AA.begin(), AA.end(), AB.begin(), AB.end());
}

bool SmallInteger(std::span<const std::uint8_t> AValue, unsigned& AOut)
{
    std::span<const std::uint8_t> magnitude;
    // At most two magnitude bytes are allowed, so the value is below 65536.
    if (!UnsignedInteger(AValue, magnitude) || magnitude.size() > 2)
        return false;
    AOut = 0;
    for (const auto byte : magnitude)
        AOut = AOut << 8 | byte;
    return true;
}

}  // namespace korvel::signlib
