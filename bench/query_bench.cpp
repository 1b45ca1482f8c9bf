// The first packet of a query-dialog query over 1,000,000 documents of two
// lines each (SQLite, in-process server object, the packet decoded as a
// client does): a date range and a "contains" on the reason, turned into the
// condition by the dialog's builder and fetched through "pvdMain" with the
// dialog's row limit, against a hand-written parameterised SELECT ... LIMIT
// of the same documents and their lines on the same database, on SQLite
// and on a throw-away PostgreSQL cluster. Goal: the
// query dialog's packet at most 1.5x the hand-written one.
//
// The documents are made by one INSERT ... SELECT over a recursive common
// table expression, so that the set-up takes seconds, not minutes. Their
// dates are scattered over five years so that the key order is not the date
// order.
#include "RatioReporter.h"

#include "AppServer.h"
#include "AppServerSession.h"
#include "Schema.h"
#include "platform/data/DataPacket.h"
#include "query/QBECondition.h"
#ifdef ZENTAR_HAVE_POSTGRESQL
#include "appserver/PgCluster.h"
#endif

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

using namespace zentar;
using namespace zentar::appserver;

namespace {

constexpr int kDocuments = 1000000;
constexpr int kPacket = 20;  // the document forms' packet size
constexpr int kTopRows = 500;
const char* const kFrom = "20230101";
const char* const kTo = "20230630";
const char* const kContains = "lot 7";  // lot 7 only: the lots run from 0 to 49

// The documents, made by the database itself: Q0000001.. with dates
// scattered over five years, every third confirmed, two lines each.
void FillDocuments(SqlConnection& db)
{
    const bool pg = db.Kind() == DbKind::PostgreSQL;
    const std::string n = std::to_string(kDocuments);
    const std::string numbers =
        pg ? "SELECT i FROM generate_series(1, " + n + ") AS g(i)"
           : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n + ") SELECT i FROM s";
    const std::string key = pg ? "'Q' || lpad(i::text, 7, '0')" : "'Q' || printf('%07d', i)";
    const std::string date = pg ? "to_char(DATE '2020-01-01' + ((i::bigint * 7919) % 1826)::int, 'YYYYMMDD')"
                                : "strftime('%Y%m%d', julianday('2020-01-01') + (i * 7919) % 1826)";
    db.Begin();
    db.Exec("INSERT INTO GSPTJ (TJ001, TJ002, TJ003, TJ004, TJ005, TJ006, TJ007, TJ008, TJ009, TJ010, TJ011, "
            "TJ012, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) "
            "SELECT d.k, d.dt, '1', 'lot ' || (d.i % 50) || ' reason ' || d.i, d.dt, 0, '', "
            "CASE WHEN d.i % 3 = 0 THEN 'Y' ELSE 'N' END, 'N', 'D01', 'E0001', 0, 'DEMO', 'DS', '', "
            "d.dt || '120000000', '', '', 0 FROM (SELECT i, " +
            key + " AS k, " + date + " AS dt FROM (" + numbers + ") AS n) AS d");
    for (const char* seq : {"0001", "0002"})
        db.Exec(std::string("INSERT INTO GSPTK (TK001, TK002, TK003, TK004, TK005, COMPANY, CREATOR, USR_GROUP, "
                            "CREATE_DATE, MODIFIER, MODI_DATE, FLAG) SELECT TJ001, '") +
                seq + "', 'C001', '', TJ008, 'DEMO', 'DS', '', CREATE_DATE, '', '', 0 FROM GSPTJ "
                      "WHERE TJ001 LIKE 'Q%'");
    db.Commit();
    db.ExecScript("ANALYZE");
}

struct Fixture {
    std::string dir;
    DbConfig config;
#ifdef ZENTAR_HAVE_POSTGRESQL
    std::unique_ptr<test::PgCluster> cluster;
#endif

