// The find window's search over 200,000 rows of a client data set shown in a
// grid, for a text no row holds (every cell is looked at, case ignored, the
// text searched inside the cell), against a plain loop that reads the same
// cells' display texts by row and compares each with the text. Goal: the
// search at most 3x the plain loop. Both leave the cursor where it was.
#include "controls/FDBGrid.h"
#include "controls/QvSearchDlg.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include "RatioReporter.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

using namespace zentar;

namespace {

constexpr int kRows = 200000;

Variant Packet(int rows)
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"TJ001", ftString, 10, 0, nullptr},
                 {"TJ002", ftString, 40, 0, nullptr},
                 {"TJ003", ftInteger, 0, 0, nullptr},
                 {"TJ004", ftDateTime, 0, 0, nullptr}};
    const std::string words[] = {Utf8ToAnsi("员工限销商品"), Utf8ToAnsi("北京市朝阳区"), Utf8ToAnsi("单身笔数"),
                                 Utf8ToAnsi("公司编号录入者"), Utf8ToAnsi("更改日期")};
    TDataPacket p;
    p.layout = l;
    p.rows = std::make_shared<TRowSet>();
    p.rows->rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        auto row = std::make_unique<TDataRow>();
        row->values.Reset(4);
        char code[16];
        std::snprintf(code, sizeof code, "E%07d", r);
        row->values.SetText(0, code);
        row->values.SetText(1, words[r % 5] + " item " + std::to_string(r) + "   ");
        row->values.SetInt(2, r * 7);
        row->values.SetFloat(3, 45000.0 + r % 3000);
        p.rows->rows.push_back(std::move(row));
    }
    return PacketToVariant(p);
}

struct Shown {
    TClientDataSet ds;
    TDataSource source;
    TFDBGrid grid;
    Shown()
    {
        ds.SetData(Packet(kRows));
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
        grid.resize(800, 600);
        grid.show();
        QApplication::processEvents();
        ds.First();
    }
};

// Made in main, so that the grid goes before the application.
Shown* shown = nullptr;
Shown& Data() { return *shown; }

const std::string kMissing = "no such item";

void BM_PlainLoop(benchmark::State& state)
{
    TClientDataSet& ds = Data().ds;
    TField& field = ds.FieldByName("TJ002");
    for (auto _ : state) {
        std::string cell;
        int hits = 0;
        const int rows = ds.RowCount();
        for (int row = ds.ActiveRow() + 1; row < rows; ++row) {
            ds.ReadRow(row, [&] { cell = field.DisplayText(); });
            hits += cell == kMissing;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void BM_Find(benchmark::State& state)
{
    TClientDataSet& ds = Data().ds;
    const int recNo = ds.RecNo();
    for (auto _ : state) {
        bool found = TqvSearchDialog::Search(&Data().grid, "TJ002", kMissing, false, false, false, false);
        benchmark::DoNotOptimize(found);
        if (found)
            state.SkipWithError("found a text no row holds");
    }
    if (ds.RecNo() != recNo)
        state.SkipWithError("the search moved the cursor");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetACP(936);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Shown data;  // built before timing
    shown = &data;
    benchmark::RegisterBenchmark("BM_PlainLoop", BM_PlainLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_Find", BM_Find)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d rows, no hit\n", kRows);
    double ratio = reporter.PrintRatio("find against a plain loop over the same cells (goal <= 3)", "BM_Find",
                                       "BM_PlainLoop");
    std::printf("%s\n", ratio <= 3.0 ? "goal met" : "GOAL MISSED");
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
