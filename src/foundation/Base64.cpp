#include "foundation/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace korvel {

namespace {

constexpr size_t LineLength = 76;
constexpr size_t ChunkBytes = size_t{3} * 1024 * 1024;  // keeps every EVP call's length well inside an int

bool InAlphabet(char AChar)
{
    return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') || (AChar >= '0' && AChar <= '9') ||
           AChar == '+' || AChar == '/';
}

}  // namespace

std::size_t Base64LineSize(std::size_t AByteCount)
{
    return (AByteCount + 2) / 3 * 4;
}

void Base64EncodeLineInto(std::string_view ABytes, char* AOut)
{
    *AOut = '\0';
    for (size_t pos = 0; pos < ABytes.size(); pos += ChunkBytes) {
        const size_t n = std::min(ChunkBytes, ABytes.size() - pos);
        // Each call writes its text and a NUL after it, which the next call's text overwrites.
        AOut += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(AOut),
                                reinterpret_cast<const unsigned char*>(ABytes.data() + pos), static_cast<int>(n));
    }
}

std::string Base64EncodeLine(std::string_view ABytes)
{
    std::string result(Base64LineSize(ABytes.size()) + 1, '\0');
    Base64EncodeLineInto(ABytes, result.data());
    result.pop_back();
    return result;
}

std::string Base64Encode(std::string_view ABytes)
{
    std::string line = Base64EncodeLine(ABytes);
    if (line.size() <= LineLength)
        return line;
    std::string result;
    result.reserve(line.size() + line.size() / LineLength * 2);
    for (size_t pos = 0; pos < line.size(); pos += LineLength) {
        if (pos > 0)
            result += "\r\n";
        result.append(line, pos, LineLength);
    }
    return result;
}

std::string Base64EncodeClosedLines(std::string_view ABytes)
{
    std::string result = Base64Encode(ABytes);
    const size_t characters = (ABytes.size() + 2) / 3 * 4;
    if (characters > 0 && characters % LineLength == 0)
        result += "\r\n";
    return result;
}

std::string Base64Decode(std::string_view AText)
{
    // Decoded group by group from a small buffer of the text's alphabet characters: a big request
    // is not copied whole to be cleaned first.
    const size_t characters = static_cast<size_t>(std::count_if(AText.begin(), AText.end(), InAlphabet));
    // An incomplete final group is completed with "A" (zero bits) and only its whole bytes are kept:
    // as many bytes are dropped as characters were added.
    const size_t tail = characters % 4;
    const size_t droppedFromTail = tail == 0 ? 0 : 4 - tail;
    std::string result((characters + droppedFromTail) / 4 * 3, '\0');
    std::array<char, 16 * 1024> groups;
    size_t filled = 0, out = 0;
    const auto decodeGroups = [&] {
        const int decoded =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(result.data() + out),
                            reinterpret_cast<const unsigned char*>(groups.data()), static_cast<int>(filled));
        if (decoded < 0 || static_cast<size_t>(decoded) != filled / 4 * 3)
            throw std::logic_error("Base64Decode: EVP_DecodeBlock refused filtered input");
        out += static_cast<size_t>(decoded);
        filled = 0;
    };
    for (const char c : AText) {
        if (!InAlphabet(c))
            continue;
        groups[filled++] = c;
        if (filled == groups.size())
            decodeGroups();
    }
    std::fill_n(groups.data() + filled, droppedFromTail, 'A');
    filled += droppedFromTail;
    if (filled != 0)
        decodeGroups();
    result.resize(result.size() - droppedFromTail);
    return result;
}

}  // namespace korvel
