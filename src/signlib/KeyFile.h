#pragma once

// The bytes of a key file named by the caller.

#include <string>

namespace korvel::signlib {

// AFileName is opened as its bytes are (callers give UTF-8): a Linux file name is bytes, and a
// detour through Windows-1251 would lose every character outside it. Throws EU_ERROR_FILE_NOT_FOUND
// when there is no such file, EU_ERROR_FILE_READ when it cannot be read or is far too large for a
// key file.
std::string ReadKeyFile(const char* AFileName);

}  // namespace korvel::signlib
