// The main window driven as a user drives it: the grid over a loaded store with its check boxes
// following activation, the caption and menus per mode, closing and unloading, the show request,
// the log pane fed from other threads, and a second start refused.

#include "UiTestGround.h"

#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessTransport.h"
#include "foundation/SingleInstance.h"
#include "foundation/TextUtils.h"
#include "ui/FileDialogs.h"
#include "ui/KeyGridModel.h"
#include "ui/KeyGridView.h"
#include "ui/LogPane.h"
#include "ui/ProgramEntry.h"
#include "ui/TrayIcon.h"

#include "fixtures/LoopbackPort.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace korvel {
namespace {

// Builds the main window over the ground's key store and drives its buttons, actions, tray icon
// and panes as a user does. It waits for the background key load with WaitForKeys and for
// asynchronous effects with WaitUntil. Check reads a grid cell's check state and RowOf finds a row
// by the serial in column 1, so the tests do not depend on row order. Modal boxes are answered
// ahead of time with AnswerNextBox or OnNextModal, which record the text shown. Results are read
// back through the grid model, TParam, files in the ground's folder and the announcements the core
// sends.
class MainWindowTest : public test::UiTestGround {
protected:
    static Qt::CheckState Check(const ui::TMainFrm& AWindow, int ARow, int AColumn)
    {
        // The state is read through the model rather than the view, so the check does not depend
        // on what the table paints.
        return AWindow.GridModel().index(ARow, AColumn).data(Qt::CheckStateRole).value<Qt::CheckState>();
    }
    int RowOf(const ui::TMainFrm& AWindow, const std::string& ASN) const
    {
        // Column 1 is "SN", as the captions check confirms; -1 means that no row holds the serial.
        for (int row = 0; row < AWindow.GridModel().rowCount(); ++row)
            if (AWindow.GridModel().index(row, 1).data().toString().toStdString() == ASN)
                return row;
        return -1;
    }
};

TEST_F(MainWindowTest, TheGridShowsTheStoreAndItsActiveColumnFollowsActivation)
{
    StoreKey(0, true, true);
    StoreKey(1, false, false);
    ui::TMainFrm& window = StartWindow();
    // The model tester runs Qt's consistency checks on every change the grid model signals and
    // reports breaches as warnings rather than failures.
    QAbstractItemModelTester tester(&window.GridModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    window.show();
    // The grid stays disabled until the background load has delivered the keys.
    EXPECT_FALSE(window.Grid().isEnabled()) << "the grid waits for the keys";
    ASSERT_TRUE(WaitForKeys()) << FLog->Text();
    EXPECT_TRUE(window.Grid().isEnabled());

    QStringList captions;
    for (int column = 0; column < window.GridModel().columnCount(); ++column)
        captions << window.GridModel().headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(captions.join('|').toStdString(),
              "Активний|SN|Видавець|Ключ|Строк|Організація|ЄДРПОУ|ПІБ|ІПН|Автозапуск|Пароль");
    EXPECT_EQ(window.Grid().Table()->columnWidth(2), 130);
    ASSERT_EQ(window.GridModel().rowCount(), 2);
    const int active = RowOf(window, Key(0).Serial);
    const int inactive = RowOf(window, Key(1).Serial);
    EXPECT_EQ(Check(window, active, 0), Qt::Checked);
    EXPECT_EQ(Check(window, inactive, 0), Qt::Unchecked);
    EXPECT_EQ(Check(window, active, 10), Qt::Checked);  // "Пароль"
    // The status panel shows the key count and, in brackets, the active count: 2 keys, of which 1
    // is active.
    EXPECT_EQ(window.StatusPanel(0)->text().toStdString(), "К-ть ключів: 2 (1)");

    // No editing in place: a double click or typing leaves the cell as it is.
    const QModelIndex cell = window.Grid().Table()->model()->index(active, 2);
    EXPECT_FALSE(window.GridModel().flags(cell) & Qt::ItemIsEditable);

    window.Grid().Table()->selectRow(active);
    // Deactivate and activate act on the selected row, and column 0 and the active count are
    // already updated when the click returns.
    QTest::mouseClick(window.Button("btnDeactivate"), Qt::LeftButton);
    EXPECT_EQ(Check(window, active, 0), Qt::Unchecked);
    EXPECT_EQ(window.StatusPanel(0)->text().toStdString(), "К-ть ключів: 2 (0)");
    QTest::mouseClick(window.Button("btnActivate"), Qt::LeftButton);
    EXPECT_EQ(Check(window, active, 0), Qt::Checked) << FLog->Text();
}

TEST_F(MainWindowTest, TheGridIsExportedWhereTheUserChoseAsXlsx)
{
    StoreKey(0, false, false);
    ui::TMainFrm& window = StartWindow();
    ASSERT_TRUE(WaitForKeys());
    // The chosen name ends in .xls; the export writes .xlsx under the same stem and nothing under
    // the chosen name.
    ui::SetNextFileChoice(QString::fromStdString(FDir.Folder() + "ключі.xls"));
    window.Grid().ExportAction()->trigger();
    EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "ключі.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() / "ключі.xls"));
    ui::SetNextFileChoice(QString());  // cancelled: nothing is written
    std::filesystem::remove(FDir.Path() / "ключі.xlsx");
    window.Grid().ExportAction()->trigger();
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() / "ключі.xlsx"));
}

