/*
 * Writes DER element headers and CMS Attribute elements straight into one byte buffer. The size
 * functions give each encoding's exact byte count, so callers can reserve the buffer and nest
 * lengths before writing anything. A length below 0x80 takes the short form; a longer one takes
 * the long form with the fewest big-endian bytes.
 */
#include "signlib/CadesDer.h"

namespace korvel::signlib {

namespace {

// Counts the big-endian bytes needed to hold ALength without leading zeros; for example, 300
// (0x12C) needs 2.
std::size_t LengthBytes(std::size_t ALength)
{
    std::size_t count = 0;
    for (; ALength != 0; ALength >>= 8)
        ++count;
    return count;
}

std::size_t AttributeContentSize(std::span<const unsigned char> AType, std::span<const unsigned char> AValue)
{
    return DerElementSize(AType.size()) + DerElementSize(AValue.size());
}

}  // namespace

std::size_t DerHeaderSize(std::size_t ALength)
{
    // A length of 200 gives 2 + 1 = 3 header bytes; 300 gives 2 + 2 = 4.
    return ALength < 0x80 ? 2 : 2 + LengthBytes(ALength);
}

void PutDerHeader(TBytes& AOut, std::uint8_t ATag, std::size_t ALength)
{
    AOut.push_back(ATag);
    if (ALength < 0x80) {
        AOut.push_back(static_cast<unsigned char>(ALength));
        return;
    }
    const std::size_t count = LengthBytes(ALength);
    // Long form: 0x80 ORed with the byte count, then the length most significant byte first; 300
    // is written as 0x82 0x01 0x2C.
    AOut.push_back(static_cast<unsigned char>(0x80 | count));
    for (std::size_t i = count; i > 0; --i)
        AOut.push_back(static_cast<unsigned char>(ALength >> (8 * (i - 1))));
}

void PutDerAttribute(TBytes& AOut, std::span<const unsigned char> AType, std::span<const unsigned char> AValue)
{
    // The SEQUENCE length counts the whole OID element and the whole SET element, so it must match
    // what the next four calls write.
    PutDerHeader(AOut, DerTag::Sequence, AttributeContentSize(AType, AValue));
    PutDerHeader(AOut, DerTag::Oid, AType.size());
    PutBytes(AOut, AType);
    PutDerHeader(AOut, DerTag::Set, AValue.size());
    PutBytes(AOut, AValue);
}

TBytes DerAttribute(std::span<const unsigned char> AType, std::span<const unsigned char> AValue)
{
    TBytes attribute;
    attribute.reserve(DerElementSize(AttributeContentSize(AType, AValue)));
    PutDerAttribute(attribute, AType, AValue);
    return attribute;
}

}  // namespace korvel::signlib
