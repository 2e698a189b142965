// A key file as the Ukrainian authorities issue it, added through the window: "+", the settings
// dialog's file chooser and password, then activation from the grid.

#include "UiTestGround.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/UaKeyContainers.h"
#include "ui/FileDialogs.h"
#include "ui/KeyGridModel.h"
#include "ui/KeyGridView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <fstream>
#include <iterator>

#if defined(KORVEL_JAVA)

namespace korvel {
namespace {

// Builds a GOST PKCS#12 from two keys made by the DSTU helper and adds it through the main window
// as a user would. WriteIssuedContainer puts the key-agreement key first and the signing key
// second. FillSettingsDialogWith arms a watcher for the next modal that picks the authority, feeds
// the file to the chooser, types the password, clicks Ok and counts each dialog it fills. The test
// fills the dialog twice, once for "+" and once for activation, and expects the row to carry the
// signer's name even though that key is stored second.
class IssuedKeyWindowTest : public test::UiTestGround {
protected:
    // A GOST PKCS#12 with the key-agreement key first and the signing key second.
    std::filesystem::path WriteIssuedContainer() const
    {
        const std::filesystem::path signer = FDir.Path() / "signer", agreement = FDir.Path() / "agreement";
        std::filesystem::create_directories(signer);
        std::filesystem::create_directories(agreement);
        // A nonzero helper exit fails the test, but the container is still assembled so the later
        // checks report too.
        EXPECT_EQ(test::RunDstuHelper({"make-key", "6", signer.string()}).ExitCode, 0);
        EXPECT_EQ(test::RunDstuHelper({"make-key", "6", agreement.string(), "agreement"}).ExitCode, 0);
        using test::UaCurveForm;
        // Each entry pairs a raw DSTU private key info in named-curve form with its certificate;
        // "korvel" is the container password, which the dialog types again.
        const std::string container = test::GostPkcs12(
            {{test::RawDstuPrivateKeyInfo(test::ReadFileBytes(agreement / "key.pk8"), UaCurveForm::Named),
              test::ReadFileBytes(agreement / "cert.der")},
             {test::RawDstuPrivateKeyInfo(test::ReadFileBytes(signer / "key.pk8"), UaCurveForm::Named),
              test::ReadFileBytes(signer / "cert.der")}},
            "korvel");
        const std::filesystem::path file = FDir.Path() / "Key-6.pfx";
        std::ofstream(file, std::ios::binary) << container;
        return file;
    }

    // Fills the settings dialog as the user would: the authority, the file from the chooser, the password.
    void FillSettingsDialogWith(const std::filesystem::path& AFile)
    {
        // The watcher returns at once and its lambda runs when the next modal opens, so it must be
        // armed before the click that opens the dialog. AFile is captured by value because the
        // lambda runs after this function has returned.
        test::OnNextModal([this, AFile](QWidget* AModal) {
            auto* creator = AModal->findChild<QComboBox*>("cbKeyCreator");
            auto* openFile = AModal->findChild<QPushButton*>("btnOpenFile");
            auto* password = AModal->findChild<QLineEdit*>("edtPassword");
            auto* ok = AModal->findChild<QPushButton*>("btnOk");
            // Any other modal is reported and closed, so a wrong dialog fails the test instead of
            // blocking it.
            if (!creator || !openFile || !password || !ok) {
                ADD_FAILURE() << "not the key settings dialog: " << AModal->metaObject()->className();
                AModal->close();
                return;
            }
            creator->setCurrentIndex(creator->findText(QString::fromStdString(FEnvironment->AuthorityName())));
            // The chooser answer is set just before the click that opens the chooser, so that
            // click consumes it.
            ui::SetNextFileChoice(QString::fromStdString(AFile.string()));
            QTest::mouseClick(openFile, Qt::LeftButton);
            QTest::keyClicks(password, "korvel");
            QTest::mouseClick(ok, Qt::LeftButton);
            ++FDialogsFilled;
        });
    }

    int FDialogsFilled = 0;
};

TEST_F(IssuedKeyWindowTest, AGostPkcs12WithTwoKeysIsAddedAndActivatedWithItsSigningKey)
{
    const std::filesystem::path file = WriteIssuedContainer();
    ui::TMainFrm& window = StartWindow();
    window.show();
    ASSERT_TRUE(WaitForKeys()) << FLog->Text();

    FillSettingsDialogWith(file);
    QTest::mouseClick(window.Button("btnAdd"), Qt::LeftButton);

    ASSERT_EQ(window.GridModel().rowCount(), 1) << FLog->Text();
    const TKeyRecord row = window.Core().Registry().Current();
    EXPECT_EQ(row.KEY_PATH, file.string());
    // The name shown belongs to the signing key, which shows that the second entry was chosen
    // rather than the first.
    EXPECT_NE(row.FIO.find("DSTU Signer"), std::string::npos) << row.FIO;

    FillSettingsDialogWith(file);  // activation asks for the password again, the key's settings shown
    window.Grid().Table()->selectRow(0);
    QTest::mouseClick(window.Button("btnActivate"), Qt::LeftButton);
    EXPECT_EQ(window.Core().Keys()->Count(), 1u) << FLog->Text();
    // Exactly one key is loaded on activation, and the count of two proves that the settings
    // dialog appeared for both the add and the activation.
    EXPECT_EQ(FDialogsFilled, 2);
}

}  // namespace
}  // namespace korvel

#endif
