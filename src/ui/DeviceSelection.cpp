/*
 * Builds the fixed-size key selection dialog: a list of media types and a list of devices, both
 * taken from the signing library. The device list is reloaded for whichever type is selected.
 * SelectDevice runs the dialog modally, and only on acceptance does it read back the name and both
 * indexes. Indexes given on entry are fitted to the lists, so one out of range selects row 0.
 */
#include "ui/DeviceSelection.h"

#include "signing/Sign.h"
#include "ui/UiFonts.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <vector>

namespace korvel::ui {
namespace {

void Fill(QListWidget* AList, const std::vector<std::string>& AItems)
{
    // Cleared first, so that a refill replaces the old entries instead of adding to them.
    AList->clear();
    for (const std::string& item : AItems)
        AList->addItem(QString::fromStdString(item));
}

void SelectRow(QListWidget* AList, std::int32_t ARow)
{
    // An empty list keeps no selection; otherwise an index outside 0..count-1, for example 5 with
    // three rows or -1, falls back to row 0.
    if (AList->count() > 0)
        AList->setCurrentRow(ARow >= 0 && ARow < AList->count() ? ARow : 0);
}

}  // namespace

TDeviceSelection::TDeviceSelection(std::int32_t ATypeIndex, std::int32_t ADeviceIndex, QWidget* AParent)
    : QDialog(AParent), FTypes(new QListWidget(this)), FDevices(new QListWidget(this))
{
    setObjectName("DeviceSelection");
    setWindowTitle(QStringLiteral("Вибір ключа"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());
    // Must come before the panel is placed, because the panel's geometry reads height() and
    // width().
    setFixedSize(395, 385);

    (new QLabel(QStringLiteral("Типи ключів"), this))->setGeometry(8, 8, 373, 16);
    FTypes->setObjectName("lbTypes");
    FTypes->setGeometry(8, 25, 373, 190);
    (new QLabel(QStringLiteral("Назви ключів"), this))->setGeometry(8, 230, 373, 16);
    FDevices->setObjectName("lbDevices");
    FDevices->setGeometry(8, 247, 373, 60);

    auto* panel = new QFrame(this);
    // With the fixed 395 by 385 size, the panel covers y 345 to 385 across the whole width.
    panel->setGeometry(0, height() - 40, width(), 40);
    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 0, width(), 2);
    auto* choose = new QPushButton(QStringLiteral("Вибрати"), panel);
    choose->setObjectName("btnSelect");
    choose->setGeometry(213, 8, 75, 25);
    choose->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), panel);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(308, 8, 75, 25);
    connect(choose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    std::vector<std::string> types;
    // The library fills the vector through its output parameter.
    TSign::UpdateDeviceTypeList(types);
    Fill(FTypes, types);
    SelectRow(FTypes, ATypeIndex);
    // Called directly because the currentRowChanged connection is made only afterwards. It selects
    // device 0, and SelectRow then moves the selection to the requested device.
    RefreshDevices();
    SelectRow(FDevices, ADeviceIndex);
    // Refreshed once the selection has moved (by click or Up/Down), so the list always shows the
    // selected type's devices.
    connect(FTypes, &QListWidget::currentRowChanged, this, &TDeviceSelection::RefreshDevices);
}

void TDeviceSelection::RefreshDevices()
{
    FDevices->clear();
    // With no type selected, the device list stays empty.
    if (FTypes->currentRow() < 0)
        return;
    std::vector<std::string> devices;
    // The row is known to be non-negative here, so the cast keeps its value.
    TSign::UpdateDeviceList(static_cast<std::uint32_t>(FTypes->currentRow()), devices);
    Fill(FDevices, devices);
    SelectRow(FDevices, 0);
}

std::string TDeviceSelection::DeviceName() const
{
    // No selected type gives "", which the key settings take as no choice.
    if (!FTypes->currentItem())
        return {};
    const std::string type = FTypes->currentItem()->text().toStdString();
    if (!FDevices->currentItem())
        return type;
    // For device "A" of type "B" the result is "[A] B".
    std::string name = "[";
    name += FDevices->currentItem()->text().toStdString();
    name += "] ";
    name += type;
    return name;
}

std::int32_t TDeviceSelection::TypeIndex() const
{
    // The current item is tested rather than the row alone, so a list with no current item reports
    // -1.
    return FTypes->currentItem() ? FTypes->currentRow() : -1;
}

std::int32_t TDeviceSelection::DeviceIndex() const
{
    return FDevices->currentItem() ? FDevices->currentRow() : -1;
}

std::string SelectDevice(QWidget* AParent, std::int32_t& ATypeIndex, std::int32_t& ADeviceIndex)
{
    // The dialog lives on the stack, and exec blocks until it is accepted or rejected.
    TDeviceSelection window(ATypeIndex, ADeviceIndex, AParent);
    // Cancel or closing the window leaves both indexes as the caller passed them.
    if (window.exec() != QDialog::Accepted)
        return {};
    ATypeIndex = window.TypeIndex();
    ADeviceIndex = window.DeviceIndex();
    return window.DeviceName();
}

}  // namespace korvel::ui