TEST_F(MainWindowTest, TheLogIsSavedWithItsLinesAndOpenedOnlyWhenAsked)
{
    ui::TMainFrm& window = StartWindow();
    TLog::Log("рядок для збереження");
    const std::string file = FDir.Folder() + "korvel.log";
    ui::SetNextFileChoice(QString::fromStdString(file));
    std::string question;
    // The question about opening the saved file is answered "Ні", so only the save is checked; the
    // saved lines end with CRLF.
    test::AnswerNextBox(question, QStringLiteral("Ні"));
    window.Action("pSaveLog")->trigger();
    EXPECT_EQ(question, "Відкрити файл (" + file + ")?");
    const std::string saved = ReadUtf8File(file);
    EXPECT_NE(saved.find("рядок для збереження\r\n"), std::string::npos) << saved;
}

TEST_F(MainWindowTest, TheFilterKeepsRowsHoldingTheTextInAnyCase)
{
    StoreKey(0, false, false);
    StoreKey(1, false, false);
    ui::TMainFrm& window = StartWindow();
    window.show();
    ASSERT_TRUE(WaitForKeys());
    // Ctrl+F on the table opens the filter field. A lower-cased serial still matches exactly one
    // row, and Escape clears the filter so both rows show again.
    QTest::keyClick(window.Grid().Table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.Grid().FilterEdit()->isVisible());
    QTest::keyClicks(window.Grid().FilterEdit(), QString::fromStdString(AsciiLower(Key(1).Serial)));
    EXPECT_EQ(window.Grid().VisibleRows(), 1);
    QTest::keyClick(window.Grid().FilterEdit(), Qt::Key_Escape);
    EXPECT_EQ(window.Grid().VisibleRows(), 2);
}

