// The key grid written to a workbook: the file name always ends in ".xlsx", the header row holds the
// grid's captions, every row follows with dates as dates and check boxes as true/false.

#include "app/KeyExport.h"
#include "app/KeyGridColumns.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <string>

namespace korvel {
namespace {

// One member of the workbook (a zip archive) as text; "" when it is missing.
std::string ReadMember(const std::string& AArchive, const char* AMember)
{
    int error = 0;
    // The archive is opened read-only; zip_discard closes it without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(AArchive.c_str(), ZIP_RDONLY, &error),
                                                           &zip_discard);
    if (!archive)
        return {};
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive.get(), AMember, 0), &zip_fclose);
    if (!file)
        return {};
    std::string text;
    char buffer[4096];
    // zip_fread gives 0 at the end and -1 on error; either ends the loop with what was read so
    // far.
    for (zip_int64_t read; (read = zip_fread(file.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(read));
    return text;
}

TEST(KeyExportTest, TheFileNameEndsInXlsxWhateverWasTyped)
{
    // The last extension is replaced or added: "ключі.v1.txt" keeps ".v1" and ends in ".xlsx".
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/keys.xls", "/tmp/keys.xlsx"},
        {"/tmp/keys", "/tmp/keys.xlsx"},
        {"/tmp/keys.xlsx", "/tmp/keys.xlsx"},
        {"/tmp/ключі.v1.txt", "/tmp/ключі.v1.xlsx"},
    };
    for (const auto& [typed, written] : cases)
        EXPECT_EQ(ExportFileName(typed), written) << typed;
}

TEST(KeyExportTest, EveryRowFollowsTheCaptionsWithDatesAndTruthValues)
{
    test::TempDir folder;
    TKeyRecord active;
    active.SN = "4B96ED60";
    active.FIO = "Шевченко Тарас";
    active.DURATION = 46752;  // 31.12.2027
    active.STATE = 1;
    active.SAVE_PASS = true;
    TKeyRecord inactive;
    // This row has only a serial, so it has no date cell and false check boxes.
    inactive.SN = "5C07";
    const std::string file = ExportFileName(folder.Folder() + "keys.xls");
    ExportKeysToXlsx({active, inactive}, file);

    const std::string strings = ReadMember(file, "xl/sharedStrings.xml");
    // Text cells are shared, so captions and the holder name are found in sharedStrings.xml
    // between tags, not in the sheet.
    for (const TKeyGridColumn& column : KeyGridColumns())
        EXPECT_NE(strings.find(">" + column.Caption + "<"), std::string::npos) << column.Caption;
    EXPECT_NE(strings.find("Шевченко Тарас"), std::string::npos);
    const std::string sheet = ReadMember(file, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<row r=\"3\""), std::string::npos) << "two rows below the header";
    // Column A holds the state as a boolean cell (t="b"): 1 for the active row 2, 0 for row 3.
    EXPECT_NE(sheet.find("<c r=\"A2\" t=\"b\"><v>1</v>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"A3\" t=\"b\"><v>0</v>"), std::string::npos) << sheet;
    // K2 can be 1 only through SAVE_PASS, the one other flag set on the active row.
    EXPECT_NE(sheet.find("<c r=\"K2\" t=\"b\"><v>1</v>"), std::string::npos) << sheet;
    // The date is a styled numeric cell holding the day number, and styles.xml carries the
    // dd.mm.yyyy format it uses.
    const auto date = sheet.find("<c r=\"E2\" s=\"");
    ASSERT_NE(date, std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<v>46752</v>", date), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("<c r=\"E3\""), std::string::npos) << "no date, no cell";
    EXPECT_NE(ReadMember(file, "xl/styles.xml").find("dd.mm.yyyy"), std::string::npos);
}

TEST(KeyExportTest, AnUnwritableFolderIsReported)
{
    // Only a std::runtime_error with this exact text passes; any other exception type escapes and
    // fails the test.
    try {
        ExportKeysToXlsx({}, "/nonexistent-folder/keys.xlsx");
        ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Не вдалося записати файл /nonexistent-folder/keys.xlsx: немає папки або дозволу на запис");
    }
}

}  // namespace
}  // namespace korvel
