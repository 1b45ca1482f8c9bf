// The exports' direct writer (typed cells, no formats, a temporary file
// named at the end) against writing the same cells with libxlsxwriter
// directly: 100,000 rows x 20 columns. Prints the time ratio and the memory
// each way adds at its peak (resident set high-water mark).
#include "PeakGrowth.h"
#include "RatioReporter.h"
#include "export/XlsWriter.h"
#include "platform/CodePage.h"

#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zentar;
namespace fs = std::filesystem;

namespace {

// Row 0 holds the headers, rows 1 to kRows the data, in columns 0 to 19; indexes are 0-based on
// both paths.
constexpr int kRows = 100000, kColumns = 20;

fs::path Folder()
{
    // One unique folder per process, made by mkdtemp on the first call and removed whole by main.
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "export-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return dir;
}

fs::path NextFile()
{
    static int n = 0;
    return Folder() / ("run" + std::to_string(++n) + ".xlsx");
}

// Columns 0-9 texts (ANSI, as the data sets hold them), 10-19 numbers.
const std::string& Word(int row, int column)
{
    // Converted on the first call, after main has set the code page; the ASCII entries stay as
    // they are. Words cycle by (row + column) % 5.
    static const std::string words[] = {Utf8ToAnsi("员工限销商品"), Utf8ToAnsi("北京市朝阳区"), "QTMI22-0001",
                                        Utf8ToAnsi("单身笔数"), "=SUM(A1)"};
    return words[(row + column) % 5];
}
// Yields -625 to 1873.75 in steps of 1.25, e.g. row 1, column 10 gives (41 - 500) * 1.25 =
// -573.75.
double Number(int row, int column) { return ((row * 31 + column) % 2000 - 500) * 1.25; }

void WriteDirect(const fs::path& file)
{
    lxw_workbook_options options{};
    // Constant memory mode accepts rows only in order, which the row-by-row loops below keep.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "QTMI22");
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), AnsiToUtf8("列" + std::to_string(c)).c_str(), nullptr);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // libxlsxwriter takes UTF-8, so cells go through AnsiToUtf8 here, while the writer
            // path hands the same ANSI bytes to TXlsWriter unconverted.
            if (c < 10)
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), AnsiToUtf8(Word(r, c)).c_str(), nullptr);
            else
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), Number(r, c), nullptr);
        }
    workbook_close(wb);
}

void WriteThroughWriter(const fs::path& file)
{
    // The writer gets the target's folder and the sheet name up front; the file's final name
    // reaches it only at Commit.
    TXlsWriter w(file.parent_path(), "QTMI22");
    for (int c = 0; c < kColumns; ++c)
        w.Text(0, c, "列" + std::to_string(c));
    for (int r = 1; r <= kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            if (c < 10)
                w.Text(r, c, Word(r, c));
            else
                w.Number(r, c, Number(r, c));
        }
    w.Commit(file);
}

// One timing loop for both paths, the write function fixed at compile time; removing the file is
// paused out of the timing.
template <void (*Run)(const fs::path&)>
void BM_Run(benchmark::State& state)
{
    for (auto _ : state) {
        fs::path file = NextFile();
        Run(file);
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
}

void BM_Direct(benchmark::State& state) { BM_Run<WriteDirect>(state); }
void BM_Writer(benchmark::State& state) { BM_Run<WriteThroughWriter>(state); }

// Fixed at three iterations each.
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Writer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SetACP(936);
    // Memory first, each run in a child of a process that has run nothing.
    const auto growth = [](void (*run)(const fs::path&)) {
        fs::path file = NextFile();
        double mb = PeakGrowthMb([&] { run(file); });
        fs::remove(file);
        return mb;
    };
    double direct = growth(WriteDirect), writer = growth(WriteThroughWriter);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is the writer's time over libxlsxwriter's.
    double ratio = reporter.PrintRatio("direct writer vs libxlsxwriter", "BM_Writer", "BM_Direct");
    std::printf("time ratio %.2f (goal <= 1.5)\n", ratio);
    std::printf("peak memory growth: direct writer %.1f MB, libxlsxwriter directly %.1f MB\n", writer, direct);
    fs::remove_all(Folder());
    benchmark::Shutdown();
    return 0;
}
