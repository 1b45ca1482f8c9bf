/*
 * Writes an export through late-bound automation calls to a spreadsheet engine. Connect creates or
 * quits the application object, NewBook adds a one-sheet workbook and keeps its active sheet, the
 * Write methods reach cells through Cell and set format, font and value, and SaveAs writes the
 * book. The application, workbook and sheet handles are shared state, so cell writes need NewBook
 * first, because Cell without a sheet raises.
 */
#include "export/OLEExcel.h"

#include "platform/Dispatch.h"

#include <cmath>

namespace zentar {

TOLEExcel::TOLEExcel() = default;

TOLEExcel::~TOLEExcel()
{
    // Never raise out of a destructor: an engine that cannot quit is left to
    // end with its last reference.
    try {
        Connect(false);
    } catch (...) {
    }
    application_ = workbook_ = sheet_ = Variant();
}

void TOLEExcel::Connect(bool active)
{
    if (active) {
        // Connecting twice keeps the application already made.
        if (application_.IsEmpty())
            application_ = CreateOleObject("Excel.Application");
        return;
    }
    if (application_.IsEmpty())
        return;
    Variant app = application_;
    // The handles are cleared before Quit, so a Quit that raises still leaves this object
    // disconnected.
    application_ = workbook_ = sheet_ = Variant();
    visible_ = false;
    if (AutoCloseExcel)
        OleCall(app, "Quit");
}

void TOLEExcel::SetVisible(bool visible)
{
    if (application_.IsEmpty())
        return;
    visible_ = visible;
    OlePut(application_, "Visible", Variant(visible));
}

void TOLEExcel::NewBook()
{
    if (application_.IsEmpty())
        return;
    // Set before Add so that the new book has a single sheet.
    OlePut(application_, "SheetsInNewWorkbook", Variant(int32_t(1)));
    workbook_ = OleCall(OleGet(application_, "Workbooks"), "Add");
    if (!workbook_.IsEmptyOrNull())
        sheet_ = OleGet(workbook_, "ActiveSheet");
}

void TOLEExcel::SetSheetName(const std::string& name)
{
    if (!sheet_.IsEmpty())
        OlePut(sheet_, "Name", Variant(name));
}

Variant TOLEExcel::Cell(int row, int column) const
{
    // Without a sheet the late-bound call raises, as the caller expects.
    return OleGet(sheet_, "Cells", {Variant(int32_t(row)), Variant(int32_t(column))});
}

void TOLEExcel::SelectCell(int row, int column) { OleCall(Cell(row, column), "Select"); }

void TOLEExcel::SetFont(const Variant& cell, const TCellFont& font, bool sizeLast)
{
    Variant f = OleGet(cell, "Font");
    OlePut(f, "Name", Variant(font.Name));
    if (!sizeLast)
        OlePut(f, "Size", Variant(int32_t(font.Size)));
    if (font.Bold || font.Italic)
        OlePut(f, "FontStyle", Variant(font.Bold && font.Italic ? "Bold Italic" : font.Bold ? "Bold" : "Italic"));
    OlePut(f, "Underline", Variant(int32_t(font.Underline ? 2 : -4142)));
    OlePut(f, "Strikethrough", Variant(font.StrikeOut));
    if (sizeLast)
        OlePut(f, "Size", Variant(int32_t(font.Size)));
}

void TOLEExcel::WriteText(int row, int column, const TCellFont* font, bool asText, const std::string& text)
{
    Variant cell = Cell(row, column);
    if (asText) {
        SelectCell(1, 1);
        // The text format "@" is set before the value so the engine keeps the text as typed
        // instead of turning it into a number or date.
        OlePut(cell, "NumberFormatLocal", Variant("@"));
    }
    if (font)
        SetFont(cell, *font, true);
    OlePut(cell, "Value", Variant(text));
}

void TOLEExcel::PutNumber(const Variant& cell, const TCellFont* font, const Variant& value, bool negative)
{
    if (font) {
        // The red colour is set only when a font is given, so without a font a negative value
        // keeps the default colour.
        if (negative)
            OlePut(OleGet(cell, "Font"), "Color", Variant(int32_t(255)));  // red
        SetFont(cell, *font, false);
    }
    OlePut(cell, "Value", value);
}

void TOLEExcel::WriteInteger(int row, int column, bool formatted, int64_t value, const TCellFont* font)
{
    Variant cell = Cell(row, column);
    if (formatted) {
        SelectCell(1, 1);
        OlePut(cell, "NumberFormatLocal", Variant("0_ "));
    }
    PutNumber(cell, font, Variant(value), value < 0);
}

void TOLEExcel::WriteFloat(int row, int column, const TCellFont* font, bool formatted, double value)
{
    Variant cell = Cell(row, column);
    if (formatted) {
        SelectCell(1, 1);
        OlePut(cell, "NumberFormatLocal", Variant(NumberFormat()));
    }
    // CompareFloat(0, value) < 0 holds only when value is below zero by at least 1e-8, so -1e-9 is
    // not shown red.
    PutNumber(cell, font, Variant(value), CompareFloat(0, value) < 0);
}

void TOLEExcel::WriteFloatAs(int row, int column, const TCellFont* font, const std::string& format, double value)
{
    Variant cell = Cell(row, column);
    SelectCell(1, 1);
    OlePut(cell, "NumberFormatLocal", Variant(format));
    PutNumber(cell, font, Variant(value), CompareFloat(0, value) < 0);
}

void TOLEExcel::SaveAs(const std::string& fileName)
{
    if (!workbook_.IsEmpty())
        OleCall(workbook_, "SaveAs", {Variant(fileName)});
}

std::string TOLEExcel::SavedName() const
{
    if (workbook_.IsEmpty())
        return {};
    return OleGet(workbook_, "FullName").AsText();
}

std::string TOLEExcel::NumberFormat() const
{
    // Decimals 2 with ThousandSign "," gives td "#,##0.00", and tp_Number4 then yields "#,##0.00_
    // ".
    const std::string d = Decimals == 0 ? std::string("0") : "0." + std::string(Decimals, '0');
    const std::string td = (ThousandSign.empty() ? std::string() : "#" + ThousandSign + "##") + d;
    switch (NumberType) {
    case tp_Number1:
    case tp_Number2:
        return td + "_);(" + td + ")";
    case tp_Number3:
        return td + ";" + td;
    case tp_Number4:
        return td + "_ ";
    case tp_Number5:
        return td + "_ ;-" + td + " ";
    }
    // Any other NumberType gets the plain pattern.
    return td;
}

int TOLEExcel::CompareFloat(double a, double b)
{
    // Returns 0 within 1e-8, otherwise 1 when b is larger and -1 when a is, so CompareFloat(0, -3)
    // is -1.
    if (std::fabs(a - b) < 1e-8)
        return 0;
    return b > a ? 1 : -1;
}

}  // namespace zentar
