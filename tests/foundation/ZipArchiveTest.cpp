// The zip reader's size caps: what the directory declares is checked before anything is inflated,
// and an entry is never inflated past what it declares.

#include "foundation/ZipArchive.h"

#include "fixtures/ZipMaker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace korvel {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The error text of reading AName whole from ABytes; "" when it reads.
std::string ReadError(const std::string& ABytes, const std::string& AName)
{
    try {
        const TZipArchive archive(ABytes);
        archive.Read(AName);
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

TEST(ZipArchiveTest, SizesAreCheckedBeforeInflatingAndInflationStopsAtTheDeclaredSize)
{
    const struct {
        const char* Name;
        std::string Archive;
        std::string Error;
    } cases[] = {
        {"an honest entry", test::MakeZipBomb("a", 3, 3 * MiB), ""},
        {"an entry at the cap", test::MakeZipBomb("a", 256, TZipArchive::MaxEntryBytes), ""},
        {"a bomb its directory tells of", test::MakeZipBomb("a", 2048, 2048 * MiB),
         "Пошкоджений zip-архів: запис a оголошує 2147483648 байт, більше за 268435456"},
        {"a bomb whose directory lies", test::MakeZipBomb("a", 2048, 1000),
         "Пошкоджений zip-архів: запис a довший за оголошені 1000 байт"},
        {"an entry shorter than it says", test::MakeZipBomb("a", 1, 2 * MiB),
         "Пошкоджений zip-архів: запис a коротший за оголошені 2097152 байт"},
        {"entries over the cap in all",
         test::MakeZipBomb({{"a", 1, 200 * MiB}, {"b", 1, 200 * MiB}, {"c", 1, 200 * MiB}}),
         "Пошкоджений zip-архів: записи оголошують разом більше за 536870912 байт"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ReadError(each.Archive, "a"), each.Error) << each.Name;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss * 1024L, 1L << 30) << "no bomb was inflated";
}

TEST(ZipArchiveTest, AnHonestEntryReadsWhole)
{
    const std::string bytes = test::MakeZip({{"Korvel.exe", "program"}, {"other", std::string(100000, 'x')}});
    const TZipArchive archive(bytes);  // reads the bytes where they lie
    EXPECT_EQ(archive.EntryCount(), 2u);
    EXPECT_EQ(archive.EntryName(1), "other");
    EXPECT_EQ(archive.Read("KORVEL.EXE"), "program");
    EXPECT_EQ(archive.Read("other"), std::string(100000, 'x'));
    EXPECT_FALSE(archive.Read("missing"));
}

}  // namespace
}  // namespace korvel
