// The window's part of the self-update: the link "Перевірити оновлення" runs the manual check with
// the window's content out of the user's hands while it waits.

#include "UiTestGround.h"

#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>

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

}  // namespace
}  // namespace korvel
