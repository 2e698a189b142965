/*
 * A loopback-only HTTP server. One loop thread polls an eventfd, the listener and each
 * connection's non-blocking socket, reads requests through THttpRequestReader and queues each
 * complete one as a job; worker threads call the router and hand back response bytes through Done
 * and the eventfd. A connection goes Reading, Handling, Writing, Draining, and is dropped at its
 * deadline (never while Handling), on a socket error or when evicted. Lock guards the jobs, Done,
 * BusyWorkers and the stop flags; Connections and deadlines are touched only by the loop thread.
 * Stop runs StopAccepting, which waits for the listener to close and the workers to go idle, then
 * ends and joins the threads.
 */
#include "service/LocalServer.h"

#include "service/HttpRequestReader.h"

#include "foundation/Log.h"
#include "foundation/StrictInt.h"
#include "foundation/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using TClock = std::chrono::steady_clock;

// Time an answered client has to take the answer and close its side, so the answer is not lost to a reset.
constexpr std::chrono::milliseconds DrainTime{1000};
// The longest sleep of the loop, so that a deadline is never missed by much.
constexpr int LongestPollMs = 1000;
// How long the listener is left out of poll when descriptors run out and no reader can be evicted,
// so the loop does not spin on a listener that stays readable.
constexpr std::chrono::milliseconds AcceptPauseOnExhaustion{100};

// A status not listed gets the phrase "Internal Server Error", while its number is written
// unchanged.
const char* ReasonPhrase(int AStatus)
{
    switch (AStatus) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

std::string ResponseBytes(const TServiceResponse& AAnswer, bool AWithBody)
{
    // Content-Length is the body's size even when the body is left out for HEAD, and every answer
    // closes the connection: one request per connection.
    std::string bytes = "HTTP/1.1 " + std::to_string(AAnswer.Status) + " " + ReasonPhrase(AAnswer.Status) +
                        "\r\nContent-Type: " + AAnswer.ContentType +
                        "\r\nContent-Length: " + std::to_string(AAnswer.Body.size()) +
                        "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
    if (AWithBody)
        bytes += AAnswer.Body;
    return bytes;
}

}  // namespace

struct TLocalServer::TState {
    // Handling means a worker owns the request: the socket is not polled and its deadline does not
    // apply until the answer comes.
    enum class TPhase { Reading, Handling, Writing, Draining };

    // Accepted picks the eviction victim; Deadline is set anew at each phase change; Written is
    // how many bytes of Out were already sent.
    struct TConnection {
        TUniqueFd Socket;
        TClock::time_point Accepted;
        TClock::time_point Deadline;
        TPhase Phase = TPhase::Reading;
        THttpRequestReader Reader;
        std::string Out;
        std::size_t Written = 0;
    };

    struct TJob {
        // The same key as in Connections, so an answer finds its connection, or is dropped when
        // that connection has gone.
        std::uint64_t Id = 0;
        TServiceRequest Request;
    };

    struct TDone {
        std::uint64_t Id = 0;
        std::string Bytes;
    };

    TState(const TServiceRouter& ARouter, const TLimits& ALimits, int APort)
        : Router(ARouter), Limits(ALimits), Port(APort)
    {
    }

    void Loop();
    void Work();

    void Wake() const
    {
        // Adds 1 to the eventfd counter; a non-zero counter makes the descriptor readable and
        // wakes poll, so the result is not needed.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(WakeFd.Get(), &one, sizeof one);
    }

    void TakeWake();
    void AcceptAll();
    void EvictOldestReader();
    void ServeReadable(std::uint64_t AId, TConnection& AConnection);
    void ServeWritable(TConnection& AConnection);
    void Begin(std::uint64_t AId, TConnection& AConnection);
    void Answer(TConnection& AConnection, const std::string& ABytes);
    int NextTimeoutMs() const;
    void CloseExpired();

    const TServiceRouter& Router;
    const TLimits Limits;
    const int Port;
    TUniqueFd Listener;
    TUniqueFd WakeFd;
    std::map<std::uint64_t, TConnection> Connections;
    std::uint64_t NextId = 1;
    // Default-constructed to the clock's epoch, so the listener is polled from the start.
    TClock::time_point AcceptPausedUntil;

    std::mutex Lock;
    std::condition_variable Changed;
    bool AcceptingWanted = true;  // cleared by StopAccepting
    bool ListenerClosed = false;  // set by the loop once it closed the listener
    bool Ending = false;          // the loop and the workers end
    std::deque<TJob> Jobs;
    std::size_t BusyWorkers = 0;
    std::vector<TDone> Done;

    std::thread LoopThread;
    std::vector<std::thread> Workers;
};

