/*
 * Parses one HTTP/1.x request incrementally. Feed gathers bytes until the empty line that ends the
 * head, checking the line, head and header-count limits on every call, then ParseHead splits the
 * head into lines, fills FHead through ParseRequestLine and ParseHeaderLine, and TakeBodyLength
 * sets how many body bytes remain. After that, Feed only counts body bytes down and drops them.
 * Refuse records a status and text, clears the buffer and fixes the state as Refused; once Refused
 * or Complete, Feed ignores all input.
 */
#include "service/HttpRequestReader.h"

#include <algorithm>

namespace korvel {
namespace {

// The characters of a method or a header name (an HTTP token).
bool IsTokenChar(char AChar)
{
    // The token characters besides letters and digits; comparisons are by ASCII value, with no
    // locale.
    static const std::string_view others = "!#$%&'*+-.^_`|~";
    return (AChar >= '0' && AChar <= '9') || (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') ||
           others.find(AChar) != std::string_view::npos;
}

bool IsToken(std::string_view AText)
{
    // An empty text is not a token, so an empty method or header name is refused.
    return !AText.empty() && std::all_of(AText.begin(), AText.end(), IsTokenChar);
}

std::string TrimBlanks(std::string_view AText)
{
    // Only spaces and tabs are trimmed; an all-blank value becomes "".
    const std::size_t first = AText.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return "";
    return std::string(AText.substr(first, AText.find_last_not_of(" \t") - first + 1));
}

std::string LowerName(std::string AText)
{
    // ASCII-only lower-casing, unaffected by the locale; other bytes pass unchanged.
    for (char& c : AText)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return AText;
}

// The end of the head (the index just past its empty line), accepting bare LF line ends; npos while incomplete.
std::size_t HeadEnd(const std::string& ABuffer)
{
    for (std::size_t newline = ABuffer.find('\n'); newline != std::string::npos;
         newline = ABuffer.find('\n', newline + 1)) {
        // For "GET / HTTP/1.1\r\n\r\n" the first '\n' is at 15, followed by "\r\n" at 16 and 17,
        // so the head ends at 18, the whole buffer.
        if (newline + 1 < ABuffer.size() && ABuffer[newline + 1] == '\n')
            return newline + 2;
        if (newline + 2 < ABuffer.size() && ABuffer[newline + 1] == '\r' && ABuffer[newline + 2] == '\n')
            return newline + 3;
    }
    return std::string::npos;
}

}  // namespace

std::optional<std::string> THttpRequestHead::Header(const std::string& ALowerName) const
{
    // Linear search in the order sent: with a repeated header the first wins, and the name is
    // compared exactly, so the caller must pass it in lower case.
    for (const auto& [name, value] : Headers)
        if (name == ALowerName)
            return value;
    return std::nullopt;
}

THttpRequestReader::TState THttpRequestReader::Refuse(int AStatus, std::string AText)
{
    FRefusalStatus = AStatus;
    FRefusalText = std::move(AText);
    FBuffer.clear();
    // Returns the new state so every caller can return Refuse's result directly.
    return FState = TState::Refused;
}

THttpRequestReader::TState THttpRequestReader::Feed(std::string_view ABytes)
{
    if (FState != TState::Reading)
        return FState;
    if (FHeadDone) {
        // The subtraction is clamped at zero: bytes past the declared length are ignored rather
        // than wrapping FBodyLeft.
        FBodyLeft -= std::min(FBodyLeft, ABytes.size());
        return FState = FBodyLeft == 0 ? TState::Complete : TState::Reading;
    }
    // Only the new bytes and the three before them can complete the empty line that ends the head.
    const std::size_t searchFrom = FBuffer.size() < 3 ? 0 : FBuffer.size() - 3;
    FBuffer.append(ABytes);
    // HeadEnd's index is relative to the searched tail, so searchFrom is added back.
    std::size_t end = HeadEnd(FBuffer.substr(searchFrom));
    if (end != std::string::npos)
        end += searchFrom;
    const std::size_t headSize = end == std::string::npos ? FBuffer.size() : end;
    // The request line is measured up to its '\n', or over the whole buffer while none has come,
    // so an overlong line is refused before it ends.
    const std::size_t firstLine = std::min(FBuffer.find('\n'), FBuffer.size());
    if (firstLine > MaxTargetLine)
        return Refuse(414, "request line too long");
    // The lines ended so far: the request line, the header lines and, once the head is whole, the empty line.
    const auto newlines =
        static_cast<std::size_t>(std::count(FBuffer.begin(), FBuffer.begin() + static_cast<long>(headSize), '\n'));
    // A whole head "GET / HTTP/1.1\r\nHost: x\r\n\r\n" has 3 newlines: the request line, one
    // header and the empty line, so 3 - 2 = 1 header. While incomplete only the request line is
    // subtracted, and a line not yet ended is not counted.
    const std::size_t headers = end != std::string::npos ? newlines - 2 : newlines == 0 ? 0 : newlines - 1;
    // Checked on every call, even before the head is whole, so the buffer never grows much past
    // MaxHeadBytes plus one fed chunk.
    if (headSize > MaxHeadBytes || headers > MaxHeaders)
        return Refuse(431, "request header fields too large");
    if (end == std::string::npos)
        return FState;
    // Bytes after the head that came in the same chunk are the body's start and count against
    // FBodyLeft.
    const std::size_t rest = FBuffer.size() - end;
    if (ParseHead(end) == TState::Refused)
        return FState;
    FHeadDone = true;
    FBodyLeft -= std::min(FBodyLeft, rest);
    FBuffer.clear();
    return FState = FBodyLeft == 0 ? TState::Complete : TState::Reading;
}

THttpRequestReader::TState THttpRequestReader::ParseHead(std::size_t AEnd)
{
    // Every line before AEnd ends in '\n', since AEnd is just past one; a trailing '\r' is dropped
    // and empty lines are skipped, including the final one and any before the request line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < AEnd) {
        const std::size_t newline = FBuffer.find('\n', start);
        std::string line = FBuffer.substr(start, newline - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = newline + 1;
    }
    if (lines.empty() || ParseRequestLine(lines.front()) == TState::Refused)
        return FState == TState::Refused ? FState : Refuse(400, "malformed request line");
    for (std::size_t index = 1; index < lines.size(); ++index)
        if (ParseHeaderLine(lines[index]) == TState::Refused)
            return FState;
    return TakeBodyLength();
}

THttpRequestReader::TState THttpRequestReader::ParseRequestLine(const std::string& ALine)
{
    // Exactly two spaces: "GET /a HTTP/1.1" gives method "GET", target "/a" and the version; two
    // spaces side by side leave an empty target, which is refused.
    const std::size_t first = ALine.find(' ');
    const std::size_t second = first == std::string::npos ? std::string::npos : ALine.find(' ', first + 1);
    if (second == std::string::npos || ALine.find(' ', second + 1) != std::string::npos)
        return Refuse(400, "malformed request line");
    FHead.Method = ALine.substr(0, first);
    FHead.Target = ALine.substr(first + 1, second - first - 1);
    const std::string version = ALine.substr(second + 1);
    if (!IsToken(FHead.Method) || FHead.Target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return Refuse(400, "malformed request line");
    return FState;
}

THttpRequestReader::TState THttpRequestReader::ParseHeaderLine(const std::string& ALine)
{
    const std::size_t colon = ALine.find(':');
    // A line folded onto the one before, or a blank before the colon, is not taken.
    if (colon == std::string::npos || !IsToken(std::string_view(ALine).substr(0, colon)))
        return Refuse(400, "malformed header line");
    // The name is lower-cased so Header lookups match any case sent, and the value loses its
    // blanks at both ends.
    FHead.Headers.emplace_back(LowerName(ALine.substr(0, colon)),
                               TrimBlanks(std::string_view(ALine).substr(colon + 1)));
    return FState;
}

THttpRequestReader::TState THttpRequestReader::TakeBodyLength()
{
    // Any Transfer-Encoding is refused, whatever its value.
    if (FHead.Header("transfer-encoding"))
        return Refuse(400, "a body is taken only with Content-Length");
    std::optional<std::string> length;
    std::size_t hosts = 0;
    for (const auto& [name, value] : FHead.Headers) {
        if (name == "host")
            ++hosts;
        if (name == "content-length") {
            // A repeated Content-Length is allowed only as the identical string: "5" and "05"
            // conflict.
            if (length && *length != value)
                return Refuse(400, "conflicting Content-Length");
            length = value;
        }
    }
    if (hosts > 1)
        return Refuse(400, "more than one Host");
    if (!length)
        return FState;
    // At most 9 digits keeps stoul well inside range (999999999 at most) before the MaxBody cap
    // gives 413; without Content-Length the body is empty.
    if (length->empty() || length->size() > 9 ||
        !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Refuse(400, "malformed Content-Length");
    FBodyLeft = std::stoul(*length);
    if (FBodyLeft > MaxBody)
        return Refuse(413, "the interface takes no request body");
    return FState;
}

}  // namespace korvel
