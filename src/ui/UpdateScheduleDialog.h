#pragma once

// The update schedule: always, or only within a window of hours, optionally Monday to Friday only.
// It reads its four settings when made and saves them itself on "OK".

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace korvel::ui {

class TSettingUpdateFrm : public QDialog {
    Q_OBJECT

public:
    explicit TSettingUpdateFrm(QWidget* AParent = nullptr);

    // "OK": refused with a message while "з" is not below "по"; else saves and closes.
    void Button1Click();

private:
    void ApplyEnabling();

    QCheckBox* FEnablePlanner;
    QSpinBox* FFrom;
    QSpinBox* FTo;
    QCheckBox* FOnlyWork;
};

}  // namespace korvel::ui
