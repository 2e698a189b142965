/*
 * Checks TLog, the process-wide log, against a clock fixed by each test and a folder taken from
 * KORVEL_LOG_DIR. Each line is stamped in local time and appended with CR LF to a file named after
 * the day. The tests cover the file's mode, swallowed write failures, a reader's lock that costs a
 * line instead of blocking, and concurrent writers. They also cover TLogWindowLines: while one is
 * attached it takes every line instead of the file, and once detached the lines go back to the
 * file. The fixture resets TLog before and after each test.
 */
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

using std::chrono::system_clock;

// Builds a time point from local calendar fields. tm_isdst = -1 lets mktime decide whether
// daylight saving applies, and the milliseconds are added afterwards because time_t holds whole
// seconds. For example, 2024-01-31 gives tm_year 124 and tm_mon 0.
system_clock::time_point LocalMoment(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMillis)
{
    std::tm local{};
    local.tm_year = AYear - 1900;
    local.tm_mon = AMonth - 1;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(AMillis);
}

// Splits the text at each CR LF and drops the separators, so "a\r\nb\r\n" gives {"a", "b"} and ""
// gives {}. If text follows the last CR LF, the expectation fails and that tail is left out of the
// result.
std::vector<std::string> SplitCrLf(const std::string& AText)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = AText.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(AText.substr(start, end - start));
    EXPECT_EQ(start, AText.size()) << "text does not end with CR LF";
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::ResetForTests();
        // With the clock fixed, every stamp reads 31.01.2024 09:05:07.042 and the daily file is
        // 20240131.log.
        TLog::SetClock([] { return LocalMoment(2024, 1, 31, 9, 5, 7, 42); });
    }
    void TearDown() override { TLog::ResetForTests(); }

    std::string DailyFile() const { return FDir.Folder() + "20240131.log"; }

    test::TempDir FDir;
    // Points KORVEL_LOG_DIR at the temporary folder. It relies on FDir being declared first,
    // because members are initialised in declaration order.
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FDir.Path().string()};
};

TEST_F(LogTest, FormatsStampInLocalTime)
{
    // The stamp format is day.month.year hour:minute:second.milliseconds followed by ": ", with
    // the milliseconds padded to three digits (42 becomes 042). An embedded CR LF in the message
    // is left as it is.
    EXPECT_EQ(FormatLogLine("Виконано"), "31.01.2024 09:05:07.042: Виконано");
    EXPECT_EQ(FormatLogLine(""), "31.01.2024 09:05:07.042: ");
    EXPECT_EQ(FormatLogLine("a\r\nb", LocalMoment(2023, 12, 1, 23, 59, 59, 999)), "01.12.2023 23:59:59.999: a\r\nb");
}

TEST_F(LogTest, AppendsStampedLinesToTheDailyFileOfTheExecutableFolder)
{
    TLog::Log("Перший");
    TLog::Log("two\nlines");

    EXPECT_EQ(TLog::DailyLogFileName(), DailyFile());
    // Each logged line ends with CR LF, while a bare "\n" inside a message is written unchanged.
    EXPECT_EQ(test::ReadFileBytes(DailyFile()),
              "31.01.2024 09:05:07.042: Перший\r\n31.01.2024 09:05:07.042: two\nlines\r\n");
    EXPECT_EQ(TLog::GetLog(), test::ReadFileBytes(DailyFile()));
}

