// 100,000 rows x 20 columns through "Excel.Application" (created by name,
// driven in the exporter's order: select A1, number format, font for a
// negative amount, value) against writing the same typed cells with the
// same formats with libxlsxwriter directly. Prints the time ratio and the
// memory the object's run adds at its peak (resident set high-water mark).
#include "PeakGrowth.h"
#include "RatioReporter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"

#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zentar;
namespace fs = std::filesystem;

namespace {

// Rows and columns count from 1 as Excel's Cells does; row 1 holds the headers, so data fills rows
// 2 to kRows + 1.
constexpr int kRows = 100000, kColumns = 20;

// Columns 1-8 texts, 9-14 integers, 15-19 amounts (red when negative), 20 an
// unformatted number.
enum class Kind { Text, Integer, Amount, Plain };
Kind KindOf(int column)
{
    // e.g. column 8 is Text, 9 Integer, 19 Amount and 20 Plain.
    return column <= 8 ? Kind::Text : column <= 14 ? Kind::Integer : column <= 19 ? Kind::Amount : Kind::Plain;
}

const std::u16string& Word(int row, int column)
{
    // Five texts cycled by (row + column) % 5; the last looks like a formula but both paths write
    // it as a text.
    static const std::u16string words[] = {u"员工限销商品", u"北京市朝阳区", u"QTMI22-0001", u"单身笔数", u"=SUM(A1)"};
    return words[(row + column) % 5];
}
// Yields -625 to 1873.75 in steps of 1.25: (row * 31 + column) % 2000 lies in 0..1999, minus 500,
// times 1.25; e.g. row 2, column 15 gives (77 - 500) * 1.25 = -528.75, a red amount.
double Amount(int row, int column) { return ((row * 31 + column) % 2000 - 500) * 1.25; }

fs::path Folder()
{
    // mkdtemp creates one unique folder on the first call; every output file, libxlsxwriter's
    // temporary files and the warm-up output go there, and main removes it whole at the end.
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "excel-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

fs::path NextFile()
{
    // The counter gives each call a new name (run1.xlsx, run2.xlsx, ...), so no run overwrites
    // another's file.
    static int n = 0;
    return Folder() / ("run" + std::to_string(++n) + ".xlsx");
}

void WriteDirect(const fs::path& file)
{
    lxw_workbook_options options{};
    // In constant memory mode libxlsxwriter writes each row as it comes and can't go back to it,
    // so the loops below write every row in full, top to bottom.
    options.constant_memory = LXW_TRUE;
    std::string tmp = Folder().string();
    // tmpdir points into tmp, which lives until the function returns, past workbook_close.
    options.tmpdir = tmp.data();
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "QTMI22");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    lxw_format* text = workbook_add_format(wb);
    format_set_num_format_index(text, 49);
    lxw_format* integer = workbook_add_format(wb);
    format_set_num_format(integer, "0_ ");
    lxw_format* amount = workbook_add_format(wb);
    format_set_num_format(amount, "#,##0.00_ ");
    lxw_format* red = workbook_add_format(wb);
    format_set_num_format(red, "#,##0.00_ ");
    format_set_font_color(red, 0xFF0000);
    // Bold headers in row 0 (Excel's row 1), named 列1 to 列20.
    for (int c = 1; c <= kColumns; ++c)
        worksheet_write_string(ws, 0, c - 1, ("列" + std::to_string(c)).c_str(), title);
    for (int r = 2; r <= kRows + 1; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            switch (KindOf(c)) {
            case Kind::Text:
                // libxlsxwriter takes UTF-8, so each UTF-16 word is converted per cell.
                worksheet_write_string(ws, r - 1, c - 1, WideToUtf8(Word(r, c)).c_str(), text);
                break;
            case Kind::Integer: worksheet_write_number(ws, r - 1, c - 1, r * 7 + c, integer); break;
            case Kind::Amount: {
                double v = Amount(r, c);
                // Only amounts below -1e-8 take the red format; zero and positive amounts take the
                // plain amount format.
                worksheet_write_number(ws, r - 1, c - 1, v, v < -1e-8 ? red : amount);
                break;
            }
            // The last column is written with no format at all.
            case Kind::Plain: worksheet_write_number(ws, r - 1, c - 1, Amount(r, c), nullptr); break;
            }
        }
    workbook_close(wb);
}

void WriteThroughObject(const fs::path& file)
{
    // Excel is created by its name, kept hidden, and given one new workbook with a single sheet.
    Variant app = CreateOleObject("Excel.Application");
    OlePut(app, "Visible", Variant(false));
    OlePut(app, "SheetsInNewWorkbook", Variant(int32_t(1)));
    Variant book = OleCall(OleGet(app, "WorkBooks"), "Add");
    Variant sheet = OleGet(book, "ActiveSheet");
    OlePut(sheet, "Name", Variant(u"QTMI22"));
    // cell fetches the Cells(r, c) range object anew on each call; put sets Cells(r, c) in one
    // property-put call with row, column and value as its arguments.
    auto cell = [&](int r, int c) { return OleGet(sheet, "Cells", {int32_t(r), int32_t(c)}); };
    auto put = [&](int r, int c, Variant v) {
        VariantArgs args{Variant(int32_t(r)), Variant(int32_t(c)), std::move(v)};
        sheet.AsDispatch()->Invoke("Cells", InvokeKind::PropertyPut, args);
    };
    const Variant textFormat(u"@"), integerFormat(u"0_ "), amountFormat(u"#,##0.00_ "), bold(u"Bold");
    for (int c = 1; c <= kColumns; ++c) {
        OlePut(OleGet(cell(1, c), "Font"), "FontStyle", bold);
        put(1, c, Variant(Utf8ToWide("列" + std::to_string(c))));
    }
    for (int r = 2; r <= kRows + 1; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            switch (KindOf(c)) {
            case Kind::Text:
                // Each formatted cell first selects A1, then sets its number format, then for a
                // negative amount its font colour, then its value, every step a separate call into
                // Excel.
                OleCall(cell(1, 1), "Select");
                OlePut(cell(r, c), "NumberFormatLocal", textFormat);
                put(r, c, Variant(Word(r, c)));
                break;
            case Kind::Integer:
                OleCall(cell(1, 1), "Select");
                OlePut(cell(r, c), "NumberFormatLocal", integerFormat);
                put(r, c, Variant(int32_t(r * 7 + c)));
                break;
            case Kind::Amount: {
                double v = Amount(r, c);
                OleCall(cell(1, 1), "Select");
                OlePut(cell(r, c), "NumberFormatLocal", amountFormat);
                if (v < -1e-8)
                    OlePut(OleGet(cell(r, c), "Font"), "color", Variant(int32_t(255)));
                put(r, c, Variant(v));
                break;
            }
            // The plain column gets no Select and no format, only its value.
            case Kind::Plain: put(r, c, Variant(Amount(r, c))); break;
            }
        }
    // Saving to the given path and quitting means every run starts and ends its own application.
    OleCall(book, "SaveAs", {Variant(file.string())});
    OleCall(app, "Quit");
}

void BM_Direct(benchmark::State& state)
{
    for (auto _ : state) {
        fs::path file = NextFile();
        WriteDirect(file);
        // Removing the file is paused out of the timing, so only the writing is measured.
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
}

void BM_Object(benchmark::State& state)
{
    for (auto _ : state) {
        fs::path file = NextFile();
        WriteThroughObject(file);
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
}

// Fixed at two iterations each, since every run writes two million cells.
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Object)->Unit(benchmark::kMillisecond)->Iterations(2);

// The peak growth of one run, the file removed afterwards.
double RunGrowthMb(void (*run)(const fs::path&))
{
    fs::path file = NextFile();
    double mb = PeakGrowthMb([&] { run(file); });
    fs::remove(file);
    return mb;
}

}  // namespace

int main(int argc, char** argv)
{
    // ZENTAR_REGISTRY falls back to the build's registry only when the environment doesn't set it
    // already.
    if (!std::getenv("ZENTAR_REGISTRY"))
        setenv("ZENTAR_REGISTRY", ZENTAR_BUILD_REGISTRY, 1);
    // The code page is set before any run, for the UTF-8 and UTF-16 conversions both paths use.
    SetACP(936);
    benchmark::Initialize(&argc, argv);
    // Memory first, each run in a child of a process that has run nothing.
    double direct = RunGrowthMb(WriteDirect), object = RunGrowthMb(WriteThroughObject);
    // Both paths once before timing: the module loaded, the caches warm.
    WriteThroughObject(NextFile());
    // The warm-up files aren't removed one by one; remove_all(Folder()) deletes them at the end.
    WriteDirect(NextFile());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is BM_Object's time over BM_Direct's.
    double ratio = reporter.PrintRatio("excel object vs libxlsxwriter", "BM_Object", "BM_Direct");
    std::printf("time ratio %.2f (goal <= 3)\n", ratio);
    std::printf("peak memory growth: object %.1f MB (goal <= 32), libxlsxwriter directly %.1f MB\n", object, direct);
    fs::remove_all(Folder());
    benchmark::Shutdown();
    return 0;
}