    explicit Fixture(DbKind kind)
    {
        config.kind = kind;
        if (kind == DbKind::SQLite) {
            char tmpl[] = "/tmp/query_bench_XXXXXX";
            dir = mkdtemp(tmpl);
            config.sqliteFile = dir + "/bench.db";
        } else {
#ifdef ZENTAR_HAVE_POSTGRESQL
            cluster = std::make_unique<test::PgCluster>();
            if (!cluster->Start())
                throw std::runtime_error(cluster->skipReason.toStdString());
            config.pgConnInfo = cluster->NewDatabase();
#endif
        }
        auto db = OpenDatabase(config, true);
        CreateSchema(*db);
        DemoOptions o;
        o.documents = 0;
        CreateDemoData(*db, 936, o);
        FillDocuments(*db);
    }
    ~Fixture()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

// Made on first use and kept for the run; a failed start (no PostgreSQL
// here) is remembered as the reason to skip.
Fixture* F(DbKind kind, std::string& why)
{
    static std::map<DbKind, std::unique_ptr<Fixture>> made;
    static std::map<DbKind, std::string> failed;
    if (auto it = made.find(kind); it != made.end())
        return it->second.get();
    if (auto it = failed.find(kind); it != failed.end()) {
        why = it->second;
        return nullptr;
    }
    try {
        return (made[kind] = std::make_unique<Fixture>(kind)).get();
    } catch (const std::exception& e) {
        made.erase(kind);
        why = failed[kind] = e.what();
        return nullptr;
    }
}

// The condition the query dialog builds from two rows on the date and one on
// the reason.
std::string DialogCondition()
{
    TQBEField date{"TJ002", "Date", "GSPTJ.TJ002", TQBEKind::Text, TQBEMask::Date, false, {}};
    TQBEField reason{"TJ004", "Reason", "GSPTJ.TJ004", TQBEKind::Text, TQBEMask::None, false, {}};
    TQBEDateRules rules{1, "/"};
    std::string from = std::string(kFrom).substr(0, 4) + "/" + std::string(kFrom).substr(4, 2) + "/" +
                       std::string(kFrom).substr(6, 2);
    std::string to = std::string(kTo).substr(0, 4) + "/" + std::string(kTo).substr(4, 2) + "/" +
                     std::string(kTo).substr(6, 2);
    return QBEGridCondition({date, reason},
                            {{"Date", ">=", from, "AND"}, {"Date", "<=", to, "AND"}, {"Reason", "ILIKE", kContains, ""}},
                            rules);
}

void DialogPacket(benchmark::State& state, DbKind kind)
{
    std::string why;
    Fixture* fixture = F(kind, why);
    if (!fixture) {
        state.SkipWithError(why.c_str());
        return;
    }
    Variant server(DispatchPtr(std::make_shared<AppServerObject>(fixture->config)));
    OleCall(server, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"),
                                            Variant(u"DEMO"), Variant(u"True"), Variant(u"False")})});
    const std::string condition = DialogCondition();
    Variant request = VarArrayOf({Variant(condition), Variant(std::string("TJ001"))});
    size_t rows = 0, lines = 0;
    for (auto _ : state) {
        OleCall(server, "SetTopRow", {Variant(int32_t{kTopRows})});
        Variant answer = OleCall(server, "AS_GetRecords", {"pvdMain", kPacket, Variant(int64_t{0}), request});
        TDataPacket p = PacketFromVariant(answer[0]);
        size_t nested = p.layout->fields.size() - 1;
        for (const auto& r : p.rows->rows)
            lines += r->values.Nested(nested)->rows.size();
        rows += p.rows->rows.size();
    }
    if (rows == 0 || lines != rows * 2)
        state.SkipWithError("the packet came without its documents or their lines");
    state.counters["documents"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
    state.SetLabel(condition);
}

// The same documents (with the same name columns) and their lines, written
// by hand with parameters.
void HandWritten(benchmark::State& state, DbKind kind)
{
    std::string why;
    Fixture* fixture = F(kind, why);
    if (!fixture) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto db = OpenDatabase(fixture->config);
    std::string head = "SELECT GSPTJ.*, MV1.MV002, MV2.MV002, ME.ME002, UN.MA002 FROM " + std::string(kHeadFrom) +
                       " WHERE GSPTJ.TJ002 >= ? AND GSPTJ.TJ002 <= ? AND GSPTJ.TJ004 LIKE ? "
                       "ORDER BY GSPTJ.TJ001 LIMIT ?";
    // "?,?,...": one parameter per document of the packet.
    std::string marks = "?";
    for (int i = 1; i < kPacket; ++i)
        marks += ",?";
    std::string lineSql = "SELECT GSPTK.*, MA.MA003, MB.MB002 FROM " + std::string(kLineFrom) + " WHERE GSPTK.TK001 IN (" + marks +
              ") ORDER BY GSPTK.TK001, GSPTK.TK002";
    size_t rows = 0, lines = 0;
    for (auto _ : state) {
        std::vector<std::vector<std::string>> docs;
        SqlParams keys;
        db->Query(head, {std::string(kFrom), std::string(kTo), "%" + std::string(kContains) + "%", int64_t{kPacket}},
                  [&](const SqlRow& r) {
                      std::vector<std::string> cells;
                      for (int c = 0; c < r.Columns(); ++c)
                          cells.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
                      keys.emplace_back(cells[0]);
                      docs.push_back(std::move(cells));
                  });
        while (keys.size() < static_cast<size_t>(kPacket))
            keys.emplace_back(std::string());
        db->Query(lineSql, keys, [&](const SqlRow& r) {
            std::vector<std::string> cells;
            for (int c = 0; c < r.Columns(); ++c)
                cells.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
            ++lines;
            benchmark::DoNotOptimize(cells);
        });
        rows += docs.size();
    }
    if (rows == 0 || lines != rows * 2)
        state.SkipWithError("the hand-written query found no documents or lines");
    state.counters["documents"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(HandWritten, SQLite, DbKind::SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(DialogPacket, SQLite, DbKind::SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef ZENTAR_HAVE_POSTGRESQL
BENCHMARK_CAPTURE(HandWritten, PostgreSQL, DbKind::PostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(DialogPacket, PostgreSQL, DbKind::PostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

RATIO_BENCHMARK_MAIN({
    reporter.PrintRatio("SQLite: the query dialog's first packet through pvdMain against a hand-written "
                        "SELECT ... LIMIT (goal: at most 1.5)",
                        "DialogPacket/SQLite", "HandWritten/SQLite");
#ifdef ZENTAR_HAVE_POSTGRESQL
    reporter.PrintRatio("PostgreSQL: the query dialog's first packet through pvdMain against a hand-written "
                        "SELECT ... LIMIT (goal: at most 1.5)",
                        "DialogPacket/PostgreSQL", "HandWritten/PostgreSQL");
#endif
})
