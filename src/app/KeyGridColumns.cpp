/*
 * Holds the grid's column table and turns a column position into the matching record field, so the
 * window and the export read cells the same way. KeyCellValue's switch must follow the table's
 * order, so a new column goes into both.
 */
#include "app/KeyGridColumns.h"

#include <stdexcept>

namespace korvel {

const std::vector<TKeyGridColumn>& KeyGridColumns()
{
    // Built on the first call and shared afterwards; C++ makes this function-local static
    // initialisation thread-safe.
    static const std::vector<TKeyGridColumn> columns{
        {"Активний", "STATE", 62, TKeyColumnKind::CheckBox},
        {"SN", "SN", 40, TKeyColumnKind::Text},
        {"Видавець", "CREATOR", 130, TKeyColumnKind::Text},
        {"Ключ", "KEY_PATH", 100, TKeyColumnKind::Text},
        {"Строк", "DURATION", 75, TKeyColumnKind::Date},
        {"Організація", "NAME_EDRPOU", 100, TKeyColumnKind::Text},
        {"ЄДРПОУ", "EDRPOU", 75, TKeyColumnKind::Text},
        {"ПІБ", "FIO", 120, TKeyColumnKind::Text},
        {"ІПН", "INN", 75, TKeyColumnKind::Text},
        {"Автозапуск", "AUTO_START", 75, TKeyColumnKind::CheckBox},
        {"Пароль", "SAVE_PASS", 50, TKeyColumnKind::CheckBox},
    };
    return columns;
}

TKeyCellValue KeyCellValue(const TKeyRecord& ARecord, std::size_t AColumn)
{
    switch (AColumn) {
    case 0:
        // Only STATE 1 shows as checked; any other value shows unchecked.
        return ARecord.STATE == 1;
    case 1:
        return ARecord.SN;
    case 2:
        return ARecord.CREATOR;
    case 3:
        return ARecord.KEY_PATH;
    case 4:
        return ARecord.DURATION;
    case 5:
        return ARecord.NAME_EDRPOU;
    case 6:
        return ARecord.EDRPOU;
    case 7:
        return ARecord.FIO;
    case 8:
        return ARecord.INN;
    case 9:
        return ARecord.AUTO_START;
    case 10:
        return ARecord.SAVE_PASS;
    default:
        throw std::out_of_range("no key grid column " + std::to_string(AColumn));
    }
}

std::string KeyCellDateText(TDateTime ADate)
{
    // A 0 date gives an empty cell instead of the day-0 date that FormatDateDMY would write.
    return ADate == 0 ? std::string() : FormatDateDMY(ADate);
}

}  // namespace korvel
