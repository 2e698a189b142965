/*
 * Checks replacing a file in a folder with the matching top-level entry of a ZIP archive, where
 * the old file is kept under a time-stamped backup name. Each test gets a fresh temporary folder
 * and a freshly reset log that collects its lines in FLines. The seams' clock is pinned to
 * 31.01.2024 14:03:09 local time, so every backup name and log prefix is predictable. Tests swap
 * the seams' writer to simulate a half-finished write or a target taken by a folder, and check the
 * order of backup, write and rename and the restore that follows. Damaged archives must throw and
 * leave the folder untouched.
 */
#include "foundation/ZipReplace.h"

#include "fixtures/TempDir.h"
#include "fixtures/ZipMaker.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using TEntries = test::ZipEntries;

// Stored entries leave their bytes visible for damaging.
std::string StoredZip(const TEntries& AEntries)
{
    return test::MakeZip(AEntries, test::ZipCompression::Stored);
}

// Builds the moment from local calendar fields through mktime, so the stamp derived from it reads
// back the same digits in any time zone; (2024, 1, 31, 14, 3, 9) yields 20240131_140309.
std::chrono::system_clock::time_point LocalMoment(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so January 2024 is stored as 124 and 0.
    local.tm_year = AYear - 1900;
    local.tm_mon = AMonth - 1;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    // -1 lets mktime decide whether daylight saving applies at that moment instead of forcing it
    // on or off.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

const std::string OldProgram = "old program bytes";
// The two contents differ in length, so a half-written or mixed-up file cannot compare equal to
// either of them.
const std::string NewProgram = "new program bytes, a little longer than the old ones";

class ZipReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is reset before FLines is attached, so only this test's messages are collected.
        TLog::ResetForTests();
        TLog::AttachWindowLines(FLines);
        // Every call made with FSeams stamps backups with 20240131_140309.
        FSeams.Clock = [] { return LocalMoment(2024, 1, 31, 14, 3, 9); };
    }
    void TearDown() override { TLog::ResetForTests(); }

    // The logged messages, without their time stamps.
    std::vector<std::string> Logged() const
    {
        std::vector<std::string> messages;
        for (const auto& line : FLines->TakePending())
            messages.push_back(line.substr(std::string("31.01.2024 14:03:09.000: ").size()));
        return messages;
    }

    fs::path Target() const { return FFolder.Path() / "Korvel.exe"; }
    // Backup name = target name without its extension + pinned stamp + ".exe", in the same folder.
    fs::path Backup() const { return FFolder.Path() / "Korvel20240131_140309.exe"; }

    // Defaults to 0755; tests pass other modes to see that they carry over to the backup and the
    // new file.
    void PlaceOldProgram(fs::perms APerms = fs::perms(0755)) const
    {
        test::WriteFileBytes(Target(), OldProgram);
        fs::permissions(Target(), APerms);
    }

    std::vector<std::string> FolderContent() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FFolder.Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir FFolder;
    std::shared_ptr<TLogWindowLines> FLines = std::make_shared<TLogWindowLines>();
    TZipReplaceSeams FSeams;
};

TEST_F(ZipReplaceTest, ReplacesTheFileAndKeepsATimeStampedBackup)
{
    PlaceOldProgram();
    // The non-matching entry comes first, so the search has to go past it to find the target.
    const std::string zip = StoredZip({{"KorvelService.exe", "service"}, {"Korvel.exe", NewProgram}});

    EXPECT_TRUE(ReplaceFileFromZip(zip, "Korvel.exe", FFolder.Folder(), FSeams));

    EXPECT_EQ(test::ReadFileBytes(Target()), NewProgram);
    EXPECT_EQ(test::ReadFileBytes(Backup()), OldProgram);
    // Exactly two names: the new target and its backup, with no temporary file left beside them.
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"Korvel.exe", "Korvel20240131_140309.exe"}));
    EXPECT_EQ(Logged(), std::vector<std::string>{"Оновлення файлу Korvel.exe виконано успішно"});
}

TEST_F(ZipReplaceTest, EntryNameMatchesIgnoringLatinCaseOnlyAtTopLevel)
{
    // Only the case of ASCII letters is ignored; an entry inside a subfolder, with extra or
    // missing characters, or spelled with a look-alike non-Latin letter must not match.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Korvel.EXE", true},      {"KORVEL.exe", true}, {"bin/Korvel.exe", false},
        {"Korvel.exe.bak", false}, {"Korvel.ex", false}, {"Korvеl.exe", false},  // Cyrillic "е"
    };
    for (const auto& [entryName, matches] : cases) {
        // A fresh folder per case, because a backup left by one case would carry the same pinned
        // name and make the next replace fail.
        test::TempDir folder;
        test::WriteFileBytes(folder.Path() / "Korvel.exe", OldProgram);
        EXPECT_EQ(ReplaceFileFromZip(StoredZip({{entryName, NewProgram}}), "Korvel.exe", folder.Folder(), FSeams),
                  matches)
            << entryName;
        EXPECT_EQ(test::ReadFileBytes(folder.Path() / "Korvel.exe"), matches ? NewProgram : OldProgram) << entryName;
    }
}

