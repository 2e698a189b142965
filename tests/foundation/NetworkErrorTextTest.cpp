/*
 * Checks the user-facing Ukrainian texts for network failures. CurlErrorText turns a libcurl
 * result code and a server name into a message, and each code in a table of cases must give its
 * exact text. Every code libcurl defines is then swept to check that no Latin letter appears apart
 * from the server's name. CertificateRefusalReason turns an OpenSSL verification result into a
 * reason a user can act on, and gives an empty string when there is no such reason.
 */
#include "foundation/NetworkErrorText.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace korvel {
namespace {

// One row of the table. Name is the test's name and the label shown on failure, Code is the
// libcurl result, Host is the server passed in, and Text is the expected message.
struct CurlCodeCase {
    const char* Name;
    int Code;
    const char* Host;
    const char* Text;
};

// Makes gtest print only the case's name when a case fails, instead of the struct's raw bytes.
void PrintTo(const CurlCodeCase& value, std::ostream* out)
{
    *out << value.Name;
}

class CurlCodeText : public ::testing::TestWithParam<CurlCodeCase> {};

TEST_P(CurlCodeText, SaysWhatFailedInTheUsersWordsNamingTheServer)
{
    EXPECT_EQ(CurlErrorText(GetParam().Code, GetParam().Host), GetParam().Text);
}

// The last argument names each instance after its Name, so every Name must be unique and a valid
// test identifier. The rows show the rules: the proxy text leaves out the host it was given, an
// empty host leaves out the server part, a receive error and an empty reply share one text, and an
// unlisted code falls back to a generic text with its number, such as 39, and the server. A code
// of 1000 is outside libcurl's range.
INSTANTIATE_TEST_SUITE_P(
    Codes, CurlCodeText,
    ::testing::Values(
        CurlCodeCase{"Resolve", CURLE_COULDNT_RESOLVE_HOST, "redis.example",
                     "Не вдалося знайти адресу сервера redis.example"},
        CurlCodeCase{"ResolveProxy", CURLE_COULDNT_RESOLVE_PROXY, "redis.example",
                     "Не вдалося знайти адресу проксі-сервера"},
        CurlCodeCase{"Connect", CURLE_COULDNT_CONNECT, "web.example:8443",
                     "Не вдалося з'єднатися з сервером web.example:8443"},
        CurlCodeCase{"TimedOut", CURLE_OPERATION_TIMEDOUT, "web.example", "Сервер web.example не відповів вчасно"},
        CurlCodeCase{"Certificate", CURLE_PEER_FAILED_VERIFICATION, "web.example",
                     "Сертифікат сервера web.example не прийнято"},
        CurlCodeCase{"Handshake", CURLE_SSL_CONNECT_ERROR, "web.example",
                     "Не вдалося встановити захищене з'єднання з сервером web.example"},
        CurlCodeCase{"TrustFile", CURLE_SSL_CACERT_BADFILE, "web.example",
                     "Не вдалося прочитати довірені сертифікати для з'єднання з сервером web.example"},
        CurlCodeCase{"NothingBack", CURLE_GOT_NOTHING, "web.example", "З'єднання з сервером web.example обірвалося"},
        CurlCodeCase{"Received", CURLE_RECV_ERROR, "web.example", "З'єднання з сервером web.example обірвалося"},
        CurlCodeCase{"Garbled", CURLE_WEIRD_SERVER_REPLY, "web.example",
                     "Сервер web.example дав незрозумілу відповідь"},
        CurlCodeCase{"Redirects", CURLE_TOO_MANY_REDIRECTS, "web.example",
                     "Сервер web.example перенаправив запит забагато разів"},
        CurlCodeCase{"Scheme", CURLE_UNSUPPORTED_PROTOCOL, "web.example", "Непідтримувана адреса сервера web.example"},
        CurlCodeCase{"BadAddress", CURLE_URL_MALFORMAT, "", "Неправильна адреса сервера"},
        CurlCodeCase{"TooLarge", CURLE_FILESIZE_EXCEEDED, "web.example", "Відповідь сервера web.example завелика"},
        CurlCodeCase{"Stopped", CURLE_WRITE_ERROR, "web.example", "Обмін із сервером web.example перервано"},
        CurlCodeCase{"Memory", CURLE_OUT_OF_MEMORY, "web.example",
                     "Недостатньо пам'яті для обміну з сервером web.example"},
        CurlCodeCase{"Unknown", CURLE_LDAP_SEARCH_FAILED, "web.example", "Помилка мережі (код 39, сервер web.example)"},
        CurlCodeCase{"UnknownNoHost", 1000, "", "Помилка мережі (код 1000)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Apart from the server's name, no code's text carries a Latin letter: the HTTP client's English never shows.
TEST(CurlCodeTextTest, NoCodeIsToldInTheClientsEnglish)
{
    // Every code from the first error up to CURL_LAST (not included) is tried. Only the first
    // occurrence of the host is removed, so a text naming the server twice would fail.
    const std::string host = "web.example";
    for (int code = CURLE_OK + 1; code < CURL_LAST; ++code) {
        std::string text = CurlErrorText(code, host);
        if (const std::size_t at = text.find(host); at != std::string::npos)
            text.erase(at, host.size());
        // The cast to unsigned char keeps isalpha defined for the high bytes of UTF-8 text. Under
        // the default C locale only ASCII letters count, so Cyrillic bytes pass.
        EXPECT_EQ(
            std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }),
            0)
            << code << ": " << text;
    }
}

struct RefusalCase {
    const char* Name;
    // Holds the verification result as a long, the type OpenSSL uses for verification results.
    long VerifyResult;
    const char* Reason;
};

void PrintTo(const RefusalCase& value, std::ostream* out)
{
    *out << value.Name;
}

class CertificateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CertificateRefusal, NamesTheReasonTheUserCanActOn)
{
    EXPECT_EQ(CertificateRefusalReason(GetParam().VerifyResult), GetParam().Reason);
}

// An unspecified error and a hostname mismatch both mean the certificate was issued to another
// server. A self-signed certificate and an unknown issuer share the reason about an untrusted
// authority. INVALID_PURPOSE has no reason and gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Results, CertificateRefusal,
    ::testing::Values(RefusalCase{"NameRefused", X509_V_ERR_UNSPECIFIED, "сертифікат видано іншому серверу"},
                      RefusalCase{"NameMismatch", X509_V_ERR_HOSTNAME_MISMATCH, "сертифікат видано іншому серверу"},
                      RefusalCase{"Expired", X509_V_ERR_CERT_HAS_EXPIRED, "строк дії сертифіката минув"},
                      RefusalCase{"NotYetValid", X509_V_ERR_CERT_NOT_YET_VALID, "строк дії сертифіката ще не почався"},
                      RefusalCase{"Revoked", X509_V_ERR_CERT_REVOKED, "сертифікат відкликано"},
                      RefusalCase{"SelfSigned", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
                                  "сертифікат видано центром, якому програма не довіряє"},
                      RefusalCase{"UnknownIssuer", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
                                  "сертифікат видано центром, якому програма не довіряє"},
                      RefusalCase{"Other", X509_V_ERR_INVALID_PURPOSE, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korvel