TEST_F(MainWindowTest, CaptionMenusAndButtonsFollowTheMode)
{
    struct Case {
        bool Debug;
        bool Client;
        std::string CaptionEnd;
        std::string ModeItem;
    };
    // Test mode appends " ТЕСТУВАННЯ" and client-for-service mode appends " (Клієнт для служби)",
    // in that order. The find/rfind check allows at most one " (" in the caption.
    const Case cases[] = {
        {false, false, "", "Включити режим тест"},
        {true, false, " ТЕСТУВАННЯ", "Включити режим робочий"},
        {false, true, " (Клієнт для служби)", "Включити режим тест"},
        {true, true, " ТЕСТУВАННЯ (Клієнт для служби)", "Включити режим робочий"},
    };
    for (const Case& c : cases) {
        // Both settings are written before StartWindow because the window reads them when it is
        // built.
        TParam::SetDebug(c.Debug);
        TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", c.Client ? "true" : "false");
        ui::TMainFrm& window = StartWindow();
        const std::string caption = window.windowTitle().toStdString();
        EXPECT_TRUE(caption.starts_with("Korvel ")) << caption;
        EXPECT_TRUE(caption.ends_with(c.CaptionEnd) && caption.find(" (") == caption.rfind(" (")) << caption;
        EXPECT_EQ(window.Tray().ModeAction()->text().toStdString(), c.ModeItem);
        // The service actions are enabled only in client mode, while the other items stay enabled
        // in every mode.
        for (const char* item : {"pRestartService", "pCopyKeyToService", "pLogMode"})
            EXPECT_EQ(window.Action(item)->isEnabled(), c.Client) << item;
        for (const char* item : {"pUpdateSettings", "pAutoUpdate", "pAutoRun", "pDisableCheckInternet",
                                 "pUpdateHistory", "Korvel1", "pSaveLog"})
            EXPECT_TRUE(window.Action(item)->isEnabled()) << item;
        EXPECT_EQ(window.Button("btnSync")->isVisibleTo(&window), c.Client);
        EXPECT_EQ(window.Button("btnReActivate")->isVisibleTo(&window), c.Client);
        // The window is destroyed and the core stopped before the next case builds a fresh window
        // with new settings.
        FWindow.reset();
        StopCore();
    }
}

TEST_F(MainWindowTest, CheckMarksShowTheSettingsAndStoreThem)
{
    // The stored values are set opposite to what the triggers produce, so each trigger is seen to
    // flip and save its own setting. pAutoRun is seen through the desktop file it writes under the
    // ground's config folder.
    TParam::SetAutoUpdate(false);
    TParam::SetDisabledCheckInternet(true);
    ui::TMainFrm& window = StartWindow();
    EXPECT_FALSE(window.Action("pAutoUpdate")->isChecked());
    EXPECT_TRUE(window.Action("pDisableCheckInternet")->isChecked());
    EXPECT_FALSE(window.Action("pAutoRun")->isChecked());
    window.Action("pAutoUpdate")->trigger();
    window.Action("pDisableCheckInternet")->trigger();
    window.Action("pAutoRun")->trigger();
    EXPECT_TRUE(TParam::GetAutoUpdate());
    EXPECT_FALSE(TParam::GetDisabledCheckInternet());
    EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "config" / "autostart" / "Korvel.desktop"));
}

TEST_F(MainWindowTest, TheModeSwitchAsksAndTakesEffectAtTheNextStart)
{
    // "Так" saves test mode at once, but the caption and the tray item keep showing the running
    // mode. The second question therefore offers "робочий", taken from the saved mode, while the
    // item still reads "тест"; answering "Ні" leaves the saved value.
    TParam::SetDebug(false);
    ui::TMainFrm& window = StartWindow();
    std::string question;
    test::AnswerNextBox(question, QStringLiteral("Так"));
    window.Tray().ModeAction()->trigger();
    EXPECT_EQ(question, "Перевести програму в режим тестування? Необхідно перезапустити програму");
    EXPECT_TRUE(TParam::GetDebug());
    EXPECT_FALSE(window.windowTitle().endsWith(" ТЕСТУВАННЯ"));
    EXPECT_EQ(window.Tray().ModeAction()->text().toStdString(), "Включити режим тест");
    test::AnswerNextBox(question, QStringLiteral("Ні"));
    window.Tray().ModeAction()->trigger();
    EXPECT_EQ(question, "Перевести програму в режим робочий? Необхідно перезапустити програму");
    EXPECT_TRUE(TParam::GetDebug());
}

