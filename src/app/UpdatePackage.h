#pragma once

// The update package the maker's server sends: a zip archive whose top-level entries
// "KorvelService.exe" and "Korvel.exe" (names as on the maker's other platform, matched without
// regard to case) are the new korvelservice and korvel; the manual check's package holds the
// installer "Korvel_new.exe" instead. A package may carry a manifest ("manifest.json": the version
// and each entry's SHA-256) with the maker's detached CMS signature of it ("manifest.json.p7s").
// A package is checked whole before anything is replaced, so a bad one leaves the installed
// programs untouched.

#include <cstddef>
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
// The manual check's installer, saved in the user's documents folder.
inline constexpr TUpdateProgram UpdateInstaller{"Korvel_new.exe", "korvel_new"};
inline constexpr const char* ManifestEntry = "manifest.json";
// A detached signature of an entry is the entry named after it with this added.
inline constexpr const char* SignatureSuffix = ".p7s";
// The largest answer taken into memory for an update.
inline constexpr std::size_t MaxUpdateDownloadBytes = std::size_t{512} << 20;

struct TUpdatePolicy {
    // A PEM certificate of the maker; "" when none is set.
    std::string SignerCertFile;
    // The running program's version, which a package must exceed.
    std::string RunningVersion;
};

// Checks a package and returns the version its manifest names ("" for a package without one).
// Throws std::runtime_error with the reason when the package must be refused:
// - the bytes are not a zip archive, or its directory declares an entry or a sum over the caps;
// - with a signer set: there is no manifest, its signature does not verify against the signer, or
//   its version is not newer than the running one;
// - with a manifest (signed or not): an entry is not listed or its SHA-256 differs, a listed file
//   is missing, or the version is not newer than the running one;
// - an executable entry is empty or not a program for this machine.
std::string CheckUpdatePackage(std::string_view AZipBytes, const TUpdatePolicy& APolicy);

// The installer of the manual check from the server's answer: with a signer set, or whenever the
// answer is a zip archive, the package's installer entry after the package's checks; otherwise the
// answer itself. Either way it must be a program for this machine. Throws the reason otherwise.
std::string ExtractInstaller(std::string_view AAnswer, const TUpdatePolicy& APolicy);

}  // namespace korvel
