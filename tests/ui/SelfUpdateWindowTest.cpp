// The window's part of the self-update: the link "Перевірити оновлення" runs the manual check with
// the window's content out of the user's hands while it waits, and the window's thread free.

#include "UiTestGround.h"

#include "foundation/Param.h"

#include "fixtures/AnswerGate.h"
#include "fixtures/HttpsServer.h"
#include "fixtures/TestCertificates.h"

#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

namespace korvel {
namespace {

class SelfUpdateWindowTest : public test::UiTestGround {};

// The manual update download of the maker's web server, answered 404 once the test opens its gate;
// the program trusts it.
struct SlowUpdateServer {
    explicit SlowUpdateServer(const std::filesystem::path& AFolder, const std::filesystem::path& AEnvironmentCa)
        : Tls(AFolder), Server(Tls.For(test::ServerIdentity::Trusted))
    {
        // The automatic check of the window's update loop is answered at once.
        Server.Routes().Get("/korvel/download", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
            if (!ARequest.has_param("update")) {
                ++Asked;
                Gate.Pass();
            }
            AResponse.status = 404;
        });
        Server.Start();
        test::WriteFileBytes(AFolder / "trusted.pem",
                             test::ReadFileBytes(AEnvironmentCa) + test::ReadFileBytes(Tls.CaFile()));
        TParam::WriteValue("TLS_CA_FILE", (AFolder / "trusted.pem").string());
        TParam::WriteValue("WEB_URL", Server.Url(""));
        TParam::WriteValue("WEB_TEST_URL", Server.Url(""));
    }
    // The held handlers go before the server stops, which waits for them.
    ~SlowUpdateServer()
    {
        Gate.Open();
        Server.Stop();
    }

    test::TestCertificates Tls;
    test::AnswerGate Gate;
    std::atomic<int> Asked{0};
    test::HttpsServer Server;
};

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

    ASSERT_TRUE(WaitUntil([&] { return !message.empty(); }, 30000));
    EXPECT_EQ(message, "Нова версія відсутня");
    EXPECT_FALSE(contentEnabled);
    EXPECT_FALSE(menusEnabled);
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_FALSE(UnloadRequested);
}

TEST_F(SelfUpdateWindowTest, TheWindowStaysResponsiveWhileTheServerIsSlowToAnswer)
{
    std::filesystem::create_directories(FDir.Path() / "update-server");
    SlowUpdateServer update(FDir.Path() / "update-server", FEnvironment->TlsCaFile());
    ui::TMainFrm& window = StartWindow();

    emit window.UpdateLink()->linkActivated(QStringLiteral("#"));

    // The server holds its answer while a timer of the window's thread fires and the window repaints.
    bool timerFired = false;
    QTimer::singleShot(0, &window, [&timerFired] { timerFired = true; });
    ASSERT_TRUE(WaitUntil([&] { return timerFired && update.Gate.Waiting() > 0; }, 30000));
    window.centralWidget()->repaint();
    EXPECT_FALSE(window.centralWidget()->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing is asked before the answer";
    emit window.UpdateLink()->linkActivated(QStringLiteral("#"));

    std::string message;
    test::AnswerNextBox(message);
    update.Gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !message.empty(); }, 30000));
    EXPECT_EQ(message, "Нова версія відсутня");
    EXPECT_TRUE(WaitUntil([&] { return window.centralWidget()->isEnabled(); }, 30000));
    EXPECT_EQ(update.Asked, 1) << "the second click does nothing";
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
