#include "foundation/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace korvel {

namespace {

constexpr char16_t ReplacementChar = 0xFFFD;
constexpr const char* AnsiCodePage = "WINDOWS-1251";

bool IsContinuation(unsigned char AByte)
{
    return (AByte & 0xC0) == 0x80;
}

void AppendUtf8(std::string& AOut, char32_t ACode)
{
    if (ACode < 0x80) {
        AOut += static_cast<char>(ACode);
    } else if (ACode < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACode >> 6));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        AOut += static_cast<char>(0xE0 | (ACode >> 12));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (ACode >> 18));
        AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    }
}

// One iconv conversion descriptor per thread and direction: opening one costs more than most
// conversions, and a descriptor must not be used by two threads at once.
class TIconv {
public:
    TIconv(const char* ATo, const char* AFrom) : FHandle(iconv_open(ATo, AFrom))
    {
        if (FHandle == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
            throw std::runtime_error(std::string("iconv cannot convert from ") + AFrom + " to " + ATo);
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // Back to the initial state, whatever an earlier conversion left behind.
    void Reset() { iconv(FHandle, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of AIn as it can, appending to AOut, which grows by at most AMaxGrowth bytes per input
    // byte. Returns false and leaves AIn at the offending input when that input cannot be converted (EILSEQ or a
    // truncated sequence).
    bool Convert(std::string_view& AIn, std::string& AOut, std::size_t AMaxGrowth)
    {
        while (!AIn.empty()) {
            const std::size_t used = AOut.size();
            AOut.resize(used + AIn.size() * AMaxGrowth);
            char* in = const_cast<char*>(AIn.data());
            size_t inLeft = AIn.size();
            char* out = AOut.data() + used;
            size_t outLeft = AOut.size() - used;
            const size_t rc = iconv(FHandle, &in, &inLeft, &out, &outLeft);
            const int err = errno;
            AOut.resize(AOut.size() - outLeft);
            AIn.remove_prefix(AIn.size() - inLeft);
            if (rc == static_cast<size_t>(-1) && err != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t FHandle;
};

TIconv& ToAnsi()
{
    thread_local TIconv conversion(AnsiCodePage, "UTF-8");
    conversion.Reset();
    return conversion;
}

TIconv& FromAnsi()
{
    thread_local TIconv conversion("UTF-8", AnsiCodePage);
    conversion.Reset();
    return conversion;
}

// One character decoded from UTF-8 at a position, or the length of the invalid input found there.
struct TDecoded {
    char32_t Code = 0;
    std::size_t Length = 1;
    bool Valid = false;
};

// Decodes one character following the Unicode "maximal subpart" practice: each maximal prefix of a valid
// sequence that cannot be completed, and each byte that cannot start one, is one invalid piece. Overlong forms,
// encoded surrogates and values above U+10FFFF are invalid.
TDecoded DecodeAt(std::string_view AText, std::size_t AAt)
{
    const auto lead = static_cast<unsigned char>(AText[AAt]);
    if (lead < 0x80)
        return {lead, 1, true};
    int need;  // continuation bytes after the lead
    char32_t code;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (lead == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;  // no overlong forms
        if (lead == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    std::size_t j = AAt + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= AText.size())
            return {0, j - AAt, false};
        const auto c = static_cast<unsigned char>(AText[j]);
        const bool ok = k == 0 ? (c >= lo && c <= hi) : IsContinuation(c);
        if (!ok)
            return {0, j - AAt, false};  // the maximal subpart ends before the offending byte
        code = (code << 6) | (c & 0x3F);
    }
    return {code, j - AAt, true};
}

bool IsValidUtf8(std::string_view AText)
{
    for (std::size_t i = 0; i < AText.size();) {
        const TDecoded decoded = DecodeAt(AText, i);
        if (!decoded.Valid)
            return false;
        i += decoded.Length;
    }
    return true;
}

// The text with each invalid piece replaced by U+FFFD.
std::string ValidUtf8(std::string_view AText)
{
    std::string result;
    result.reserve(AText.size() + 8);
    for (std::size_t i = 0; i < AText.size();) {
        const TDecoded decoded = DecodeAt(AText, i);
        if (decoded.Valid)
            result.append(AText.substr(i, decoded.Length));
        else
            AppendUtf8(result, ReplacementChar);
        i += decoded.Length;
    }
    return result;
}

}  // namespace

// Invalid pieces of UTF-8 become one U+FFFD each (see DecodeAt).
std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const TDecoded decoded = DecodeAt(text, i);
        i += decoded.Length;
        if (!decoded.Valid) {
            result += ReplacementChar;
        } else if (decoded.Code >= 0x10000) {
            const char32_t code = decoded.Code - 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(decoded.Code);
        }
    }
    return result;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(result, 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(result, ReplacementChar);
        } else {
            AppendUtf8(result, unit);
        }
    }
    return result;
}

// Invalid UTF-8 is first made valid (U+FFFD, which Windows-1251 cannot hold either, so it becomes "?"). Every
// character that Windows-1251 cannot hold becomes one "?", a character outside the BMP included.
std::string Utf8ToAnsi(std::string_view text)
{
    if (IsAsciiText(text))
        return std::string(text);
    std::string repaired;
    std::string_view in = text;
    if (!IsValidUtf8(text)) {
        repaired = ValidUtf8(text);
        in = repaired;
    }
    std::string result;
    result.reserve(in.size());
    TIconv& conv = ToAnsi();
    while (!conv.Convert(in, result, 1)) {
        // The input is valid UTF-8, so iconv stopped at a whole character: skip it.
        result += '?';
        in.remove_prefix(std::min(DecodeAt(in, 0).Length, in.size()));
        conv.Reset();
    }
    return result;
}

// Windows-1251 defines every byte but 0x98. glibc's iconv refuses 0x98; we turn it into U+FFFD, the character
// the rest of the program uses for undecodable input. Utf8ToAnsi turns U+FFFD into "?", so a 0x98 never comes
// back as 0x98: EncipherStoredSecret relies on that to refuse a stored secret that would not round-trip.
// (Windows itself maps 0x98 to U+0098; we deliberately do not carry that byte.)
std::string AnsiToUtf8(std::string_view bytes)
{
    if (IsAsciiText(bytes))
        return std::string(bytes);
    std::string_view in = bytes;
    std::string result;
    result.reserve(in.size() * 2);
    TIconv& conv = FromAnsi();
    // Every Windows-1251 character takes at most 3 bytes in UTF-8.
    while (!conv.Convert(in, result, 3)) {
        AppendUtf8(result, ReplacementChar);
        in.remove_prefix(1);
        conv.Reset();
    }
    return result;
}

bool IsAsciiText(std::string_view AText)
{
    return std::all_of(AText.begin(), AText.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t Utf16Length(std::string_view AText)
{
    return IsAsciiText(AText) ? AText.size() : Utf8ToUtf16(AText).size();
}

}  // namespace korvel