TEST_F(ZipReplaceTest, OnlyLatinLettersIgnoreCase)
{
    test::WriteFileBytes(FFolder.Path() / "Корвел.exe", OldProgram);
    // Cyrillic letters in a different case do not match, while a different case of the Latin
    // extension alone does.
    EXPECT_FALSE(ReplaceFileFromZip(StoredZip({{"КОРВЕЛ.exe", NewProgram}}), "Корвел.exe", FFolder.Folder(), FSeams));
    EXPECT_TRUE(ReplaceFileFromZip(StoredZip({{"Корвел.EXE", NewProgram}}), "Корвел.exe", FFolder.Folder(), FSeams));
}

TEST_F(ZipReplaceTest, AFileThatIsNotThereIsNeverCreated)
{
    // With no target there is nothing to back up, so nothing is written and nothing is logged.
    EXPECT_FALSE(ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", FFolder.Folder(), FSeams));
    EXPECT_TRUE(FolderContent().empty());
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ZipReplaceTest, AnArchiveWithoutTheEntryChangesNothing)
{
    PlaceOldProgram();
    EXPECT_FALSE(
        ReplaceFileFromZip(StoredZip({{"KorvelService.exe", "service"}}), "Korvel.exe", FFolder.Folder(), FSeams));
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"Korvel.exe"});
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ZipReplaceTest, AWriteThatFailsHalfWayRestoresTheOldFile)
{
    PlaceOldProgram();
    FSeams.WriteNewFile = [](const std::string& AFileName, std::string_view AContent, mode_t) {
        test::WriteFileBytes(AFileName, std::string(AContent.substr(0, AContent.size() / 2)));
        return false;
    };

    EXPECT_FALSE(ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", FFolder.Folder(), FSeams));

    // The backup has been moved back, so the target holds the old bytes and neither the half file
    // nor the backup remains.
    EXPECT_EQ(test::ReadFileBytes(Target()), OldProgram);
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"Korvel.exe"});
    EXPECT_EQ(Logged(),
              (std::vector<std::string>{"Помилка підчас збереження файлу Korvel.exe", "Відновлення файлу Korvel.exe"}));
}

TEST_F(ZipReplaceTest, TheOldFileStaysRunnableUntilTheNewOneIsWholeBesideIt)
{
    PlaceOldProgram(fs::perms(0750));
    std::string writtenTo;
    // At the moment the new file is written, a power loss must find the old program in place and its backup made.
    FSeams.WriteNewFile = [this, &writtenTo](const std::string& AFileName, std::string_view AContent, mode_t AMode) {
        // Kept so that, after the call, the test can check where the new content was written.
        writtenTo = AFileName;
        EXPECT_EQ(test::ReadFileBytes(Target()), OldProgram);
        EXPECT_EQ(fs::status(Target()).permissions(), fs::perms(0750));
        EXPECT_EQ(test::ReadFileBytes(Backup()), OldProgram);
        // Hands over to the real writer, so the replacement completes once the checks are done.
        return WriteNewFile(AFileName, AContent, AMode);
    };

    EXPECT_TRUE(ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", FFolder.Folder(), FSeams));

    EXPECT_EQ(fs::path(writtenTo).parent_path(), FFolder.Path()) << "beside the target, so the rename is atomic";
    EXPECT_NE(fs::path(writtenTo).filename(), "Korvel.exe");
    EXPECT_EQ(test::ReadFileBytes(Target()), NewProgram);
    // The old file's mode carries over to the backup.
    EXPECT_EQ(fs::status(Backup()).permissions(), fs::perms(0750));
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"Korvel.exe", "Korvel20240131_140309.exe"}));
}

TEST_F(ZipReplaceTest, AnEntryMayReplaceAFileOfAnotherName)
{
    test::WriteFileBytes(FFolder.Path() / "korvel", OldProgram);
    EXPECT_TRUE(ReplaceFileFromZipEntry(StoredZip({{"KORVEL.EXE", NewProgram}}), "Korvel.exe", "korvel",
                                        FFolder.Folder(), FSeams));
    EXPECT_EQ(test::ReadFileBytes(FFolder.Path() / "korvel"), NewProgram);
    EXPECT_EQ(test::ReadFileBytes(FFolder.Path() / "korvel20240131_140309.exe"), OldProgram);
}

