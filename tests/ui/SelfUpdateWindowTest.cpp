// The window's part of the self-update: the link "Перевірити оновлення" runs the manual check with
// the window's content out of the user's hands while it waits.

#include "UiTestGround.h"

#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <thread>

namespace korvel {
namespace {

class SelfUpdateWindowTest : public test::UiTestGround {};

TEST_F(SelfUpdateWindowTest, TheLinkSaysWhenTheServerHasNoNewVersionAndGivesTheWindowBack)
{
    ui::TMainFrm& window = StartWindow();
    std::string message;
    bool contentEnabled = true;
    bool menusEnabled = true;
    test::OnNextModal([&](QWidget* AModal) {
        auto* box = qobject_cast<QMessageBox*>(AModal);
        ASSERT_NE(box, nullptr);
        message = box->text().toStdString();
        contentEnabled = window.centralWidget()->isEnabled();
        menusEnabled = window.menuBar()->isEnabled();
        box->accept();
    });

    // The maker's web server of the test environment has no installer: it answers 404.
    emit window.UpdateLink()->linkActivated(QStringLiteral("#"));

    EXPECT_EQ(message, "Нова версія відсутня");
    EXPECT_FALSE(contentEnabled);
    EXPECT_FALSE(menusEnabled);
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_FALSE(UnloadRequested);
}

TEST_F(SelfUpdateWindowTest, TheRestartIsHandedToTheWindowsThreadOnceNoCommandRuns)
{
    ui::TMainFrm& window = StartWindow();
    ASSERT_TRUE(WaitForKeys());
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    bool ranWhileACommandRan = true;
    test::OnNextModal([&](QWidget* AModal) {
        // A command is running (its box is open) when the loop's task hands the restart over.
        std::thread([&] {
            window.Core().SelfUpdate().Host().RunOnOwnerThread([&] {
                ranOn = std::this_thread::get_id();
                ran = true;
            });
        }).join();
        WaitUntil([&] { return ran.load(); }, 2500);
        ranWhileACommandRan = ran;
        AModal->close();
    });

    // Without a key chosen the command says so in a box.
    QTest::mouseClick(window.Button("btnActivate"), Qt::LeftButton);

    EXPECT_FALSE(ranWhileACommandRan);
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }, 20000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace korvel
