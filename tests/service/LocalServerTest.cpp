// The service's listener: the port SERVICE_URL names, and a port it cannot have refused at start.

#include "ServiceGround.h"

#include "service/LocalServer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

class NoKeys : public IServiceKeys {
public:
    TServiceResponse ListKeys() override { return {200, "[]", "application/json"}; }
    TServiceResponse Activate(const std::string&) override { return {}; }
    TServiceResponse Deactivate(const std::string&) override { return {}; }
    TServiceResponse Forget(const std::string&) override { return {}; }
};

TEST(LocalServerTest, ThePortIsTakenFromTheBaseAddress)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"http://localhost:8005/key/", 8005}, {"http://127.0.0.1:18005/key/", 18005}, {"http://localhost/key/", 8005},
        {"http://localhost:0/key/", 0},       {"http://localhost:99999/key/", 0},     {"http://localhost:80a/key/", 0},
        {"http://[::1]/key/", 8005},          {"http://[::1]:8006/key/", 8006},
    };
    for (const auto& [url, port] : cases)
        EXPECT_EQ(TLocalServer::PortOf(url), port) << url;
}

TEST(LocalServerTest, APortThatCannotBeHadIsRefusedAtStart)
{
    NoKeys keys;
    const TServiceRouter router(keys, "");
    TLocalServer first(router);
    EXPECT_THROW(first.Start(0), std::runtime_error);
    const int port = test::FreeLoopbackPort();
    first.Start(port);
    TLocalServer second(router);
    EXPECT_THROW(second.Start(port), std::runtime_error);
}

}  // namespace
}  // namespace korvel