// Its lines name keys, servers and requests: a new file is its owner's only, even under a umask that takes nothing
// away.
TEST_F(LogTest, ANewFileIsTheOwnersOnly)
{
    // With a umask of 0, the 0600 mode checked below can only come from the log itself. The old
    // mask is restored right after the first write.
    const mode_t oldMask = ::umask(0);
    TLog::Log("Перший");
    ::umask(oldMask);
    struct stat info {};
    ASSERT_EQ(::stat(DailyFile().c_str(), &info), 0);
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so any of those set would
    // fail the check.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(LogTest, NewDayStartsNewFile)
{
    TLog::Log("before");
    // Moving the clock to the next day makes the next line go to 20240201.log and leaves the
    // earlier file untouched.
    TLog::SetClock([] { return LocalMoment(2024, 2, 1, 0, 0, 0, 1); });
    TLog::Log("after");

    EXPECT_EQ(test::ReadFileBytes(DailyFile()), "31.01.2024 09:05:07.042: before\r\n");
    EXPECT_EQ(test::ReadFileBytes(FDir.Folder() + "20240201.log"), "01.02.2024 00:00:00.001: after\r\n");
}

TEST_F(LogTest, FailuresToWriteAreSwallowed)
{
    // The first call logs into a folder that does not exist. The second passes an existing folder
    // as the file to write.
    test::EnvGuard missing("KORVEL_LOG_DIR", FDir.Folder() + "no/such/folder");
    EXPECT_NO_THROW(TLog::Log("lost"));
    EXPECT_NO_THROW(TLog::Log(FDir.Folder(), "a folder is not a file"));
}

// Anyone may read the log, and a reader can lock the file: that must cost a line, not stop the
// threads that log.
TEST_F(LogTest, AFileLockedByAReaderDropsTheLineInsteadOfWaiting)
{
    TLog::Log("before");
    const int reader = ::open(DailyFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The reader holds an exclusive flock on its own read-only descriptor.
    ASSERT_EQ(::flock(reader, LOCK_EX), 0);

    // Logging runs on another thread, so a Log that blocked on the lock could not hang the test
    // for more than 30 s. The lock is released before wait(), so even a blocked call finishes and
    // the future is done before the assertion.
    auto logged = std::async(std::launch::async, [] { TLog::Log("while locked"); });
    const bool returned = logged.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::close(reader);
    logged.wait();
    ASSERT_TRUE(returned) << "the log waited for the reader's lock";

    TLog::Log("after");
    // "while locked" is absent: the line was dropped, not written later.
    EXPECT_EQ(test::ReadFileBytes(DailyFile()),
              "31.01.2024 09:05:07.042: before\r\n31.01.2024 09:05:07.042: after\r\n");
}

TEST_F(LogTest, GetLogFailsWhenNothingWasLoggedToday)
{
    // GetLog throws when today's file does not exist. ReadUtf8File reports a missing file with a
    // Ukrainian message that names the path.
    EXPECT_THROW(TLog::GetLog(), std::runtime_error);
    const std::string missing = FDir.Folder() + "missing.log";
    try {
        ReadUtf8File(missing);
        ADD_FAILURE() << "ReadUtf8File did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Не вдалося прочитати файл " + missing + ": файл не знайдено");
    }
}

TEST_F(LogTest, ReadUtf8FileKeepsByteOrderMark)
{
    test::WriteFileBytes(FDir.Path() / "bom.txt", "\xEF\xBB\xBFтекст");
    // The three UTF-8 byte-order-mark bytes come back unchanged.
    EXPECT_EQ(ReadUtf8File(FDir.Folder() + "bom.txt"), "\xEF\xBB\xBFтекст");
}

// Lines of many threads: each whole, none lost, each thread's in the order it logged them.
void ExpectWholeOrderedLines(const std::vector<std::string>& ALines, int AThreads, int APerThread, std::size_t APadding)
{
    // The map starts each thread's count at 0 through operator[]. Each line's index must equal the
    // number of lines already seen from its thread, so thread 2's lines must read 0, 1, 2 and so
    // on.
    ASSERT_EQ(ALines.size(), static_cast<std::size_t>(AThreads * APerThread));
    std::map<int, int> next;
    for (const std::string& line : ALines) {
        const std::string prefix = "31.01.2024 09:05:07.042: ";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line.substr(0, 60);
        std::istringstream fields(line.substr(prefix.size()));
        int thread = -1, index = -1;
        std::string padding;
        // The fields are split at whitespace. A padding shorter or longer than APadding x's shows
        // a line that was cut or mixed with another.
        fields >> thread >> index >> padding;
        ASSERT_EQ(padding, std::string(APadding, 'x'));
        EXPECT_EQ(index, next[thread]++) << "thread " << thread;
    }
}

// Thread t logs APerThread lines of the form "t i xxx…". The lambda captures t by value, so each
// thread keeps its own number.
void LogFromThreads(int AThreads, int APerThread, std::size_t APadding)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < AThreads; ++t)
        threads.emplace_back([=] {
            for (int i = 0; i < APerThread; ++i)
                TLog::Log(std::to_string(t) + " " + std::to_string(i) + " " + std::string(APadding, 'x'));
        });
    for (auto& thread : threads)
        thread.join();
}

TEST_F(LogTest, ConcurrentFileAppendsNeverInterleave)
{
    // Six threads each write 150 lines padded to 3000 bytes, all into the same daily file.
    LogFromThreads(6, 150, 3000);
    ExpectWholeOrderedLines(SplitCrLf(test::ReadFileBytes(DailyFile())), 6, 150, 3000);
}

TEST_F(LogTest, AttachedWindowTakesEveryLineInsteadOfTheFile)
{
    auto pane = std::make_shared<TLogWindowLines>();
    std::atomic<int> notified{0};
    pane->SetObserver([&] { ++notified; });
    TLog::AttachWindowLines(pane);

    // While the pane is attached, all 800 lines (4 × 200) go to it. The daily file is never
    // created.
    LogFromThreads(4, 200, 10);

    EXPECT_FALSE(std::filesystem::exists(DailyFile()));
    ExpectWholeOrderedLines(pane->TakePending(), 4, 200, 10);
    // TakePending drains the pending lines, so a second call straight after returns nothing.
    EXPECT_TRUE(pane->TakePending().empty());
    EXPECT_GE(notified.load(), 1);
    EXPECT_EQ(pane->Count(), 800u);
    EXPECT_EQ(TLog::GetLog(), pane->Text());
    // GetLog returns the pane's lines joined by CR LF with no trailing one. Adding one gives
    // exactly 800 pieces.
    EXPECT_EQ(SplitCrLf(TLog::GetLog() + "\r\n").size(), 800u);
}

TEST_F(LogTest, ClearingThePaneKeepsTheLinesItHasNotTakenYet)
{
    TLogWindowLines pane;
    pane.Open();
    for (const char* line : {"один", "два"})
        pane.Append(line);
    EXPECT_EQ(pane.TakePending().size(), 2u);
    pane.Append("три");

    // Clear drops the lines already taken (one, two) but keeps "три", which was appended and not
    // yet taken. After it is taken, a second Clear empties the pane.
    pane.Clear();
    EXPECT_EQ(pane.Text(), "три");
    EXPECT_EQ(pane.TakePending(), std::vector<std::string>{"три"});
    pane.Clear();
    EXPECT_EQ(pane.Count(), 0u);
}

TEST_F(LogTest, LinesAfterDetachNeverReachThePane)
{
    auto pane = std::make_shared<TLogWindowLines>();
    TLog::AttachWindowLines(pane);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t)
        loggers.emplace_back([&] {
            while (!stop)
                TLog::Log("busy");
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    TLog::DetachWindowLines();
    const std::size_t atDetach = pane->Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& logger : loggers)
        logger.join();

    // The count did not grow after detaching, even though the threads logged for another 20 ms.
    EXPECT_EQ(pane->Count(), atDetach);
    EXPECT_TRUE(std::filesystem::exists(DailyFile())) << "lines after detach go back to the file";
}

}  // namespace
}  // namespace korvel
