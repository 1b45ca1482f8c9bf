// The application server: reading 100,000 documents of 5 lines through
// "pvdMain" in packets of 40 over TCP, against reading the same rows with the
// SQLite C API; and 16 clients saving documents at once (documents per
// second; every client also raises one shared counter by optimistic retry,
// and the counter must equal the number of raises: no update is lost).
#include "BenchDocuments.h"
#include "RatioReporter.h"

#include "AppServer.h"
#include "Schema.h"
#include "WireServer.h"
#include "platform/TSocketConnection.h"
#include "platform/data/DataPacket.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace zentar;
using namespace zentar::appserver;

namespace {

using bench::NewDocument;

// The bulk documents are keyed from "B" with 5 lines each, so FetchDirect expects 100,000 * (1 +
// 5) = 600,000 rows over both tables and FetchPvdMainTcp expects 500,000 lines.
constexpr int kDocuments = 100000;
constexpr int kLines = 5;
// A reply shorter than this ends a read: 100,000 / 40 gives 2,500 full packets, then a 2,501st
// with 0 rows stops the loop.
constexpr int kPacket = 40;
constexpr int kClients = 16;

// Built once, on the first call of F(): a database in its own temporary directory and a listening
// server. Every benchmark shares it.
struct Fixture {
    std::string dir;
    DbConfig config;
    std::unique_ptr<WireServer> server;

    Fixture()
    {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/appserver_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        config.sqliteFile = dir + "/bench.db";
        auto db = OpenSqlite(config.sqliteFile, true);
        CreateSchema(*db);
        DemoOptions o;
        o.documents = 0;
        CreateDemoData(*db, 936, o);
        CreateBulkDocuments(*db, "B", kDocuments, kLines, 936);
        CreateBulkDocuments(*db, "HOT", 1, 1, 936);  // the shared counter document "HOT1"
        WireServerOptions w;
        // Clients never use this value; they ask server->Port() for the port actually in use.
        w.port = 0;
        // The factory captures a copy of the configuration, so it does not refer back to the
        // fixture's member.
        DbConfig c = config;
        server = std::make_unique<WireServer>(w, [c] { return std::make_shared<AppServerObject>(c); });
        server->Start();
    }
    ~Fixture()
    {
        // The server is stopped before its database file's directory is deleted.
        server->Stop();
        std::filesystem::remove_all(dir);
    }
};

Fixture& F()
{
    // A function-local static, so setup happens outside the timed loops when each benchmark calls
    // F() first, and teardown happens at program exit.
    static Fixture f;
    return f;
}

// The caller owns conn, so each thread or benchmark gets its own socket. The returned variant is
// the logged-in remote server.
Variant Client(TSocketConnection& conn)
{
    conn.Address = "localhost";
    conn.Port = F().server->Port();
    conn.Open();
    Variant s = conn.AppServer();
    OleCall(s, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"), Variant(u"DEMO"),
                                       Variant(u"True"), Variant(u"False")})});
    return s;
}

// The baseline: each iteration opens the file read-only and reads the same B rows from both
// tables, with every cell taken as text.
void FetchDirect(benchmark::State& state)
{
    F();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(F().config.sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        size_t rows = 0, bytes = 0;
        for (const char* sql : {"SELECT * FROM GSPTJ WHERE TJ001 LIKE 'B%' ORDER BY TJ001",
                                "SELECT * FROM GSPTK WHERE TK001 LIKE 'B%' ORDER BY TK001, TK002"}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            int cols = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < cols; ++c) {
                    // Asking for the text first makes sqlite3_column_bytes report the length of
                    // that text form.
                    sqlite3_column_text(st, c);
                    bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
                }
                ++rows;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        if (rows != kDocuments * (1 + kLines))
            state.SkipWithError("the direct read did not see every row");
        // Keeps the byte sum alive so the reads are not optimised away.
        benchmark::DoNotOptimize(bytes);
    }
}

void FetchPvdMainTcp(benchmark::State& state)
{
    F();
    TSocketConnection conn;
    Variant server = Client(conn);
    // The filter and the ordering that AS_GetRecords applies to the document table.
    Variant request = VarArrayOf({Variant(u"GSPTJ.TJ001 like 'B%'"), Variant(u"GSPTJ.TJ001")});
    for (auto _ : state) {
        int64_t position = 0;
        size_t lines = 0;
        for (;;) {
            // The arguments are the provider, the packet size, the number of documents already
            // read and the request. The reply holds the packet in [0] and its document count in
            // [1].
            Variant answer = OleCall(server, "AS_GetRecords", {"pvdMain", kPacket, Variant(position), request});
            TDataPacket p = PacketFromVariant(answer[0]);
            int n = answer[1].AsInteger();
            // The lines of each document are read from the last field of the layout.
            size_t nested = p.layout->fields.size() - 1;
            for (const auto& r : p.rows->rows)
                lines += r->values.Nested(nested)->rows.size();
            position += n;
            if (n < kPacket)
                break;
        }
        if (position != kDocuments || lines != static_cast<size_t>(kDocuments) * kLines)
            state.SkipWithError("pvdMain did not deliver every document and line");
    }
}