TEST_F(MainWindowTest, AKeyCommandWithNoKeysSaysSoInABox)
{
    ui::TMainFrm& window = StartWindow();
    ASSERT_TRUE(WaitForKeys());
    // Every key command with no key selected shows "Виберіть ключ" in a box.
    for (const char* button : {"btnActivate", "btnDeactivate", "btnDel", "btnEdit"}) {
        std::string message;
        test::AnswerNextBox(message);
        QTest::mouseClick(window.Button(button), Qt::LeftButton);
        EXPECT_EQ(message, "Виберіть ключ") << button;
    }
}

TEST_F(MainWindowTest, ClosingKeepsTheProgramAndUnloadingEndsIt)
{
    StoreKey(0, true, true);
    ui::TMainFrm& window = StartWindow();
    window.show();
    ASSERT_TRUE(WaitForKeys());
    ASSERT_EQ(window.Core().Keys()->Count(), 1u);
    // Offscreen there is no tray host: the window goes to the task bar instead of out of reach.
    EXPECT_FALSE(window.TrayUsable());
    // close() returns false because the close is refused: the window ends up minimised or hidden,
    // no unload is requested, the key stays active, and the pane says the tray is unavailable.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isMinimized() || !window.isVisible());
    EXPECT_FALSE(UnloadRequested);
    EXPECT_EQ(window.Core().Keys()->Count(), 1u);
    window.LogPane().TakePendingLines();
    EXPECT_TRUE(window.LogPane().toPlainText().contains("Область сповіщень недоступна"));

    // Unloading from the tray requests the end. Once the window is destroyed the core has sent two
    // announcements, the second of which deactivates key 0.
    window.Tray().UnloadAction()->trigger();
    EXPECT_TRUE(UnloadRequested);
    EXPECT_FALSE(window.isVisible());
    FWindow.reset();
    const auto announced = Announcements(2);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1], (std::pair<std::string, std::string>{"DEACTIVATE", Key(0).Serial}));
}

// What a logout, a terminal's hang-up or an interrupt sends ends the program as "Вигрузити" does.
class MainWindowStopSignalTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainWindowStopSignalTest, AStopSignalUnloadsTheProgramAndDeactivatesTheKeys)
{
    StoreKey(0, true, true);
    ui::TMainFrm& window = StartWindow();
    ASSERT_TRUE(WaitForKeys());
    ASSERT_EQ(window.Core().Keys()->Count(), 1u);

    // raise delivers the signal to this process. The program must turn it into an unload within
    // three seconds, read through the atomic flag, and then deactivate the key as "Вигрузити"
    // does.
    ASSERT_EQ(::raise(GetParam()), 0);
    EXPECT_TRUE(WaitUntil([] { return UnloadRequested.load(); }, 3000));
    EXPECT_FALSE(window.isVisible());
    FWindow.reset();
    const auto announced = Announcements(2);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1], (std::pair<std::string, std::string>{"DEACTIVATE", Key(0).Serial}));
}

// The name generator gives each instance the signal's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Signals, MainWindowStopSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& AInfo) {
                             return std::string(AInfo.param == SIGTERM  ? "SIGTERM"
                                                : AInfo.param == SIGHUP ? "SIGHUP"
                                                                        : "SIGINT");
                         });

TEST_F(MainWindowTest, AShowRequestBringsTheWindowUpWithinASecond)
{
    // AUTO_HIDE makes ShowAtStart leave the window hidden or minimised, so the show request has
    // something to bring up.
    ui::TMainFrm& window = StartWindow({"AUTO_HIDE"});
    window.ShowAtStart();
    EXPECT_FALSE(window.isVisible() && !window.isMinimized());
    PT_File& request = window.Core().ShowRequestChannel();
    ASSERT_TRUE(request.IsOpen());
    EXPECT_EQ(request.Name(), ShowRequestName());
    // Two rounds prove that the channel still works after a hide. Each "show" written must raise
    // the window within a second and be answered "show_ok" on the same channel.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(request.Write("show"));
        EXPECT_TRUE(WaitUntil([&] { return window.isVisible() && !window.isMinimized(); }, 1000)) << round;
        EXPECT_EQ(request.Read(), "show_ok");
        window.HideToTray();
    }
}

