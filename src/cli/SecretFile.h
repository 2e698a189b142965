#pragma once

// A secret given in a file rather than on the command line, where every local user can read it.

#include <string>

namespace korvel::cli {

// The text of the file APath without one trailing line end (LF or CR LF); "-" reads the whole of
// standard input. Raises EUsage naming AOption when the file cannot be read or holds nothing.
std::string ReadSecretFile(const std::string& AOption, const std::string& APath);

}  // namespace korvel::cli
