#pragma once

// The core speaks UTF-8 std::string; the widgets take QString.

#include <QString>

#include <string>

namespace korvel::ui {

inline QString Q(const std::string& AText)
{
    return QString::fromStdString(AText);
}

}  // namespace korvel::ui