TEST_F(MainWindowTest, LinesLoggedOnOtherThreadsReachThePaneInOrder)
{
    ui::TMainFrm& window = StartWindow();
    // Four threads log 500 lines each. Lines from different threads may interleave in the pane,
    // but each thread's own lines must keep their order.
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([thread] {
            for (int line = 0; line < 500; ++line)
                TLog::Log("thread " + std::to_string(thread) + " line " + std::to_string(line));
        });
    for (auto& thread : threads)
        thread.join();
    // The wait covers the last line of two different threads, because the threads finish in no
    // fixed order.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return window.LogPane().toPlainText().contains("thread 3 line 499") &&
                   window.LogPane().toPlainText().contains("thread 0 line 499");
        },
        5000));
    const QString text = window.LogPane().toPlainText();
    for (int thread = 0; thread < 4; ++thread) {
        qsizetype last = -1;
        for (int line = 0; line < 500; line += 50) {
            // Every 50th line of each thread must appear after the previous one checked; the
            // trailing newline anchors each match to a whole line.
            const qsizetype at = text.indexOf(QStringLiteral("thread %1 line %2\n").arg(thread).arg(line));
            EXPECT_GT(at, last) << thread << " " << line;
            last = at;
        }
    }
    // Ctrl+A selects the whole pane.
    QTest::keyClick(&window.LogPane(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window.LogPane().textCursor().selectedText().size(), window.LogPane().toPlainText().size());
}

TEST_F(MainWindowTest, TheClearingTickEmptiesAFullPaneOnly)
{
    ui::TMainFrm& window = StartWindow();
    // A 1 ms interval makes the clearing tick fire during the waits. 200 lines stay, showing that
    // a pane that is not full is kept, and the 15001 further lines fill it past the point at which
    // the tick empties it.
    window.ClearLogTimer()->setInterval(1);
    // Counting starts from the current block count, so startup lines are included in the 200.
    for (int line = window.LogPane().blockCount(); line < 200; ++line)
        TLog::Log("рядок " + std::to_string(line));
    ASSERT_TRUE(WaitUntil([&] { return window.LogPane().blockCount() >= 200; }, 5000));
    QTest::qWait(50);
    EXPECT_GE(window.LogPane().blockCount(), 200) << "not full: kept";
    for (int line = 0; line < 15001; ++line)
        TLog::Log("ще рядок " + std::to_string(line));
    EXPECT_TRUE(WaitUntil([&] { return window.LogPane().toPlainText().isEmpty(); }, 5000));
}

TEST_F(MainWindowTest, TheServiceLogViewAppendsTheDailyFileWithItsFooter)
{
    TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", "true");
    ui::TMainFrm& window = StartWindow();
    std::filesystem::create_directories(FDir.Path() / "log");
    // The daily file is written before the switch because the service view reads the file at that
    // moment; the footer checked below says the view is not refreshed afterwards.
    TLog::Log(TLog::DailyLogFileName(), "рядок служби");
    window.Action("pLogMode")->trigger();
    EXPECT_EQ(window.Action("pLogMode")->text().toStdString(), "Лог Korvel");
    EXPECT_FALSE(window.LogPane().isVisibleTo(&window));
    EXPECT_TRUE(window.ServiceLogPane().isVisibleTo(&window));
    const std::string text = window.ServiceLogPane().toPlainText().toStdString();
    EXPECT_NE(text.find("рядок служби"), std::string::npos) << text;
    // The footer names the file between two rows of 52 dashes.
    EXPECT_NE(text.find(std::string(52, '-') + "\nФайл лога:" + TLog::DailyLogFileName() +
                        "\nУвага. Дані лога автоматично НЕ оновлюються\n" + std::string(52, '-')),
              std::string::npos)
        << text;
    window.Action("pLogMode")->trigger();
    EXPECT_EQ(window.Action("pLogMode")->text().toStdString(), "Лог служби");
    EXPECT_TRUE(window.LogPane().isVisibleTo(&window));
}

