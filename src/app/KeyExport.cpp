/*
 * Writes the key rows to one worksheet with libxlsxwriter: a bold caption row from KeyGridColumns,
 * then one row per key, with each cell typed by its variant value. The workbook is owned by a
 * unique_ptr whose deleter closes it, so a throw part-way still closes the file; the normal path
 * releases it and closes it explicitly to read the error.
 */
#include "app/KeyExport.h"

#include "app/KeyGridColumns.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace korvel {
namespace {

struct TWorkbookClose {
    void operator()(lxw_workbook* AWorkbook) const { workbook_close(AWorkbook); }
};
using TWorkbook = std::unique_ptr<lxw_workbook, TWorkbookClose>;

lxw_datetime ToLxwDate(TDateTime ADate)
{
    const TDateTimeParts parts = DecodeDateTime(ADate);
    // Seconds become a double as lxw_datetime requires, and the fields are copied in
    // year-to-second order.
    return {parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, static_cast<double>(parts.Second)};
}

void WriteCell(lxw_worksheet* ASheet, lxw_row_t ARow, lxw_col_t AColumn, const TKeyCellValue& AValue,
               lxw_format* ADateFormat)
{
    if (const auto* text = std::get_if<std::string>(&AValue)) {
        worksheet_write_string(ASheet, ARow, AColumn, text->c_str(), nullptr);
    } else if (const auto* checked = std::get_if<bool>(&AValue)) {
        worksheet_write_boolean(ASheet, ARow, AColumn, *checked ? 1 : 0, nullptr);
    } else if (const TDateTime date = std::get<TDateTime>(AValue); date != 0) {
        lxw_datetime value = ToLxwDate(date);
        worksheet_write_datetime(ASheet, ARow, AColumn, &value, ADateFormat);
    }
}

// Why the workbook could not be written, in the user's words instead of the XLSX library's English.
std::string WorkbookErrorReason(lxw_error AError)
{
    switch (AError) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return "недостатньо пам'яті";
    case LXW_ERROR_CREATING_XLSX_FILE:
        return "немає папки або дозволу на запис";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return "не вдалося використати тимчасовий файл";
    default:
        return "помилка складання файлу XLSX (код " + std::to_string(static_cast<int>(AError)) + ")";
    }
}

}  // namespace

std::string ExportFileName(const std::string& AFileName)
{
    // Only the extension changes: "keys.csv" becomes "keys.xlsx", and "keys" gains ".xlsx".
    return std::filesystem::path(AFileName).replace_extension(".xlsx").string();
}

void ExportKeysToXlsx(const std::vector<TKeyRecord>& ARows, const std::string& AFileName)
{
    TWorkbook workbook(workbook_new(AFileName.c_str()));
    if (!workbook)
        throw std::runtime_error("Не вдалося створити файл " + AFileName);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format* header = workbook_add_format(workbook.get());
    format_set_bold(header);
    lxw_format* dateFormat = workbook_add_format(workbook.get());
    format_set_num_format(dateFormat, "dd.mm.yyyy");

    const auto& columns = KeyGridColumns();
    for (lxw_col_t column = 0; column < columns.size(); ++column) {
        worksheet_write_string(sheet, 0, column, columns[column].Caption.c_str(), header);
        // The grid's pixel widths as the sheet's character widths (about 7 pixels a character).
        worksheet_set_column(sheet, column, column, columns[column].Width / 7.0 + 2, nullptr);
    }
    // Sheet row 0 holds the captions, so key row r is written to sheet row r + 1.
    for (lxw_row_t row = 0; row < ARows.size(); ++row)
        for (lxw_col_t column = 0; column < columns.size(); ++column)
            WriteCell(sheet, row + 1, column, KeyCellValue(ARows[row], column), dateFormat);

    // release() hands ownership over before the close, so the deleter does not close the workbook
    // a second time.
    const lxw_error error = workbook_close(workbook.release());
    if (error != LXW_NO_ERROR)
        throw std::runtime_error("Не вдалося записати файл " + AFileName + ": " + WorkbookErrorReason(error));
}

}  // namespace korvel
