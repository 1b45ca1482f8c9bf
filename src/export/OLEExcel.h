// TOLEExcel: builds a one-sheet workbook cell by cell through the automation
// object "Excel.Application" (late-bound calls only, so any engine of that
// name serves) and saves it. The query exports of the data modules use it:
//
//   Connect(true); SetVisible(false); NewBook(); SetSheetName(program);
//   WriteText / WriteInteger / WriteFloat per cell (rows, columns from 1);
//   SaveAs(file); then SetVisible(true) (the user's viewer takes the file)
//   or Connect(false).
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <string>

namespace zentar {

enum TNumberType { tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5 };

// The font a cell is written with (its colour stays the engine's).
struct TCellFont {
    std::string Name = "Arial";
    int Size = 9;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};

class TOLEExcel {
public:
    TOLEExcel();
    ~TOLEExcel();
    TOLEExcel(const TOLEExcel&) = delete;
    TOLEExcel& operator=(const TOLEExcel&) = delete;

    bool AutoCloseExcel = true;
    bool ExceptRaise = true;
    uint16_t Decimals = 0;
    char DecimalSeparator = '.';
    std::string ThousandSign = ",";
    TNumberType NumberType = tp_Number4;
    std::string UICodePage = "936";

    // True creates the application (a creation error passes to the caller);
    // false quits it when AutoCloseExcel and forgets application, workbook
    // and sheet.
    void Connect(bool active);
    bool Connected() const { return !application_.IsEmpty(); }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    void NewBook();
    void SetSheetName(const std::string& name);
    void SelectCell(int row, int column);
    // A text cell; `asText` gives it the text format "@" first.
    void WriteText(int row, int column, const TCellFont* font, bool asText, const std::string& text);
    // An integer; with a font (the grid's, so the sheet looks like the
    // screen) a negative value is shown red, as WriteFloat shows one.
    void WriteInteger(int row, int column, bool formatted, int64_t value, const TCellFont* font = nullptr);
    // A number; with a font a negative value (below -1e-8) is shown red.
    void WriteFloat(int row, int column, const TCellFont* font, bool formatted, double value);
    // A number in the number format `format` (the field's display format,
    // so the cell shows what the grid shows); otherwise as WriteFloat.
    void WriteFloatAs(int row, int column, const TCellFont* font, const std::string& format, double value);
    // Writes the workbook to `fileName`; the engine's error passes on.
    void SaveAs(const std::string& fileName);
    // The file the workbook went to (empty before a save).
    std::string SavedName() const;

    std::string NumberFormat() const;
    static int CompareFloat(double a, double b);

    const Variant& Sheet() const { return sheet_; }
    const Variant& Workbook() const { return workbook_; }

private:
    Variant Cell(int row, int column) const;
    void PutNumber(const Variant& cell, const TCellFont* font, const Variant& value, bool negative);
    void SetFont(const Variant& cell, const TCellFont& font, bool sizeLast);

    Variant application_, workbook_, sheet_;
    bool visible_ = false;
};

}  // namespace zentar
