#pragma once

// The two requests a client of the companion service makes on its local interface. Both carry the
// "authorization" header when AUTH is set, identify the program, ask for JSON and wait at most 15
// seconds for the answer. A transport failure (no service, a refused connection, the time-out) is
// not an answer: it raises, and ends the command that asked.

#include <chrono>
#include <string>

namespace korvel {

constexpr std::chrono::milliseconds ServiceResponseTimeout{15000};

// GET AURL; true on status 200. AAnswer: the body as UTF-8 text, whatever the status.
bool ServiceGet(const std::string& AURL, std::string& AAnswer);
// DELETE AURL when ADelete, else POST with an empty body; true on status 200. AAnswer: the body.
bool ServiceSend(bool ADelete, const std::string& AURL, std::string& AAnswer);

}  // namespace korvel
