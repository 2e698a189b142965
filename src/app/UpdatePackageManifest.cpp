/*
 * Parses, writes and compares the version manifest of an update package. Parsing reads the JSON
 * without exceptions and demands a string version and an object of files. It checks the version
 * with the same splitter that CompareVersions uses, and it keeps each digest only if it is 64
 * lower-case hex digits. Writing hashes each given content. CompareVersions splits both texts into
 * four zero-filled numbers and compares them left to right.
 */
#include "app/UpdatePackageManifest.h"

#include "foundation/Digests.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

namespace korvel {
namespace {

constexpr std::size_t VersionNumbers = 4;

// Splits at dots into at most four numbers, and parts not given stay 0, so "1.2" becomes
// {1,2,0,0}. Each part must be 1 to 9 decimal digits, which keeps stoul within unsigned long. An
// empty part ("", "1..2", "1.") or a fifth part throws.
std::array<unsigned long, VersionNumbers> VersionParts(const std::string& AVersion)
{
    std::array<unsigned long, VersionNumbers> parts{};
    std::size_t index = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = AVersion.find('.', start);
        const std::string number = AVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (index == VersionNumbers || number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("невірна версія \"" + AVersion + "\"");
        parts[index++] = std::stoul(number);
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

bool IsSha256Hex(const std::string& AText)
{
    // Upper-case hex is refused, so every stored digest is lower-case.
    return AText.size() == 64 && AText.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TUpdatePackageManifest ParseUpdatePackageManifest(std::string_view AText)
{
    // With exceptions off, text that is not JSON becomes a discarded value, so every failure here
    // is a std::runtime_error.
    const auto json = nlohmann::json::parse(AText, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw std::runtime_error("маніфест не є об'єктом JSON");
    const auto version = json.find("version");
    const auto files = json.find("files");
    if (version == json.end() || !version->is_string() || files == json.end() || !files->is_object())
        throw std::runtime_error("у маніфесті немає версії або переліку файлів");
    TUpdatePackageManifest manifest;
    manifest.Version = version->get<std::string>();
    // The result is dropped: the call only throws for a malformed version, so such a manifest is
    // refused at parse time rather than at comparison.
    VersionParts(manifest.Version);
    for (const auto& [name, digest] : files->items()) {
        if (!digest.is_string() || !IsSha256Hex(digest.get<std::string>()))
            throw std::runtime_error("у маніфесті невірний SHA-256 файлу " + name);
        manifest.Sha256[name] = digest.get<std::string>();
    }
    return manifest;
}

std::string WriteUpdatePackageManifest(const std::string& AVersion,
                                       const std::vector<std::pair<std::string, std::string>>& AFiles)
{
    // ordered_json keeps "version" before "files" and the files in AFiles order. A repeated name
    // overwrites its digest in place.
    nlohmann::ordered_json manifest;
    manifest["version"] = AVersion;
    manifest["files"] = nlohmann::ordered_json::object();
    for (const auto& [name, content] : AFiles)
        manifest["files"][name] = Sha256Hex(content);
    return manifest.dump(2) + "\n";
}

int CompareVersions(const std::string& A, const std::string& B)
{
    // Example: "1.10" against "1.9.9" is {1,10,0,0} against {1,9,9,0}, and 10 > 9 gives 1.
    const auto a = VersionParts(A);
    const auto b = VersionParts(B);
    for (std::size_t i = 0; i < VersionNumbers; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // namespace korvel
