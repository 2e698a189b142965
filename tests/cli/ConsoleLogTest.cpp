// The log on a console stream: every line whole and in its thread's order, GetLog still whole, and the daily file
// back in use once the console log is gone; and the log mark that tells what was logged since.

#include "cli/ConsoleLog.h"
#include "cli/LogMark.h"

#include "SignEnvironment.h"

#include "fixtures/TempDir.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

namespace korvel::cli {
namespace {

class ConsoleLogTest : public ::testing::Test {
protected:
    // The log is reset before and after each test so one test's console log or lines never reach
    // another.
    void SetUp() override { TLog::ResetForTests(); }
    void TearDown() override { TLog::ResetForTests(); }

    test::TempDir FFolder;
    // The daily log file is made in the temporary folder, where its absence can be checked.
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FFolder.Folder()};
};

TEST_F(ConsoleLogTest, LinesFromManyThreadsComeOutWholeAndInEachThreadsOrder)
{
    // Four threads of 200 lines each: 800 lines must come out.
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 200;
    std::ostringstream out;
    std::string log;
    {
        const TConsoleLog console(out);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < Threads; ++thread)
            threads.emplace_back([thread] {
                for (int line = 0; line < LinesPerThread; ++line)
                    TLog::Log("потік " + std::to_string(thread) + " рядок " + std::to_string(line));
            });
        for (auto& thread : threads)
            thread.join();
        // GetLog is read while the console log still exists.
        log = TLog::GetLog();
    }

    const auto messages = test::LoggedMessages(out.str());
    ASSERT_EQ(messages.size(), std::size_t{Threads * LinesPerThread});
    // A thread's first lookup yields 0, so each thread's lines must come as 0, 1, 2 and so on;
    // lines from different threads may interleave.
    std::map<int, int> next;
    for (const auto& message : messages) {
        int thread = -1;
        int line = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "потік %d рядок %d", &thread, &line), 2) << message;
        EXPECT_EQ(line, next[thread]++) << message;
    }
    // The pane returned by GetLog holds the same messages in the same order as the stream.
    EXPECT_EQ(test::LoggedMessages(log), messages);
    // While the console log is in use, nothing is written to the daily file.
    EXPECT_FALSE(std::filesystem::exists(TLog::DailyLogFileName()));
}

TEST_F(ConsoleLogTest, AFullPaneIsEmptiedWithoutLosingALineOnTheStream)
{
    std::ostringstream out;
    TConsoleLog console(out);
    // One line short of a full pane, so ClearWhenFull keeps them all.
    for (std::size_t line = 1; line < TConsoleLog::FullPaneLines; ++line)
        TLog::Log("рядок " + std::to_string(line));
    console.ClearWhenFull();
    EXPECT_EQ(test::LoggedMessages(TLog::GetLog()).size(), TConsoleLog::FullPaneLines - 1) << "not full yet";

    // This line fills the pane; after clearing, the stream still has every line: FullPaneLines of
    // them plus "після".
    TLog::Log("останній");
    console.ClearWhenFull();
    EXPECT_EQ(TLog::GetLog(), "");
    TLog::Log("після");
    EXPECT_EQ(test::LoggedMessages(TLog::GetLog()), std::vector<std::string>{"після"});
    const auto written = test::LoggedMessages(out.str());
    ASSERT_EQ(written.size(), TConsoleLog::FullPaneLines + 1);
    EXPECT_EQ(written[TConsoleLog::FullPaneLines - 1], "останній");
}

// A few huge lines weigh more than many short ones: the pane is bounded by its bytes as well.
TEST_F(ConsoleLogTest, APaneOfFewButHugeLinesIsEmptiedToo)
{
    std::ostringstream out;
    TConsoleLog console(out);
    // Each line is a quarter of the byte bound: three stay below it, and the fourth, with the
    // stamps, reaches it.
    const std::string huge(TConsoleLog::FullPaneBytes / 4, 'x');
    for (int line = 0; line < 3; ++line)
        TLog::Log(huge);
    console.ClearWhenFull();
    EXPECT_EQ(test::LoggedMessages(TLog::GetLog()).size(), 3u) << "not full yet";

    TLog::Log(huge);
    console.ClearWhenFull();
    EXPECT_EQ(TLog::GetLog(), "");
}

TEST_F(ConsoleLogTest, AfterTheConsoleLogLinesGoToTheDailyFileAgain)
{
    std::ostringstream out;
    {
        const TConsoleLog console(out);
        TLog::Log("на консоль");
    }
    // Logged after the console log is gone, so it goes to the daily file only.
    TLog::Log("у файл");

    EXPECT_EQ(test::LoggedMessages(out.str()), std::vector<std::string>{"на консоль"});
    EXPECT_EQ(test::LoggedMessages(ReadUtf8File(TLog::DailyLogFileName())), std::vector<std::string>{"у файл"});
}

TEST_F(ConsoleLogTest, LogMarkTellsWhatWasLoggedSinceInThePaneAndInTheFile)
{
    // The second message holds its own ": ", so MessagesSince must strip only the stamp.
    const std::vector<std::string> since = {"другий", "третій: з двокрапкою"};
    {
        SCOPED_TRACE("daily file, not yet made at the mark");
        // Just after the reset the daily file does not exist yet when the mark is taken.
        const TLogMark mark;
        for (const auto& message : since)
            TLog::Log(message);
        EXPECT_EQ(mark.MessagesSince(), since);
    }
    {
        SCOPED_TRACE("daily file");
        // Logged before the mark, so it must not be reported.
        TLog::Log("перший");
        const TLogMark mark;
        for (const auto& message : since)
            TLog::Log(message);
        EXPECT_EQ(mark.MessagesSince(), since);
    }
    {
        SCOPED_TRACE("console pane");
        std::ostringstream out;
        const TConsoleLog console(out);
        TLog::Log("перший");
        const TLogMark mark;
        // Right after the mark nothing has been logged since.
        EXPECT_EQ(mark.MessagesSince(), std::vector<std::string>{});
        for (const auto& message : since)
            TLog::Log(message);
        EXPECT_EQ(mark.MessagesSince(), since);
    }
}

}  // namespace
}  // namespace korvel::cli
