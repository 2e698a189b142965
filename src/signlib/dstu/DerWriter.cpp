/*
 * Builds DER encodings from the bottom up. Each function returns a complete element with tag,
 * length and content, and callers nest them by passing one function's output as another's content.
 * DerElement does the length encoding that every other builder goes through.
 */
#include "signlib/dstu/DerWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace korvel::signlib {

TDer DerElement(std::uint8_t ATag, std::span<const std::uint8_t> AContent)
{
    TDer out{ATag};
    const std::size_t length = AContent.size();
    // Lengths up to 127 use the short form. Longer ones have their bytes gathered least
    // significant first and written back reversed after 0x80 | count, so 300 becomes 82 01 2C.
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        std::uint8_t bytes[sizeof length];
        std::size_t count = 0;
        for (std::size_t value = length; value != 0; value >>= 8)
            bytes[count++] = static_cast<std::uint8_t>(value);
        out.push_back(static_cast<std::uint8_t>(0x80 | count));
        while (count > 0)
            out.push_back(bytes[--count]);
    }
    out.insert(out.end(), AContent.begin(), AContent.end());
    return out;
}

TDer DerConcat(std::initializer_list<std::span<const std::uint8_t>> AParts)
{
    TDer out;
    // Parts are copied in order, and an empty part adds nothing, which lets callers leave out
    // optional fields.
    for (const auto part : AParts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TDer DerSequence(std::initializer_list<std::span<const std::uint8_t>> AParts)
{
    return DerElement(0x30, DerConcat(AParts));
}

TDer DerOid(std::span<const std::uint8_t> AContent)
{
    return DerElement(0x06, AContent);
}

TDer DerOctets(std::span<const std::uint8_t> AContent)
{
    return DerElement(0x04, AContent);
}

TDer DerSmallInteger(unsigned AValue)
{
    TDer content;
    do {
        // Bytes are prepended, so the content ends up big-endian, and the do loop gives zero the
        // single byte 00.
        content.insert(content.begin(), static_cast<std::uint8_t>(AValue));
        AValue >>= 8;
    } while (AValue != 0);
    // A set top bit would read as negative, so a zero byte goes in front: 200 encodes as 02 02 00
    // C8.
    if (content.front() & 0x80)
        content.insert(content.begin(), 0);
    return DerElement(0x02, content);
}

TDer DerTime(std::time_t ATime)
{
    std::tm utc{};
    // gmtime_r returns null when the time cannot be broken down into calendar fields.
    if (gmtime_r(&ATime, &utc) == nullptr)
        throw std::runtime_error("time out of range");
    const int year = utc.tm_year + 1900;
    char text[64];
    const bool utcTime = year >= 1950 && year < 2050;
    // The width argument picks two or four year digits: a time in 2024 writes 24 as UTCTime, and
    // one in 2050 writes 2050 as GeneralizedTime.
    std::snprintf(text, sizeof text, "%0*d%02d%02d%02d%02d%02dZ", utcTime ? 2 : 4, utcTime ? year % 100 : year,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    const std::string_view view(text);
    return DerElement(utcTime ? 0x17 : 0x18, {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()});
}

TDer DerSetOf(std::uint8_t ATag, std::vector<TDer> AElements)
{
    // DER orders a SET OF by the encodings; among ours none is a zero-padded copy of another, so
    // plain byte order is that order.
    std::sort(AElements.begin(), AElements.end(), [](const TDer& ALeft, const TDer& ARight) {
        const std::size_t common = std::min(ALeft.size(), ARight.size());
        // memcmp is skipped when either side is empty. When the common prefix is equal, the
        // shorter encoding sorts first.
        const int order = common == 0 ? 0 : std::memcmp(ALeft.data(), ARight.data(), common);
        return order != 0 ? order < 0 : ALeft.size() < ARight.size();
    });
    TDer content;
    for (const auto& element : AElements)
        content.insert(content.end(), element.begin(), element.end());
    // ATag lets the same sorted content go out under an implicit tag instead of 0x31.
    return DerElement(ATag, content);
}

}  // namespace korvel::signlib
