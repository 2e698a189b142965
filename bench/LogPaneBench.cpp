// How long the window's log pane takes to show lines logged from other threads: 10,000 lines from
// one thread, and 10,000 from each of four threads at once, measured from the first line logged to
// the last line shown in the pane (offscreen, on the GUI thread's event loop). The pane takes every
// waiting line in one step, so the figure grows with the text, not with the number of wake-ups.

#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "ui/LogPane.h"

#include "fixtures/TempDir.h"

#include "BenchOptions.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvel::bench {
namespace {

constexpr int LinesPerThread = 10000;

double ShowLines(int AThreads)
{
    auto lines = std::make_shared<TLogWindowLines>();
    ui::TLogPane pane(lines);
    pane.resize(784, 200);
    pane.show();
    TLog::AttachWindowLines(lines);
    const std::string last = "thread 0 line " + std::to_string(LinesPerThread - 1);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < AThreads; ++thread)
        threads.emplace_back([thread] {
            for (int line = 0; line < LinesPerThread; ++line)
                TLog::Log("thread " + std::to_string(thread) + " line " + std::to_string(line) +
                          ": SendData (SIGN): відповідь опублікована");
        });
    const auto expected = static_cast<int>(AThreads) * LinesPerThread;
    while (pane.blockCount() < expected)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    for (auto& thread : threads)
        thread.join();
    TLog::DetachWindowLines();
    return seconds;
}

int Run()
{
    test::TempDir folder;
    ::setenv("KORVEL_LOG_DIR", folder.Folder().c_str(), 1);
    for (const int threads : {1, 4})
        std::printf("log pane: %d lines from %d thread(s) shown in %.3f s\n", threads * LinesPerThread, threads,
                    ShowLines(threads));
    return 0;
}

}  // namespace
}  // namespace korvel::bench

int main(int AArgc, char** AArgv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(AArgc, AArgv);
    return korvel::bench::RunBenchMain("korvel_log_pane_bench", [] { return korvel::bench::Run(); });
}
