// Reading a request from a client's bytes: a whole request in any pieces, and each limit answered with its status
// as soon as it is passed.

#include "service/HttpRequestReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

using TState = THttpRequestReader::TState;

// Builds ACount header lines X-0 to X-(ACount-1); the request line already brings the Host header,
// which adds one more to the count.
std::string ManyHeaders(std::size_t ACount)
{
    std::string lines;
    for (std::size_t index = 0; index < ACount; ++index)
        lines += "X-" + std::to_string(index) + ": 1\r\n";
    return lines;
}

TEST(HttpRequestReaderTest, EachRequestIsTakenOrRefusedWithItsStatus)
{
    struct Case {
        std::string Bytes;
        TState State;
        int Status;  // when refused
    };
    const std::string line = "GET /key/ HTTP/1.1\r\nHost: localhost\r\n";
    // Host plus MaxHeaders-1 extra lines reach the limit exactly and are taken; one more line
    // passes it and is refused with 431 before any blank line arrives. A declared body of 4097
    // bytes is refused with 413, a duplicate or negative Content-Length with 400, and so are
    // chunked encoding, a non-local Host, folded lines, header lines without a colon and malformed
    // request lines.
    const std::vector<Case> cases = {
        {line + "\r\n", TState::Complete, 0},
        {"GET /key/ HTTP/1.0\nHost: localhost\n\n", TState::Complete, 0},
        {line + "Content-Length: 5\r\n\r\nabcde", TState::Complete, 0},
        {line + "Content-Length: 5\r\n\r\nabc", TState::Reading, 0},
        {line, TState::Reading, 0},
        {line + ManyHeaders(THttpRequestReader::MaxHeaders - 1) + "\r\n", TState::Complete, 0},
        {line + ManyHeaders(THttpRequestReader::MaxHeaders), TState::Refused, 431},
        {line + "X-Big: " + std::string(THttpRequestReader::MaxHeadBytes, 'a'), TState::Refused, 431},
        {"GET /" + std::string(THttpRequestReader::MaxTargetLine, 'a'), TState::Refused, 414},
        {line + "Content-Length: 4097\r\n\r\n", TState::Refused, 413},
        {line + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", TState::Refused, 400},
        {line + "Content-Length: -1\r\n\r\n", TState::Refused, 400},
        {line + "Transfer-Encoding: chunked\r\n\r\n", TState::Refused, 400},
        {line + "Host: rebound.example\r\n\r\n", TState::Refused, 400},
        {line + " folded\r\n\r\n", TState::Refused, 400},
        {line + "No colon\r\n\r\n", TState::Refused, 400},
        {"GET /key/\r\n\r\n", TState::Refused, 400},
        {"GET  /key/ HTTP/1.1\r\n\r\n", TState::Refused, 400},
        {"GET /key/ HTTP/2\r\n\r\n", TState::Refused, 400},
    };
    for (const Case& test : cases) {
        // Cut to 60 characters so failure messages stay readable next to the huge cases.
        const std::string shown = test.Bytes.substr(0, 60);
        // Whole, and a byte at a time.
        for (const bool bytewise : {false, true}) {
            THttpRequestReader reader;
            TState state = TState::Reading;
            if (bytewise)
                for (const char c : test.Bytes)
                    state = reader.Feed(std::string_view(&c, 1));
            else
                state = reader.Feed(test.Bytes);
            EXPECT_EQ(state, test.State) << shown << (bytewise ? " (bytewise)" : "");
            if (test.State == TState::Refused) {
                EXPECT_EQ(reader.RefusalStatus(), test.Status) << shown;
                EXPECT_FALSE(reader.RefusalText().empty());
            }
        }
    }
}

TEST(HttpRequestReaderTest, TheHeadIsTakenApartWithNamesInLowerCase)
{
    THttpRequestReader reader;
    // The value is trimmed of surrounding spaces, the name is looked up in lower case, and when a
    // name repeats, the first value is returned.
    ASSERT_EQ(reader.Feed("DELETE /key/AB?x=1 HTTP/1.1\r\nHOST:  localhost:8005 \r\nAuthorization: Bearer a b\r\n"
                          "authorization: second\r\n\r\n"),
              TState::Complete);
    EXPECT_EQ(reader.Head().Method, "DELETE");
    EXPECT_EQ(reader.Head().Target, "/key/AB?x=1");
    EXPECT_EQ(reader.Head().Header("host"), "localhost:8005");
    EXPECT_EQ(reader.Head().Header("authorization"), "Bearer a b");
    // A header that was never sent gives nullopt rather than an empty string.
    EXPECT_EQ(reader.Head().Header("origin"), std::nullopt);
}

}  // namespace
}  // namespace korvel