TLocalServer::TLocalServer(const TServiceRouter& ARouter, TLimits ALimits) : FRouter(ARouter), FLimits(ALimits)
{
}

TLocalServer::~TLocalServer()
{
    // Stop returns at once when Start never ran.
    Stop();
}

int TLocalServer::PortOf(const std::string& AURL)
{
    const std::size_t scheme = AURL.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = AURL.find('/', hostStart);
    const std::string host =
        AURL.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.find(']', colon) != std::string::npos)
        return DefaultPort;
    try {
        const int port = StrToInt(host.substr(colon + 1));
        return port >= 1 && port <= 65535 ? port : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TLocalServer::EscapedForLog(const std::string& ATarget)
{
    static const char* const digits = "0123456789abcdef";
    std::string escaped;
    for (const char c : ATarget) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and backslash become "\x" and two lowercase hex digits, so "\n" is
        // written as \x0a and a backslash as \x5c; escaping the backslash keeps escapes
        // unambiguous in the log. Bytes from 0x80 pass unchanged.
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            escaped += "\\x";
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0f];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void TLocalServer::Start(int APort)
{
    // A bad port throws before any socket or thread is made.
    if (APort < 1 || APort > 65535)
        throw std::runtime_error("Service API: у SERVICE_URL немає правильного номера порту");
    auto state = std::make_unique<TState>(FRouter, FLimits, APort);
    const std::string where = "127.0.0.1:" + std::to_string(APort);
    state->Listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Address reuse alone lets a restart bind at once; port reuse would let a second listener share the port.
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(APort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!state->Listener || ::setsockopt(state->Listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(state->Listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state->Listener.Get(), SOMAXCONN) != 0) {
        // errno is from whichever of the four calls failed first.
        const bool taken = errno == EADDRINUSE;
        throw std::runtime_error("Service API: не вдалося прийняти з'єднання на " + where +
                                 (taken ? ": порт уже зайнятий" : ""));
    }
    state->WakeFd.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->WakeFd)
        throw std::runtime_error("Service API: no event descriptor");
    // The threads get a raw pointer; the state stays alive in FState until Stop has joined them
    // all.
    state->LoopThread = std::thread([raw = state.get()] { raw->Loop(); });
    // At least one worker, even when Limits.Workers is 0.
    for (std::size_t worker = 0; worker < std::max<std::size_t>(1, FLimits.Workers); ++worker)
        state->Workers.emplace_back([raw = state.get()] { raw->Work(); });
    FState = std::move(state);
}

void TLocalServer::StopAccepting()
{
    if (!FState)
        return;
    std::unique_lock lock(FState->Lock);
    FState->AcceptingWanted = false;
    // Queued jobs not yet taken are dropped: their connections stay Handling, unanswered, until
    // the loop ends.
    FState->Jobs.clear();
    FState->Wake();
    // Waits until the loop has run TakeWake, which closes the listener, and no worker is busy; a
    // worker's answer still lands in Done and can be sent.
    FState->Changed.wait(lock, [this] { return FState->ListenerClosed && FState->BusyWorkers == 0; });
}

void TLocalServer::Stop()
{
    if (!FState)
        return;
    StopAccepting();
    {
        const std::lock_guard lock(FState->Lock);
        // Set under Lock so the workers' wait predicate and the loop's check both see it; notify
        // wakes idle workers and Wake wakes poll.
        FState->Ending = true;
    }
    FState->Changed.notify_all();
    FState->Wake();
    FState->LoopThread.join();
    for (std::thread& worker : FState->Workers)
        worker.join();
    // Freed only after every thread has been joined, since they all hold the raw pointer.
    FState.reset();
}

void TLocalServer::TState::Work()
{
    std::unique_lock lock(Lock);
    for (;;) {
        Changed.wait(lock, [this] { return Ending || !Jobs.empty(); });
        // Ending is checked before the queue, so jobs still queued when Stop runs are dropped.
        if (Ending)
            return;
        TJob job = std::move(Jobs.front());
        Jobs.pop_front();
        // BusyWorkers is raised before the lock is released, so StopAccepting sees a pending
        // answer while the router runs unlocked, letting workers answer in parallel.
        ++BusyWorkers;
        lock.unlock();
        TServiceResponse answer;
        try {
            answer = Router.Answer(job.Request, Port);
        } catch (const std::exception& error) {
            // The exception's message becomes the body of a 500 answer.
            answer = {500, error.what()};
        }
        TLog::Log("Service API: " + job.Request.Method + " " + EscapedForLog(job.Request.Target) + " " +
                  std::to_string(answer.Status));
        std::string bytes = ResponseBytes(answer, job.Request.Method != "HEAD");
        lock.lock();
        Done.push_back({job.Id, std::move(bytes)});
        --BusyWorkers;
        // notify_all reaches a waiting StopAccepting; Wake makes the loop collect Done.
        Changed.notify_all();
        Wake();
    }
}

void TLocalServer::TState::Loop()
{
    for (;;) {
        // Slot 0 is the eventfd, slot 1 the listener when it is polled, then one slot per
        // connection not Handling, with ids recording which; the list is rebuilt each pass as
        // phases change.
        std::vector<pollfd> polled{{WakeFd.Get(), POLLIN, 0}};
        const bool listening = Listener.IsValid() && TClock::now() >= AcceptPausedUntil;
        if (listening)
            polled.push_back({Listener.Get(), POLLIN, 0});
        std::vector<std::uint64_t> ids;
        for (const auto& [id, connection] : Connections) {
            if (connection.Phase == TPhase::Handling)
                continue;
            polled.push_back({connection.Socket.Get(),
                              static_cast<short>(connection.Phase == TPhase::Writing ? POLLOUT : POLLIN), 0});
            ids.push_back(id);
        }
        ::poll(polled.data(), polled.size(), NextTimeoutMs());
        // Run after every poll, woken or not: the eventfd is non-blocking, so reading an empty one
        // just fails.
        TakeWake();
        {
            const std::lock_guard lock(Lock);
            if (Ending)
                break;
        }
        // The listener is checked again because TakeWake may have closed it in this same pass.
        if (listening && Listener.IsValid() && (polled[1].revents & POLLIN) != 0)
            AcceptAll();
        const std::size_t first = listening ? 2 : 1;
        for (std::size_t index = 0; index < ids.size(); ++index) {
            const short events = polled[first + index].revents;
            const auto found = Connections.find(ids[index]);
            // A connection may have been evicted by AcceptAll in this pass. Hang-up and error
            // events are non-zero too, and the recv or send inside the serve call then fails and
            // drops the socket.
            if (events == 0 || found == Connections.end())
                continue;
            if (found->second.Phase == TPhase::Writing)
                ServeWritable(found->second);
            else
                ServeReadable(found->first, found->second);
            // A reset socket marks the connection for removal; erasing here keeps the iterator use
            // above valid.
            if (!found->second.Socket)
                Connections.erase(found);
        }
        CloseExpired();
    }
    // After Ending, the loop thread itself drops every connection and the listener.
    Connections.clear();
    Listener.Reset();
}

void TLocalServer::TState::TakeWake()
{
    std::uint64_t count = 0;
    // Reading resets the counter, however many wakes came.
    [[maybe_unused]] const ssize_t got = ::read(WakeFd.Get(), &count, sizeof count);
    std::vector<TDone> done;
    {
        const std::lock_guard lock(Lock);
        // Done is swapped out under Lock and answered after it is released.
        done.swap(Done);
        // The listener is closed once, on the loop thread, and StopAccepting is told so it can
        // stop waiting.
        if (!AcceptingWanted && !ListenerClosed) {
            Listener.Reset();
            ListenerClosed = true;
            Changed.notify_all();
        }
    }
    for (TDone& answer : done) {
        const auto found = Connections.find(answer.Id);
        // An answer for a connection already expired or evicted is dropped.
        if (found != Connections.end())
            Answer(found->second, answer.Bytes);
    }
}

void TLocalServer::TState::AcceptAll()
{
    for (;;) {
        // Non-blocking, so the loop ends when no connection is left waiting.
        TUniqueFd socket(::accept4(Listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
            // Out of descriptors or memory: the oldest reader is evicted and accept retried; with
            // none to evict, the listener rests for AcceptPauseOnExhaustion.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: room is made by the oldest slow client, else the listener rests a moment.
                const std::size_t before = Connections.size();
                EvictOldestReader();
                if (Connections.size() == before)
                    AcceptPausedUntil = TClock::now() + AcceptPauseOnExhaustion;
                else
                    continue;
            }
            return;
        }
        // At MaxConnections the oldest reader makes room; with none, the new socket is dropped at
        // once by continue.
        if (Connections.size() >= Limits.MaxConnections)
            EvictOldestReader();
        if (Connections.size() >= Limits.MaxConnections)
            continue;
        const int yes = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        TConnection connection;
        connection.Socket = std::move(socket);
        connection.Accepted = TClock::now();
        // The whole request must arrive within RequestTime of the accept.
        connection.Deadline = connection.Accepted + Limits.RequestTime;
        Connections.emplace(NextId++, std::move(connection));
    }
}

void TLocalServer::TState::EvictOldestReader()
{
    auto oldest = Connections.end();
    for (auto it = Connections.begin(); it != Connections.end(); ++it)
        if (it->second.Phase == TPhase::Reading &&
            (oldest == Connections.end() || it->second.Accepted < oldest->second.Accepted))
            oldest = it;
    if (oldest != Connections.end())
        Connections.erase(oldest);
}

void TLocalServer::TState::ServeReadable(std::uint64_t AId, TConnection& AConnection)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::recv(AConnection.Socket.Get(), buffer.data(), buffer.size(), 0);
        // A zero read or a hard error drops the socket; EAGAIN and EINTR end this pass, and the
        // next poll calls again.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The client has gone, or has closed its side before sending a whole request.
            AConnection.Socket.Reset();
            return;
        }
        if (got < 0)
            return;
        // A drained connection only waits for the client's end.
        if (AConnection.Phase == TPhase::Draining)
            continue;
        switch (AConnection.Reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        case THttpRequestReader::TState::Reading:
            continue;
        case THttpRequestReader::TState::Refused: {
            const int status = AConnection.Reader.RefusalStatus();
            TLog::Log("Service API: refused " + std::to_string(status) + " (" + AConnection.Reader.RefusalText() + ")");
            // A refused request is answered with its status and the reason as body.
            Answer(AConnection, ResponseBytes({status, AConnection.Reader.RefusalText()}, true));
            return;
        }
        case THttpRequestReader::TState::Complete:
            // Bytes beyond the request stay unread: a Handling connection is not polled.
            Begin(AId, AConnection);
            return;
        }
    }
}

