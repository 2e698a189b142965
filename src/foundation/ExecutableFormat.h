#pragma once

// Whether bytes are a program this machine can run: an ELF executable (fixed or
// position-independent) of the same class, byte order and machine as the running program, whose
// program headers and loaded segments lie within the bytes. A position-independent file without a
// loader (a shared library) is not a program.

#include <string>
#include <string_view>

namespace korvel {

// "" when ABytes are such a program; otherwise why not, as a short Ukrainian text.
std::string ElfExecutableProblem(std::string_view ABytes);

}  // namespace korvel
