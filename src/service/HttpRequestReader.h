#pragma once

// One HTTP/1.x request read from the bytes a client sends, within limits that keep a client from
// holding the service's memory: the head at most MaxHeadBytes with at most MaxHeaders header lines
// (else 431), a request line at most MaxTargetLine (else 414), a body only with Content-Length and at
// most MaxBody (else 413). Malformed heads get 400. The body is read and dropped: the interface takes
// none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

struct THttpRequestHead {
    std::string Method;
    std::string Target;
    // Names lower-cased, values without the blanks at their ends, in the order sent.
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first header named ALowerName; nothing when absent.
    std::optional<std::string> Header(const std::string& ALowerName) const;
};

class THttpRequestReader {
public:
    static constexpr std::size_t MaxHeadBytes = 8192;
    static constexpr std::size_t MaxHeaders = 32;
    static constexpr std::size_t MaxTargetLine = 2048;
    static constexpr std::size_t MaxBody = 4096;

    enum class TState { Reading, Complete, Refused };

    // Takes the next bytes; once Complete or Refused, takes no more.
    TState Feed(std::string_view ABytes);

    TState State() const { return FState; }
    // Once Complete: the request.
    const THttpRequestHead& Head() const { return FHead; }
    // Once Refused: the status to answer with, and why.
    int RefusalStatus() const { return FRefusalStatus; }
    const std::string& RefusalText() const { return FRefusalText; }

private:
    TState Refuse(int AStatus, std::string AText);
    // The head is whole in FBuffer up to AEnd: parse it.
    TState ParseHead(std::size_t AEnd);
    TState ParseRequestLine(const std::string& ALine);
    TState ParseHeaderLine(const std::string& ALine);
    TState TakeBodyLength();

    TState FState = TState::Reading;
    std::string FBuffer;
    bool FHeadDone = false;
    std::size_t FBodyLeft = 0;
    THttpRequestHead FHead;
    int FRefusalStatus = 0;
    std::string FRefusalText;
};

}  // namespace korvel
