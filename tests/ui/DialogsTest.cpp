// The key settings dialog, the device selection window and the update schedule dialog, driven
// through their controls: enabling rules, the validation messages with their focus moves, Enter and
// Escape, the device naming rule, the schedule's refusal and what it saves.

#include "UiTestGround.h"

#include "foundation/Param.h"
#include "signing/SignState.h"
#include "ui/DeviceSelection.h"
#include "ui/FileDialogs.h"
#include "ui/KeySettingsDialog.h"
#include "ui/UpdateScheduleDialog.h"

#include "fixtures/SoftHsmToken.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace korvel {
namespace {

// Drives the key settings dialog, the device selection window and the update schedule dialog
// through their child controls, found by object name. SetUp loads the signing library and installs
// a list of two authorities, a file one and a cloud one, before any dialog is built. Child fails
// the test when a control is missing. SelectAuthority picks an authority by its shown text.
// PressOk clicks "Ок" with a watcher armed for the error box, so each case reads back both the
// message and where the focus went. The schedule test also checks which parameters are saved,
// using an "absent" default to prove that nothing was written.
const std::string FileAuthority = "АЦСК Тест";
const std::string CloudAuthority = "Хмарний підпис";
// The tests expect the entry with a non-empty cloud_type to enable the cloud login controls and
// the one with an empty cloud_type to enable the key file controls.
const std::string Authorities = R"([{"issuerCNs": ["АЦСК Тест"], "cloud_type": ""},
                                     {"issuerCNs": ["Хмарний підпис"], "cloud_type": "vchasno"}])";

class DialogsTest : public test::CoreTestGround {
protected:
    void SetUp() override
    {
        CoreTestGround::SetUp();
        // The library and the authority list are set up before any test builds a dialog, because a
        // dialog fills its authority box when it is constructed.
        TSign::InitialLibrary();
        SignState().SetCreatorsJson(Authorities);
    }

    template <typename T> static T* Child(QWidget& AParent, const char* AName)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot return a value; a missing
        // control is reported with its name and null is returned.
        T* child = AParent.findChild<T*>(AName);
        EXPECT_NE(child, nullptr) << AName;
        return child;
    }

    static void SelectAuthority(ui::TKeySettingFrm& ADialog, const std::string& AName)
    {
        auto* box = Child<QComboBox>(ADialog, "cbKeyCreator");
        // findText gives -1 for a name that is not listed, and that index leaves the box with no
        // current item.
        box->setCurrentIndex(box->findText(QString::fromStdString(AName)));
    }

    // The message "Ок" gives, and the control that has the focus afterwards ("" when the dialog accepted).
    static std::pair<std::string, std::string> PressOk(ui::TKeySettingFrm& ADialog)
    {
        std::string message;
        bool boxShown = false;
        // The watcher is armed before the click because the error box runs its own modal loop
        // inside the click. The callback records the text, checks the caption and closes the box,
        // so that mouseClick can return.
        QTimer* waiting = test::OnNextModal(
            [&](QWidget* AModal) {
                boxShown = true;
                auto* box = qobject_cast<QMessageBox*>(AModal);
                message = box ? box->text().toStdString() : "";
                EXPECT_EQ(AModal->windowTitle().toStdString(), "Помилка");
                AModal->close();
            },
            &ADialog, std::chrono::milliseconds(2000));
        QTest::mouseClick(Child<QPushButton>(ADialog, "btnOk"), Qt::LeftButton);
        // No box means the dialog accepted and the watcher never fired; deleting it keeps it from
        // catching a later modal in the same test.
        if (!boxShown)
            delete waiting;
        QWidget* focus = ADialog.focusWidget();
        // The focus is reported only when a box was shown, so an accepted dialog gives an empty
        // pair, which matches the two complete cases.
        return {message, boxShown && focus ? focus->objectName().toStdString() : ""};
    }
};

