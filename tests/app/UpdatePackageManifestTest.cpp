// The manifest of an update package: versions compared number by number, and only a well-formed
// manifest read.

#include "app/UpdatePackageManifest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

TEST(UpdatePackageManifestTest, VersionsCompareNumberByNumber)
{
    // Order is the expected result: 1 when A is newer than B, 0 when they are equal, -1 when A is
    // older.
    const struct {
        const char* A;
        const char* B;
        int Order;
    } cases[] = {
        {"0.1.0.2", "0.1.0.1", 1}, {"0.1.0.1", "0.1.0.1", 0}, {"0.1.0.10", "0.1.0.9", 1},
        {"1.0", "0.9.9.9", 1},     {"1", "1.0.0.0", 0},       {"0.1.0.0", "0.1.0.1", -1},
    };
    for (const auto& each : cases)
        EXPECT_EQ(CompareVersions(each.A, each.B), each.Order) << each.A << " vs " << each.B;
    // Refused texts: an empty text, an empty part, more than four parts, letters, a sign, a
    // trailing dot, and a part too large to read.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "1.2a", "-1", "1.2.3.", "99999999999"})
        EXPECT_THROW(CompareVersions(bad, "1"), std::runtime_error) << bad;
}

TEST(UpdatePackageManifestTest, AWrittenManifestReadsBackAndABrokenOneIsRefused)
{
    // The second member of each pair is file content: it comes back as a 64-digit lower-case hex
    // digest, even when the content is empty.
    const auto manifest =
        ParseUpdatePackageManifest(WriteUpdatePackageManifest("0.1.0.2", {{"Korvel.exe", "abc"}, {"b", ""}}));
    EXPECT_EQ(manifest.Version, "0.1.0.2");
    EXPECT_EQ(manifest.Sha256.at("Korvel.exe"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(manifest.Sha256.at("b"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string hash(64, 'a');
    // Refused: empty text, a non-object, no version, a non-numeric version, files as an array, and
    // a digest of 65 digits or in upper case.
    for (const std::string& broken : std::vector<std::string>{
             "", "[]", "{\"files\": {}}", "{\"version\": \"x\", \"files\": {}}",
             "{\"version\": \"1.0\", \"files\": []}", "{\"version\": \"1.0\", \"files\": {\"a\": \"" + hash + "0\"}}",
             "{\"version\": \"1.0\", \"files\": {\"a\": \"" + std::string(64, 'A') + "\"}}"})
        EXPECT_THROW(ParseUpdatePackageManifest(broken), std::runtime_error) << broken;
}

}  // namespace
}  // namespace korvel
