#pragma once

// The passwords of active keys that were typed in but not saved, handed to the program's next
// instance when it restarts itself: one line SN + "=" + password + CR LF per key, scrambled
// (HexScramble with the hand-over seed), then base64 on one line. The new instance reads it from the
// environment variable KORVEL_HANDOVER (private to the user, unlike a command line) or, as earlier
// versions passed it, from its first argument.

#include <map>
#include <string>
#include <vector>

namespace korvel {

using THandoverList = std::map<std::string, std::string>;  // serial -> password

inline constexpr const char* HandoverVariable = "KORVEL_HANDOVER";
inline constexpr const char* AutoHideArgument = "AUTO_HIDE";

// "" for an empty list.
std::string EncodePasswordHandover(const THandoverList& AList);
// Lines without "=" are skipped; nothing for text that does not decode.
THandoverList DecodePasswordHandover(const std::string& AText);
// The hand-over this process was started with: the variable when set and not empty, else the first
// argument unless it is empty or "AUTO_HIDE". Read once: the variable is taken out of the environment,
// its bytes wiped, so the passwords go no further, not even to the programs this one starts.
std::string TakeHandoverText(const std::vector<std::string>& AArguments);

}  // namespace korvel
