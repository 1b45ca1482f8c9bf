// Reads back an .xlsx file for the tests: the zip's entries (inflated with
// zlib), the sheets' cells, and each cell's number format and font from the
// style sheet. Only what the tests compare is read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xlsxtest {

struct Font {
    std::string name;
    double size = 0;
    bool bold = false, italic = false, strike = false;
    std::string underline;  // "" none, else the file's value ("single", "double", ...)
    std::string rgb;        // "FFRRGGBB", or "" for the automatic colour
};

struct Cell {
    std::string type;  // "n" number, "s" text (shared or inline), "b" boolean, "" blank, "f" formula
    std::string text;  // text cells: the decoded text
    double number = 0;
    std::string numFormat;  // the format code ("General" for none)
    Font font;
};

struct Sheet {
    std::string name;
    std::map<std::pair<int, int>, Cell> cells;  // (row, column), 1-based
    std::string activeCell;                     // the selection, as "B3"
    const Cell* At(int row, int column) const;
};

struct Workbook {
    std::vector<Sheet> sheets;
    size_t cellFormats = 0;  // entries of the style sheet's cellXfs
};

// The file's entries, name -> inflated bytes; raises std::runtime_error for
// a file that is not a sound zip.
std::map<std::string, std::string> ReadZip(const std::string& path);
Workbook ReadWorkbook(const std::string& path);

}  // namespace xlsxtest
