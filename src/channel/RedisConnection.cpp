#include "channel/RedisConnection.h"

#include "channel/RedisStream.h"
#include "foundation/NetworkErrorText.h"
#include "foundation/TextCodec.h"
#include "signing/AnsiSecret.h"

#include <algorithm>
#include <cerrno>
#include <hiredis.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sds.h>
#include <stdexcept>

namespace korvel {
namespace {

using TClock = std::chrono::steady_clock;

std::string ReplyText(const redisReply* AReply)
{
    return AReply->str ? std::string(AReply->str, AReply->len) : std::string();
}

std::string_view ReplyView(const redisReply* AReply)
{
    return AReply->str ? std::string_view(AReply->str, AReply->len) : std::string_view();
}

// An argument as the wire carries it: plain ASCII (a signature in base64) is the same in the code
// page and is not copied; anything else is converted into AStorage.
std::string_view WireText(const std::string& AText, std::string& AStorage)
{
    if (IsAsciiText(AText))
        return AText;
    AStorage = Utf8ToAnsi(AText);
    return AStorage;
}

bool IsPushOf(const redisReply* AReply, const char* AKind)
{
    return AReply->type == REDIS_REPLY_ARRAY && AReply->elements == 3 &&
           AReply->element[0]->type == REDIS_REPLY_STRING && ReplyText(AReply->element[0]) == AKind;
}

bool IsPublishedMessage(const redisReply* AReply)
{
    return IsPushOf(AReply, "message");
}

bool IsSubscribeConfirmation(const redisReply* AReply)
{
    return IsPushOf(AReply, "subscribe");
}

bool IsUnsubscribeConfirmation(const redisReply* AReply)
{
    return IsPushOf(AReply, "unsubscribe");
}

TRedisConnection::TPublished ToPublished(const redisReply* AReply)
{
    return {AnsiToUtf8(ReplyView(AReply->element[1])), AnsiToUtf8(ReplyView(AReply->element[2]))};
}

}  // namespace

void TRedisConnection::TReaderDeleter::operator()(redisReader* AReader) const
{
    redisReaderFree(AReader);
}

void TRedisConnection::TReplyDeleter::operator()(redisReply* AReply) const
{
    freeReplyObject(AReply);
}

namespace {

redisReader* NewReader()
{
    redisReader* reader = redisReaderCreate();
    if (reader == nullptr)
        throw ERedisConnectionError("Недостатньо пам'яті для з'єднання з сервером Redis");
    return reader;
}

}  // namespace

TRedisConnection::TRedisConnection(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout,
                                   const TParam::TRedisTls& ATls)
    : FStream(std::make_unique<TRedisStream>(AHost, APort, ATimeout, ATls)), FReader(NewReader()), FTimeout(ATimeout)
{
}

TRedisConnection::~TRedisConnection()
{
    OPENSSL_cleanse(FOutput.data(), FOutput.size());  // may hold an AUTH that was never sent
}

void TRedisConnection::ThrowReaderError() const
{
    // Said in the user's words; the client's own English is not shown.
    throw ERedisConnectionError(NetworkFailureText(TNetworkFailure::GarbledReply, FStream->Server()));
}

bool TRedisConnection::ResumedTls() const
{
    return FStream->Resumed();
}

namespace {

// A command's arguments as the client takes them, converted for the wire.
class TWireArgs {
public:
    explicit TWireArgs(const std::vector<std::string>& AArgs) : FConverted(AArgs.size())
    {
        for (std::size_t i = 0; i < AArgs.size(); ++i) {
            const std::string_view wire = WireText(AArgs[i], FConverted[i]);
            FArgv.push_back(wire.data());
            FLengths.push_back(wire.size());
        }
    }
    int Count() const { return static_cast<int>(FArgv.size()); }
    const char** Argv() { return FArgv.data(); }
    const size_t* Lengths() const { return FLengths.data(); }

private:
    std::vector<std::string> FConverted;
    std::vector<const char*> FArgv;
    std::vector<size_t> FLengths;
};

}  // namespace

TRedisConnection::TReply TRedisConnection::Execute(const std::vector<std::string>& AArgs, bool AExpectOk)
{
    Append(AArgs);
    return AwaitReply(AArgs.front(), AExpectOk);
}

namespace {

// Appends a formatted command to AOutput; the formatted copy is wiped, as it may hold a password.
void AppendCommand(std::string& AOutput, int ACount, const char** AArgv, const size_t* ALengths)
{
    char* command = nullptr;
    const int length = redisFormatCommandArgv(&command, ACount, AArgv, ALengths);
    if (length < 0 || command == nullptr)
        throw ERedisConnectionError("Недостатньо пам'яті для з'єднання з сервером Redis");
    AOutput.append(command, static_cast<std::size_t>(length));
    OPENSSL_cleanse(command, static_cast<std::size_t>(length));
    redisFreeCommand(command);
}

}  // namespace

void TRedisConnection::Append(const std::vector<std::string>& AArgs)
{
    TWireArgs wire(AArgs);
    AppendCommand(FOutput, wire.Count(), wire.Argv(), wire.Lengths());
}

void TRedisConnection::Flush()
{
    if (FOutput.empty())
        return;
    FStream->SendAll({FOutput});
    OPENSSL_cleanse(FOutput.data(), FOutput.size());
    FOutput.clear();
}

TRedisConnection::TReply TRedisConnection::ReadReply()
{
    Flush();
    const auto deadline = TClock::now() + FTimeout;
    for (;;) {
        if (TReply reply = ArrivedReply())
            return reply;
        // A TLS record without data (a session ticket) comes back at once: the wait goes on.
        if (!ReceiveSome() && TClock::now() >= deadline)
            throw ERedisConnectionError("Resource temporarily unavailable");
    }
}

bool TRedisConnection::ReceiveSome()
{
    char buffer[16 * 1024];
    const std::size_t received = FStream->Receive(buffer, sizeof buffer);
    if (received > 0 && redisReaderFeed(FReader.get(), buffer, received) != REDIS_OK)
        ThrowReaderError();
    return received > 0;
}

void TRedisConnection::CheckReply(const redisReply* AReply, const std::string& ACommand, bool AExpectOk)
{
    if (AReply->type == REDIS_REPLY_ERROR)
        throw std::runtime_error(AnsiToUtf8(ReplyText(AReply)));
    if (AExpectOk && !(AReply->type == REDIS_REPLY_STATUS && ReplyText(AReply) == "OK"))
        throw std::runtime_error(ACommand + ": несподівана відповідь сервера " + AnsiToUtf8(ReplyText(AReply)));
}

TRedisConnection::TReply TRedisConnection::AwaitReply(const std::string& ACommand, bool AExpectOk)
{
    TReply reply = ReadReply();
    CheckReply(reply.get(), ACommand, AExpectOk);
    return reply;
}

void TRedisConnection::Auth(const std::string& AUser, const std::string& APassword)
{
    AppendAuth(AUser, APassword);
    AwaitReply("AUTH", false);
}

void TRedisConnection::AppendAuth(const std::string& AUser, const std::string& APassword)
{
    const std::string user = Utf8ToAnsi(AUser);
    const TAnsiSecret password(APassword);
    const char* argv[3] = {"AUTH", user.c_str(), password.CStr()};
    const size_t lengths[3] = {4, user.size(), password.Size()};
    AppendCommand(FOutput, 3, argv, lengths);
}

void TRedisConnection::SetName(const std::string& AName)
{
    Execute({"CLIENT", "SETNAME", AName}, true);
}

void TRedisConnection::SendLogin(const std::string& AUser, const std::string& APassword, const std::string& AName)
{
    AppendAuth(AUser, APassword);
    Append({"CLIENT", "SETNAME", AName});
    Flush();
}

void TRedisConnection::FinishLogin()
{
    // Both replies are read before either is judged, so a refused AUTH is told, not SETNAME's
    // complaint that follows from it.
    const TReply auth = ReadReply();
    const TReply name = ReadReply();
    CheckReply(auth.get(), "AUTH", false);
    CheckReply(name.get(), "CLIENT", true);
}

bool TRedisConnection::ClosedByServer() const
{
    pollfd socket{FStream->Fd(), POLLIN | POLLRDHUP, 0};
    return ::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::int64_t TRedisConnection::Publish(const std::string& AChannel, const std::string& AMessage)
{
    // The message goes to the socket from where it lies: the client library would format the command
    // into one copy and queue that in another, three times a big signature's size in all.
    Flush();
    std::string convertedChannel, convertedMessage;
    const std::string_view channel = WireText(AChannel, convertedChannel);
    const std::string_view message = WireText(AMessage, convertedMessage);
    const std::string head = "*3\r\n$7\r\nPUBLISH\r\n$" + std::to_string(channel.size()) + "\r\n" +
                             std::string(channel) + "\r\n$" + std::to_string(message.size()) + "\r\n";
    FStream->SendAll({head, message, "\r\n"});
    const TReply reply = AwaitReply("PUBLISH", false);
    return reply->type == REDIS_REPLY_INTEGER ? static_cast<std::int64_t>(reply->integer) : 0;
}

void TRedisConnection::Ping()
{
    Execute({"PING"}, false);
}

void TRedisConnection::SendSubscribe(const std::string& AChannel)
{
    SendChannelCommand("SUBSCRIBE", AChannel);
}

void TRedisConnection::SendChannelCommand(const std::string& ACommand, const std::string& AChannel)
{
    const std::string channel = Utf8ToAnsi(AChannel);
    const char* argv[2] = {ACommand.c_str(), channel.c_str()};
    const size_t lengths[2] = {ACommand.size(), channel.size()};
    AppendCommand(FOutput, 2, argv, lengths);
    Flush();
}

TRedisConnection::TReply TRedisConnection::ArrivedReply()
{
    void* raw = nullptr;
    if (redisReaderGetReply(FReader.get(), &raw) != REDIS_OK)
        ThrowReaderError();
    TReply reply(static_cast<redisReply*>(raw));
    if (reply)
        ReleaseReadBuffer();
    return reply;
}

void TRedisConnection::ReleaseReadBuffer()
{
    // The client keeps the buffer a big message was read into until more data arrives, which on a
    // quiet channel is while that message is worked; once nothing of a next reply is in it, it goes.
    constexpr std::size_t KeptBytes = 64 * 1024;
    const redisReader* reader = FReader.get();
    if (reader->pos != reader->len || reader->ridx != -1 || sdsalloc(reader->buf) <= KeptBytes)
        return;
    FReader.reset(NewReader());
}

// The client's own read time-out would leave the connection in a lasting error state, so the
// wait for data is done here, with poll, and the client only reads what has arrived.
TRedisConnection::TReply TRedisConnection::NextReply(std::chrono::milliseconds AWait)
{
    const auto deadline = TClock::now() + AWait;
    for (;;) {
        if (TReply reply = ArrivedReply())
            return reply;
        // A wait that is over still looks once at the socket: what has arrived is taken.
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()));
        if (!FStream->HasBuffered()) {
            pollfd socket{FStream->Fd(), POLLIN, 0};
            const int ready = ::poll(&socket, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                return nullptr;
            if (ready < 0)
                throw std::runtime_error("Не вдалося дочекатися повідомлень підписки");
            if (ready == 0)
                return nullptr;
        }
        ReceiveSome();
    }
}

TRedisConnection::TReply TRedisConnection::ReceiveReply()
{
    for (;;) {
        if (TReply reply = ArrivedReply())
            return reply;
        if (!ReceiveSome())
            return nullptr;
    }
}

void TRedisConnection::SetReceiveTimeout(std::chrono::milliseconds ATimeout)
{
    FStream->SetReceiveTimeout(ATimeout);
}

void TRedisConnection::Deliver(TReply AReply, const TSubscriber& ASubscriber)
{
    if (IsSubscribeConfirmation(AReply.get())) {
        if (ASubscriber.OnSubscribed)
            ASubscriber.OnSubscribed();
        return;
    }
    if (AReply->type == REDIS_REPLY_ERROR)
        throw std::runtime_error(AnsiToUtf8(ReplyText(AReply.get())));
    if (!IsPublishedMessage(AReply.get()))
        throw std::runtime_error("Несподівана відповідь сервера на підписку");
    try {
        TPublished message = ToPublished(AReply.get());
        AReply.reset();  // a big message is not held twice while it is worked
        ASubscriber.OnMessage(message.Channel, std::move(message.Text));
    } catch (...) {
    }
}

void TRedisConnection::Subscribe(const std::string& AChannel, const TSubscriber& ASubscriber,
                                 std::chrono::milliseconds AReadTimeout)
{
    using namespace std::chrono_literals;
    SendSubscribe(AChannel);
    SetReceiveTimeout(AReadTimeout);
    do {
        if (TReply reply = ReceiveReply())
            Deliver(std::move(reply), ASubscriber);
    } while (ASubscriber.Continue());
    SetReceiveTimeout(FTimeout);
    if (ASubscriber.HandOver && ASubscriber.HandOver()) {
        HandOver(AChannel, ASubscriber);
        return;
    }
    // What has arrived may have been published before a successor subscribed: it is taken out of
    // the connection first, then handed over, so a steady stream cannot keep this going.
    std::vector<TReply> arrived;
    while (TReply reply = NextReply(0ms))
        arrived.push_back(std::move(reply));
    for (TReply& reply : arrived)
        Deliver(std::move(reply), ASubscriber);
}

void TRedisConnection::HandOver(const std::string& AChannel, const TSubscriber& ASubscriber)
{
    // The server answers the UNSUBSCRIBE after everything it has published to us before: what a
    // successor did not get yet is all on its way here, whole or in part, and is handed on.
    SendChannelCommand("UNSUBSCRIBE", AChannel);
    for (;;) {
        TReply reply = NextReply(FTimeout);
        if (!reply)
            throw ERedisConnectionError("UNSUBSCRIBE: сервер не підтвердив відписку");
        if (IsUnsubscribeConfirmation(reply.get()))
            return;
        Deliver(std::move(reply), ASubscriber);
    }
}

void TRedisConnection::Listen(const std::string& AChannel)
{
    SendSubscribe(AChannel);
    const auto deadline = TClock::now() + FTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0)
            throw std::runtime_error("SUBSCRIBE: сервер не підтвердив підписку");
        const TReply reply = NextReply(left);
        if (!reply)
            continue;
        if (reply->type == REDIS_REPLY_ERROR)
            throw std::runtime_error(AnsiToUtf8(ReplyText(reply.get())));
        if (!IsSubscribeConfirmation(reply.get()))
            throw std::runtime_error("SUBSCRIBE: несподівана відповідь сервера");
        return;
    }
}

std::optional<TRedisConnection::TPublished> TRedisConnection::NextMessage(std::chrono::milliseconds AWait)
{
    const TReply reply = NextReply(AWait);
    if (!reply)
        return std::nullopt;
    if (!IsPublishedMessage(reply.get()))
        throw std::runtime_error("Несподівана відповідь сервера на підписку");
    return ToPublished(reply.get());
}

}  // namespace korvel
