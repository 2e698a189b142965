/*
 * Reads a text file whole, then decodes it to UTF-8 according to its leading mark: UTF-8, UTF-16
 * in either byte order, or AnsiToUtf8 when there is no mark. It then rewrites every line ending as
 * CR LF. It also deletes a folder tree and reports failure as text instead of throwing.
 */
#include "foundation/FileUtils.h"

#include "foundation/FileErrorText.h"
#include "foundation/TextCodec.h"
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace korvel {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

std::string WithoutTrailingDelimiters(std::string APath)
{
    // "folder/" of a link to a folder would name the linked folder's contents.
    while (APath.size() > 1 && APath.back() == '/')
        APath.pop_back();
    return APath;
}

std::string ReadWholeFile(const std::string& AFileName)
{
    const auto fail = [&AFileName](int AErrno) {
        return std::runtime_error("Не вдалося прочитати файл " + AFileName + ": " + FileErrorReason(AErrno));
    };
    TUniqueFd file(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC));
    // Each failure is thrown with its errno turned into the user's words by FileErrorReason.
    if (!file)
        throw fail(errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        throw fail(errno);
    // A folder can be opened read-only, so it is refused here as EISDIR.
    if (S_ISDIR(info.st_mode))
        throw fail(EISDIR);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        // An interrupted read is retried, and a zero-byte read marks the end of the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fail(errno);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string Utf16ToText(std::string_view ABytes, bool ABigEndian)
{
    std::u16string units;
    units.reserve(ABytes.size() / 2);
    // Pairs of bytes form 16-bit units. For example, bytes 0x41 0x00 give 0x0041 as little-endian
    // and 0x4100 as big-endian.
    for (std::size_t i = 0; i + 1 < ABytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(ABytes[i]);
        const auto second = static_cast<unsigned char>(ABytes[i + 1]);
        units.push_back(static_cast<char16_t>(ABigEndian ? (first << 8) | second : (second << 8) | first));
    }
    if (ABytes.size() % 2 != 0)
        units.push_back(u'\uFFFD');  // a cut-off last unit is not dropped silently
    return Utf16ToUtf8(units);
}

std::string DecodeText(std::string_view ABytes)
{
    if (ABytes.starts_with(Utf8Mark))
        return Utf16ToUtf8(Utf8ToUtf16(ABytes.substr(Utf8Mark.size())));  // invalid sequences become U+FFFD
    if (ABytes.starts_with(Utf16LeMark))
        return Utf16ToText(ABytes.substr(Utf16LeMark.size()), false);
    if (ABytes.starts_with(Utf16BeMark))
        return Utf16ToText(ABytes.substr(Utf16BeMark.size()), true);
    // With no mark, all bytes are passed to AnsiToUtf8 unchanged.
    return AnsiToUtf8(ABytes);
}

// Lines end at CR LF, LF or CR; each line is given back followed by CR LF.
std::string WithCrLfLines(std::string_view AText)
{
    std::string result;
    // Reserves room for roughly one extra byte per 16 plus a final CR LF, so most texts fit
    // without regrowing.
    result.reserve(AText.size() + AText.size() / 16 + 2);
    std::size_t start = 0;
    while (start < AText.size()) {
        const std::size_t end = AText.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            // A last line with no ending still gets CR LF, so "a" gives "a\r\n". Empty text gives
            // an empty result.
            result.append(AText.substr(start)).append("\r\n");
            break;
        }
        result.append(AText.substr(start, end - start)).append("\r\n");
        // CR LF counts as one ending and a lone CR or LF as one. For example, "a\r\n\nb" yields
        // the lines "a", "" and "b".
        start = end + (AText.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return result;
}

}  // namespace

void DeleteDirectory(const std::string& APath, std::string& AError)
{
    AError.clear();
    // An empty path is refused rather than passed to remove_all.
    if (APath.empty()) {
        AError = "DeleteDirectory - не вказано папку для видалення";
        return;
    }
    std::error_code error;
    // The error_code overload keeps remove_all from throwing. A path that does not exist removes
    // nothing and is not an error.
    std::filesystem::remove_all(WithoutTrailingDelimiters(APath), error);
    if (error)
        AError = "DeleteDirectory - " + error.message();
}

std::string LoadTextFile(const std::string& AFileName)
{
    // Read failures reach the caller as std::runtime_error from ReadWholeFile.
    return WithCrLfLines(DecodeText(ReadWholeFile(AFileName)));
}

}  // namespace korvel
