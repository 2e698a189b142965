/*
 * Turns network failures into Ukrainian messages for the user. NetworkFailureText words five
 * general kinds of failure. CurlErrorText maps libcurl result codes onto those kinds or onto
 * messages of its own. CertificateRefusalReason words an OpenSSL verification result. Named puts
 * the server's name into a message only when one is given.
 */
#include "foundation/NetworkErrorText.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace korvel {
namespace {

// AWord followed by the server's name when there is one: "сервером host".
std::string Named(const std::string& AWord, const std::string& AHost)
{
    // Named("сервера", "h") gives "сервера h", and with an empty host only the word is left, so no
    // blank gap appears.
    return AHost.empty() ? AWord : AWord + " " + AHost;
}

}  // namespace

std::string NetworkFailureText(TNetworkFailure AFailure, const std::string& AServer)
{
    switch (AFailure) {
    case TNetworkFailure::AddressNotFound:
        return "Не вдалося знайти адресу " + Named("сервера", AServer);
    case TNetworkFailure::NoConnection:
        return "Не вдалося з'єднатися з " + Named("сервером", AServer);
    case TNetworkFailure::NoAnswerInTime:
        return Named("Сервер", AServer) + " не відповів вчасно";
    case TNetworkFailure::ConnectionBroken:
        return "З'єднання з " + Named("сервером", AServer) + " обірвалося";
    case TNetworkFailure::GarbledReply:
        return Named("Сервер", AServer) + " дав незрозумілу відповідь";
    }
    // Reached only for a value outside the listed kinds, since each listed case returns.
    return "Помилка мережі";
}

std::string CurlErrorText(int ACode, const std::string& AHost)
{
    // An int that matches none of the listed codes falls through to the default.
    switch (static_cast<CURLcode>(ACode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return NetworkFailureText(TNetworkFailure::AddressNotFound, AHost);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Не вдалося знайти адресу проксі-сервера";
    case CURLE_COULDNT_CONNECT:
        return NetworkFailureText(TNetworkFailure::NoConnection, AHost);
    case CURLE_OPERATION_TIMEDOUT:
        return NetworkFailureText(TNetworkFailure::NoAnswerInTime, AHost);
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Сертифікат " + Named("сервера", AHost) + " не прийнято";
    // Failures in setting up TLS itself all share one secure-connection message.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return "Не вдалося встановити захищене з'єднання з " + Named("сервером", AHost);
    // Trust-store files that cannot be read get a message of their own, separate from a refused
    // certificate.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return "Не вдалося прочитати довірені сертифікати для з'єднання з " + Named("сервером", AHost);
    // A reply that is cut off or lost on the way, over any HTTP version, reads as a broken
    // connection.
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
        return NetworkFailureText(TNetworkFailure::ConnectionBroken, AHost);
    // An HTTP error status gets the same message as a malformed reply.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR:
        return NetworkFailureText(TNetworkFailure::GarbledReply, AHost);
    case CURLE_TOO_MANY_REDIRECTS:
        return Named("Сервер", AHost) + " перенаправив запит забагато разів";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Непідтримувана адреса " + Named("сервера", AHost);
    case CURLE_URL_MALFORMAT:
        return "Неправильна адреса " + Named("сервера", AHost);
    case CURLE_FILESIZE_EXCEEDED:
        return "Відповідь " + Named("сервера", AHost) + " завелика";
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return "Обмін із " + Named("сервером", AHost) + " перервано";
    case CURLE_OUT_OF_MEMORY:
        return "Недостатньо пам'яті для обміну з " + Named("сервером", AHost);
    case CURLE_PROXY:
        return "Проксі-сервер не з'єднав із " + Named("сервером", AHost);
    default:
        // A code with no message of its own shows its number: code N with host h ends in "(код N,
        // сервер h)", and with no host in "(код N)".
        return "Помилка мережі (код " + std::to_string(ACode) + (AHost.empty() ? "" : ", сервер " + AHost) + ")";
    }
}

std::string CertificateRefusalReason(long AVerifyResult)
{
    switch (AVerifyResult) {
    // The HTTP client leaves the unspecified result when it refuses the name before taking the chain's result.
    case X509_V_ERR_UNSPECIFIED:
    // A name mismatch and an IP address mismatch share the message that the certificate was issued
    // to another server.
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "сертифікат видано іншому серверу";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "строк дії сертифіката минув";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "строк дії сертифіката ще не почався";
    case X509_V_ERR_CERT_REVOKED:
        return "сертифікат відкликано";
    // A self-signed certificate and an issuer that cannot be found all read as issued by an
    // authority the program does not trust.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "сертифікат видано центром, якому програма не довіряє";
    default:
        // Any other result, the success value included, gives an empty string.
        return "";
    }
}

}  // namespace korvel
