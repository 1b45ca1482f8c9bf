// The spreadsheet engine "Excel.Application", created by name through the
// registry and driven as the exporter drives it; every workbook is read back
// from its .xlsx file.
#include "TestMain.h"
#include "XlsxReader.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "support/RecordingDesktopService.h"

#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>

using namespace zentar;
namespace fs = std::filesystem;

using CellAction = std::function<void(const Variant& sheet)>;
// Both types travel through QTest data columns, which need them registered as metatypes.
Q_DECLARE_METATYPE(zentar::Variant)
Q_DECLARE_METATYPE(CellAction)

namespace {

std::string U8(const QString& s) { return s.toStdString(); }
// Builds a Variant from UTF-8 text; the Chinese strings in the test data are UTF-8 literals.
Variant W(const char* utf8) { return Variant::FromUtf8(utf8); }

// Returns the range object of one cell, with row and column passed as 32-bit integers. Getting it
// can already raise, as column 16385 does in refusedValues.
Variant Cell(const Variant& sheet, int row, int column)
{
    return OleGet(sheet, "Cells", {int32_t(row), int32_t(column)});
}

// A property put on Cells with the value as the third argument, after row and column.
void PutCell(const Variant& sheet, int row, int column, const Variant& value)
{
    VariantArgs args{Variant(int32_t(row)), Variant(int32_t(column)), value};
    sheet.AsDispatch()->Invoke("Cells", InvokeKind::PropertyPut, args);
}

// Counts every entry below dir, folders included, so cleanup fails on an empty leftover folder as
// well as on a file.
size_t FilesIn(const fs::path& dir)
{
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        n += 1;
    return n;
}

// True only when f raises EOleError and its text contains part; an empty part accepts any text. No
// exception gives false, and an exception of another type passes through to the caller.
bool Raises(const std::function<void()>& f, const char* part = "")
{
    try {
        f();
    } catch (const EOleError& e) {
        // A wrong message is printed, because QVERIFY alone would show only false.
        if (!QString::fromUtf8(e.what()).contains(QString::fromUtf8(part))) {
            qWarning("unexpected error text: %s", e.what());
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

// Each test function starts an object through Start, writes through the OLE calls and checks the
// saved file with xlsxtest::ReadWorkbook. init and cleanup wrap every test with a fresh folder and
// the check that the object's temporary files are gone.
class TestExcel : public QObject {
    Q_OBJECT

    QTemporaryDir* dir_ = nullptr;
    // Installed through SetDesktopService; it records the documents handed to the desktop, which
    // visibleAndQuit compares.
    std::shared_ptr<RecordingDesktopService> desktop_;

    fs::path Dir() const { return fs::path(U8(dir_->path())); }
    // The folder TMPDIR points at during a test, kept apart from the files saved into Dir().
    fs::path Temp() const { return Dir() / "tmp"; }

    struct Excel {
        Variant app, book, sheet;
    };
    // SheetsInNewWorkbook is set before Add, so the new workbook gets that many sheets;
    // ActiveSheet is the first of them, as sheets() relies on.
    static Excel Start(int sheets = 1)
    {
        Excel e;
        e.app = CreateOleObject("Excel.Application");
        OlePut(e.app, "Visible", Variant(false));
        OlePut(e.app, "SheetsInNewWorkbook", Variant(int32_t(sheets)));
        // "WorkBooks" here and "Workbooks" in visibleAndQuit differ in case; both are expected to
        // resolve to the same member.
        e.book = OleCall(OleGet(e.app, "WorkBooks"), "Add");
        e.sheet = OleGet(e.book, "ActiveSheet");
        return e;
    }
    // Reads back through FullName, not the name given, because the saved name can differ, as
    // saveAsNames shows with .xls turning into .xlsx.
    xlsxtest::Workbook SaveAndRead(const Excel& e, const char* name = "book.xlsx")
    {
        OleCall(e.book, "SaveAs", {Variant((Dir() / name).string())});
        return xlsxtest::ReadWorkbook(OleGet(e.book, "FullName").AsUtf8());
    }

private slots:
    void initTestCase()
    {
        // Sets the ANSI code page for all tests; Utf8ToAnsi in the test data and in the expected
        // desktop paths depends on it.
        SetACP(936);
        desktop_ = std::make_shared<RecordingDesktopService>();
        SetDesktopService(desktop_);
    }
    void init()
    {
        // A new folder for each test, deleted in cleanup, so one test's files never reach
        // another's checks.
        dir_ = new QTemporaryDir();
        QVERIFY(dir_->isValid());
        fs::create_directories(Temp());
        // The object keeps its temporary files below TMPDIR: a test sees
        // whether it leaves any behind.
        setenv("TMPDIR", Temp().c_str(), 1);
        // Otherwise documents handed over by an earlier test would show up in visibleAndQuit's
        // comparison.
        desktop_->Clear();
    }
    void cleanup()
    {
        // Runs after every test function: no file or folder may remain in TMPDIR.
        QCOMPARE(FilesIn(Temp()), size_t(0));
        delete dir_;
        dir_ = nullptr;
    }

    // What each kind of value becomes in the file, written in the exporter's
    // order: select A1, set the number format, assign the value.
    void cellKinds_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("format");  // NumberFormatLocal; empty: none set
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("code");  // the file's number format

        QTest::newRow("Chinese text as text") << W("员工限销商品（含格式）") << "@" << "s" << "员工限销商品（含格式）" << 0.0 << "@";
        // Text given as ANSI bytes is read in the code page set in initTestCase and must come back
        // as the same UTF-8.
        QTest::newRow("ANSI text in GB") << Variant(Utf8ToAnsi("北京市朝阳区")) << "@" << "s" << "北京市朝阳区" << 0.0 << "@";
        // Texts that start like formulas are still stored as text even without a format set: type
        // "s", never "f".
        QTest::newRow("formula =") << W("=SUM(A1:A9)") << "" << "s" << "=SUM(A1:A9)" << 0.0 << "General";
        QTest::newRow("formula +") << W("+1+2") << "@" << "s" << "+1+2" << 0.0 << "@";
        QTest::newRow("formula -") << W("-3") << "" << "s" << "-3" << 0.0 << "General";
        QTest::newRow("formula @") << W("@SUM(1)") << "" << "s" << "@SUM(1)" << 0.0 << "General";
        QTest::newRow("hyperlink formula") << W("=HYPERLINK(\"http://x\",\"y\")") << "@" << "s"
                                           << "=HYPERLINK(\"http://x\",\"y\")" << 0.0 << "@";
        QTest::newRow("digits as text") << W("00123") << "@" << "s" << "00123" << 0.0 << "@";
        QTest::newRow("spaces kept") << W("  Y ") << "@" << "s" << "  Y " << 0.0 << "@";
        // The reader decodes _xHHHH_, so this row passes only if the writer escaped the
        // underscores that start these patterns.
        QTest::newRow("escape pattern kept") << W("_x0041_ and _x005F_") << "@" << "s" << "_x0041_ and _x005F_" << 0.0 << "@";
        QTest::newRow("control character") << W("a\x01z") << "@" << "s" << "a\x01z" << 0.0 << "@";
        QTest::newRow("integer") << Variant(int32_t(42)) << "0_ " << "n" << "" << 42.0 << "0_ ";
        QTest::newRow("negative integer") << Variant(int32_t(-7)) << "0_ " << "n" << "" << -7.0 << "0_ ";
        // 123456789012345 has 15 digits and is compared exactly as a double.
        QTest::newRow("big integer") << Variant(int64_t(123456789012345)) << "0_ " << "n" << "" << 123456789012345.0 << "0_ ";
        QTest::newRow("decimal default") << Variant(1234.5) << "#,##0.00_ " << "n" << "" << 1234.5 << "#,##0.00_ ";
        QTest::newRow("decimal Number1") << Variant(-0.25) << "#,##0.00_);(#,##0.00)" << "n" << "" << -0.25
                                         << "#,##0.00_);(#,##0.00)";
        QTest::newRow("decimal Number3 no sign") << Variant(3.0) << "0;0" << "n" << "" << 3.0 << "0;0";
        QTest::newRow("decimal Number5") << Variant(-12.5) << "#,##0.000_ ;-#,##0.000 " << "n" << "" << -12.5
                                         << "#,##0.000_ ;-#,##0.000 ";
        QTest::newRow("unformatted decimal") << Variant(0.1) << "" << "n" << "" << 0.1 << "General";
        // A currency value counts in ten-thousandths: 123450 / 10000 = 12.345.
        QTest::newRow("currency") << Variant(VarCurrency{123450}) << "#,##0.00_ " << "n" << "" << 12.345 << "#,##0.00_ ";
        // NumberFormatLocal takes the local spelling, and the file holds the general code; in the
        // next row, [红色] turns into [Red].
        QTest::newRow("local general") << Variant(5.0) << "G/通用格式" << "n" << "" << 5.0 << "General";
        QTest::newRow("local colour") << Variant(-5.0) << "0.00;[红色]-0.00" << "n" << "" << -5.0 << "0.00;[Red]-0.00";
        QTest::newRow("quoted text in format") << Variant(5.0) << "0\"件\"" << "n" << "" << 5.0 << "0\"件\"";
        // A date with no format set gets the code yyyy/m/d, while its number stays the value
        // given.
        QTest::newRow("date") << Variant(VarDate{45292.0}) << "" << "n" << "" << 45292.0 << "yyyy/m/d";
        // A boolean becomes type "b", and the reader reports its 1 as the number.
        QTest::newRow("boolean") << Variant(true) << "" << "b" << "" << 1.0 << "General";
        // An empty value with a format set still leaves a styled blank cell of type "".
        QTest::newRow("empty with format") << Variant() << "@" << "" << "" << 0.0 << "@";
    }
    void cellKinds()
    {
        QFETCH(Variant, value);
        QFETCH(QString, format);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(QString, code);

        Excel e = Start();
        OleCall(Cell(e.sheet, 1, 1), "Select");
        if (!format.isEmpty())
            OlePut(Cell(e.sheet, 2, 3), "NumberFormatLocal", Variant(format.toStdU16String()));
        PutCell(e.sheet, 2, 3, value);
        auto book = SaveAndRead(e);
        // The value went to C2, read back as (row 2, column 3).
        const xlsxtest::Cell* c = book.sheets.at(0).At(2, 3);
        QVERIFY(c);
        QCOMPARE(QString::fromStdString(c->type), type);
        QCOMPARE(QString::fromStdString(c->text), text);
        // Text rows expect 0, the reader's default for cells without a number.
        QCOMPARE(c->number, number);
        QCOMPARE(QString::fromStdString(c->numFormat), code);
    }

    // Each font member on a cell that shares everything else with its
    // neighbour: the neighbour must not get the attribute (the format cache
    // keys every attribute).
    void fonts_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("underline");
        QTest::addColumn<bool>("strike");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<QString>("name");

        // Each row names the font member set on B2 and the whole font expected back; every other
        // member keeps the name and size all three cells get.
        QTest::newRow("bold") << "FontStyle" << W("Bold") << true << false << "" << false << 12.0 << "" << "宋体";
        QTest::newRow("italic") << "FontStyle" << W("Italic") << false << true << "" << false << 12.0 << "" << "宋体";
        QTest::newRow("bold italic") << "FontStyle" << W("Bold Italic") << true << true << "" << false << 12.0 << "" << "宋体";
        // Local style words are expected to work like the English ones.
        QTest::newRow("Chinese style") << "FontStyle" << W("加粗 倾斜") << true << true << "" << false << 12.0 << "" << "宋体";
        QTest::newRow("underline 2") << "Underline" << Variant(int32_t(2)) << false << false << "single" << false << 12.0 << "" << "宋体";
        QTest::newRow("double underline") << "Underline" << Variant(int32_t(-4119)) << false << false << "double" << false << 12.0 << "" << "宋体";
        QTest::newRow("strikethrough -1") << "Strikethrough" << Variant(int32_t(-1)) << false << false << "" << true << 12.0 << "" << "宋体";
        QTest::newRow("size 10.5") << "Size" << Variant(10.5) << false << false << "" << false << 10.5 << "" << "宋体";
        // Colour integers hold red in the low byte and blue in the third: 255 = 0x0000FF gives
        // FFFF0000, and 16711680 = 0xFF0000 gives FF0000FF. The lower-case "color" expects the
        // member name to match regardless of case.
        QTest::newRow("color 255 red") << "color" << Variant(int32_t(255)) << false << false << "" << false << 12.0 << "FFFF0000" << "宋体";
        QTest::newRow("color blue") << "Color" << Variant(int32_t(16711680)) << false << false << "" << false << 12.0 << "FF0000FF" << "宋体";
        QTest::newRow("color black") << "Color" << Variant(int32_t(0)) << false << false << "" << false << 12.0 << "FF000000" << "宋体";
        // ColorIndex 3 is expected to give the same red as colour 255.
        QTest::newRow("colour index 3") << "ColorIndex" << Variant(int32_t(3)) << false << false << "" << false << 12.0 << "FFFF0000" << "宋体";
        QTest::newRow("name") << "Name" << W("Arial") << false << false << "" << false << 12.0 << "" << "Arial";
    }
    void fonts()
    {
        QFETCH(QString, member);
        QFETCH(Variant, value);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, underline);
        QFETCH(bool, strike);
        QFETCH(double, size);
        QFETCH(QString, rgb);
        QFETCH(QString, name);

        Excel e = Start();
        // In each cell of row 2 the font comes before the value. Only B2 gets the member, so A2
        // before it and C2 after it show whether the attribute leaks into formats made earlier or
        // later.
        for (int column : {1, 2, 3}) {
            Variant font = OleGet(Cell(e.sheet, 2, column), "Font");
            OlePut(font, "Name", W("宋体"));
            // Size is given as an integer and read back as 12.0.
            OlePut(font, "Size", Variant(int32_t(12)));
            if (column == 2)
                OlePut(font, U8(member), value);
            PutCell(e.sheet, 2, column, W("字"));
        }
        // Switching the attribute off again gives the plain format back.
        Variant font = OleGet(Cell(e.sheet, 3, 1), "Font");
        OlePut(font, "Name", W("宋体"));
        OlePut(font, "Size", Variant(int32_t(12)));
        auto book = SaveAndRead(e);
        const auto& sheet = book.sheets.at(0);
        const xlsxtest::Font& f = sheet.At(2, 2)->font;
        QCOMPARE(QString::fromStdString(f.name), name);
        QCOMPARE(f.bold, bold);
        QCOMPARE(f.italic, italic);
        QCOMPARE(QString::fromStdString(f.underline), underline);
        QCOMPARE(f.strike, strike);
        QCOMPARE(f.size, size);
        QCOMPARE(QString::fromStdString(f.rgb), rgb);
        for (int column : {1, 3}) {
            const xlsxtest::Font& plain = sheet.At(2, column)->font;
            QCOMPARE(QString::fromStdString(plain.name), QString("宋体"));
            QCOMPARE(plain.size, 12.0);
            QVERIFY(!plain.bold && !plain.italic && !plain.strike);
            QVERIFY(plain.underline.empty() && plain.rgb.empty());
        }
        // A3's font name shows the blank cell kept its style, and type "" shows that no value was
        // made up.
        QCOMPARE(sheet.At(3, 1)->font.name, std::string("宋体"));
        QCOMPARE(sheet.At(3, 1)->type, std::string(""));
    }

    // The exporter's title and data rows at length: cells of the same look
    // share one format in the file, and each keeps its own.
    void formatCache()
    {
        Excel e = Start();
        for (int c = 1; c <= 3; ++c) {
            OlePut(OleGet(Cell(e.sheet, 1, c), "Font"), "FontStyle", W("Bold"));
            PutCell(e.sheet, 1, c, W("标题"));
        }
        // Rows 2 to 3001 are the 3000 data rows. A1 is selected before each row, and every value
        // follows its format.
        for (int r = 2; r <= 3001; ++r) {
            OleCall(Cell(e.sheet, 1, 1), "Select");
            OlePut(Cell(e.sheet, r, 1), "NumberFormatLocal", W("@"));
            PutCell(e.sheet, r, 1, W("单号"));
            OlePut(Cell(e.sheet, r, 2), "NumberFormatLocal", W("0_ "));
            PutCell(e.sheet, r, 2, Variant(int32_t(r)));
            // Odd rows are negative and red: row 3001 gives -0.5 * 3001 = -1500.5 with colour 255,
            // while row 3000 gives 1500 with no colour.
            double v = r % 2 ? -r * 0.5 : r * 0.5;
            OlePut(Cell(e.sheet, r, 3), "NumberFormatLocal", W("#,##0.00_ "));
            if (v < 0)
                OlePut(OleGet(Cell(e.sheet, r, 3), "Font"), "color", Variant(int32_t(255)));
            PutCell(e.sheet, r, 3, Variant(v));
        }
        auto book = SaveAndRead(e);
        // The default, bold titles, text, integer, float, red float.
        QCOMPARE(book.cellFormats, size_t(6));
        const auto& s = book.sheets.at(0);
        // 3 titles plus 3000 rows of three cells each: 9003.
        QCOMPARE(s.cells.size(), size_t(3 + 3000 * 3));
        QVERIFY(s.At(1, 2)->font.bold);
        QCOMPARE(s.At(3000, 1)->text, std::string("单号"));
        QCOMPARE(s.At(3000, 2)->number, 3000.0);
        QCOMPARE(s.At(3000, 3)->font.rgb, std::string(""));
        QCOMPARE(s.At(3001, 3)->font.rgb, std::string("FFFF0000"));
        QCOMPARE(s.At(3001, 3)->numFormat, std::string("#,##0.00_ "));
        QCOMPARE(s.At(3001, 3)->number, -1500.5);
    }

    // Rows go to the file in order; the row in memory takes its cells in any
    // order; an earlier row is refused by name and leaves the workbook sound.
    void rowOrder()
    {
        Excel e = Start();
        // Row 2 is written while it is current; touching row 5 sends it to the file and closes
        // rows 2 to 4.
        PutCell(e.sheet, 2, 1, W("a"));
        PutCell(e.sheet, 5, 4, Variant(int32_t(4)));  // value first, look afterwards
        OlePut(Cell(e.sheet, 5, 4), "NumberFormatLocal", W("0_ "));
        OlePut(OleGet(Cell(e.sheet, 5, 4), "Font"), "Underline", Variant(int32_t(2)));
        // Column 1 comes after column 4 within row 5: the current row takes its cells in any
        // order.
        PutCell(e.sheet, 5, 1, W("first column last"));
        PutCell(e.sheet, 5, 2, W("overwritten"));
        // The second put replaces the first; reading Value and NumberFormatLocal back shows that
        // row 5 is still held in memory.
        PutCell(e.sheet, 5, 2, Variant(2.5));
        QCOMPARE(OleGet(Cell(e.sheet, 5, 2), "Value"), Variant(2.5));
        QCOMPARE(OleGet(Cell(e.sheet, 5, 4), "NumberFormatLocal"), W("0_ "));
        OleCall(Cell(e.sheet, 1, 1), "Select");  // selecting an earlier cell is fine
        // Row 3 was never written, but it lies before row 5, so it is refused with the row number
        // in the message.
        QVERIFY(Raises([&] { PutCell(e.sheet, 3, 1, W("late")); }, "Row 3"));
        QVERIFY(Raises([&] { OlePut(Cell(e.sheet, 2, 1), "NumberFormatLocal", W("@")); }, "Row 2"));
        // Even reading a member in an earlier row raises.
        QVERIFY(Raises([&] { OleGet(OleGet(Cell(e.sheet, 4, 1), "Font"), "Name"); }, "Row 4"));
        PutCell(e.sheet, 6, 1, W("after the refusal"));
        // C6, selected last, becomes the active cell stored in the file.
        OleCall(Cell(e.sheet, 6, 3), "Select");
        auto book = SaveAndRead(e);
        const auto& s = book.sheets.at(0);
        // A2, A5, B5, D5 and A6; the refused calls left no cells.
        QCOMPARE(s.cells.size(), size_t(5));
        QCOMPARE(s.At(2, 1)->text, std::string("a"));
        QVERIFY(!s.At(3, 1));
        QCOMPARE(s.At(5, 1)->text, std::string("first column last"));
        QCOMPARE(s.At(5, 2)->number, 2.5);
        QCOMPARE(s.At(5, 4)->number, 4.0);
        QCOMPARE(s.At(5, 4)->numFormat, std::string("0_ "));
        QCOMPARE(s.At(5, 4)->font.underline, std::string("single"));
        QCOMPARE(s.At(6, 1)->text, std::string("after the refusal"));
        QCOMPARE(s.activeCell, std::string("C6"));
    }

    // Refused values raise on the call that gives them and leave the cell
    // and the workbook as they were.
    void refusedValues_data()
    {
        QTest::addColumn<CellAction>("action");
        QTest::addColumn<QString>("message");
        // Each helper wraps one call on A2 into a CellAction: put assigns a value, range sets a
        // member of the cell's range, and font sets a member of its font.
        auto put = [](Variant v) { return CellAction([v](const Variant& s) { PutCell(s, 2, 1, v); }); };
        auto range = [](const char* member, Variant v) {
            return CellAction([member, v](const Variant& s) { OlePut(Cell(s, 2, 1), member, v); });
        };
        auto font = [](const char* member, Variant v) {
            return CellAction([member, v](const Variant& s) { OlePut(OleGet(Cell(s, 2, 1), "Font"), member, v); });
        };
        QTest::newRow("NaN") << put(Variant(std::nan(""))) << "finite";
        QTest::newRow("infinity") << put(Variant(HUGE_VAL)) << "finite";
        // 32768 characters, one more than the 32767 in the expected message.
        QTest::newRow("text too long") << put(Variant(std::u16string(32768, u'字'))) << "32767";
        QTest::newRow("array") << put(VarArrayOf({Variant(1), Variant(2)})) << "one value";
        // Rows count from 1.
        QTest::newRow("row 0") << CellAction([](const Variant& s) { PutCell(s, 0, 1, Variant(1)); }) << "row";
        // Getting the range of column 16385 raises on its own, before any value is given.
        QTest::newRow("column 16385") << CellAction([](const Variant& s) { Cell(s, 2, 16385); }) << "column";
        QTest::newRow("unclosed quote") << range("NumberFormatLocal", W("0\"x")) << "quoted";
        QTest::newRow("five sections") << range("NumberFormatLocal", W("0;0;0;@;0")) << "four";
        // "_" must be followed by a character, as in the "0_ " codes accepted in cellKinds.
        QTest::newRow("dangling _") << range("NumberFormat", W("0_")) << "_";
        QTest::newRow("font style") << font("FontStyle", W("Heavy")) << "Heavy";
        QTest::newRow("underline 3") << font("Underline", Variant(int32_t(3))) << "underline";
        QTest::newRow("colour -1") << font("Color", Variant(int32_t(-1))) << "colour";
        QTest::newRow("colour index 57") << font("ColorIndex", Variant(int32_t(57))) << "index";
        QTest::newRow("size 0") << font("Size", Variant(int32_t(0))) << "size";
        QTest::newRow("empty font name") << font("Name", W("")) << "font name";
    }
    void refusedValues()
    {
        QFETCH(CellAction, action);
        QFETCH(QString, message);
        Excel e = Start();
        // A2 holds text before the refused call, so the checks afterwards show that the call
        // changed neither its value, nor its format, nor its font.
        PutCell(e.sheet, 2, 1, W("kept"));
        QVERIFY(Raises([&] { action(e.sheet); }, U8(message).c_str()));
        auto book = SaveAndRead(e);
        const auto& s = book.sheets.at(0);
        QCOMPARE(s.cells.size(), size_t(1));
        QCOMPARE(s.At(2, 1)->text, std::string("kept"));
        QCOMPARE(s.At(2, 1)->numFormat, std::string("General"));
        // The font name every untouched cell reports; a font change that got through would show
        // here.
        QCOMPARE(s.At(2, 1)->font.name, std::string("Calibri"));
    }

    void sheets()
    {
        Excel e = Start(2);
        OlePut(e.sheet, "Name", W("QTMI22限销"));
        // Names must be 1 to 31 characters, and may not hold "/", start with an apostrophe or
        // repeat another sheet's name. "sheet2" clashes with the existing "Sheet2" regardless of
        // case.
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", W("a/b")); }, "cannot hold"));
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", W("")); }, "1 to 31"));
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", Variant(std::string(32, 'x'))); }, "1 to 31"));
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", W("'x")); }, "apostrophe"));
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", W("sheet2")); }, "already"));
        // The second sheet is written before the first; each sheet keeps its own current row.
        Variant second = OleCall(e.book, "Worksheets", {int32_t(2)});
        PutCell(second, 1, 1, W("二"));
        PutCell(e.sheet, 1, 1, W("一"));
        PutCell(e.sheet, 2, 1, W("row 2 sends row 1 to the file"));
        // Once a sheet's row 1 is in the file, its name can no longer change.
        QVERIFY(Raises([&] { OlePut(e.sheet, "Name", W("late")); }, "fixed"));
        auto book = SaveAndRead(e);
        QCOMPARE(book.sheets.size(), size_t(2));
        QCOMPARE(book.sheets[0].name, std::string("QTMI22限销"));
        // The second sheet keeps its default name.
        QCOMPARE(book.sheets[1].name, std::string("Sheet2"));
        QCOMPARE(book.sheets[0].At(1, 1)->text, std::string("一"));
        QCOMPARE(book.sheets[1].At(1, 1)->text, std::string("二"));
    }

    // The file is always an .xlsx; "\" separates folders as "/" does.
    void saveAsNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        // .xls is replaced by .xlsx, .xlsx in any case is kept, and any other ending or none gets
        // .xlsx appended.
        QTest::newRow(".xls") << "QTMI22_20240101120000.xls" << "QTMI22_20240101120000.xlsx";
        QTest::newRow("no ending") << "export" << "export.xlsx";
        QTest::newRow(".XLSX kept") << "upper.XLSX" << "upper.XLSX";
        QTest::newRow("other ending") << "list.txt" << "list.txt.xlsx";
        // The backslash becomes a folder separator, so the file lands in sub, which the test
        // creates first.
        QTest::newRow("backslash") << "sub\\导出.xls" << "sub/导出.xlsx";
    }
    void saveAsNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        fs::create_directories(Dir() / "sub");
        Excel e = Start();
        PutCell(e.sheet, 1, 1, W("x"));
        // Joined with "/" as text, not with path's operator, so the name reaches SaveAs with its
        // backslash unchanged.
        std::string given = (Dir().string() + "/" + U8(name));
        // Passed as a wide string, where SaveAndRead passes a narrow one.
        OleCall(e.book, "SaveAs", {Variant(Utf8ToWide(given))});
        fs::path expected = Dir() / U8(saved);
        QCOMPARE(OleGet(e.book, "FullName").AsUtf8(), expected.string());
        QCOMPARE(xlsxtest::ReadWorkbook(expected.string()).sheets.at(0).At(1, 1)->text, std::string("x"));
        // Once saved, a workbook can be neither written nor saved again.
        QVERIFY(Raises([&] { PutCell(e.sheet, 2, 1, W("y")); }, "written once"));
        QVERIFY(Raises([&] { OleCall(e.book, "SaveAs", {Variant((Dir() / "again.xlsx").string())}); }, "written once"));
    }

    // Refusals before writing: nothing is touched and the workbook can be
    // saved under another name.
    void saveAsRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // old.xlsx exists in every row; in the next row .xls becomes old.xlsx and is refused the
        // same way.
        QTest::newRow("existing file") << "old.xlsx" << "nothing is overwritten";
        QTest::newRow("existing file, other ending given") << "old.xls" << "nothing is overwritten";
        QTest::newRow("missing folder") << "nowhere/book.xlsx" << "does not exist";
        QTest::newRow("empty name") << "" << "empty";
    }
    void saveAsRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        { std::ofstream(Dir() / "old.xlsx") << "the user's file"; }
        Excel e = Start();
        PutCell(e.sheet, 1, 1, W("kept"));
        // Row 2 is still current at the refused save; writing row 3 and saving afterwards show
        // that the refusal did not end the workbook.
        PutCell(e.sheet, 2, 1, W("row 2"));
        // An empty name is passed as is, not joined to Dir().
        std::string given = name.isEmpty() ? std::string() : (Dir() / U8(name)).string();
        QVERIFY(Raises([&] { OleCall(e.book, "SaveAs", {Variant(given)}); }, U8(message).c_str()));
        std::ifstream old(Dir() / "old.xlsx");
        std::string content((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        QCOMPARE(content, std::string("the user's file"));
        PutCell(e.sheet, 3, 1, W("row 3"));
        auto book = SaveAndRead(e, "new.xlsx");
        QCOMPARE(book.sheets.at(0).At(1, 1)->text, std::string("kept"));
        QCOMPARE(book.sheets.at(0).At(3, 1)->text, std::string("row 3"));
    }

    // A save that fails while writing (here: the file-size limit) leaves no
    // file, no temporary file, and a released workbook.
    void failedSave()
    {
        // The object's temporary files in the target folder too: nothing of
        // either may remain.
        setenv("TMPDIR", Dir().c_str(), 1);
        Excel e = Start();
        // The texts differ from row to row: row 1 gives "row 7919/1", row 2 gives "row 15838/1",
        // and r * 7919 wraps at 100003.
        for (int r = 1; r <= 4000; ++r)
            for (int c = 1; c <= 5; ++c)
                PutCell(e.sheet, r, c, Variant(std::string("row ") + std::to_string(r * 7919 % 100003) + "/" + std::to_string(c)));
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered, to 32 KiB, so setrlimit can raise it back to the saved
        // value.
        small.rlim_cur = 32 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        bool raised = Raises([&] { OleCall(e.book, "SaveAs", {Variant((Dir() / "big.xlsx").string())}); },
                             "was released");
        // Restored before any QVERIFY, because a failing QVERIFY returns at once and would leave
        // the limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &old);
        // If the target remains, its size is printed before the checks below fail.
        if (fs::exists(Dir() / "big.xlsx"))
            qWarning("saved %zu bytes", size_t(fs::file_size(Dir() / "big.xlsx")));
        QVERIFY(raised);
        QVERIFY(!fs::exists(Dir() / "big.xlsx"));
        size_t left = 0;
        // Everything in the target folder except tmp counts, so a leftover target and a leftover
        // temporary file both fail.
        for (const auto& entry : fs::directory_iterator(Dir()))
            left += entry.path().filename() != "tmp";
        QCOMPARE(left, size_t(0));
        // The failed save released the workbook: further writes and saves are refused, and it is
        // not marked saved.
        QVERIFY(Raises([&] { PutCell(e.sheet, 4001, 1, W("x")); }, "released"));
        QVERIFY(Raises([&] { OleCall(e.book, "SaveAs", {Variant((Dir() / "again.xlsx").string())}); }, "released"));
        QCOMPARE(OleGet(e.book, "Saved"), Variant(false));
    }

    // Visible hands saved files to the desktop; Quit never touches them.
    void visibleAndQuit_data()
    {
        QTest::addColumn<int>("visibleWhen");  // 0 never, 1 before the save, 2 after it
        QTest::addColumn<bool>("quit");
        QTest::newRow("hidden, quit") << 0 << true;
        QTest::newRow("visible before the save") << 1 << false;
        QTest::newRow("visible after the save, then quit") << 2 << true;
        QTest::newRow("visible after the save, object ends") << 2 << false;
    }
    void visibleAndQuit()
    {
        QFETCH(int, visibleWhen);
        QFETCH(bool, quit);
        fs::path saved = Dir() / "shown.xlsx";
        {
            Excel e = Start();
            PutCell(e.sheet, 1, 1, W("看"));
            // A second workbook that is never saved; its row 2 sends row 1 to a temporary file,
            // which must be gone by cleanup whether the object quits or ends.
            Variant unsaved = OleCall(OleGet(e.app, "Workbooks"), "Add");
            PutCell(OleGet(unsaved, "ActiveSheet"), 1, 1, W("never saved"));
            PutCell(OleGet(unsaved, "ActiveSheet"), 2, 1, W("its first row is in a temporary file"));
            if (visibleWhen == 1)
                OlePut(e.app, "Visible", Variant(true));
            OleCall(e.book, "SaveAs", {Variant(saved.string())});
            if (visibleWhen == 2) {
                // A save made while hidden hands nothing to the desktop yet.
                QVERIFY(desktop_->Documents().empty());
                OlePut(e.app, "Visible", Variant(true));
                // The second Visible hands nothing new: each file goes to the desktop once.
                OlePut(e.app, "Visible", Variant(true));  // once per file
            }
            // Hiding again takes back nothing already handed over.
            OlePut(e.app, "Visible", Variant(false));
            if (quit) {
                OleCall(e.app, "Quit");
                // After Quit the application refuses further calls, and the unsaved workbook is
                // released.
                QVERIFY(Raises([&] { OleGet(e.app, "Workbooks"); }, "quit"));
                QVERIFY(Raises([&] { PutCell(OleGet(unsaved, "ActiveSheet"), 3, 1, W("x")); }, "released"));
            }
        }
        std::vector<std::string> expected;
        // Whenever Visible was true before or after the save, the desktop receives the saved path
        // once, in ANSI.
        if (visibleWhen)
            expected.push_back(Utf8ToAnsi(saved.string()));
        QCOMPARE(desktop_->Documents(), expected);
        // The saved file reads back intact in every row, Quit included.
        QCOMPARE(xlsxtest::ReadWorkbook(saved.string()).sheets.at(0).At(1, 1)->text, std::string("看"));
        // cleanup() checks that the unsaved workbook left no temporary files.
    }
};

ZENTAR_TEST_MAIN(TestExcel)
#include "tst_excel.moc"
