#pragma once

// Why an exchange with a web server failed, said to the user in the program's language instead of the
// HTTP client's English.

#include <string>

namespace korvel {

// What went wrong with a connection, whoever made it: the web client or the program's own.
enum class TNetworkFailure { AddressNotFound, NoConnection, NoAnswerInTime, ConnectionBroken, GarbledReply };

// The description of AFailure naming the server AServer ("host" or "host:port"; may be empty).
std::string NetworkFailureText(TNetworkFailure AFailure, const std::string& AServer);

// One description per kind of failure of the HTTP client's result code ACode, naming the server AHost
// ("host" or "host:port"; may be empty); "Помилка мережі (код N, ...)" for a code it does not know.
std::string CurlErrorText(int ACode, const std::string& AHost);

// Why the server's certificate was refused, from the certificate check's result AVerifyResult as the HTTP
// client reports it; "" when the result gives no reason to tell.
std::string CertificateRefusalReason(long AVerifyResult);

}  // namespace korvel
