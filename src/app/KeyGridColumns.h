#pragma once

// The key grid's columns, left to right: caption, width in pixels and how a row's field is shown.
// One table for every view of the registry (the window's grid, the spreadsheet export).

#include "app/KeyRecord.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

enum class TKeyColumnKind { CheckBox, Text, Date };

struct TKeyGridColumn {
    std::string Caption;
    std::string Field;
    int Width = 0;
    TKeyColumnKind Kind = TKeyColumnKind::Text;
};

// Text for a text column, checked or not for a check box, the date (0 for none) for a date column.
using TKeyCellValue = std::variant<std::string, bool, TDateTime>;

const std::vector<TKeyGridColumn>& KeyGridColumns();
TKeyCellValue KeyCellValue(const TKeyRecord& ARecord, std::size_t AColumn);
// "dd.MM.yyyy", or "" for no date: the date as the grid shows it.
std::string KeyCellDateText(TDateTime ADate);

}  // namespace korvel
