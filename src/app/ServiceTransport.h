#pragma once

// The two requests a client of the companion service makes on its local interface. Both carry the
// "authorization" header (AUTH when set, else the service's token from the machine-wide folder), identify the
// program, ask for JSON and wait at most 15 seconds for the answer. They go only to 127.0.0.1, and only when
// every listener there on the interface's port, and the far end of the connection made, belong to the service's
// user (the owner of the machine-wide folder), so that a program squatting the port while the service is down learns
// nothing. A transport failure (no service, a listener of another user, a refused connection, the time-out) is not an
// answer: it raises, and ends the command that asked.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvel {

constexpr std::chrono::milliseconds ServiceResponseTimeout{15000};

// GET AURL; true on status 200. AAnswer: the body as UTF-8 text, whatever the status.
bool ServiceGet(const std::string& AURL, std::string& AAnswer);
// DELETE AURL when ADelete, else POST with an empty body; true on status 200. AAnswer: the body.
bool ServiceSend(bool ADelete, const std::string& AURL, std::string& AAnswer);

// The user the service's listener must belong to, instead of the machine-wide folder's owner; nothing: that owner.
void SetExpectedServiceUser(std::optional<uid_t> AUser);

}  // namespace korvel
