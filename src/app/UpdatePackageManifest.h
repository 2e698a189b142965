#pragma once

// The manifest of an update package: the version the package brings and the SHA-256 of each of its
// files, as JSON {"version": "1.2.3.4", "files": {"Korvel.exe": "<64 hex digits>", ...}}. Signed by
// the maker (a detached signature entry beside it), it binds every file to that version, so neither
// a file nor an older version can be slipped into a signed package.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct TUpdatePackageManifest {
    std::string Version;
    std::map<std::string, std::string> Sha256;  // entry name: lower-case hexadecimal digest
};

// Throws std::runtime_error with the reason when AText is not such a manifest.
TUpdatePackageManifest ParseUpdatePackageManifest(std::string_view AText);
// The manifest's text for AVersion and AFiles (name, content), as the maker writes it.
std::string WriteUpdatePackageManifest(const std::string& AVersion,
                                       const std::vector<std::pair<std::string, std::string>>& AFiles);

// A version of up to four dot-separated decimal numbers, compared number by number (a missing
// number counts as 0): negative, zero or positive as A is older than, the same as or newer than
// B. Throws std::runtime_error for a text that is not such a version.
int CompareVersions(const std::string& A, const std::string& B);

}  // namespace korvel