TEST_F(MainWindowTest, AsTheServicesClientAnUnreachableServiceIsShownAndTheGridStaysUsable)
{
    TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", "true");
    // A port nobody listens on: every call to the service fails on the way there.
    TParam::WriteValue("SERVICE_URL", "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/key/");
    // The box raised by the failed load at start and the box raised by Sync must carry the same
    // text. The 20 s waits leave room for the connection failures, and the grid must stay enabled
    // after each.
    std::string atLoad;
    test::AnswerNextBox(atLoad);
    ui::TMainFrm& window = StartWindow();
    ASSERT_TRUE(WaitForKeys());
    ASSERT_TRUE(WaitUntil([&] { return !atLoad.empty(); }, 20000));
    EXPECT_TRUE(window.Grid().isEnabled());
    std::string onClick;
    test::AnswerNextBox(onClick);
    QTest::mouseClick(window.Button("btnSync"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return !onClick.empty(); }, 20000));
    EXPECT_EQ(onClick, atLoad);
    EXPECT_TRUE(window.Grid().isEnabled());
}

// A wider window widens "Організація" and "ПІБ", not the last column; a double click on a divider
// fits the column before it to its content, and that column keeps it.
TEST_F(MainWindowTest, ExtraGridWidthGoesToTheNameColumnsAndADividerDoubleClickFitsAColumn)
{
    StoreKey(0, false, false);
    ui::TMainFrm& window = StartWindow();
    window.show();
    ASSERT_TRUE(WaitForKeys());
    QTableView* table = window.Grid().Table();
    // Sums every column's width, to compare against the viewport.
    const auto columnsWidth = [&] {
        int sum = 0;
        for (int column = 0; column < window.GridModel().columnCount(); ++column)
            sum += table->columnWidth(column);
        return sum;
    };
    window.resize(1400, window.height());
    // Resizing is laid out asynchronously, so the test waits for the viewport to widen before
    // measuring.
    ASSERT_TRUE(WaitUntil([&] { return table->viewport()->width() > 1100; }, 2000));
    QApplication::processEvents();
    constexpr int organisation = 5;
    constexpr int name = 7;
    constexpr int password = 10;
    // The password column stays at 50 while organisation and name take the extra width, and
    // together the columns fill the viewport exactly.
    EXPECT_EQ(table->columnWidth(password), 50);
    EXPECT_GT(table->columnWidth(organisation), 100);
    EXPECT_GT(table->columnWidth(name), 120);
    EXPECT_EQ(columnsWidth(), table->viewport()->width());

    QHeaderView* header = table->horizontalHeader();
    constexpr int issuer = 2;
    // The divider is the last pixel of the issuer section, so the double click fits column 2, the
    // one before it.
    const int divider = header->sectionViewportPosition(issuer) + header->sectionSize(issuer) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(divider, header->height() / 2));
    // The fitted width is the larger of the cells' size hint and the caption's size hint.
    const int fitted =
        std::max(static_cast<QAbstractItemView*>(table)->sizeHintForColumn(issuer), header->sectionSizeHint(issuer));
    EXPECT_EQ(table->columnWidth(issuer), fitted);
    EXPECT_EQ(table->columnWidth(password), 50);
    // The sum is at least the viewport width: fitting may push the columns wider, but it must not
    // leave a gap.
    EXPECT_EQ(columnsWidth(), std::max(table->viewport()->width(), columnsWidth()));

    // A further widening must go to the other columns and leave the fitted one alone.
    window.resize(1500, window.height());
    ASSERT_TRUE(WaitUntil([&] { return table->viewport()->width() > 1200; }, 2000));
    EXPECT_EQ(table->columnWidth(issuer), fitted) << "a fitted column keeps its width";
}

