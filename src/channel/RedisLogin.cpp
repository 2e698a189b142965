/*
 * Builds a logged-in connection to the mode's Redis server. BeginRedisConnection reads the
 * server's settings, connects with the shared command time-out, deciphers the stored password into
 * a short-lived holder and sends AUTH with CLIENT SETNAME without waiting; OpenRedisConnection
 * then calls FinishLogin to read and check both replies.
 */
#include "channel/RedisLogin.h"

#include "foundation/Constants.h"
#include "foundation/Param.h"
#include "foundation/SecretScrambler.h"
#include "signing/AnsiSecret.h"

namespace korvel {
namespace {

// The plain password lives only for the AUTH and is wiped whatever happens.
class TPlainPassword {
public:
    explicit TPlainPassword(std::string AText) : FText(std::move(AText)) {}
    ~TPlainPassword() { WipeText(FText); }
    TPlainPassword(const TPlainPassword&) = delete;
    TPlainPassword& operator=(const TPlainPassword&) = delete;
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

}  // namespace

std::unique_ptr<TRedisConnection> BeginRedisConnection(bool ATestMode, const std::string& AName)
{
    const TParam::TRedisServer server = TParam::GetRedisServer(ATestMode);
    auto connection = std::make_unique<TRedisConnection>(server.Host, server.Port, RedisCommandTimeout, server.Tls);
    // The holder is destroyed when this function leaves, after SendLogin returns or while its
    // exception unwinds, so the plain text is wiped in both cases.
    const TPlainPassword password(DecipherStoredSecret(server.Password));
    connection->SendLogin(std::string(ATestMode ? constants::RedisTestUser : constants::RedisUser), password.Text(),
                          AName);
    return connection;
}

std::unique_ptr<TRedisConnection> OpenRedisConnection(bool ATestMode, const std::string& AName)
{
    auto connection = BeginRedisConnection(ATestMode, AName);
    connection->FinishLogin();
    return connection;
}

}  // namespace korvel
