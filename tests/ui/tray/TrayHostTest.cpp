// On a desktop with a tray host (an X server with a system-tray area), the program's icon appears
// there with its menu of four items, and closing the window hides it to the tray. The server's
// resolution reaches Qt when no Xft.dpi resource gives one.

#include "../UiTestGround.h"

#include "ui/TrayIcon.h"
#include "ui/XServerDpi.h"

#include "fixtures/TempDir.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace korvel {
namespace {

class TrayHostTest : public test::UiTestGround {};

TEST_F(TrayHostTest, TheIconAppearsWithItsMenuAndClosingHidesToIt)
{
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "no tray host on " << qgetenv("DISPLAY").toStdString();
    ui::TMainFrm& window = StartWindow();
    window.show();
    EXPECT_TRUE(window.TrayUsable());
    EXPECT_TRUE(window.Tray().Icon()->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return !window.Tray().Icon()->geometry().isEmpty(); }, 10000))
        << "the icon was not embedded in the tray";

    QStringList items;
    for (QAction* action : window.Tray().Menu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items.join('|').toStdString(), "Відкрити|Включити режим тест|Очистити сертифікати|-|Вигрузити");

    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible()) << "hidden to the tray, not minimised";
    window.Tray().OpenAction()->trigger();
    EXPECT_TRUE(window.isVisible());
}

TEST(XServerDpiOnDisplayTest, WithoutXftDpiQtIsGivenTheServersResolution)
{
    const test::EnvGuard noFontDpi("QT_FONT_DPI", "");
    ui::FollowXServerDpi();
    EXPECT_EQ(qgetenv("QT_FONT_DPI").toStdString(), "120");
    {
        const test::EnvGuard ownScale("QT_SCALE_FACTOR", "1.5");
        ::unsetenv("QT_FONT_DPI");
        ui::FollowXServerDpi();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_FONT_DPI")) << "the user's own scaling is left alone";
    }
}

}  // namespace
}  // namespace korvel