TEST_F(DialogsTest, TheKindOfKeyEnablesItsControls)
{
    ui::TKeySettingFrm dialog;
    // An empty key gives the dialog its defaults; the next check shows that the first listed
    // authority is selected.
    dialog.SetPrivateKey({});
    dialog.show();
    EXPECT_EQ(Child<QComboBox>(dialog, "cbKeyCreator")->currentText().toStdString(), FileAuthority);
    struct Case {
        std::string Authority;
        bool Cloud;
    };
    // Cloud comes first, then file, so the second pass proves that the controls switch back
    // instead of simply keeping their initial state.
    for (const Case& c : {Case{CloudAuthority, true}, Case{FileAuthority, false}}) {
        SelectAuthority(dialog, c.Authority);
        // The cloud login, serial, EDRPOU and token fields and their labels follow the cloud flag.
        // The key path and the device button follow its opposite, and the file button stays
        // enabled for both kinds.
        for (const char* name :
             {"edUserName", "lbUserName", "edSN", "lbSN", "edtEdrpou", "lbEderpou", "edtToken", "lbToken"})
            EXPECT_EQ(Child<QWidget>(dialog, name)->isEnabled(), c.Cloud) << name << " " << c.Authority;
        EXPECT_EQ(Child<QWidget>(dialog, "edtKey")->isEnabled(), !c.Cloud);
        EXPECT_EQ(Child<QWidget>(dialog, "btnOpenDevice")->isEnabled(), !c.Cloud);
        EXPECT_TRUE(Child<QWidget>(dialog, "btnOpenFile")->isEnabled());
    }
    auto* autoStart = Child<QCheckBox>(dialog, "cbAutoStart");
    auto* savePassword = Child<QCheckBox>(dialog, "cbSavePassword");
    // Auto start depends on the save-password check. It is disabled until that box is ticked and
    // disabled again when it is unticked, and its own check mark is left as it was.
    EXPECT_FALSE(autoStart->isEnabled());
    QTest::mouseClick(savePassword, Qt::LeftButton);
    EXPECT_TRUE(autoStart->isEnabled());
    autoStart->setChecked(true);
    QTest::mouseClick(savePassword, Qt::LeftButton);
    EXPECT_FALSE(autoStart->isEnabled());
    EXPECT_TRUE(autoStart->isChecked()) << "the check mark is kept while disabled";
}

TEST_F(DialogsTest, OkNamesTheFirstMissingSettingAndMovesTheFocusThere)
{
    struct Case {
        const char* Name;
        std::string List;
        std::string Authority;
        bool File;
        std::string Login;
        std::string Password;
        std::string Message;
        std::string Focus;
    };
    // Each incomplete case leaves exactly one setting unmet: the authority, the key, the cloud
    // user or the password. The message must name that setting and the focus must land on its
    // control; the two complete cases accept with no box.
    const Case cases[] = {
        {"no authorities", "[]", "", true, "", "1", "Не вказаний АЦСК", "cbKeyCreator"},
        {"no key", Authorities, FileAuthority, false, "", "1", "Не вибраний приватний ключ", "edtKey"},
        {"cloud without user", Authorities, CloudAuthority, false, "", "1",
         "Не вказаний користувач для приватного ключа", "edUserName"},
        {"no password", Authorities, FileAuthority, true, "", "", "Не вказаний пароль для приватного ключа",
         "edtPassword"},
        {"cloud key complete", Authorities, CloudAuthority, false, "1234567890", "1", "", ""},
        {"file key complete", Authorities, FileAuthority, true, "", "1", "", ""},
    };
    for (const Case& c : cases) {
        // The list is set before the dialog is built, so the "[]" case produces a dialog with no
        // authority to choose.
        SignState().SetCreatorsJson(c.List);
        ui::TKeySettingFrm dialog;
        dialog.SetPrivateKey({});
        dialog.show();
        if (!c.Authority.empty())
            SelectAuthority(dialog, c.Authority);
        if (c.File) {
            // The next chooser opened by the button is answered with the first test key's file
            // without being shown, so the click fills in the key path.
            ui::SetNextFileChoice(QString::fromStdString(Key(0).File.string()));
            QTest::mouseClick(Child<QPushButton>(dialog, "btnOpenFile"), Qt::LeftButton);
        }
        Child<QLineEdit>(dialog, "edUserName")->setText(QString::fromStdString(c.Login));
        Child<QLineEdit>(dialog, "edtPassword")->setText(QString::fromStdString(c.Password));
        const auto [message, focus] = PressOk(dialog);
        EXPECT_EQ(message, c.Message) << c.Name;
        EXPECT_EQ(focus, c.Focus) << c.Name;
        // The dialog is accepted only when nothing was missing; after an error box it stays open.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Message.empty()) << c.Name;
    }
}

