// The documents' colours: one packet of 40 documents through "pvdColor"
// (the demo colour rules: two on the document grid, one on a control, one on
// a line column) against the packet of the same rows through "pvdMain", both
// reading on from where the last packet stopped over 20,000 documents of 5
// lines (SQLite, in-process server object, packets decoded as a client
// does). Goal: the colour packet costs at most twice the documents' packet.
#include "RatioReporter.h"

#include "AppServer.h"
#include "Schema.h"
#include "platform/data/DataPacket.h"

#include <unistd.h>

#include <filesystem>

using namespace zentar;
using namespace zentar::appserver;

namespace {

constexpr int kDocuments = 20000;
constexpr int kLines = 5;
constexpr int kPacket = 40;

struct Fixture {
    std::string dir;
    DbConfig config;

    Fixture()
    {
        char tmpl[] = "/tmp/color_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        config.sqliteFile = dir + "/bench.db";
        auto db = OpenSqlite(config.sqliteFile, true);
        CreateSchema(*db);
        DemoOptions o;
        o.documents = 0;
        CreateDemoData(*db, 936, o);
        CreateBulkDocuments(*db, "B", kDocuments, kLines, 936);
        // A third confirmed, a fifth waiting for approval, lines in the coloured category.
        db->Exec("UPDATE GSPTJ SET TJ008 = 'Y' WHERE CAST(SUBSTR(TJ001, 2) AS INTEGER) % 3 = 0");
        db->Exec("UPDATE GSPTJ SET TJ009 = 'S' WHERE CAST(SUBSTR(TJ001, 2) AS INTEGER) % 5 = 0");
        db->Exec("UPDATE GSPTK SET TK003 = 'C001' WHERE TK002 = '0002'");
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

Variant Server()
{
    Variant s(DispatchPtr(std::make_shared<AppServerObject>(F().config)));
    OleCall(s, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"), Variant(u"DEMO"),
                                       Variant(u"True"), Variant(u"False")})});
    return s;
}

// One packet after another, from the start again at the end.
void Packets(benchmark::State& state, const char* provider)
{
    Variant server = Server();
    Variant request = VarArrayOf({Variant(u"GSPTJ.TJ001 like 'B%'"), Variant(u"GSPTJ.TJ001")});
    int64_t position = 0;
    size_t lines = 0, rows = 0, coloured = 0;
    for (auto _ : state) {
        Variant answer = OleCall(server, "AS_GetRecords", {provider, kPacket, Variant(position), request});
        TDataPacket p = PacketFromVariant(answer[0]);
        size_t nested = p.layout->fields.size() - 1;
        int grid = p.layout->IndexOf("gdHead");
        for (const auto& r : p.rows->rows) {
            lines += r->values.Nested(nested)->rows.size();
            coloured += grid >= 0 && !r->values.IsNull(static_cast<size_t>(grid));
        }
        rows += p.rows->rows.size();
        int n = answer[1].AsInteger();
        position = n < kPacket ? 0 : position + n;
    }
    if (rows == 0 || lines != rows * kLines)
        state.SkipWithError("a packet came without its documents' lines");
    if (std::string(provider) == "pvdColor" && coloured == 0)
        state.SkipWithError("no document was coloured");
    state.counters["documents"] = static_cast<double>(rows);
}

void MainPacket(benchmark::State& state) { Packets(state, "pvdMain"); }
void ColorPacket(benchmark::State& state) { Packets(state, "pvdColor"); }

}  // namespace

BENCHMARK(MainPacket)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(ColorPacket)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

RATIO_BENCHMARK_MAIN({
    reporter.PrintRatio("a pvdColor packet against the pvdMain packet of the same rows (goal: at most 2)",
                        "ColorPacket", "MainPacket");
})
