#pragma once

// The key settings dialog: which authority issued the key, where the key is (a file, a device, a
// cloud-signing service), its password and user, and whether the password is saved and the key
// activated at start. It edits a copy of the key's settings; the caller takes it back on "Ок".

#include "signing/PrivateKey.h"
#include "ui/FileDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvel::ui {

class TKeySettingFrm : public QDialog {
    Q_OBJECT

public:
    explicit TKeySettingFrm(QWidget* AParent = nullptr);

    // Fills the controls from AKey (the password is typed anew every time).
    void SetPrivateKey(const TPrivateKey& AKey);
    const TPrivateKey& PrivateKey() const { return FPrivateKey; }

    // "Ок": the controls copied into the key, then checked; closes only when the key is complete.
    void btnOkClick();
    void btnOpenFileClick();
    void btnOpenDeviceClick();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void UpdateControls();
    bool ValidateKey();
    bool Refuse(QWidget* AFocus, const QString& AMessage);
    void SeeKeysFirst(QWidget* AWidget);

    TPrivateKey FPrivateKey;
    QComboBox* FCreator;
    QLabel* FUserNameLabel;
    QLineEdit* FUserName;
    QLineEdit* FKey;
    QPushButton* FOpenFile;
    QPushButton* FOpenDevice;
    QLineEdit* FPassword;
    QCheckBox* FAutoStart;
    QCheckBox* FSavePassword;
    QLabel* FSNLabel;
    QLineEdit* FSN;
    QLabel* FEdrpouLabel;
    QLineEdit* FEdrpou;
    QLabel* FTokenLabel;
    QLineEdit* FToken;
};

// The chooser of a key file: the key containers the signer reads, and every file.
TFileChoice KeyFileChoice();

}  // namespace korvel::ui
