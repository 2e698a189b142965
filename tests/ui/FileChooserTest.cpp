// The key file chooser as the user sees it: the key containers listed, any other file behind
// "Усі файли", and Qt's own captions and buttons in Ukrainian.

#include "ui/FileDialogs.h"
#include "ui/KeySettingsDialog.h"
#include "ui/QtTranslations.h"

#include "fixtures/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace korvel {
namespace {

// Opens the key file chooser on a temporary folder holding four key containers and a text file,
// then reads back the names it lists. SetUp writes the files for each test. Listed reads the rows
// under the root of the dialog's internal "listView". WaitUntil pumps events until a condition
// holds or a timeout passes, because the dialog fills its model after it is shown. The first test
// expects the text file only once the all-files filter is chosen. The second installs Qt's
// Ukrainian catalogue and checks the chooser's own button and label texts.
bool WaitUntil(const std::function<bool()>& ACondition, std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass lets events run for at most 20 ms, so the file system model can deliver rows
        // between checks. The deadline is tested only after a false result, so a condition that
        // already holds returns at once.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files only need to exist; one byte each is written.
        for (const char* name : {"ключ.p12", "ключ.pfx", "Key-6.dat", "ключ.jks", "нотатки.txt"})
            std::ofstream(FDir.Path() / name) << "x";
    }

    // The names the dialog lists in FDir once it has read the folder.
    static QStringList Listed(QFileDialog& ADialog)
    {
        auto* list = ADialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        QStringList names;
        // An empty list is returned while the view or its model is not there yet, so WaitUntil
        // keeps polling.
        if (!list || !list->model())
            return names;
        // The root index is the folder on display, and the rows under it are its entries.
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        return names;
    }

    test::TempDir FDir;
};

TEST_F(FileChooserTest, TheKeyChooserListsKeyContainersAndOffersAllFiles)
{
    const auto dialog = ui::MakeFileDialog(nullptr, ui::KeyFileChoice());
    dialog->setDirectory(QString::fromStdString(FDir.Path().string()));
    dialog->show();
    // The check waits for at least four rows because the model fills in steps; the exact names are
    // checked afterwards.
    ASSERT_TRUE(WaitUntil([&] { return Listed(*dialog).size() >= 4; }, std::chrono::seconds(5)));
    const QStringList keys = Listed(*dialog);
    for (const char* name : {"ключ.p12", "ключ.pfx", "Key-6.dat", "ключ.jks"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(name))) << name << " in " << keys.join(' ').toStdString();
    EXPECT_FALSE(keys.contains(QStringLiteral("нотатки.txt")));

    EXPECT_TRUE(dialog->nameFilters().contains(QStringLiteral("Усі файли (*)")));
    dialog->selectNameFilter(QStringLiteral("Усі файли (*)"));
    EXPECT_TRUE(
        WaitUntil([&] { return Listed(*dialog).contains(QStringLiteral("нотатки.txt")); }, std::chrono::seconds(5)));
}

TEST_F(FileChooserTest, QtsOwnTextsInTheChooserAreUkrainian)
{
    const ui::TQtTranslations translations;
    // Without the catalogue Qt keeps its English texts, and the checks below would fail for that
    // reason alone.
    ASSERT_GE(translations.Installed(), 1u) << "Qt's Ukrainian catalogue is not installed";
    const auto dialog = ui::MakeFileDialog(nullptr, ui::KeyFileChoice());
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    // The mnemonic ampersand is removed before the comparison.
    EXPECT_EQ(cancel->text().remove('&').toStdString(), "Скасувати");
    const auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text().toStdString(), "Look in:");
}

}  // namespace
}  // namespace korvel
