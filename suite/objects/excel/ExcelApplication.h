// The spreadsheet engine "Excel.Application": builds workbooks cell by cell
// through late-bound calls and writes them as .xlsx files (libxlsxwriter in
// its constant-memory mode, so a workbook of any length needs the memory of
// one row).
//
// Members:
//   Application: Visible (get/put), SheetsInNewWorkbook (get/put, 1..255,
//     1 at start), Workbooks -> the collection, Quit.
//   Workbooks: Add -> a new workbook of SheetsInNewWorkbook sheets, Count.
//   Workbook: ActiveSheet -> its first sheet, Worksheets(i) / Sheets(i)
//     (1-based), SaveAs(file name), FullName / Name (the file once saved),
//     Saved, Close.
//   Worksheet: Name (get/put), Cells(row, column) -> a cell,
//     Cells(row, column) := value.
//   Cell (Range): Select, Value / Value2 (get/put), NumberFormatLocal and
//     NumberFormat (get/put), Font -> the cell's font, Row, Column.
//   Font: Name, FontStyle ("Regular", "Bold", "Italic", "Bold Italic"; the
//     Chinese names too), Bold, Italic, Underline (2 single, -4142 none,
//     -4119 double, 4 and 5 accounting), Strikethrough, Size, Color
//     (0x00BBGGRR), ColorIndex (the 56 colours of the standard palette; 3 is
//     red) - all get/put.
//   Rows and columns count from 1.
//
// What the file holds: a text stays a text cell, also when it looks like a
// formula or a number ("=A1", "+1", "-2", "@x", "00123"); integers and
// floating-point values are number cells, booleans boolean cells, dates
// numbers with a date format; Empty and Null clear the value. Number formats
// (NumberFormats.h) and fonts are written as formats, one per distinct
// combination of number format, font name, bold, italic, underline,
// strikethrough, size and colour.
//
// Rows are written in order: a sheet keeps the row being written in memory
// (its cells may be written and formatted in any order and more than once)
// and writes it to the file when a later row is touched. A cell of an
// earlier row cannot be changed or read any more: that raises an error
// naming the row, and the workbook stays as it was. Selecting such a cell
// (Cells(1, 1).Select) is fine. A sheet's name is fixed once the first row
// of the workbook went to the file.
//
// SaveAs writes the file once and never overwrites anything: an existing
// file, a missing folder or an empty name is refused before anything is
// written and the workbook stays open (SaveAs may be called again with
// another name). The file always ends in ".xlsx": a name ending in ".xls"
// gets the "x", any other gets ".xlsx" added; FullName tells the name used.
// "\" and "/" both separate folders. When writing the file fails, the
// partial file is deleted, the workbook is released (its cells are gone, its
// members raise) and the error is raised.
//
// Visible := true hands every saved workbook to the desktop service, which
// opens it in the user's viewer (a workbook saved while visible is handed
// over as soon as it is saved). The viewer is the user's from then on: Quit,
// Visible := false and the end of the object never touch it or the file.
// Quit releases the workbooks not saved (with their temporary files); the
// application's members raise afterwards.
#pragma once

#include "platform/Dispatch.h"

#include <memory>
#include <vector>

namespace zentar::excel {

class TWorkbooks;
struct WorkbookCore;

class TExcelApplication : public AutoObject {
public:
    TExcelApplication();
    ~TExcelApplication() override;

    // The workbooks' shared state: whether the application is visible.
    struct State {
        bool visible = false;
        bool quit = false;
        int sheetsInNewWorkbook = 1;
        std::vector<std::weak_ptr<WorkbookCore>> books;
    };

private:
    void CheckRunning(std::string_view member) const;
    void Quit();

    std::shared_ptr<State> state_;
    std::shared_ptr<TWorkbooks> workbooks_;
};

}  // namespace zentar::excel
