#pragma once

// Opens a connection the way every part of the program does: the mode's server and port from
// config.ini, through TLS when REDIS_TLS says so, AUTH as the mode's user with the deciphered password, then CLIENT
// SETNAME. The two commands go out together; nothing else is sent before both are answered OK.

#include "channel/RedisConnection.h"

#include <chrono>
#include <memory>
#include <string>

namespace korvel {

// Connects and commands never wait longer than this, so a dead server cannot hold the caller.
constexpr std::chrono::milliseconds RedisCommandTimeout{5000};

// ATestMode: the test server and the test user. Throws with the client's or server's message.
std::unique_ptr<TRedisConnection> OpenRedisConnection(bool ATestMode, const std::string& AName);

// The same, but returns as soon as AUTH and CLIENT SETNAME are sent, so the caller can work while
// the server answers; FinishLogin on the connection reads and checks both answers.
std::unique_ptr<TRedisConnection> BeginRedisConnection(bool ATestMode, const std::string& AName);

}  // namespace korvel