TEST_F(ZipReplaceTest, AFailedRestoreIsLoggedAndKeepsTheBackup)
{
    PlaceOldProgram();
    // Something else takes the file's place: the backup cannot be moved back over a folder.
    FSeams.WriteNewFile = [this](const std::string&, std::string_view, mode_t) {
        fs::remove(Target());
        fs::create_directories(Target() / "occupied");
        return false;
    };

    EXPECT_FALSE(ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", FFolder.Folder(), FSeams));

    // When the restore fails, the backup stays in place, so the old bytes survive; both the save
    // error and the restore error are logged.
    EXPECT_EQ(test::ReadFileBytes(Backup()), OldProgram);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Помилка підчас збереження файлу Korvel.exe",
                                                  "Помилка відновлення файлу Korvel.exe"}));
}

TEST_F(ZipReplaceTest, AnEarlierBackupOfTheSameSecondIsNeverOverwritten)
{
    PlaceOldProgram();
    // A file already at the pinned backup name makes the rename fail, and the call stops before it
    // writes anything.
    test::WriteFileBytes(Backup(), "earlier backup");

    EXPECT_FALSE(ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", FFolder.Folder(), FSeams));

    EXPECT_EQ(test::ReadFileBytes(Target()), OldProgram);
    EXPECT_EQ(test::ReadFileBytes(Backup()), "earlier backup");
    EXPECT_EQ(Logged(), std::vector<std::string>{"Не вдалося перейменувати Korvel.exe"});
}

TEST_F(ZipReplaceTest, TheNewFileKeepsThePermissionBits)
{
    // Each mode is tried under umask 022, which would strip group write from 0775 if the mode came
    // from plain file creation; the new file must still end up with exactly the old mode.
    for (const auto perms : {fs::perms(0750), fs::perms(0775), fs::perms(0700)}) {
        test::TempDir folder;
        test::WriteFileBytes(folder.Path() / "Korvel.exe", OldProgram);
        fs::permissions(folder.Path() / "Korvel.exe", perms);
        // umask returns the previous mask, which is put back right after the call.
        const mode_t oldMask = ::umask(022);

        // No seams are passed, so the default clock and writer are used.
        const bool replaced =
            ReplaceFileFromZip(StoredZip({{"Korvel.exe", NewProgram}}), "Korvel.exe", folder.Folder());

        ::umask(oldMask);
        // Asserted only after the mask is restored, so a failure cannot leave the process with
        // umask 022.
        ASSERT_TRUE(replaced);
        EXPECT_EQ(fs::status(folder.Path() / "Korvel.exe").permissions(), perms);
    }
}

TEST_F(ZipReplaceTest, ReadsTheStreamFromItsStart)
{
    PlaceOldProgram();
    std::stringstream stream(StoredZip({{"Korvel.exe", NewProgram}}));
    // The read position is left at the end; reading from there as is would see no data.
    stream.seekg(0, std::ios::end);

    EXPECT_TRUE(ReplaceFileFromZip(stream, "Korvel.exe", FFolder.Folder(), FSeams));
    EXPECT_EQ(test::ReadFileBytes(Target()), NewProgram);
}

TEST_F(ZipReplaceTest, ADamagedArchiveRaisesAndChangesNothing)
{
    PlaceOldProgram();
    std::string damagedEntry = StoredZip({{"Korvel.exe", NewProgram}});
    // XOR 0x20 flips one bit in the fourth content byte, so the archive keeps its structure but
    // the entry's CRC-32 no longer matches its data.
    damagedEntry[damagedEntry.find(NewProgram) + 3] ^= 0x20;
    std::string cut = StoredZip({{"Korvel.exe", NewProgram}});
    // Dropping the last 10 bytes cuts into the end-of-central-directory record that ZIP readers
    // look for at the tail.
    cut.resize(cut.size() - 10);

    // Empty input, plain text, a truncated archive and a corrupted archive must each raise
    // runtime_error.
    for (const std::string& archive : {std::string(), std::string("not a zip archive"), cut, damagedEntry})
        EXPECT_THROW(ReplaceFileFromZip(archive, "Korvel.exe", FFolder.Folder(), FSeams), std::runtime_error);

    EXPECT_EQ(test::ReadFileBytes(Target()), OldProgram);
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"Korvel.exe"});
}

TEST(BackupFileName, FolderNameWithoutExtensionStampAndExe)
{
    const auto moment = LocalMoment(2024, 1, 31, 14, 3, 9);
    // Folder + name without its last extension + YYYYMMDD_HHMMSS + ".exe"; a name with no
    // extension is kept whole.
    EXPECT_EQ(BackupFileName("/opt/korvel/", "Korvel.exe", moment), "/opt/korvel/Korvel20240131_140309.exe");
    EXPECT_EQ(BackupFileName("/opt/korvel/", "korvelservice", moment), "/opt/korvel/korvelservice20240131_140309.exe");
    // Only the last extension is dropped: "a.b.dll" at 2023-12-01 00:00:00 becomes
    // "a.b20231201_000000.exe".
    EXPECT_EQ(BackupFileName("/opt/", "a.b.dll", LocalMoment(2023, 12, 1, 0, 0, 0)), "/opt/a.b20231201_000000.exe");
}

}  // namespace
}  // namespace korvel
