#pragma once

// The device selection window: the signing library's key media types and, for the selected type,
// its devices. The chosen device is named "[" + device + "] " + type, or the type alone when no
// device is selected.

#include <QDialog>

#include <cstdint>
#include <string>

class QListWidget;

namespace korvel::ui {

class TDeviceSelection : public QDialog {
    Q_OBJECT

public:
    // Lists filled, with the given type and device selected where they exist (else the first).
    TDeviceSelection(std::int32_t ATypeIndex, std::int32_t ADeviceIndex, QWidget* AParent = nullptr);

    QListWidget* Types() const { return FTypes; }
    QListWidget* Devices() const { return FDevices; }

    // The choice as the key settings take it: the name ("" when no type is selected) and the indexes
    // (-1 for none).
    std::string DeviceName() const;
    std::int32_t TypeIndex() const;
    std::int32_t DeviceIndex() const;

private:
    void RefreshDevices();

    QListWidget* FTypes;
    QListWidget* FDevices;
};

// Runs the window; on "Вибрати" gives the device's name and sets both indexes; on cancel gives ""
// and leaves them.
std::string SelectDevice(QWidget* AParent, std::int32_t& ATypeIndex, std::int32_t& ADeviceIndex);

}  // namespace korvel::ui
