// Attachments over 100,000 documents that each carry a file (SQLite).
// Loading the attachment keys: the form's request through the work center's
// "SimpleSql" (the client SELECT checked, fenced and run restricted, rows
// turned into texts, sorted as the form keeps them) against the bare query
// of the same keys by the database layer. Goal: at most 1.5 times the bare
// query. The marker: the lookup of one document's key in the sorted list,
// as the form does it for every row it moves to, with 1,000, 10,000 and
// 100,000 documents. Goal: constant or logarithmic in the documents (the
// ratio 100,000 / 1,000 stays small; linear would be 100).
#include "RatioReporter.h"

#include "Attachments.h"
#include "Schema.h"
#include "ShellDb.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace zentar;
using namespace zentar::appserver;

namespace {

constexpr int kDocuments = 100000;

std::string KeyOf(int i)
{
    char buf[16];
    snprintf(buf, sizeof buf, "A%06d", i);
    return buf;
}

struct Fixture {
    std::string dir;
    DbConfig config;
    std::unique_ptr<shell::ShellDatabase> shell;

    Fixture()
    {
        char tmpl[] = "/tmp/attach_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        config.sqliteFile = dir + "/bench.db";
        config.codePage = 936;
        auto db = OpenSqlite(config.sqliteFile, true);
        CreateSchema(*db);
        DemoOptions o;
        o.documents = 0;
        CreateDemoData(*db, 936, o);
        InTransaction(*db, [&] {
            for (int i = 1; i <= kDocuments; ++i)
                InsertAttachment(*db, {"DEMO", kProgram, KeyOf(i)}, "U001", "TJ001", "scan.pdf",
                                 "%PDF-1.4 " + std::to_string(i));
        });
        shell = std::make_unique<shell::ShellDatabase>(config);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

void BM_BareKeyQuery(benchmark::State& state)
{
    auto& db = F().shell->Db();
    for (auto _ : state) {
        std::vector<std::string> keys;
        db.Query("SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = ? AND CompanyID = ?",
                 {std::string(kProgram), std::string("DEMO")},
                 [&](const SqlRow& r) { keys.emplace_back(r.Text(0)); });
        benchmark::DoNotOptimize(keys.data());
        if (keys.size() != static_cast<size_t>(kDocuments))
            state.SkipWithError("not every key came");
    }
}
BENCHMARK(BM_BareKeyQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What LoadAttachmentList asks for and keeps.
void BM_FormKeyList(benchmark::State& state)
{
    const std::string sql = " SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = " + QuotedStr(kProgram) +
                            " AND CompanyID = " + QuotedStr("DEMO");
    for (auto _ : state) {
        Variant rows = F().shell->SimpleSql(sql, "KeyValues");
        std::vector<std::string> keys;
        for (const Variant& row : rows.Array().Items())
            keys.push_back(VarToStr(row.Array().Items()[0]));
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
        if (keys.size() != static_cast<size_t>(kDocuments))
            state.SkipWithError("not every key came");
    }
}
BENCHMARK(BM_FormKeyList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The marker for the rows a scroll passes: a sorted list of `n` keys, one
// lookup per row, half of them documents without files.
void BM_Marker(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> keys;
    for (int i = 1; i <= n; ++i)
        keys.push_back(KeyOf(2 * i));
    std::sort(keys.begin(), keys.end());
    int i = 0;
    for (auto _ : state) {
        const std::string key = KeyOf(1 + (i++ * 7919) % (2 * n));
        benchmark::DoNotOptimize(std::binary_search(keys.begin(), keys.end(), key));
    }
}
BENCHMARK(BM_Marker)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

RATIO_BENCHMARK_MAIN({
    reporter.PrintRatio("key list through the work center vs the bare query (goal <= 1.5)", "BM_FormKeyList",
                        "BM_BareKeyQuery");
    reporter.PrintRatio("marker, 10,000 vs 1,000 documents", "BM_Marker/10000", "BM_Marker/1000");
    reporter.PrintRatio("marker, 100,000 vs 1,000 documents (linear would be 100)", "BM_Marker/100000",
                        "BM_Marker/1000");
})