void TLocalServer::TState::Begin(std::uint64_t AId, TConnection& AConnection)
{
    const THttpRequestHead& head = AConnection.Reader.Head();
    // Only method, target and the first authorization, host and origin headers go to the router,
    // copied before Lock is taken.
    TJob job{AId, {head.Method, head.Target, head.Header("authorization"), head.Header("host"), head.Header("origin")}};
    const std::lock_guard lock(Lock);
    if (!AcceptingWanted) {
        // The service is ending: the request is not begun, and its connection closes at the end.
        AConnection.Phase = TPhase::Handling;
        return;
    }
    AConnection.Phase = TPhase::Handling;
    Jobs.push_back(std::move(job));
    // Workers and StopAccepting wait on the same condition: each must see it.
    Changed.notify_all();
}

void TLocalServer::TState::Answer(TConnection& AConnection, const std::string& ABytes)
{
    AConnection.Out = ABytes;
    AConnection.Written = 0;
    AConnection.Phase = TPhase::Writing;
    // A fresh RequestTime for the write; sending at once usually sends a short answer without
    // another poll.
    AConnection.Deadline = TClock::now() + Limits.RequestTime;
    ServeWritable(AConnection);
}

void TLocalServer::TState::ServeWritable(TConnection& AConnection)
{
    while (AConnection.Written < AConnection.Out.size()) {
        // MSG_NOSIGNAL gives EPIPE instead of SIGPIPE when the client has gone; a partial send
        // resumes from Written at the next POLLOUT.
        const ssize_t sent = ::send(AConnection.Socket.Get(), AConnection.Out.data() + AConnection.Written,
                                    AConnection.Out.size() - AConnection.Written, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (sent <= 0) {
            AConnection.Socket.Reset();
            return;
        }
        AConnection.Written += static_cast<std::size_t>(sent);
    }
    ::shutdown(AConnection.Socket.Get(), SHUT_WR);
    AConnection.Out.clear();
    AConnection.Phase = TPhase::Draining;
    AConnection.Deadline = TClock::now() + DrainTime;
}

int TLocalServer::TState::NextTimeoutMs() const
{
    // The wait ends at the earliest deadline of a polled connection or the end of an accept pause,
    // and never later than LongestPollMs.
    auto next = TClock::now() + std::chrono::milliseconds(LongestPollMs);
    for (const auto& [id, connection] : Connections)
        if (connection.Phase != TPhase::Handling && connection.Deadline < next)
            next = connection.Deadline;
    if (AcceptPausedUntil > TClock::now() && AcceptPausedUntil < next)
        next = AcceptPausedUntil;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - TClock::now()).count();
    // One millisecond is added because the cast rounds down: 2.6 ms left gives 2, then a 3 ms
    // wait, so poll does not wake just before the deadline. A passed deadline gives 0.
    return wait < 0 ? 0 : static_cast<int>(wait) + 1;
}

void TLocalServer::TState::CloseExpired()
{
    const auto now = TClock::now();
    for (auto it = Connections.begin(); it != Connections.end();) {
        // Handling connections are exempt, so a slow router does not cost the client its answer; a
        // Draining one whose deadline passes ends its drain here.
        if (it->second.Phase != TPhase::Handling && it->second.Deadline <= now)
            it = Connections.erase(it);
        else
            ++it;
    }
}

}  // namespace korvel
