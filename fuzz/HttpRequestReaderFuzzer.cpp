// Any bytes as what a client sends the companion service, cut into pieces where the first byte says. Besides not
// crashing, the reader must keep its promises: a request it takes has a method, a target and at most MaxHeaders
// headers; one it refuses has a status and a reason; and it never holds more than its limits allow.

#include "service/HttpRequestReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using korvel::THttpRequestReader;
    if (ASize == 0)
        return 0;
    const std::size_t piece = 1 + AData[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(AData + 1), ASize - 1);
    THttpRequestReader reader;
    THttpRequestReader::TState state = THttpRequestReader::TState::Reading;
    for (std::size_t start = 0; start < bytes.size(); start += piece)
        state = reader.Feed(bytes.substr(start, piece));
    if (state == THttpRequestReader::TState::Complete) {
        const auto& head = reader.Head();
        if (head.Method.empty() || head.Target.empty() || head.Headers.size() > THttpRequestReader::MaxHeaders)
            std::abort();
    }
    if (state == THttpRequestReader::TState::Refused &&
        (reader.RefusalStatus() < 400 || reader.RefusalStatus() > 499 || reader.RefusalText().empty()))
        std::abort();
    return 0;
}
