/*
 * Encodes text for URL-encoded form bodies. ASCII letters, digits and * - . _ pass through, a
 * space becomes '+', and every other byte becomes %XX in upper-case hex. EncodeFormFields joins
 * "name=value" lines with '&' and encodes the name and the value separately.
 */
#include "foundation/FormEncoding.h"

#include <string_view>

namespace korvel {

namespace {

bool IsKeptAsIs(unsigned char AByte)
{
    return (AByte >= 'A' && AByte <= 'Z') || (AByte >= 'a' && AByte <= 'z') || (AByte >= '0' && AByte <= '9') ||
           AByte == '*' || AByte == '-' || AByte == '.' || AByte == '_';
}

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendEncoded(std::string_view AText, std::string& AOut)
{
    for (const char c : AText) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptAsIs(byte)) {
            AOut += c;
        } else if (byte == ' ') {
            AOut += '+';
        } else {
            AOut += '%';
            // The high nibble, then the low one, indexes HexDigits, so byte 0xC3 gives "%C3".
            AOut += HexDigits[byte >> 4];
            AOut += HexDigits[byte & 0x0F];
        }
    }
}

}  // namespace

std::string EncodeFormComponent(const std::string& AText)
{
    std::string encoded;
    // Three output bytes per input byte is the worst case, so the string never grows past this.
    encoded.reserve(AText.size() * 3);
    AppendEncoded(AText, encoded);
    return encoded;
}

std::string EncodeFormFields(const std::vector<std::string>& AFields)
{
    // Fields may carry passwords: the body is written in place, room made once, so that no partial
    // copy of them is left behind in freed memory.
    std::size_t room = 0;
    for (const auto& line : AFields)
        room += line.size() * 3 + 2;
    std::string body;
    body.reserve(room);
    for (const auto& line : AFields) {
        // Empty lines are skipped. A line without '=' still yields "name=", and only the first '='
        // splits, so "a=b=c" gives "a=b%3Dc".
        if (line.empty())
            continue;
        if (!body.empty())
            body += '&';
        const std::string_view field(line);
        const auto equals = field.find('=');
        AppendEncoded(field.substr(0, equals), body);
        body += '=';
        if (equals != std::string_view::npos)
            AppendEncoded(field.substr(equals + 1), body);
    }
    return body;
}

}  // namespace korvel
