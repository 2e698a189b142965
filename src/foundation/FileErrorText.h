#pragma once

// Why a file could not be used, said to the user in the program's language instead of the C
// library's English.

#include <string>

namespace korvel {

// The reason for the system error number AErrno ("немає дозволу", ...).
std::string FileErrorReason(int AErrno);

}  // namespace korvel
