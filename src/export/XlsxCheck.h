// The check of a finished .xlsx file. The spreadsheet writer does not
// notice when its temporary files cannot be written (a full disk or
// temporary folder): it would pack a sheet cut short into a sound zip. So
// whoever delivers such a file checks it first: its zip ends with the
// central directory's end record, and each sheet's XML is complete and ends
// with the last row sent to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentar {

struct FinishedSheet {
    std::string name;      // for the message
    uint32_t lastRow = 0;  // 1-based; 0 when no row was written
};

// Raises std::runtime_error saying what is wrong with the file.
void CheckFinishedXlsx(const std::filesystem::path& file, const std::vector<FinishedSheet>& sheets);

}  // namespace zentar
