/*
 * Carries the bytes of one Redis connection over a socket from ConnectTcp, optionally wrapped in
 * an OpenSSL session built at construction. Handshake checks the server's certificate against the
 * host name or IP address and offers a session kept under "host:port"; Resumed tells whether it
 * was reused. SendAll goes to SendPlain, a sendmsg over an iovec list, or to SendTls, and Receive
 * goes to recv or ReceiveTls. The socket's receive time-out makes a receive return 0, while a
 * timed-out send throws. Every failure is an ERedisConnectionError, TLS ones raised through
 * FailTls so that a demanded client certificate is named.
 */
#include "channel/RedisStream.h"

#include "channel/RedisConnectionError.h"
#include "foundation/NetworkErrorText.h"
#include "foundation/TcpConnect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/uio.h>

namespace korvel {
namespace {

// Small writes are joined into one TLS record, and one system call, as a plain send would be one.
constexpr std::size_t JoinedWriteBytes = 16 * 1024;

// Takes the newest OpenSSL error and empties the queue so it cannot leak into a later call; with
// none queued it falls back to errno, and to a closed-connection text when errno is 0.
std::string TlsErrorText()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return errno != 0 ? std::strerror(errno) : "з'єднання закрито";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(code);
}

// One in6_addr-sized buffer is large enough for either family's result; any other text counts as a
// host name.
bool IsIpAddress(const std::string& AHost)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, AHost.c_str(), address) == 1 || ::inet_pton(AF_INET6, AHost.c_str(), address) == 1;
}

// Rewrapped so callers can tell a connection failure from a server's refusal by the exception's
// type.
TUniqueFd Connected(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout)
{
    try {
        return ConnectTcp(AHost, APort, ATimeout);
    } catch (const std::runtime_error& error) {
        throw ERedisConnectionError(error.what());
    }
}

bool IsTimeout(int AErrno)
{
    return AErrno == EAGAIN || AErrno == EWOULDBLOCK;
}

}  // namespace

void TRedisStream::TSslFree::operator()(SSL* AConnection) const
{
    SSL_free(AConnection);
}

TRedisStream::TRedisStream(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout,
                           const TParam::TRedisTls& ATls)
    : FSocket(Connected(AHost, APort, ATimeout)), FServer(AHost + ":" + std::to_string(APort))
{
    if (ATls.Enabled)
        Handshake(AHost, ATls);
}

TRedisStream::~TRedisStream()
{
    // The server keeps the sessions it gave only when the connection ends cleanly: a bare close
    // would cost the next connection a full handshake. The peer's answer is not waited for.
    if (FTls && SSL_is_init_finished(FTls.get()))
        SSL_shutdown(FTls.get());
}

void TRedisStream::Handshake(const std::string& AHost, const TParam::TRedisTls& ATls)
{
    try {
        FTlsContext = TRedisTlsContext::For(ATls);
    } catch (const std::runtime_error& error) {
        throw ERedisConnectionError(error.what());
    }
    FTls.reset(SSL_new(FTlsContext->Get()));
    if (!FTls || SSL_set_fd(FTls.get(), FSocket.Get()) != 1)
        throw ERedisConnectionError("TLS: " + TlsErrorText());
    // Partial wildcards such as "a*" inside a label are refused when the certificate's names are
    // matched.
    X509_VERIFY_PARAM* check = SSL_get0_param(FTls.get());
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP literal is checked as an address, with no SNI, since SNI carries names only; a host
    // name is both sent as SNI and required in the certificate.
    const bool named = IsIpAddress(AHost) ? X509_VERIFY_PARAM_set1_ip_asc(check, AHost.c_str()) == 1
                                          : SSL_set_tlsext_host_name(FTls.get(), AHost.c_str()) == 1 &&
                                                X509_VERIFY_PARAM_set1_host(check, AHost.c_str(), 0) == 1;
    if (!named)
        throw ERedisConnectionError("TLS: " + TlsErrorText());
    // Offered before SSL_connect so that the handshake can resume it.
    FTlsContext->OfferSession(FTls.get(), FServer);
    // Stale errors and errno are cleared so that the failure text reflects only this handshake.
    ERR_clear_error();
    errno = 0;
    if (SSL_connect(FTls.get()) == 1)
        return;
    // A refused certificate is explained by the verify result; any other handshake failure by the
    // error queue.
    const long verified = SSL_get_verify_result(FTls.get());
    if (verified != X509_V_OK) {
        ERR_clear_error();
        throw ERedisConnectionError("Сертифікат сервера Redis " + FServer +
                                    " не прийнято: " + X509_verify_cert_error_string(verified));
    }
    throw ERedisConnectionError("TLS-з'єднання з сервером Redis " + FServer + " не встановлено: " + TlsErrorText());
}

bool TRedisStream::Resumed() const
{
    return FTls && SSL_session_reused(FTls.get()) == 1;
}

void TRedisStream::SendAll(const std::vector<std::string_view>& AParts)
{
    if (!FTls) {
        SendPlain(AParts);
        return;
    }
    std::size_t total = 0;
    for (std::string_view part : AParts)
        total += part.size();
    // Example: parts of 40 and 2000 bytes make one 2040-byte write, one record; above 16 KiB each
    // part is written on its own, sparing a large copy.
    if (total <= JoinedWriteBytes) {
        std::string joined;
        joined.reserve(total);
        for (std::string_view part : AParts)
            joined += part;
        SendTls(joined);
        return;
    }
    for (std::string_view part : AParts)
        SendTls(part);
}

