// A file replaced whole: readers see the old or the new contents, and what a killed writer left
// behind is cleared away at the next write.

#include "foundation/AtomicFile.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string Contents(const fs::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the names as a set, so comparisons ignore order and any temporary file left behind
// shows up as an extra name.
std::set<std::string> Names(const fs::path& AFolder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(AFolder))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes a file that looks like a saved ini and sets its modification time AAge back. A zero age
// makes it look fresh.
void Leave(const fs::path& AFile, std::chrono::minutes AAge)
{
    std::ofstream(AFile) << "[KEY]\nSN=a saved password\n";
    fs::last_write_time(AFile, fs::file_time_type::clock::now() - AAge);
}

TEST(AtomicFileTest, TheFileIsReplacedWithItsModeAndNothingElseIsLeft)
{
    const test::TempDir dir;
    const fs::path file = dir.Path() / "Korvel.ini";
    std::ofstream(file) << "old";
    // The new file must carry mode 0640, and only Korvel.ini may be left, so the temporary copy
    // was renamed into place rather than left beside it.
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new contents", 0640));
    EXPECT_EQ(Contents(file), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"Korvel.ini"});
}

TEST(AtomicFileTest, AReadOnlyFileOrAMissingFolderIsRefusedAndLeftAlone)
{
    const test::TempDir dir;
    const fs::path file = dir.Path() / "Korvel.ini";
    std::ofstream(file) << "old";
    // With only owner read, the write must fail and keep the old contents. Neither this failure
    // nor the missing folder may leave a temporary file.
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_FALSE(WriteFileAtomically(file.string(), "new"));
    EXPECT_EQ(Contents(file), "old");
    EXPECT_FALSE(WriteFileAtomically((dir.Path() / "absent" / "Korvel.ini").string(), "new"));
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"Korvel.ini"});
}

// Only our own pattern, beside the file written, and old enough that no writer can still be at it.
TEST(AtomicFileTest, TemporaryFilesAKilledWriterLeftAreRemovedAtTheNextWrite)
{
    const test::TempDir dir;
    const fs::path file = dir.Path() / "Korvel.ini";
    std::ofstream(file) << "old";
    const std::chrono::minutes old{5};
    // Only a1B2c3 and ZZZZZZ are removed: six letters or digits after the file's own name, five
    // minutes old. Fresh1 is too young, bak and a1-2c3 do not fit the pattern, and Other.ini
    // belongs to another file.
    Leave(dir.Path() / "Korvel.ini.a1B2c3", old);
    Leave(dir.Path() / "Korvel.ini.ZZZZZZ", old);
    Leave(dir.Path() / "Korvel.ini.Fresh1", std::chrono::minutes{0});
    Leave(dir.Path() / "Korvel.ini.bak", old);
    Leave(dir.Path() / "Korvel.ini.a1-2c3", old);
    Leave(dir.Path() / "Other.ini.a1B2c3", old);

    ASSERT_TRUE(WriteFileAtomically(file.string(), "new"));

    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"Korvel.ini", "Korvel.ini.Fresh1", "Korvel.ini.bak",
                                                        "Korvel.ini.a1-2c3", "Other.ini.a1B2c3"}));
    EXPECT_EQ(Contents(file), "new");
}

}  // namespace
}  // namespace korvel
