/*
 * Edits the auto-update schedule kept in TParam: a switch that turns the schedule on, an hour
 * range and a weekdays-only option. Values are loaded when the dialog is built. OK checks the
 * range and writes all four values before closing, and Cancel closes without writing.
 */
#include "ui/UpdateScheduleDialog.h"

#include "foundation/Param.h"
#include "ui/QtUserInterface.h"
#include "ui/UiFonts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvel::ui {
namespace {

QSpinBox* HourEdit(QWidget* AParent, const char* AName, int AValue)
{
    auto* edit = new QSpinBox(AParent);
    edit->setObjectName(AName);
    // Hours run from 0 to 24 inclusive, so "по" can be 24.
    edit->setRange(0, 24);
    edit->setValue(AValue);
    return edit;
}

}  // namespace

TSettingUpdateFrm::TSettingUpdateFrm(QWidget* AParent)
    : QDialog(AParent), FEnablePlanner(new QCheckBox(QStringLiteral("По графіку"), this)),
      FFrom(HourEdit(this, "seFrom", 10)), FTo(HourEdit(this, "seTo", 11)),
      FOnlyWork(new QCheckBox(QStringLiteral("Тільки Пн-Пт"), this))
{
    setObjectName("SettingUpdateFrm");
    setWindowTitle(QStringLiteral("Оновлення"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());
    FEnablePlanner->setObjectName("cbEnablePlanner");
    FOnlyWork->setObjectName("cbOnlyWork");

    auto* hours = new QHBoxLayout;
    for (auto [caption, edit] : {std::pair{QStringLiteral("з"), FFrom}, std::pair{QStringLiteral("по"), FTo}}) {
        auto* label = new QLabel(caption, this);
        // Labels disabled once here keep that greyed look whatever the planner switch is.
        label->setEnabled(false);  // the labels stay disabled
        hours->addWidget(label);
        hours->addWidget(edit);
    }
    hours->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName("btnCancel");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("Button1");
    ok->setDefault(true);
    auto* band = new QHBoxLayout;
    band->addWidget(cancel);
    band->addStretch(1);
    band->addWidget(ok);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FEnablePlanner);
    layout->addLayout(hours);
    layout->addWidget(FOnlyWork);
    layout->addWidget(line);
    layout->addLayout(band);
    // Tab order follows the layout from top to bottom, then Cancel before OK.
    setTabOrder(FEnablePlanner, FFrom);
    setTabOrder(FFrom, FTo);
    setTabOrder(FTo, FOnlyWork);
    setTabOrder(FOnlyWork, cancel);
    setTabOrder(cancel, ok);

    FEnablePlanner->setChecked(TParam::GetAutoUpdatePlanner());
    FFrom->setValue(TParam::GetAutoUpdateFrom());
    FTo->setValue(TParam::GetAutoUpdateTo());
    FOnlyWork->setChecked(TParam::GetAutoUpdateOnlyWorkDay());
    // Called by hand because setChecked above does not emit clicked. Without it, the edits would
    // not match the stored state of the switch.
    ApplyEnabling();
    // Fixed, and wide enough for the caption in the title bar.
    setFixedSize(qMax(240, sizeHint().width()), sizeHint().height());

    // clicked fires only on the user's click, so each click re-enables or disables the hour and
    // weekday fields.
    connect(FEnablePlanner, &QCheckBox::clicked, this, &TSettingUpdateFrm::ApplyEnabling);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &TSettingUpdateFrm::Button1Click);
}

void TSettingUpdateFrm::ApplyEnabling()
{
    const bool planner = FEnablePlanner->isChecked();
    FFrom->setEnabled(planner);
    FTo->setEnabled(planner);
    FOnlyWork->setEnabled(planner);
}

void TSettingUpdateFrm::Button1Click()
{
    // "з" must be strictly less than "по", even when the schedule is off. For example, 10 to 11
    // passes, but 11 to 11 and 12 to 11 are refused and the dialog stays open.
    if (FFrom->value() >= FTo->value()) {
        ShowInformation(this, QStringLiteral("Значення \"з\" не може бути більше або дорівнювати значенню \"по\""));
        return;
    }
    try {
        TParam::SetAutoUpdatePlanner(FEnablePlanner->isChecked());
        TParam::SetAutoUpdateOnlyWorkDay(FOnlyWork->isChecked());
        TParam::SetAutoUpdateTo(FTo->value());
        // If any setter throws, the values written before it stay stored and the dialog stays
        // open.
        TParam::SetAutoUpdateFrom(FFrom->value());
    } catch (const std::exception& error) {
        ShowError(this, QString::fromStdString(error.what()));
        return;
    }
    // The dialog closes as accepted only after all four values are written.
    accept();
}

}  // namespace korvel::ui
