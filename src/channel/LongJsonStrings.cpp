/*
 * Strips long, plain, non-key string values out of a JSON text in one pass, compacting the text in
 * place with a read and a write cursor. ScanString finds each string's end and whether it is
 * plain, IsKey rules out object keys, and Unescape decodes what is taken. Every string, taken or
 * kept, advances the token count, so each taken text can be matched to its place.
 */
#include "channel/LongJsonStrings.h"

#include <algorithm>
#include <cstring>

namespace korvel {
namespace {

// Shorter strings cost the parser little; a text this short is not scanned at all.
constexpr std::size_t LongString = 64 * 1024;

struct TStringToken {
    std::size_t End = 0;  // the closing quote, or the text's size when there is none
    bool Plain = true;    // printable ASCII, escapes of one character only (base64 in lines: \r\n)
};

// The character a one-character escape stands for; 0 for \u and anything invalid.
char Unescaped(char AEscape)
{
    switch (AEscape) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

TStringToken ScanString(const std::string& AText, std::size_t AOpeningQuote)
{
    TStringToken token;
    // An escape skips two characters, so an escaped quote never ends the string; a trailing
    // backslash pushes at past the size, which the min below clamps.
    std::size_t at = AOpeningQuote + 1;
    while (at < AText.size() && AText[at] != '"') {
        const auto c = static_cast<unsigned char>(AText[at]);
        if (c == '\\') {
            if (at + 1 >= AText.size() || Unescaped(AText[at + 1]) == 0)
                token.Plain = false;
            at += 2;
            continue;
        }
        if (c < 0x20 || c >= 0x7F)
            token.Plain = false;
        ++at;
    }
    token.End = std::min(at, AText.size());
    return token;
}

std::string Unescape(std::string_view AContent)
{
    std::string text;
    text.reserve(AContent.size());
    // Content reaching here is plain, so each backslash is followed by a valid one-character
    // escape and ++at stays in range.
    for (std::size_t at = 0; at < AContent.size(); ++at)
        text += AContent[at] == '\\' ? Unescaped(AContent[++at]) : AContent[at];
    return text;
}

bool IsKey(const std::string& AText, std::size_t AClosingQuote)
{
    const std::size_t next = AText.find_first_not_of(" \t\r\n", AClosingQuote + 1);
    return next != std::string::npos && AText[next] == ':';
}

}  // namespace

std::vector<TLongJsonString> TakeLongJsonStrings(std::string& AJsonText)
{
    std::vector<TLongJsonString> taken;
    if (AJsonText.size() < LongString)
        return taken;
    std::size_t read = 0, write = 0, token = 0;
    // memmove, because the ranges overlap once write trails read.
    const auto keep = [&](std::size_t AEnd) {
        std::memmove(AJsonText.data() + write, AJsonText.data() + read, AEnd - read);
        write += AEnd - read;
        read = AEnd;
    };
    while (read < AJsonText.size()) {
        const std::size_t quote = AJsonText.find('"', read);
        if (quote == std::string::npos) {
            keep(AJsonText.size());
            break;
        }
        keep(quote);
        const TStringToken string = ScanString(AJsonText, quote);
        if (string.End == AJsonText.size()) {  // unterminated: the parser says so
            keep(AJsonText.size());
            break;
        }
        const std::size_t length = string.End - quote - 1;
        // Example: in {"a":"<70000 base64 chars>"}, token 0 ("a") is a key and kept, token 1 is
        // taken, and the text becomes {"a":""}.
        if (string.Plain && length >= LongString && !IsKey(AJsonText, string.End)) {
            taken.push_back({token, Unescape(std::string_view(AJsonText).substr(quote + 1, length))});
            // Write trails read by at least the taken length, so the two quotes never overwrite
            // unread text.
            AJsonText[write++] = '"';
            AJsonText[write++] = '"';
            read = string.End + 1;
        } else {
            keep(string.End + 1);
        }
        ++token;
    }
    AJsonText.resize(write);
    return taken;
}

}  // namespace korvel
