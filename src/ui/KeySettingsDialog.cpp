/*
 * Edits a private copy of one key's settings: SetPrivateKey fills the controls from a key, and
 * UpdateControls enables fields by whether the chosen issuer is a cloud key. The file and device
 * buttons write the key's location straight into the copy. "Ок" copies the other controls in, then
 * ValidateKey either accepts or names the first missing value and focuses its control. An event
 * filter on every child makes Enter and Escape act for the whole form.
 */
#include "ui/KeySettingsDialog.h"

#include "signing/Sign.h"
#include "ui/DeviceSelection.h"
#include "ui/FileDialogs.h"
#include "ui/QtText.h"
#include "ui/QtUserInterface.h"
#include "ui/UiFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace korvel::ui {
namespace {

// Sets the object name and returns the same pointer, so each widget can be created and named
// inside the constructor's initializer list.
template <typename T> T* Named(T* AWidget, const char* AName)
{
    AWidget->setObjectName(AName);
    return AWidget;
}

}  // namespace

TKeySettingFrm::TKeySettingFrm(QWidget* AParent)
    : QDialog(AParent), FCreator(Named(new QComboBox(this), "cbKeyCreator")),
      FUserNameLabel(Named(new QLabel(QStringLiteral("Користувач (ДРФО)"), this), "lbUserName")),
      FUserName(Named(new QLineEdit(this), "edUserName")), FKey(Named(new QLineEdit(this), "edtKey")),
      FOpenFile(Named(new QPushButton(QStringLiteral("..."), this), "btnOpenFile")),
      FOpenDevice(Named(new QPushButton(QStringLiteral("D"), this), "btnOpenDevice")),
      FPassword(Named(new QLineEdit(this), "edtPassword")),
      FAutoStart(Named(new QCheckBox(QStringLiteral("Автоактивація при старті"), this), "cbAutoStart")),
      FSavePassword(Named(new QCheckBox(QStringLiteral("Зберегти пароль"), this), "cbSavePassword")),
      FSNLabel(Named(new QLabel(QStringLiteral("SN"), this), "lbSN")), FSN(Named(new QLineEdit(this), "edSN")),
      FEdrpouLabel(Named(new QLabel(QStringLiteral("ЄДРПОУ"), this), "lbEderpou")),
      FEdrpou(Named(new QLineEdit(this), "edtEdrpou")),
      FTokenLabel(Named(new QLabel(QStringLiteral("Token"), this), "lbToken")),
      FToken(Named(new QLineEdit(this), "edtToken"))
{
    setObjectName("KeySettingFrm");
    setWindowTitle(QStringLiteral("Параметри підключения"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());

    FKey->setReadOnly(true);
    FPassword->setEchoMode(QLineEdit::Password);
    // Only digits may be typed, and the empty text is allowed because the pattern is "[0-9]*".
    FEdrpou->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), FEdrpou));
    for (QPushButton* narrow : {FOpenFile, FOpenDevice}) {
        narrow->setFixedWidth(28);
        // With autoDefault off, no button becomes the default when it takes the focus, so Enter
        // reaches the event filter rather than pressing a button.
        narrow->setAutoDefault(false);
    }
    auto* ok = Named(new QPushButton(QStringLiteral("Ок"), this), "btnOk");
    auto* cancel = Named(new QPushButton(QStringLiteral("Відміна"), this), "btnCancel");
    for (QPushButton* button : {ok, cancel})
        button->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel(QStringLiteral("Видавець ключа"), this), 0, 0);
    grid->addWidget(FCreator, 0, 1, 1, 5);
    grid->addWidget(FUserNameLabel, 1, 0);
    grid->addWidget(FUserName, 1, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Ключ"), this), 2, 0);
    grid->addWidget(FKey, 2, 1, 1, 3);
    grid->addWidget(FOpenFile, 2, 4);
    grid->addWidget(FOpenDevice, 2, 5);
    grid->addWidget(new QLabel(QStringLiteral("Пароль"), this), 3, 0);
    grid->addWidget(FPassword, 3, 1, 1, 5);
    grid->addWidget(FAutoStart, 4, 1);
    grid->addWidget(FSavePassword, 4, 2, 1, 4);
    grid->addWidget(FSNLabel, 5, 0);
    grid->addWidget(FSN, 5, 1, 1, 5);
    grid->addWidget(FEdrpouLabel, 6, 0);
    grid->addWidget(FEdrpou, 6, 1);
    grid->addWidget(FTokenLabel, 6, 2, Qt::AlignRight);
    grid->addWidget(FToken, 6, 3, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumSize(505, 231);
    resize(505, 231);

    connect(ok, &QPushButton::clicked, this, &TKeySettingFrm::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FOpenFile, &QPushButton::clicked, this, &TKeySettingFrm::btnOpenFileClick);
    connect(FOpenDevice, &QPushButton::clicked, this, &TKeySettingFrm::btnOpenDeviceClick);
    // The same rule UpdateControls applies: autoactivation can be chosen only while the password
    // is saved.
    connect(FSavePassword, &QCheckBox::toggled, this, [this](bool AChecked) { FAutoStart->setEnabled(AChecked); });
    connect(FCreator, &QComboBox::currentIndexChanged, this, &TKeySettingFrm::UpdateControls);
    // Must come after every child is created, since only the children that exist at this call get
    // the filter.
    SeeKeysFirst(this);
}

// Enter and Escape act for the whole form, whichever control has the focus.
void TKeySettingFrm::SeeKeysFirst(QWidget* AWidget)
{
    // findChildren searches recursively, so nested widgets are filtered too.
    for (QWidget* child : AWidget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TKeySettingFrm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true consumes the key, so the focused control never sees it. Enter goes
            // through validation, so it cannot accept an incomplete key.
            btnOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TKeySettingFrm::SetPrivateKey(const TPrivateKey& AKey)
{
    FPrivateKey = AKey;
    // Signals are blocked so that clearing and refilling the combo does not run UpdateControls on
    // a half-filled form; it runs once at the end instead.
    FCreator->blockSignals(true);
    FCreator->clear();
    for (const std::string& name : TSign::GetListCreatorsName())
        FCreator->addItem(Q(name));
    FKey->setText(Q(AKey.pkIsFile ? AKey.pkFileName : AKey.pkDeviceName));
    // The login is shown only for Gryda or cloud keys; for other keys the field is emptied.
    FUserName->setText(AKey.IsGryda() || TSign::IsCloudKey(AKey.pkCreatorName) ? Q(AKey.pkLogin) : QString());
    // findText gives -1 when the stored issuer is not in the list, which leaves no selection; the
    // check below then falls back to the first issuer.
    FCreator->setCurrentIndex(FCreator->findText(Q(AKey.pkCreatorName), Qt::MatchExactly));
    FEdrpou->setText(Q(AKey.pkEdrpou));
    FToken->setText(Q(AKey.pkToken));
    FSN->setText(Q(AKey.pkSN));
    FSavePassword->setChecked(AKey.pkSavePass);
    FAutoStart->setChecked(AKey.pkAutoStart);
    // The stored password is never shown, so it must be typed again before "Ок" passes validation.
    FPassword->clear();
    if (FCreator->currentIndex() < 0 && FCreator->count() > 0)
        FCreator->setCurrentIndex(0);
    FCreator->blockSignals(false);
    UpdateControls();
}

void TKeySettingFrm::UpdateControls()
{
    // Decided from the combo's current text rather than the stored key, so choosing another issuer
    // switches the fields at once.
    const bool cloud = TSign::IsCloudKey(FCreator->currentText().toStdString());
    FAutoStart->setEnabled(FSavePassword->isChecked());
    const bool user = FPrivateKey.IsGryda() || cloud;
    FUserName->setEnabled(user);
    FUserNameLabel->setEnabled(user);
    for (QWidget* cloudOnly :
         std::initializer_list<QWidget*>{FEdrpou, FEdrpouLabel, FSN, FSNLabel, FToken, FTokenLabel})
        cloudOnly->setEnabled(cloud);
    FKey->setEnabled(!cloud);
    FOpenDevice->setEnabled(!cloud);
    // The file button stays enabled even for cloud issuers; ValidateKey then treats a chosen file
    // as a file key.
    FOpenFile->setEnabled(true);
}

TFileChoice KeyFileChoice()
{
    return {QStringLiteral("Обрати файл із приватним ключем"),
            QStringLiteral("Файли з ключами (*.dat, *.pfx, *.pk8, *.jks, *.zs2) (*.dat *.pk8 *.pfx *.jks *.zs2 *.p12 "
                           "*.pem *.der *.key);;Усі файли (*)"),
            QStringLiteral("dat"), true};
}

void TKeySettingFrm::btnOpenFileClick()
{
    const QString file = ChooseFile(this, KeyFileChoice());
    // An empty result means the user cancelled, which keeps the previous key location.
    if (file.isEmpty())
        return;
    // The device name stays in the copy; pkIsFile alone decides which of the two names is used and
    // checked.
    FPrivateKey.pkIsFile = true;
    FPrivateKey.pkFileName = file.toStdString();
    FKey->setText(file);
    UpdateControls();
}

void TKeySettingFrm::btnOpenDeviceClick()
{
    const std::string name = SelectDevice(this, FPrivateKey.pkTypeIndex, FPrivateKey.pkDeviceIndex);
    // An empty name means no device was chosen, which keeps the previous key location.
    if (name.empty())
        return;
    FPrivateKey.pkIsFile = false;
    FPrivateKey.pkDeviceName = name;
    FKey->setText(Q(name));
    UpdateControls();
}

void TKeySettingFrm::btnOkClick()
{
    // The controls are copied in before validation, so a refused attempt still leaves them in
    // FPrivateKey while the dialog stays open.
    FPrivateKey.pkPassword = FPassword->text().toStdString();
    FPrivateKey.pkCreatorName = FCreator->currentText().toStdString();
    FPrivateKey.pkLogin = FUserName->text().toStdString();
    FPrivateKey.pkEdrpou = FEdrpou->text().toStdString();
    FPrivateKey.pkToken = FToken->text().toStdString();
    FPrivateKey.pkSN = FSN->text().toStdString();
    FPrivateKey.pkSavePass = FSavePassword->isChecked();
    FPrivateKey.pkAutoStart = FAutoStart->isChecked();
    if (ValidateKey())
        accept();
}

bool TKeySettingFrm::Refuse(QWidget* AFocus, const QString& AMessage)
{
    // Focus moves only to a control that can take it: for a cloud issuer, for example, FKey is
    // disabled and keeps no focus.
    if (AFocus->isEnabled() && AFocus->isVisible())
        AFocus->setFocus();
    ShowError(this, AMessage);
    return false;
}

bool TKeySettingFrm::ValidateKey()
{
    const TPrivateKey& key = FPrivateKey;
    // A cloud issuer with a key file counts as a file key. Take issuer "X", where IsCloudKey("X")
    // is true and pkIsFile is true: cloud is false, so the file name must be set.
    const bool cloud = TSign::IsCloudKey(key.pkCreatorName) && !key.pkIsFile;
    // The checks run in the order of the form, and only the first failing one is reported.
    if (key.pkCreatorName.empty())
        return Refuse(FCreator, QStringLiteral("Не вказаний АЦСК"));
    if (!cloud && (key.pkIsFile ? key.pkFileName : key.pkDeviceName).empty())
        return Refuse(FKey, QStringLiteral("Не вибраний приватний ключ"));
    if ((cloud || key.IsGryda()) && key.pkLogin.empty())
        return Refuse(FUserName, QStringLiteral("Не вказаний користувач для приватного ключа"));
    if (key.pkPassword.empty())
        return Refuse(FPassword, QStringLiteral("Не вказаний пароль для приватного ключа"));
    return true;
}

}  // namespace korvel::ui