// Raises TJ012 of "HOT1" by one, reading again after every refusal.
int RaiseCounter(const Variant& server)
{
    // Returns the number of attempts. It has no limit and loops until a save is accepted.
    for (int attempt = 1;; ++attempt) {
        // Re-reads HOT1 on every attempt, so each try starts from the values stored now.
        Variant answer = OleCall(server, "AS_GetRecords", {"pvdMain", 1, 0, VarArrayOf({"GSPTJ.TJ001 = 'HOT1'", ""})});
        TDataPacket p = PacketFromVariant(answer[0]);
        const TRecordLayout& l = *p.layout;
        TDataRow& row = *p.rows->rows.at(0);
        size_t counter = static_cast<size_t>(l.IndexOf("TJ012")), flag = static_cast<size_t>(l.IndexOf("FLAG"));
        auto changed = std::make_unique<TDataRow>();
        changed->status = usModified;
        changed->id = 1;
        // The original holds the row as just read, for the optimistic check to compare against.
        // Dataset fields get an empty row set instead of the lines.
        changed->original = std::make_unique<TRowValues>(l.fields.size());
        changed->values.Reset(l.fields.size());
        for (size_t i = 0; i < l.fields.size(); ++i) {
            changed->values.SetUnassigned(i);
            if (l.fields[i].type == ftDataSet)
                changed->original->SetNested(i, std::make_shared<TRowSet>());
            else
                changed->original->CopyCell(i, row.values, i);
        }
        // An empty row set for the lines means that no line is changed.
        changed->values.SetNested(l.fields.size() - 1, std::make_shared<TRowSet>());
        // A null counter counts as 0: null becomes 1, and 41 becomes 42.
        changed->values.SetInt(counter, (row.values.IsNull(counter) ? 0 : row.values.Int(counter)) + 1);
        // FLAG changes on every save as well and wraps at 1000: 999 becomes 0.
        changed->values.SetInt(flag, (row.values.Int(flag) + 1) % 1000);
        TDataPacket d;
        d.kind = TPacketKind::Delta;
        d.layout = p.layout;
        d.rows = std::make_shared<TRowSet>();
        d.rows->rows.push_back(std::move(changed));
        Variant result = OleCall(server, "AS_ApplyUpdates", {"pvdMain", PacketToVariant(d), 0});
        // A nonzero error count in [1] means the save was refused, so the loop reads and tries
        // again.
        if (result[1].AsInteger() == 0)
            return attempt;
    }
}

// Incremented once per iteration, so the keys "S<round>-<client>-<i>" (for example S2-15-24) never
// repeat across iterations.
std::atomic<int> g_round{0};
// The total number of raises over all iterations. At the end it is compared with the stored TJ012.
std::atomic<int64_t> g_raises{0};

void ConcurrentSaves(benchmark::State& state)
{
    F();
    // 16 clients * 25 gives 400 new documents per iteration.
    constexpr int kPerClient = 25;
    int64_t saved = 0;
    for (auto _ : state) {
        int round = ++g_round;
        std::atomic<int> errors{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kClients; ++t)
            threads.emplace_back([&, t] {
                try {
                    TSocketConnection conn;
                    Variant server = Client(conn);
                    // "1=2" matches no row, so the reply carries only the layout that NewDocument
                    // needs.
                    Variant layoutAnswer = OleCall(server, "AS_GetRecords", {"pvdMain", 0, 0, VarArrayOf({"1=2", ""})});
                    TLayoutPtr layout = PacketFromVariant(layoutAnswer[0]).layout;
                    for (int i = 0; i < kPerClient; ++i) {
                        std::string key = "S" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
                        Variant r = OleCall(server, "AS_ApplyUpdates", {"pvdMain", NewDocument(layout, key), 0});
                        if (r[1].AsInteger() != 0)
                            ++errors;
                    }
                    // One contended raise per client per round: 16 per iteration, 48 over the
                    // three iterations.
                    RaiseCounter(server);
                    ++g_raises;
                } catch (const std::exception& e) {
                    fprintf(stderr, "client %d: %s\n", t, e.what());
                    ++errors;
                }
            });
        for (auto& th : threads)
            th.join();
        if (errors)
            state.SkipWithError("a save failed");
        // Counted even when a save failed.
        saved += kClients * kPerClient;
    }
    // kIsRate divides the count by the elapsed time, which is wall-clock time here because of
    // UseRealTime.
    state.counters["documents/s"] = benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
    // No update lost: the shared counter equals the number of raises.
    auto db = OpenSqlite(F().config.sqliteFile, false);
    // A value stays -1 when its query returns no row.
    int64_t counter = -1, documents = -1;
    db->Query("SELECT TJ012 FROM GSPTJ WHERE TJ001 = 'HOT1'", {}, [&](const SqlRow& r) { counter = r.Int(0); });
    db->Query("SELECT COUNT(*) FROM GSPTJ WHERE TJ001 LIKE 'S%'", {}, [&](const SqlRow& r) { documents = r.Int(0); });
    state.counters["lost_updates"] = static_cast<double>(g_raises.load() - counter);
    if (counter != g_raises.load())
        state.SkipWithError("an update of the shared document was lost");
    state.counters["documents"] = static_cast<double>(documents);
}

}  // namespace

BENCHMARK(FetchDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FetchPvdMainTcp)->Unit(benchmark::kMillisecond)->Iterations(3);
// The work runs on client threads, so the main thread's CPU time would say nothing. Real time
// measures the rounds themselves.
BENCHMARK(ConcurrentSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// saves is milliseconds per round, so 400 documents in 800 ms prints 500 documents per second.
RATIO_BENCHMARK_MAIN({
    double r = reporter.PrintRatio("pvdMain over TCP against the SQLite C API (goal: at most 3)", "FetchPvdMainTcp",
                                   "FetchDirect");
    double saves = reporter.Time("ConcurrentSaves");
    if (saves > 0)
        std::printf("16 concurrent clients: %.0f documents per second (%d documents per round in %.1f ms)\n",
                    kClients * 25 / (saves / 1000.0), kClients * 25, saves);
    (void)r;
})
