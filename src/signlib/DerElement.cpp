/*
 * Reads DER headers through OpenSSL's ASN1_get_object to measure the leading element and to pick
 * out a leading version number, without decoding the body. ReadHeader turns the returned flags
 * into an optional header. Both callers use ClampedSize to fit byte counts into OpenSSL's long.
 */
#include "signlib/DerElement.h"

#include "signlib/SignLibraryError.h"

#include <openssl/asn1.h>
#include <openssl/err.h>

#include <climits>

namespace korvel::signlib {

namespace {

// ASN1_get_object sets 0x80 in its result on a bad or overrunning header, and 0x01 for an
// indefinite length.
constexpr int HeaderError = 0x80;
constexpr int IndefiniteLength = 0x01;

struct TDerHeader {
    const unsigned char* Contents = nullptr;
    long ContentLength = 0;
    int Tag = 0;
    int Class = 0;
    bool Indefinite = false;
};

std::optional<TDerHeader> ReadHeader(const unsigned char* ABytes, long ASize)
{
    TDerHeader header;
    header.Contents = ABytes;
    const int flags = ASN1_get_object(&header.Contents, &header.ContentLength, &header.Tag, &header.Class, ASize);
    // The error queue is cleared whether or not parsing failed, so a failed probe leaves nothing
    // queued.
    ERR_clear_error();
    if ((flags & HeaderError) != 0)
        return std::nullopt;
    header.Indefinite = (flags & IndefiniteLength) != 0;
    return header;
}

}  // namespace

long ClampedSize(std::string_view ABytes)
{
    return ABytes.size() > LONG_MAX ? LONG_MAX : static_cast<long>(ABytes.size());
}

std::optional<std::size_t> LeadingElementLength(std::string_view ABytes, unsigned long AErrorCode)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(ABytes.data());
    const auto header = ReadHeader(bytes, ClampedSize(ABytes));
    if (!header)
        Fail(AErrorCode, "broken or truncated DER element");
    if (header->Indefinite)
        return std::nullopt;
    // Header bytes plus content bytes: a SEQUENCE with a 2-byte header and 5 content bytes gives
    // 7.
    return static_cast<std::size_t>(header->Contents - bytes) + static_cast<std::size_t>(header->ContentLength);
}

std::optional<int> LeadingVersion(std::string_view ABytes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(ABytes.data());
    const auto outer = ReadHeader(bytes, ClampedSize(ABytes));
    if (!outer || outer->Tag != V_ASN1_SEQUENCE)
        return std::nullopt;
    // The bytes left after the outer header bound the inner read.
    const long remaining = ClampedSize(ABytes) - (outer->Contents - bytes);
    const auto inner = ReadHeader(outer->Contents, remaining);
    // Only a one-byte universal INTEGER counts: bytes 02 01 02 give 2. The byte is read unsigned,
    // so 0xFF gives 255.
    if (!inner || inner->Tag != V_ASN1_INTEGER || inner->Class != V_ASN1_UNIVERSAL || inner->ContentLength != 1)
        return std::nullopt;
    return static_cast<int>(inner->Contents[0]);
}

}  // namespace korvel::signlib