void TRedisStream::SendPlain(const std::vector<std::string_view>& AParts)
{
    // Empty parts are dropped so that sendmsg never gets a zero-length entry.
    std::vector<iovec> vectors;
    for (std::string_view part : AParts)
        if (!part.empty())
            vectors.push_back({const_cast<char*>(part.data()), part.size()});
    std::size_t first = 0;
    while (first < vectors.size()) {
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = vectors.size() - first;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        ssize_t sent = ::sendmsg(FSocket.Get(), &message, MSG_NOSIGNAL);
        // Interrupted by a signal before anything was sent: the same vectors are tried again.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            throw ERedisConnectionError(NetworkFailureText(
                IsTimeout(errno) ? TNetworkFailure::NoAnswerInTime : TNetworkFailure::ConnectionBroken, FServer));
        // Skips the fully sent entries and trims the first partly sent one. Example: 10 bytes sent
        // over entries of 4 and 8 skips the first, leaving 6, so the second starts 6 bytes in with
        // 2 left.
        for (; first < vectors.size() && static_cast<std::size_t>(sent) >= vectors[first].iov_len; ++first)
            sent -= static_cast<ssize_t>(vectors[first].iov_len);
        if (first < vectors.size()) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + sent;
            vectors[first].iov_len -= static_cast<std::size_t>(sent);
        }
    }
}

void TRedisStream::SendTls(std::string_view AData)
{
    while (!AData.empty()) {
        ERR_clear_error();
        errno = 0;
        std::size_t written = 0;
        // The loop ends only when every byte of AData has been reported written.
        if (SSL_write_ex(FTls.get(), AData.data(), AData.size(), &written) == 1) {
            AData.remove_prefix(written);
            continue;
        }
        // SSL_write_ex returned 0 here, which is the value SSL_get_error is given.
        const int error = SSL_get_error(FTls.get(), 0);
        // A socket time-out surfaces from OpenSSL as a wanted read or write, so it is reported as
        // no answer in time.
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
            throw ERedisConnectionError(NetworkFailureText(TNetworkFailure::NoAnswerInTime, FServer));
        if (error == SSL_ERROR_SYSCALL && errno == EINTR)
            continue;
        // A system-call failure with errno set is a broken connection; otherwise the queued TLS
        // reason is given.
        FailTls(error == SSL_ERROR_SYSCALL && errno != 0
                    ? NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer)
                    : "TLS: " + TlsErrorText());
    }
}

std::size_t TRedisStream::Receive(char* ABuffer, std::size_t ASize)
{
    if (FTls)
        return ReceiveTls(ABuffer, ASize);
    const ssize_t received = ::recv(FSocket.Get(), ABuffer, ASize, 0);
    // recv returns 0 only when the peer has closed, which is a failure here, not an empty read.
    if (received == 0)
        throw ERedisConnectionError(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
    if (received < 0 && (IsTimeout(errno) || errno == EINTR))
        return 0;
    if (received < 0)
        throw ERedisConnectionError(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
    return static_cast<std::size_t>(received);
}

std::size_t TRedisStream::ReceiveTls(char* ABuffer, std::size_t ASize)
{
    ERR_clear_error();
    errno = 0;
    std::size_t received = 0;
    const int result = SSL_read_ex(FTls.get(), ABuffer, ASize, &received);
    if (result == 1)
        return received;
    const int error = SSL_get_error(FTls.get(), result);
    // A time-out, or a record carrying no application data, leaves nothing to return; the caller
    // reads 0 as nothing came.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return 0;
    if (error == SSL_ERROR_SYSCALL && (IsTimeout(errno) || errno == EINTR))
        return 0;
    if (error == SSL_ERROR_ZERO_RETURN)
        FailTls(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
    // A peer that closes without a TLS close notice is treated as a broken connection, not as a
    // TLS fault.
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        FailTls(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
    }
    if (error == SSL_ERROR_SYSCALL && errno != 0)
        FailTls(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
    // Whatever is left is reported with the queued TLS reason.
    FailTls("TLS-з'єднання з сервером Redis " + FServer + " перервано: " + TlsErrorText());
}

void TRedisStream::FailTls(const std::string& AMessage) const
{
    // A server that wants a client certificate ends the connection at the first exchange after the
    // handshake, often before its alert can be read: the reason is told instead of a reset.
    if (TRedisTlsContext::CertificateAsked(FTls.get()))
        throw ERedisConnectionError("Сервер Redis " + FServer +
                                    " вимагає сертифікат клієнта (REDIS_TLS_CERT_FILE): " + AMessage);
    throw ERedisConnectionError(AMessage);
}

bool TRedisStream::HasBuffered() const
{
    // SSL_pending counts decrypted bytes already taken from the socket, which a wait on the
    // descriptor would not see.
    return FTls && SSL_pending(FTls.get()) > 0;
}

void TRedisStream::SetReceiveTimeout(std::chrono::milliseconds ATimeout)
{
    // SO_RCVTIMEO bounds each recv on the socket, including those OpenSSL makes inside
    // SSL_read_ex.
    const timeval timeout = SocketTimeout(ATimeout);
    if (::setsockopt(FSocket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        throw ERedisConnectionError(NetworkFailureText(TNetworkFailure::ConnectionBroken, FServer));
}

}  // namespace korvel
