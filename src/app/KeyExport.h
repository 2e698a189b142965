#pragma once

// The key grid written to a spreadsheet: one XLSX workbook with the grid's captions as the header
// row and every row of the registry below it, dates as dates and check boxes as true/false.

#include "app/KeyRecord.h"

#include <string>
#include <vector>

namespace korvel {

// AFileName with its extension (if any) replaced by ".xlsx": the file the export writes.
std::string ExportFileName(const std::string& AFileName);

// Writes ARows to AFileName (used as given). Raises with the reason when the workbook cannot be written.
void ExportKeysToXlsx(const std::vector<TKeyRecord>& ARows, const std::string& AFileName);

}  // namespace korvel
