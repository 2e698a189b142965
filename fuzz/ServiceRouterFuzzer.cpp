// Any bytes as a request to the companion service's local interface: the first line is the method, the second the
// target, a third (when present) the authorization header, a fourth the Host header and a fifth the Origin header.
// Besides not crashing, the router must keep its promises: nothing reaches a key without the exact authorization,
// from a foreign Host or with an Origin, and only a well-formed serial reaches one.

#include "service/ServiceRouter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace korvel;

const std::string Authorization = "fuzz-secret";

class CheckingKeys : public IServiceKeys {
public:
    TServiceResponse ListKeys() override { return Reach(""); }
    TServiceResponse Activate(const std::string& ASN) override { return Reach(ASN); }
    TServiceResponse Deactivate(const std::string& ASN) override { return Reach(ASN); }
    TServiceResponse Forget(const std::string& ASN) override { return Reach(ASN); }

    bool Reached = false;

private:
    TServiceResponse Reach(const std::string& ASN)
    {
        if (!ASN.empty() && !TServiceRouter::IsValidSerial(ASN))
            std::abort();
        Reached = true;
        return {200, "[]", "application/json"};
    }
};

// The line from AStart; AStart then points past its end, beyond the text when there is no more.
std::string NextLine(const std::string& AText, std::size_t& AStart)
{
    if (AStart > AText.size())
        return "";
    const std::size_t end = AText.find('\n', AStart);
    const std::string line = AText.substr(AStart, end == std::string::npos ? std::string::npos : end - AStart);
    AStart = end == std::string::npos ? AText.size() + 1 : end + 1;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string input(reinterpret_cast<const char*>(AData), ASize);
    std::size_t start = 0;
    const std::string method = NextLine(input, start);
    const std::string target = NextLine(input, start);
    const auto optionalLine = [&input, &start]() -> std::optional<std::string> {
        if (start > input.size())
            return std::nullopt;
        return NextLine(input, start);
    };
    const std::optional<std::string> authorization = optionalLine();
    const std::optional<std::string> host = optionalLine();
    const std::optional<std::string> origin = optionalLine();
    constexpr int port = 8005;

    for (const std::string& expected : {std::string(), Authorization}) {
        CheckingKeys keys;
        const TServiceRouter router(keys, expected);
        const TServiceResponse response = router.Route(method, target, authorization);
        const bool authorised = expected.empty() || authorization == expected;
        if (!authorised && (keys.Reached || response.Status != 401))
            std::abort();
        if (response.Status != 200 && response.Body.empty())
            std::abort();

        CheckingKeys browserKeys;
        const TServiceRouter browserRouter(browserKeys, expected);
        const TServiceResponse answer = browserRouter.Answer({method, target, authorization, host, origin}, port);
        const bool local = !origin && host && TServiceRouter::IsLoopbackHost(*host, port);
        if (!local && (browserKeys.Reached || answer.Status != 403))
            std::abort();
        if (local && answer.Status != response.Status)
            std::abort();
    }
    return 0;
}
