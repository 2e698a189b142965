#pragma once

// The update package the maker's server sends: a zip archive whose top-level entries
// "KorvelService.exe" and "Korvel.exe" (names as on the maker's other platform, matched without
// regard to case) are the new korvelservice and korvel. A package is checked whole before
// anything is replaced, so a bad one leaves the installed programs untouched.

#include <string>
#include <string_view>

namespace korvel {

struct TUpdateProgram {
    const char* EntryName;
    const char* FileName;  // beside the running program
};

// The service first: it is replaced whether or not the program is.
inline constexpr TUpdateProgram UpdateService{"KorvelService.exe", "korvelservice"};
inline constexpr TUpdateProgram UpdateProgram{"Korvel.exe", "korvel"};
// A detached signature of an entry is the entry named after it with this added.
inline constexpr const char* SignatureSuffix = ".p7s";

// Throws std::runtime_error with the reason when the package must be refused: the bytes are not a
// zip archive; an executable entry is empty or not a program for this machine; or, with
// ASignerCertFile (a PEM certificate) given, an executable entry lacks a detached signature entry
// that verifies against that certificate.
void CheckUpdatePackage(std::string_view AZipBytes, const std::string& ASignerCertFile);

}  // namespace korvel