// A line longer than the pane is wide wraps: the newest line stays in view below it.
TEST_F(MainWindowTest, TheLogPaneKeepsItsNewestLineInViewAfterALongLine)
{
    ui::TMainFrm& window = StartWindow();
    window.show();
    ui::TLogPane& pane = window.LogPane();
    for (int line = 0; line < 40; ++line)
        TLog::Log("рядок " + std::to_string(line));
    // 600 characters are far wider than the pane, so the line must wrap instead of bringing up a
    // horizontal scroll bar.
    TLog::Log("довгий " + std::string(600, 'x') + " кінець довгого");
    TLog::Log("найновіший рядок");
    pane.TakePendingLines();
    QApplication::processEvents();
    EXPECT_FALSE(pane.horizontalScrollBar()->isVisible());
    QTextCursor last(pane.document()->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock);
    ASSERT_TRUE(last.block().text().endsWith(QStringLiteral("найновіший рядок")));
    // The cursor rectangle at the end of the newest line must lie inside the viewport, which means
    // the pane scrolled past the wrapped line.
    const QRect where = pane.cursorRect(last);
    EXPECT_TRUE(pane.viewport()->rect().contains(where)) << where.y() << " of " << pane.viewport()->height();
}

// A second start brings the running window up before it says that the program runs already.
TEST_F(MainWindowTest, ASecondStartRaisesTheRunningWindowThenSaysSo)
{
    std::filesystem::create_directories(FDir.Path() / "runtime");
    // The test takes the single-instance lock first, so RunProgram behaves as a second copy, finds
    // the lock held and returns 1.
    ASSERT_TRUE(CheckSingleInstance(ProgramInstanceName()));
    ui::TMainFrm& window = StartWindow({"AUTO_HIDE"});
    window.ShowAtStart();
    const auto shown = [&] { return window.isVisible() && !window.isMinimized(); };
    ASSERT_FALSE(shown());
    std::string said;
    std::string requestAtMessage;
    test::OnNextModal([&](QWidget* AModal) {
        // The request is read when the box opens. "show" still pending or "show_ok" already
        // answered both prove that the request was written before the message appeared.
        requestAtMessage = window.Core().ShowRequestChannel().Read();
        said = static_cast<QMessageBox*>(AModal)->text().toStdString();
        AModal->close();
    });
    EXPECT_EQ(ui::RunProgram(*qApp), 1);
    EXPECT_EQ(said, "Програма вже запущена");
    EXPECT_TRUE(requestAtMessage == "show" || requestAtMessage == "show_ok") << requestAtMessage;
    EXPECT_TRUE(WaitUntil(shown, 3000));
    // The lock is released so that later tests can take it again.
    SingleInstanceMutex().Close();
}

// A single left click on the tray icon hides a shown window and shows a hidden one; a double click
// always shows it.
TEST_F(MainWindowTest, ASingleClickOnTheTrayIconTogglesTheWindow)
{
    ui::TMainFrm& window = StartWindow();
    window.show();
    const auto shown = [&] { return window.isVisible() && !window.isMinimized(); };
    QSystemTrayIcon* icon = window.Tray().Icon();
    // The activation signal is emitted directly, as offscreen there is no tray host to produce it.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WaitUntil([&] { return !shown(); }, 1000));
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WaitUntil(shown, 1000));
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    // Pending events are processed so that any deferred hide would already have happened before
    // the check.
    QApplication::processEvents();
    EXPECT_TRUE(shown()) << "a double click keeps the window up";
}

}  // namespace
}  // namespace korvel