TEST_F(DialogsTest, EnterConfirmsFromThePasswordAndEscapeCancels)
{
    TPrivateKey start;
    start.pkIsFile = true;
    start.pkFileName = Key(0).File.string();
    start.pkCreatorName = FileAuthority;
    {
        ui::TKeySettingFrm dialog;
        dialog.SetPrivateKey(start);
        dialog.show();
        auto* password = Child<QLineEdit>(dialog, "edtPassword");
        EXPECT_TRUE(password->text().isEmpty()) << "the password is typed anew";
        QTest::keyClicks(password, "sekret-1");
        // Return in the password field confirms the dialog. The file and the authority came from
        // SetPrivateKey and the password was just typed, so nothing is missing, and PrivateKey
        // returns the typed password with the file kept.
        QTest::keyClick(password, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.PrivateKey().pkPassword, "sekret-1");
        EXPECT_EQ(dialog.PrivateKey().pkFileName, start.pkFileName);
    }
    {
        ui::TKeySettingFrm dialog;
        dialog.SetPrivateKey(start);
        dialog.show();
        // Escape rejects the dialog even though all its settings are valid.
        QTest::keyClick(Child<QLineEdit>(dialog, "edtPassword"), Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST_F(DialogsTest, TheDeviceIsNamedByItsTypeAndDevice)
{
    // A SoftHSM token is initialised and its module is named in PKCS11_MODULES, so the device list
    // offers at least one device under the first type.
    test::SoftHsmToken softHsm;
    softHsm.InitToken("korvel-a", "1111", "2222");
    TParam::WriteValue("PKCS11_MODULES", test::SoftHsmToken::ModulePath());
    ui::TDeviceSelection window(7, 0);  // a type beyond the list falls back to the first
    ASSERT_GE(window.Types()->count(), 1);
    EXPECT_EQ(window.Types()->currentRow(), 0);
    ASSERT_GE(window.Devices()->count(), 1);
    const std::string type = window.Types()->item(0)->text().toStdString();
    const std::string device = window.Devices()->currentItem()->text().toStdString();
    // With a device selected, the name is the device in brackets, a space, then the type. With no
    // device row it is the type alone and the device index is -1.
    EXPECT_EQ(window.DeviceName(), "[" + device + "] " + type);
    EXPECT_EQ(window.TypeIndex(), 0);
    EXPECT_EQ(window.DeviceIndex(), 0);
    window.Devices()->setCurrentRow(-1);
    EXPECT_EQ(window.DeviceName(), type);
    EXPECT_EQ(window.DeviceIndex(), -1);
}

TEST_F(DialogsTest, TheScheduleRefusesAnEmptyWindowAndSavesAValidOne)
{
    ui::TSettingUpdateFrm dialog;
    dialog.show();
    auto* planner = Child<QCheckBox>(dialog, "cbEnablePlanner");
    auto* from = Child<QSpinBox>(dialog, "seFrom");
    auto* to = Child<QSpinBox>(dialog, "seTo");
    auto* onlyWork = Child<QCheckBox>(dialog, "cbOnlyWork");
    EXPECT_FALSE(planner->isChecked());
    // The defaults when nothing is saved: planner off, hours 10 to 11, work days only, and the
    // hour and day fields disabled while the planner is off.
    EXPECT_EQ(from->value(), 10);
    EXPECT_EQ(to->value(), 11);
    EXPECT_TRUE(onlyWork->isChecked());
    for (QWidget* field : std::initializer_list<QWidget*>{from, to, onlyWork})
        EXPECT_FALSE(field->isEnabled());

    // Equal hours are refused because "from" must be below "to", so 12 to 12 fails. The box is
    // answered OK and the dialog stays open; the "absent" default then shows that none of the four
    // keys was written.
    from->setValue(12);
    to->setValue(12);
    std::string message;
    test::AnswerNextBox(message, QStringLiteral("OK"), &dialog);
    QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    EXPECT_EQ(message, "Значення \"з\" не може бути більше або дорівнювати значенню \"по\"");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    for (const char* key : {"AUTO_UPDATE_PLANNER", "AUTO_UPDATE_FROM", "AUTO_UPDATE_TO", "AUTO_UPDATE_ONLY_WORK_DAY"})
        EXPECT_EQ(TParam::ReadValue(key, "absent"), "absent") << key;

    // Ticking the planner enables the fields. 0 to 24 passes because 0 is below 24, and unticking
    // the planner again disables the fields but does not discard their values.
    planner->click();
    EXPECT_TRUE(from->isEnabled());
    from->setValue(0);
    to->setValue(24);
    onlyWork->click();
    planner->click();  // unchecked again: the hours are still saved
    EXPECT_FALSE(from->isEnabled());
    // Button1 saves all four values: the planner off, and the hours and the work-day flag as they
    // were last set.
    QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(TParam::GetAutoUpdatePlanner());
    EXPECT_EQ(TParam::GetAutoUpdateFrom(), 0);
    EXPECT_EQ(TParam::GetAutoUpdateTo(), 24);
    EXPECT_FALSE(TParam::GetAutoUpdateOnlyWorkDay());
}

}  // namespace
}  // namespace korvel
