// korvelctl's help and usage on an 80-column terminal: synopses broken between option groups, descriptions between
// words, and the built tool's help within 80 columns with one line per command.

#include "cli/UsageText.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel::cli {
namespace {

using test::Lines;

// WrapSynopsis takes a prefix, the synopsis, a continuation indent and a width. For "groups kept
// whole" at width 24, "> send ID TYPE" is 14 columns, and adding " [--serial SN]" would make 28,
// so that group starts a new line indented by 4. A group or word wider than a line is still split
// or placed alone.
TEST(UsageText, SynopsesBreakBetweenGroupsAndInsideOnlyAGroupWiderThanALine)
{
    const struct {
        const char* Name;
        std::string Synopsis;
        std::size_t Width;
        std::vector<std::string> Expected;
    } cases[] = {
        {"fits", "key list [--json]", 40, {"> key list [--json]"}},
        {"groups kept whole",
         "send ID TYPE [--serial SN] [--data DATA]",
         24,
         {"> send ID TYPE", "    [--serial SN]", "    [--data DATA]"}},
        {"nested group kept whole",
         "add (--file PATH | --device D) [--yes]",
         34,
         {"> add (--file PATH | --device D)", "    [--yes]"}},
        {"a group wider than a line",
         "agent [--key --creator NAME --file PATH]",
         20,
         {"> agent [--key", "    --creator NAME", "    --file PATH]"}},
        {"a word wider than a line", "x --a-very-long-option", 10, {"> x", "    --a-very-long-option"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapSynopsis("> ", c.Synopsis, 4, c.Width), c.Expected) << c.Name;
}

TEST(UsageText, DescriptionsBreakBetweenWordsCountingCharactersNotBytes)
{
    // At width 16, "  ключ збережено" is exactly 2+4+1+9 = 16 columns, so " у" goes to the next
    // line. Counting bytes instead would give 29 for that line and break it earlier.
    EXPECT_EQ(WrapWords("  ", "ключ збережено у сховищі", 2, 16),
              (std::vector<std::string>{"  ключ збережено", "  у сховищі"}));
    // "ключ" is 8 bytes in UTF-8 but 4 columns.
    EXPECT_EQ(Columns("ключ"), 4u);
}

TEST(UsageText, HelpNamesEveryCommandOnItsLineWithin80Columns)
{
    const test::ProcessResult run = test::RunProcess(KORVELCTL_PATH, {"--help"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    // Every help line must fit within UsageWidth, measured in characters.
    for (const std::string& line : lines)
        EXPECT_LE(Columns(line), UsageWidth) << line;
    for (const char* command : {"agent ", "key list ", "key add ", "key edit ", "key remove ", "secret encipher ",
                                "secret decipher ", "server send ", "server watch ", "sign ", "sign --list-media "}) {
        // A command counts as described when a line starts with two spaces and the command, and
        // the description begins at index 22. Index 21 must be a space and index 22 not a space.
        // rfind with position 0 tests only the line's start.
        const bool described = std::any_of(lines.begin(), lines.end(), [&](const std::string& ALine) {
            return ALine.rfind(std::string("  ") + command, 0) == 0 && ALine.size() > 22 && ALine[21] == ' ' &&
                   ALine[22] != ' ';
        });
        EXPECT_TRUE(described) << command << "\n" << run.Out;
    }
    EXPECT_NE(run.Out.find("\nExamples:\n"), std::string::npos);

    // A usage error also prints text, on stderr, that must fit within the width.
    const test::ProcessResult bad = test::RunProcess(KORVELCTL_PATH, {"key", "add"});
    EXPECT_EQ(bad.ExitCode, 2);
    for (const std::string& line : Lines(bad.Err))
        EXPECT_LE(Columns(line), UsageWidth) << line;
}

}  // namespace
}  // namespace korvel::cli
