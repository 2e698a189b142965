// The local interface's routing: which request reaches which key operation, and what is refused before any does.

#include "service/ServiceRouter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Records the operations reached; each answers 200 with its name and serial.
class RecordingKeys : public IServiceKeys {
public:
    // Every operation goes through Record, so Reached lists the operations in the order they were
    // called.
    TServiceResponse ListKeys() override { return Record("list", ""); }
    TServiceResponse Activate(const std::string& ASN) override { return Record("activate", ASN); }
    TServiceResponse Deactivate(const std::string& ASN) override { return Record("deactivate", ASN); }
    TServiceResponse Forget(const std::string& ASN) override { return Record("forget", ASN); }

    std::vector<std::string> Reached;

private:
    // The list operation has no serial, so its record is "list " with a trailing blank, as the
    // cases expect.
    TServiceResponse Record(const std::string& AWhat, const std::string& ASN)
    {
        Reached.push_back(AWhat + " " + ASN);
        return {200, AWhat};
    }
};

// One routed request. Authorization is nullopt when the request carries no such header. Status is
// the expected answer.
struct RouteCase {
    const char* Method;
    std::string Target;
    std::optional<std::string> Authorization;
    int Status;
    std::string Reached;  // "" when no operation may be reached
};

TEST(ServiceRouterTest, EachRequestReachesItsOperationOrIsRefusedWithAReason)
{
    const std::string serial = "5A1F00C3B2";
    // Query parameters other than isDeactivate are ignored, and isDeactivate must be exactly
    // "true" or "false". A serial must be one plain path segment of at most 100 characters: 100
    // 'A's pass and 101 are refused. Dot segments, extra slashes and percent escapes are refused
    // with 400. A known path with the wrong method, such as POST without a serial or GET with one,
    // gets 405.
    const std::vector<RouteCase> cases = {
        {"GET", "/key/", std::nullopt, 200, "list "},
        {"POST", "/key/" + serial, std::nullopt, 200, "activate " + serial},
        {"POST", "/key/" + serial + "?isDeactivate=true", std::nullopt, 200, "deactivate " + serial},
        {"POST", "/key/" + serial + "?isDeactivate=false", std::nullopt, 200, "activate " + serial},
        {"POST", "/key/" + serial + "?other=1&isDeactivate=true", std::nullopt, 200, "deactivate " + serial},
        {"DELETE", "/key/" + serial, std::nullopt, 200, "forget " + serial},
        {"POST", "/key/" + serial + "?isDeactivate=yes", std::nullopt, 400, ""},
        {"POST", "/key/" + serial + "?isDeactivate", std::nullopt, 400, ""},
        {"GET", "/", std::nullopt, 400, ""},
        {"GET", "/keys/", std::nullopt, 400, ""},
        {"GET", "", std::nullopt, 400, ""},
        {"POST", "/key/../etc", std::nullopt, 400, ""},
        {"POST", "/key/a/b", std::nullopt, 400, ""},
        {"POST", "/key/%41B", std::nullopt, 400, ""},
        {"POST", "/key/" + std::string(101, 'A'), std::nullopt, 400, ""},
        {"POST", "/key/" + std::string(100, 'A'), std::nullopt, 200, "activate " + std::string(100, 'A')},
        {"POST", "/key/", std::nullopt, 405, ""},
        {"GET", "/key/" + serial, std::nullopt, 405, ""},
        {"PUT", "/key/" + serial, std::nullopt, 405, ""},
    };
    for (const RouteCase& test : cases) {
        RecordingKeys keys;
        // An empty required authorisation lets requests without the header through. A fresh
        // RecordingKeys for each case keeps the Reached check to that case alone.
        const TServiceResponse response = TServiceRouter(keys, "").Route(test.Method, test.Target, test.Authorization);
        EXPECT_EQ(response.Status, test.Status) << test.Method << " " << test.Target;
        EXPECT_EQ(keys.Reached,
                  test.Reached.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.Reached})
            << test.Method << " " << test.Target;
        // Every refusal must say why in its body.
        if (response.Status != 200) {
            EXPECT_FALSE(response.Body.empty()) << test.Method << " " << test.Target;
        }
    }
}

TEST(ServiceRouterTest, WithAuthorisationSetOnlyTheExactValueIsServed)
{
    // Only the exact value is served: matching is case-sensitive, a trailing blank is not trimmed,
    // and a missing or empty header is refused.
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 401}, {"", 401}, {"secret", 401}, {"Secret-1 ", 401}, {"secret-1", 401}, {"Secret-1", 200},
    };
    for (const auto& [authorization, status] : cases) {
        RecordingKeys keys;
        const TServiceResponse response = TServiceRouter(keys, "Secret-1").Route("GET", "/key/", authorization);
        EXPECT_EQ(response.Status, status) << authorization.value_or("(none)");
        EXPECT_EQ(keys.Reached.size(), status == 200 ? 1u : 0u);
        if (status == 401) {
            EXPECT_FALSE(response.Body.empty());
        }
    }
    // Refused before the path is even looked at.
    RecordingKeys keys;
    // The answer is 401, not 400, so the authorisation check comes before the path is looked at.
    EXPECT_EQ(TServiceRouter(keys, "Secret-1").Route("GET", "/nonsense", std::nullopt).Status, 401);
}

TEST(ServiceRouterTest, ARequestABrowserCouldHaveSentIsRefusedBeforeAnythingElse)
{
    constexpr int port = 8005;
    struct Case {
        std::optional<std::string> Host;
        std::optional<std::string> Origin;
        int Status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8005", std::nullopt, 200},
        {"localhost:8005", std::nullopt, 200},
        {"LocalHost", std::nullopt, 200},
        {"127.0.0.1", std::nullopt, 200},
        {"127.0.0.1:8005", "null", 403},
        {"localhost:8005", "https://pages.example", 403},
        {"rebound.example:8005", std::nullopt, 403},
        {"localhost.rebound.example", std::nullopt, 403},
        {"localhost:8006", std::nullopt, 403},
        {"127.0.0.2:8005", std::nullopt, 403},
        {"[::1]:8005", std::nullopt, 403},
        {"", std::nullopt, 403},
        {std::nullopt, std::nullopt, 403},
    };
    for (const Case& test : cases) {
        RecordingKeys keys;
        // The method, path and authorisation are all valid, so only Host and Origin decide each
        // case.
        const TServiceRequest request{"DELETE", "/key/AB12", "Secret-1", test.Host, test.Origin};
        const TServiceResponse response = TServiceRouter(keys, "Secret-1").Answer(request, port);
        EXPECT_EQ(response.Status, test.Status) << test.Host.value_or("(no host)") << " " << test.Origin.value_or("");
        EXPECT_EQ(keys.Reached.size(), test.Status == 200 ? 1u : 0u);
    }
}

TEST(ServiceRouterTest, TheRequiredAuthorisationIsAskedForEachRequest)
{
    std::string required = "first";
    RecordingKeys keys;
    // Given a callable, the router asks it on every request, so changing required takes effect at
    // once.
    const TServiceRouter router(keys, [&required] { return required; });
    EXPECT_EQ(router.Route("GET", "/key/", "first").Status, 200);
    required = "second";
    EXPECT_EQ(router.Route("GET", "/key/", "first").Status, 401);
    EXPECT_EQ(router.Route("GET", "/key/", "second").Status, 200);
}

}  // namespace
}  // namespace korvel
