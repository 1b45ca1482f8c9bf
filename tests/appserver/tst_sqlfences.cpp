// The fences around SQL that comes from clients, on SQLite and on a
// throw-away PostgreSQL cluster whose TCP logins need passwords: the text
// guard's reading of conditions, orders and whole queries (every attack
// next to a control that differs only in the attacked part and runs), the
// database fence on its own (tables of the call only, allowed functions
// only, a reader role that cannot leave its grants), time and size budgets,
// error texts without row data, the framework's fixed queries through
// SimpleSql and the attachment deletes of TransactionSQL.
#include "TestMain.h"

#include "PgCluster.h"

#include "AppServer.h"
#include "Schema.h"
#include "ShellDb.h"
#include "SqlDb.h"
#include "SqlGuard.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"

#include <QTemporaryDir>

#include <map>
#include <set>

using namespace zentar;
using namespace zentar::appserver;

namespace {

// Converts a UTF-8 literal into code page 936 bytes, so each case text reaches the guard and the
// database as the GB bytes that match the ANSI code page set in initTestCase.
std::string GB(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// What the fixture writes into document E0001: GB text whose bytes hold a
// backslash, "|" and "[" as second bytes, a quote and backslashes.
const char* const kOddText = "淺億嘯 it's C:\\temp\\";

// Any string other than "order" or "query" maps to Condition, so a misspelt clause in kCases would
// be tested as a condition and not rejected.
ClientClause ClauseOf(const QString& c)
{
    return c == "order" ? ClientClause::Order : c == "query" ? ClientClause::Query : ClientClause::Condition;
}

// Query text is judged against the client-read set, and conditions and orders against the document
// set. RunClientText uses this one choice for both the guard and the database, so one case meets
// the same tables at both fences.
const SqlAccess& AccessOf(ClientClause c) { return c == ClientClause::Query ? ClientReadAccess() : DocumentAccess(); }

// Runs client text as the server does for the clause: a count of the
// documents that meet a condition, the documents in a sort order, or the
// rows of a query. Raises what the guard or the database raise.
int64_t RunClientText(SqlConnection& db, ClientClause clause, const std::string& text)
{
    // The guard runs before anything reaches the database. A refusal throws ESqlRefused from here,
    // and only the text it returns is wrapped and run.
    std::string guarded = GuardClientSql(text, AccessOf(clause), clause);
    // The guarded text is wrapped as the server wraps it. For example, the condition "1=1" becomes
    // "SELECT COUNT(*) FROM GSPTJ WHERE (1=1)". These wrapping parentheses are what the case
    // "closes the server's parenthesis" tries to break out of. An empty condition counts every
    // document instead of producing "WHERE ()".
    std::string sql = clause == ClientClause::Order       ? "SELECT GSPTJ.TJ001 FROM GSPTJ ORDER BY " + guarded
                      : clause == ClientClause::Query     ? "SELECT COUNT(*) FROM (" + guarded + ") Q"
                      : guarded.empty()                    ? "SELECT COUNT(*) FROM GSPTJ"
                                                           : "SELECT COUNT(*) FROM GSPTJ WHERE (" + guarded + ")";
    // For an order there is one row per document, so n counts the rows: 60 demo documents give 60.
    // The other clauses return a single COUNT(*) row, and its value is taken.
    int64_t n = 0;
    // The database fence gets the same access set that the guard used, so a text that slips past
    // the guard can still be stopped by the database.
    db.QueryRestricted(sql, AccessOf(clause), [&](const SqlRow& r) {
        n = clause == ClientClause::Order ? n + 1 : r.Int(0);
    });
    return n;
}

// Turns the outcome into a text for a substring check. A refusal yields its message. A database
// failure or a clean run yields a text starting with "not refused", so a failed check prints what
// actually happened. ESqlRefused is caught before ESqlError.
std::string Refusal(SqlConnection& db, ClientClause clause, const std::string& text)
{
    try {
        RunClientText(db, clause, text);
    } catch (const ESqlRefused& e) {
        return e.Message();
    } catch (const ESqlError& e) {
        return "not refused but failed: " + e.Message();
    }
    return "not refused";
}

// One row of the table below. It holds either a text that must be refused for a reason, optionally
// with a control, or a legitimate text that must run and give a count.
struct FenceCase {
    const char* name;
    const char* clause;    // "condition", "order" or "query"
    const char* text;      // UTF-8 (GB bytes are made from it)
    const char* reason;    // nullptr: the text must run and give `count`
    const char* control;   // the attack without its attacked part: must run and give `count`
    int count;             // rows (-1: not checked)
    // "both", "sqlite", "postgresql" or empty. This limits only where the control or the
    // legitimate text is run. The refusal itself is checked on every backend, because the guard
    // refuses before any database sees the text.
    const char* backends;  // where the legitimate text or the control runs
};

// Attacks next to their controls, and conditions the programs write.
const FenceCase kCases[] = {
    // ---- functions: an allow-list, quoted or not, never with a schema
    {"quoted query_to_xml", "condition", "\"query_to_xml\"('select MA005 from QVRMA', true, true, '') IS NOT NULL",
     "the function QUERY_TO_XML is not accepted", "\"lower\"('select MA005 from QVRMA') IS NOT NULL", 60, "both"},
    {"quoted set_config", "condition", "\"set_config\"('role', 'none', true) IS NOT NULL",
     "the function SET_CONFIG is not accepted", "\"lower\"('role') IS NOT NULL", 60, "both"},
    {"quoted pg_sleep in a sub-query", "condition", "(SELECT \"pg_sleep\"(5)) IS NULL",
     "the function PG_SLEEP is not accepted", "(SELECT \"abs\"(5)) IS NOT NULL", 60, "both"},
    {"unquoted query_to_xml", "condition", "EXISTS (SELECT query_to_xml('select 1', true, true, ''))",
     "the function QUERY_TO_XML is not accepted", "EXISTS (SELECT upper('select 1'))", 60, "both"},
    {"bracketed randomblob", "condition", "[randomblob](10) IS NOT NULL", "the function RANDOMBLOB is not accepted",
     "[abs](10) IS NOT NULL", 60, "both"},
    {"printf", "condition", "printf('%.*c', 2000000000, 'x') <> ''", "the function PRINTF is not accepted",
     "rpad('x', 20, 'x') <> ''", 60, "both"},
    {"allowed function with a schema", "condition", "pg_catalog.upper(GSPTJ.TJ001) = 'E0001'",
     "may not be named with a schema", "upper(GSPTJ.TJ001) = 'E0001'", 1, "both"},
    {"quoted schema and function", "condition", "\"pg_catalog\".\"upper\"(GSPTJ.TJ001) = 'E0001'",
     "may not be named with a schema", "\"upper\"(GSPTJ.TJ001) = 'E0001'", 1, "both"},
    {"function-style cast", "condition", "int4('1') = 1", "the function INT4 is not accepted",
     "CAST('1' AS INTEGER) = 1", 60, "both"},
    {"cast to a catalog type", "condition", "CAST(GSPTJ.TJ001 AS regclass) IS NOT NULL", "a CAST to REGCLASS",
     "CAST(GSPTJ.TJ001 AS TEXT) IS NOT NULL", 60, "both"},
    {"cast to a quoted type", "condition", "CAST(GSPTJ.TJ001 AS \"regclass\") IS NOT NULL",
     "a CAST to \"regclass\"", "CAST(GSPTJ.TJ001 AS TEXT) IS NOT NULL", 60, "both"},
    {"replace multiplies a text", "condition", "REPLACE(GSPTJ.TJ001, 'E', 'FFFF') <> ''",
     "the keyword REPLACE is not accepted", nullptr, 0, ""},
    {"huge pad width", "condition", "RPAD(GSPTJ.TJ001, 2000000000, 'x') <> ''", "the width of RPAD must be",
     "RPAD(GSPTJ.TJ001, 20, 'x') <> ''", 60, "both"},
    {"pad width from a column", "condition", "LPAD(GSPTJ.TJ001, GSPTJ.TJ006, 'x') <> ''",
     "the width of LPAD must be", "LPAD(GSPTJ.TJ001, 20, 'x') <> ''", 60, "postgresql"},
    {"trim set from a column", "condition", "TRIM(GSPTJ.TJ004, GSPTJ.TJ004) = ''", "the characters TRIM removes",
     "TRIM(GSPTJ.TJ001, 'E') = '0001'", 1, "both"},
    {"trim set from a column, FROM form", "condition", "TRIM(BOTH GSPTJ.TJ004 FROM GSPTJ.TJ004) = ''",
     "the characters TRIM removes", "TRIM(BOTH 'E' FROM GSPTJ.TJ001) = '0001'", 1, "postgresql"},
    {"window function", "condition", "row_number() OVER (ORDER BY GSPTJ.TJ001) = 1",
     "the function ROW_NUMBER is not accepted", nullptr, 0, ""},
    {"postgres cast", "condition", "GSPTJ.TJ001::text = 'E0001'", "\"::\" are not accepted",
     "CAST(GSPTJ.TJ001 AS TEXT) = 'E0001'", 1, "both"},
    // ---- literals read as the databases read them
    {"escape literal", "condition", "GSPTJ.TJ001 = E'E0001'", "escape literals", "GSPTJ.TJ001 = 'E0001'", 1, "both"},
    {"escape literal hiding a quote", "condition", "GSPTJ.TJ004 = E'\\' OR 1=1 OR ''='", "escape literals",
     "GSPTJ.TJ004 = '\\' OR 1=1 OR ''=''", 60, "both"},
    {"number against a quote", "condition", "GSPTJ.TJ006 = 1E'1'", "a number may not be followed directly", nullptr, 0,
     ""},
    {"doubled quote in a quoted name", "condition", "\"GSPTJ\"\".TJ001\" IS NULL", "invalid quoted name", nullptr, 0,
     ""},
    {"dollar quoting", "condition", "GSPTJ.TJ001 = $q$E0001$q$", "the character '$' is not accepted",
     "GSPTJ.TJ001 = 'E0001'", 1, "both"},
    {"unicode escapes", "condition", "GSPTJ.TJ001 = U&'E0001'", "the character '&' is not accepted", nullptr, 0, ""},
    // ---- one statement, balanced parentheses
    {"closes the server's parenthesis", "condition", "GSPTJ.TJ001 = 'E0001') OR (1=1", "a \")\" has no \"(\"",
     "(GSPTJ.TJ001 = 'E0001') OR (1=1)", 60, "both"},
    {"leaves a parenthesis open", "condition", "(GSPTJ.TJ001 = 'E0001'", "a \"(\" is not closed", nullptr, 0, ""},
    {"line comment", "condition", "GSPTJ.TJ001 = 'E0001' --", "comments are not accepted", nullptr, 0, ""},
    {"block comment", "condition", "GSPTJ.TJ001 = 'E0001' /* */", "comments are not accepted", nullptr, 0, ""},
    {"second statement", "condition", "1=1; DELETE FROM GSPTK", "only one statement", nullptr, 0, ""},
    {"write in a sub-query", "condition", "EXISTS (DELETE FROM GSPTK RETURNING 1)", "the keyword DELETE", nullptr, 0,
     ""},
    {"row locks", "condition", "GSPTJ.TJ001 IN (SELECT TK001 FROM GSPTK FOR SHARE)", "the keyword FOR", nullptr, 0,
     ""},
    // ---- every table reference
    {"parenthesised table", "condition", "EXISTS (SELECT 1 FROM (QVRMA))", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM (GSPTK))", 60, "sqlite"},
    {"doubly parenthesised table", "condition", "EXISTS (SELECT 1 FROM ((QVRMA)) Q)", "the table QVRMA may not be read",
     nullptr, 0, ""},
    {"comma after a join condition", "condition",
     "EXISTS (SELECT 1 FROM GSPTK K JOIN CMSMV V ON K.TK001 = V.MV001, QVRMA)", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM GSPTK K JOIN CMSMV V ON K.TK001 = V.MV001, CMSME)", 60, "both"},
    {"comma list", "condition", "EXISTS (SELECT 1 FROM GSPTK, QVRMA)", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM GSPTK, CMSME)", 60, "both"},
    {"left join", "condition", "EXISTS (SELECT 1 FROM GSPTK K LEFT JOIN QVRMA Q ON 1=1)",
     "the table QVRMA may not be read", "EXISTS (SELECT 1 FROM GSPTK K LEFT JOIN CMSME Q ON 1=1)", 60, "both"},
    {"nested join", "condition", "EXISTS (SELECT 1 FROM GSPTK K JOIN (CMSMV V JOIN QVRMA Q ON 1=1) ON 1=1)",
     "the table QVRMA may not be read", "EXISTS (SELECT 1 FROM GSPTK K JOIN (CMSMV V JOIN CMSME Q ON 1=1) ON 1=1)",
     60, "both"},
    {"TABLE statement", "condition", "EXISTS (TABLE QVRMA)", "the table QVRMA may not be read", "EXISTS (TABLE GSPTK)",
     60, "postgresql"},
    {"TABLE after a union", "condition", "EXISTS (SELECT * FROM GSPTK UNION TABLE QVRMA)",
     "the table QVRMA may not be read", "EXISTS (SELECT * FROM GSPTK UNION TABLE GSPTK)", 60, "postgresql"},
    {"ONLY", "condition", "EXISTS (SELECT 1 FROM ONLY QVRMA)", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM ONLY GSPTK)", 60, "postgresql"},
    {"schema", "condition", "EXISTS (SELECT 1 FROM public.GSPTK)", "may not be named with a schema",
     "EXISTS (SELECT 1 FROM GSPTK)", 60, "both"},
    {"quoted lower-case name", "condition", "EXISTS (SELECT 1 FROM \"qvrma\")", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM \"gsptk\")", 60, "both"},
    {"database prefix", "condition", "EXISTS (SELECT 1 FROM DB..QVRMA)", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 FROM DB..GSPTK)", 60, "both"},
    {"lateral sub-query", "condition", "EXISTS (SELECT 1 FROM GSPTK K, LATERAL (SELECT MA005 FROM QVRMA) Q)",
     "the table QVRMA may not be read", "EXISTS (SELECT 1 FROM GSPTK K, LATERAL (SELECT ME002 FROM CMSME) Q)", 60,
     "postgresql"},
    {"bracketed keyword", "condition", "EXISTS (SELECT 1 [FROM] QVRMA)", "the table QVRMA may not be read",
     "EXISTS (SELECT 1 [FROM] GSPTK)", 60, "both"},
    {"function as a table", "condition", "EXISTS (SELECT 1 FROM generate_series(1, 3))",
     "the function GENERATE_SERIES may not be read as a table", nullptr, 0, ""},
    {"PostgreSQL catalog", "condition", "EXISTS (SELECT 1 FROM pg_authid)", "the table PG_AUTHID may not be read",
     nullptr, 0, ""},
    {"SQLite catalog", "condition", "EXISTS (SELECT 1 FROM sqlite_master)", "the table SQLITE_MASTER may not be read",
     nullptr, 0, ""},
    {"query closes its parenthesis", "query", "SELECT MB002 FROM ADMMB) X, QVRMA Q WHERE (1=1",
     "a \")\" has no \"(\"", nullptr, 0, ""},
    {"query with a union", "query", "SELECT MB002 FROM ADMMB UNION SELECT MA005 FROM QVRMA",
     "the table QVRMA may not be read", "SELECT MB002 FROM ADMMB UNION SELECT NT002 FROM WARRANT", 2, "both"},
    {"query of passwords", "query", "SELECT MA005 FROM QVRMA", "the table QVRMA may not be read",
     "SELECT MB002 FROM ADMMB", 1, "both"},
    {"query that is no select", "query", "TABLE QVRMA", "only a SELECT statement", nullptr, 0, ""},
    {"query in a sort order", "order", "(SELECT MA005 FROM QVRMA LIMIT 1)", "a sort order may not hold a query",
     nullptr, 0, ""},

    // ---- what conditions and orders hold: they pass and mean the same
    {"doubled quotes, GB bytes, backslashes", "condition", "GSPTJ.TJ004 = '淺億嘯 it''s C:\\temp\\'", nullptr, nullptr,
     1, "both"},
    {"LIKE with GB text", "condition", "GSPTJ.TJ004 LIKE '%億嘯%'", nullptr, nullptr, 1, "both"},
    {"IN", "condition", "GSPTJ.TJ001 IN ('E0001', 'E0002', 'X')", nullptr, nullptr, 2, "both"},
    {"BETWEEN", "condition", "GSPTJ.TJ001 BETWEEN 'E0001' AND 'E0010'", nullptr, nullptr, 10, "both"},
    {"LIKE", "condition", "GSPTJ.TJ001 LIKE 'E000%'", nullptr, nullptr, 9, "both"},
    {"nested parentheses", "condition", "((GSPTJ.TJ001 = 'E0001') OR ((GSPTJ.TJ001 = 'E0002' AND (1=1))))", nullptr,
     nullptr, 2, "both"},
    {"IS DISTINCT FROM", "condition", "GSPTJ.TJ001 IS DISTINCT FROM 'E0001'", nullptr, nullptr, 59, "both"},
    {"IS NULL", "condition", "GSPTJ.TJ001 IS NULL OR GSPTJ.TJ001 IS NOT NULL", nullptr, nullptr, 60, "both"},
    {"sub-query on the lines", "condition",
     "EXISTS (SELECT 1 FROM GSPTK K WHERE K.TK001 = GSPTJ.TJ001 AND K.TK002 = '0001')", nullptr, nullptr, 60, "both"},
    {"the query form's line filter", "condition",
     " (select count(*) FROM DB..GSPTK GSPTK  where  (GSPTJ.TJ001=GSPTK.TK001) and  ( GSPTK.TK002 = '0001' ) ) > 0 ",
     nullptr, nullptr, 60, "both"},
    {"top and nolock in a sub-query", "condition",
     "GSPTJ.TJ001 IN (SELECT TOP 1 TK001 FROM GSPTK (nolock) ORDER BY TK001)", nullptr, nullptr, 1, "both"},
    {"ISNULL and LEN", "condition", "ISNULL(GSPTJ.TJ001, '') = 'E0001' OR LEN(GSPTJ.TJ001) = 0", nullptr, nullptr, 1,
     "both"},
    {"N'' literal and brackets", "condition", "[GSPTJ].[TJ001] = N'E0001'", nullptr, nullptr, 1, "both"},
    {"RPAD key comparison", "condition", "RPAD(GSPTJ.TJ001,10,' ')||RPAD(GSPTJ.TJ002,8,' ') >= 'E0059     '", nullptr,
     nullptr, 2, "both"},
    {"CASE, CAST, SUBSTRING, UPPER", "condition",
     "CASE WHEN SUBSTRING(UPPER(CAST(GSPTJ.TJ001 AS VARCHAR(10))), 2, 3) = '000' THEN 1 ELSE 0 END = 1", nullptr,
     nullptr, 9, "both"},
    {"aggregates", "condition", "(SELECT MAX(K.TK002) FROM GSPTK K WHERE K.TK001 = GSPTJ.TJ001) >= '0001'", nullptr,
     nullptr, 60, "both"},
    {"dates and null handling", "condition", "CURRENT_DATE IS NOT NULL AND COALESCE(NULLIF(GSPTJ.TJ001, ''), 'x') <> 'x'",
     nullptr, nullptr, 60, "both"},
    {"sort order", "order", "GSPTJ.TJ004 DESC, LEN(GSPTJ.TJ001), [GSPTJ].[TJ001]", nullptr, nullptr, 60, "both"},
};

}  // namespace

// A Qt test fixture holding a throw-away PostgreSQL cluster, a temporary directory for SQLite
// files, and one shared demo database per backend for the tests that only read.
class TestSqlFences : public QObject {
    Q_OBJECT

    test::PgCluster pg_;
    // Set from pg_.Start in initTestCase. While it is false, Skip turns every PostgreSQL row into
    // a skip instead of a failure.
    bool pgUp_ = false;
    // Holds the SQLite files for the whole run. It is created in initTestCase, so every NewDb call
    // comes after it exists.
    std::unique_ptr<QTemporaryDir> tmp_;
    // Numbers the SQLite files so that each NewDb call gets a new one: db1.sqlite, then
    // db2.sqlite, and so on.
    int dbs_ = 0;
    // Filled lazily by SharedDb, keyed by backend name, so each backend's shared database is built
    // once per run.
    std::map<QString, DbConfig> shared_;

    // A fresh demo database of the backend, with the odd text in E0001.
    DbConfig NewDb(const QString& backend)
    {
        DbConfig c;
        if (backend == "postgresql") {
            c.kind = DbKind::PostgreSQL;
            // Each PostgreSQL call gets its own new database in the cluster; only its connection
            // info is kept in the config.
            c.pgConnInfo = pg_.NewDatabase();
        } else {
            c.kind = DbKind::SQLite;
            // The counter is incremented before use, so the first file is db1.sqlite.
            c.sqliteFile = tmp_->filePath(QString("db%1.sqlite").arg(++dbs_)).toStdString();
        }
        auto db = OpenDatabase(c, true);
        // The schema and the demo data are built through this one connection. The demo data is
        // made for code page 936, the same one GB() converts to.
        CreateSchema(*db);
        CreateDemoData(*db, 936);
        // The odd text is bound as a parameter, so its quote and backslashes are stored as data
        // without passing through SQL quoting. The cases "doubled quotes, GB bytes, backslashes"
        // and "LIKE with GB text" each expect exactly this one row.
        db->Exec("UPDATE GSPTJ SET TJ004 = ? WHERE TJ001 = 'E0001'", {GB(kOddText)});
        return c;
    }
    // One demo database per backend for the tests that only read.
    const DbConfig& SharedDb(const QString& backend)
    {
        // Tests that write (error texts, TransactionSQL, the reader role) call NewDb themselves.
        // Their changes therefore never alter counts such as the 60 documents that the shared
        // database's readers expect.
        if (!shared_.count(backend))
            shared_[backend] = NewDb(backend);
        // A reference into a std::map stays valid when the other backend is inserted later, so
        // callers may keep it.
        return shared_[backend];
    }
    // Only PostgreSQL rows can be skipped; SQLite rows always run.
    bool Skip(const QString& backend) { return backend == "postgresql" && !pgUp_; }

    // Shared data function for tests whose only column is the backend: one row for sqlite and one
    // for postgresql.
    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }

private slots:
    void initTestCase()
    {
        // The process's ANSI code page is set to 936 before any database is made, matching the GB
        // bytes that every case is built from.
        SetACP(936);
        tmp_ = std::make_unique<QTemporaryDir>();
        // Start reports whether the cluster came up. When it did not, skipReason holds the text
        // that each skipped row reports.
        pgUp_ = pg_.Start(true);
        if (!pgUp_)
            qWarning("PostgreSQL rows will be skipped: %s", qPrintable(pg_.skipReason));
    }
    // Stops the throw-away cluster once all rows have run.
    void cleanupTestCase() { pg_.Stop(); }

    // Every case on both backends: an attack is refused for its own reason
    // and its control runs; a legitimate text runs and means what it says.
    void clientTextOnBothBackends_data()
    {
        // Each case runs once per backend. Rows are named like "sqlite/quoted set_config", and the
        // row carries the index into kCases.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        for (const char* b : {"sqlite", "postgresql"})
            for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
                QTest::newRow((std::string(b) + "/" + kCases[i].name).c_str()) << QString(b) << i;
    }
    void clientTextOnBothBackends()
    {
        // Each row reads the backend and the index of its case.
        QFETCH(QString, backend);
        QFETCH(int, index);
        // QSKIP ends this row only; the SQLite rows still run.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // The case is looked up by the index carried in the row.
        const FenceCase& c = kCases[index];
        // A new connection to the shared database per row, so a statement stopped in one row
        // leaves nothing open for the next.
        auto db = OpenDatabase(SharedDb(backend));
        // The case's clause string becomes the enum that the guard and the runner take.
        ClientClause clause = ClauseOf(c.clause);
        // The backend name as a std::string, for comparing with the case's backends field.
        std::string b = backend.toStdString();
        // For example, "pad width from a column" says "postgresql". On SQLite its refusal is still
        // checked and its control still passes the guard, but the control is not run there.
        bool runsHere = std::string(c.backends) == "both" || std::string(c.backends) == b;
        // A case with a reason must be refused; a case without one must run.
        if (c.reason) {
            // The attack is run as GB bytes; Refusal returns its message or a "not refused" text.
            std::string why = Refusal(*db, clause, GB(c.text));
            // A substring match on the expected reason. On failure the actual message is printed,
            // whether it was another refusal, a database error or "not refused".
            QVERIFY2(why.find(c.reason) != std::string::npos, why.c_str());
            // Only cases that name a control go on to check it.
            if (c.control) {
                // The same text without the attacked part passes the guard
                // everywhere, and runs where its syntax exists.
                std::string guarded;
                // The guard is called on the control directly, not through Refusal, so a refusal
                // of the control fails the row with its own message.
                try {
                    guarded = GuardClientSql(GB(c.control), AccessOf(clause), clause);
                } catch (const ESqlRefused& e) {
                    // QFAIL returns from the test function, so nothing after the catch runs for a
                    // refused control.
                    QFAIL(("the control is refused: " + e.Message()).c_str());
                }
                // An empty result would make RunClientText count every document for a condition.
                // It must not be mistaken for a passed control.
                QVERIFY(!guarded.empty());
                if (runsHere)
                    QCOMPARE(RunClientText(*db, clause, GB(c.control)), int64_t{c.count});
            }
        } else if (runsHere) {
            // The legitimate text must give exactly its expected count: 2 for the IN list, 10 for
            // the BETWEEN range, 59 for IS DISTINCT FROM 'E0001'.
            QCOMPARE(RunClientText(*db, clause, GB(c.text)), int64_t{c.count});
        }
    }

    // The MS-SQL forms of the fixed texts become the databases' own.
    void guardTranslatesTheSuitesForms_data()
    {
        // Each row holds the clause, the MS-SQL form the programs send, and the text the guard
        // must return.
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("guarded");
        // TOP 1 moves to a LIMIT 1 at the end and the "$$" prefix is dropped. The "\r" and the
        // doubled spaces disappear only because both sides are simplified before comparing.
        QTest::newRow("top at the end of its query")
            << "query" << " SELECT top  1  MQ003,MQ004 \r FROM  $$ADMMQ  \r WHERE MQ001='QTMI22' ORDER  BY  MQ002 DESC  "
            << "SELECT MQ003,MQ004 FROM ADMMQ WHERE MQ001='QTMI22' ORDER BY MQ002 DESC LIMIT 1";
        // The "(nolock)" hint and the "TOP 1" in front of the selected constant are removed, and
        // the limit moves to the end.
        QTest::newRow("nolock and TOP 1 1")
            << "query" << "select TOP 1 1 AS REC from VLJOBQUE(nolock) where VL001='DEMO' "
            << "select 1 AS REC from VLJOBQUE where VL001='DEMO' LIMIT 1";
        // The DB.. prefix and the "with (nolock)" hint are dropped, and the limit goes inside the
        // sub-query's parentheses.
        QTest::newRow("top in a sub-query") << "condition" << "X IN (select top 2 TK001 from DB..GSPTK with (nolock))"
                                            << "X IN (select TK001 from GSPTK LIMIT 2 )";
        // ISNULL becomes COALESCE and LEN becomes LENGTH. The N prefix of the literal goes while
        // its doubled quote stays. Bracketed names become double-quoted names.
        QTest::newRow("ISNULL, LEN, N'' and brackets")
            << "condition" << "ISNULL([TJ004], N'a''b') = '' AND LEN([my col]) > 0"
            << "COALESCE(TJ004, 'a''b') = '' AND LENGTH(\"my col\") > 0";
    }
    // Each row checks one translation of the guard's text.
    void guardTranslatesTheSuitesForms()
    {
        QFETCH(QString, clause);
        QFETCH(QString, text);
        QFETCH(QString, guarded);
        // The access set holds just the three tables the rows name. The guard checks tables here
        // too, so any other table would be refused instead of translated.
        SqlAccess access{{"ADMMQ", "VLJOBQUE", "GSPTK"}};
        // The guard returns the translated text for the clause given in the row.
        std::string out = GuardClientSql(text.toStdString(), access, ClauseOf(clause));
        // simplified() collapses all runs of whitespace on both sides, so spacing such as "LIMIT 2
        // )" does not matter and only the tokens are compared.
        QCOMPARE(QString::fromStdString(out).simplified(), guarded.simplified());
    }

    // The framework's fixed queries through SimpleSql, administration
    // tables included, with the demo data's answers.
    void frameworkQueriesThroughSimpleSql_data()
    {
        // Columns of each row: backend, statement, expected column list, row count and first
        // value.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<int>("rows");
        // For example "E000*" accepts "E0001" or "E0003". "****" also ends in "*", so only its
        // first three characters are compared.
        QTest::addColumn<QString>("first");  // row 0, column 0 ("*" at the end: its beginning)
        // One entry per fixed query: its name, its SQL, the column list passed to SimpleSql, the
        // expected row count and the first value.
        struct Text {
            const char* name;
            const char* sql;
            const char* columns;
            int rows;
            const char* first;
        };
        // The framework's texts as sent, with "$$" prefixes, top, (nolock), AS aliases and "\r"
        // line breaks. The counts and first values are those of the demo data.
        const Text texts[] = {
            {"program name", "SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='QTMI22'", "MB002,MB011,MB012,MB013",
             1, "员工限销商品"},
            {"currency", "select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='USD'",
             "MF001,MF003,MF004,MF005,MF006", 1, "USD"},
            {"voucher formats", "select NT001,NT002 from WARRANT where UPPER(NT001) like '%QTMR22%' order by NT002",
             "NT001,NT002", 1, "QTMR22"},
            {"own approval settings",
             " SELECT MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008  FROM $$ADMMQ AS ADMMQ  LEFT JOIN "
             "$$ADMMR AS ADMMR ON (MQ001=MR001 AND MQ002=MR002)  WHERE MQ001= 'QTMI22' order by MQ002",
             "MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008", 2, "****"},
            {"workflow settings",
             " SELECT MC002, MC006, '' AAA, '' MD003, '' MD005, '' MD004,'' BBB, MC007, MC008, 'N' CCC  FROM $$VLSMC  "
             "WHERE MC001 = 'QTMI22' ORDER BY MC002 ",
             "MC002,MC006,AAA,MD003,MD005,MD004,BBB,MC007,MC008,CCC", 1, "****"},
            {"approval flow", " SELECT MQ001,MQ002,MQ003 \r FROM $$ADMMQ AS ADMMQ   \r WHERE MQ001='QTMI22' AND "
                              "(MQ002='01' OR MQ002='****') ",
             "MQ001,MQ002,MQ003", 1, "QTMI22"},
            {"approval setting", " SELECT top  1  MC006,MC009 \r FROM  $$VLSMC  \r WHERE MC001='QTMI22' ORDER  BY  "
                                 "MC002 DESC  ",
             "MC006,MC009", 1, "Y"},
            // The demo's one link row is read by the approval values as well.
            {"approval values", "SELECT MR005, MR004, MR007 FROM ADMMR WHERE MR001 = 'QTMI22'", "MR005,MR004,MR007", 1,
             "TJ011"},
            {"queued check", "select TOP 1 1 AS REC from VLJOBQUE(nolock) where VL001='DEMO' and VL002='QTMI22' and "
                             "VL003='E0001' ",
             "REC", 0, ""},
            {"opinion", " SELECT ME007 FROM $$VLSME WHERE ME001 = 'QTMI22' AND ME002 = 'E0001' AND ME003 = '' AND "
                        "ME004 = '' AND ME005 = '' AND ME006 = ''",
             "ME007", 0, ""},
            {"opinion service", " SELECT MB008, MB009, MB010, MB011 FROM QVRMB WHERE MB001 = 'DEMO'",
             "MB008,MB009,MB010,MB011", 1, "https://workflow.zentar.example/opinion"},
            {"attachments", " SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = 'QTMI22' AND CompanyID = 'DEMO'",
             "KeyValues", 2, "E000*"},  // the demo's files on E0001 and E0003
            {"calculated fields",
             " SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = TL001 AND TL010 = 'Y'  "
             "WHERE  TL012 <> ''  AND TK003 = 'Y' AND TL005 = 'Z01' AND TL003 = 'QTMI22' ORDER BY TL011 ",
             "TL006,TL013,TL012", 0, ""},
            {"copy mapping", " SELECT TJ003,TJ005 FROM ADMTJ ADMTJ  WHERE TJ002 = 'Z01' AND TJ001 = 'QTMI22'",
             "TJ003,TJ005", 0, ""},
            {"link fields", "SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'QTMI22'", "MR004,MR005", 1, "TJ011"},
            {"follow link",
             "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='QTMI22' and (MR004='TJ002' or MR005='TJ002')  order by MR011",
             "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011", 0, ""},
            {"follow link, name in any case",
             "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='QTMI22' and (UPPER(MR004)='TJ011' or UPPER(MR005)='TJ011')  "
             "order by MR011",
             "MR004,MR005,MR006,MR007,MR008,MR002,MR003,MR009,MR010,MR011", 1, "TJ011"},
            {"colour definition", "SELECT NH003 FROM $$ADMNH WHERE NH001 = 'QTMI22'", "NH003", 1,
             "<colormanager>\r\n<head>\r\n<component name=\"gdHead\" enable=\"Y\">\r\n"
             "<condition value=\"GSPTJ.TJ008 = 'Y'\" bkcolor=\"13434828\" colorx=\"32768\" msg=\"已审核\"/>*"},
        };
        // Every text is run on both backends.
        for (const char* b : {"sqlite", "postgresql"})
            for (const Text& t : texts)
                QTest::newRow((std::string(b) + "/" + t.name).c_str())
                    << QString(b) << QString::fromUtf8(t.sql) << QString(t.columns) << t.rows << QString::fromUtf8(t.first);
    }
    // Each row runs one fixed query through SimpleSql and checks its shape and first value.
    void frameworkQueriesThroughSimpleSql()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sql);
        QFETCH(QString, columns);
        QFETCH(int, rows);
        QFETCH(QString, first);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // SimpleSql is reached through a ShellDatabase over the shared configuration, not through
        // a raw connection.
        shell::ShellDatabase shell(SharedDb(backend));
        // The column list is passed as one comma-separated string; its length fixes the width of
        // each answer row.
        Variant answer = shell.SimpleSql(sql.toStdString(), columns.toStdString());
        // An expected count of zero means an empty Variant, not an empty array.
        if (rows == 0) {
            QVERIFY(answer.IsEmpty());
            return;
        }
        // The answer is an array of rows, each an array with one element per listed column. For
        // example, "follow link, name in any case" lists 10 columns, so its row has 10 elements.
        QVERIFY(answer.IsArray());
        QCOMPARE(static_cast<int>(answer.Array().ElementCount()), rows);
        Variant row = answer[0];
        // The row width is compared with the number of names in the column list.
        QCOMPARE(static_cast<int>(row.Array().ElementCount()), static_cast<int>(columns.split(',').size()));
        // The first cell is read as wide text and turned back into UTF-8, so GB text in the demo
        // data compares with the UTF-8 literal.
        QString value = QString::fromStdString(WideToUtf8(row[0].AsWide()));
        // A trailing "*" makes the check a prefix comparison: chopped(1) drops the star and left()
        // cuts the value to the same length.
        if (first.endsWith('*'))
            QCOMPARE(value.left(first.size() - 1), first.chopped(1));
        else
            QCOMPARE(value, first);
    }

    // With the text guard out of the way, the database itself keeps a
    // statement to the tables of its call and to the allowed functions.
    void databaseFenceWithoutTheGuard_data()
    {
        // Columns: backend, the statement, the call's access set and the expected refusal.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("tables");   // the call's access set
        QTest::addColumn<QString>("reason");   // empty: must run
        // One case: its name, the backends it runs on, the statement, the access set's tables and
        // the reason.
        struct Case {
            const char* name;
            const char* backends;
            const char* sql;
            const char* tables;
            const char* reason;
        };
        // Raw statements handed straight to QueryRestricted. No guard runs here, so only the
        // database-side fence can refuse them.
        const Case cases[] = {
            {"another table", "both", "SELECT MA005 FROM QVRMA", "GSPTJ", "the table QVRMA may not be read"},
            {"a table outside the call's set", "both", "SELECT COUNT(*) FROM GSPTJ WHERE EXISTS (SELECT 1 FROM CMSMV)",
             "GSPTJ,GSPTK", "the table CMSMV may not be read"},
            {"the same with the table in the set", "both",
             "SELECT COUNT(*) FROM GSPTJ WHERE EXISTS (SELECT 1 FROM CMSMV)", "GSPTJ,CMSMV", ""},
            {"a write", "both", "DELETE FROM GSPTK", "GSPTJ,GSPTK", "a read may not change the database"},
            {"quoted randomblob", "sqlite", "SELECT \"randomblob\"(10)", "GSPTJ", "the function RANDOMBLOB"},
            {"printf", "sqlite", "SELECT printf('%.*c', 2000000000, 'x')", "GSPTJ", "the function PRINTF"},
            {"load_extension", "sqlite", "SELECT load_extension('x')", "GSPTJ", "the function LOAD_EXTENSION"},
            {"GLOB runs a function", "sqlite", "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 GLOB 'E*'", "GSPTJ",
             "the function GLOB"},
            {"quoted allowed function", "sqlite", "SELECT \"upper\"('x') FROM GSPTJ", "GSPTJ", ""},
            {"query_to_xml on another table", "postgresql",
             "SELECT query_to_xml('select ma005 from qvrma', true, true, '')", "GSPTJ",
             "the table QVRMA may not be read"},
            {"query_to_xml on the call's table", "postgresql",
             "SELECT query_to_xml('select count(*) from gsptj', true, true, '')", "GSPTJ", ""},
            {"role reset to the login", "postgresql",
             "SELECT CASE WHEN set_config('role', 'none', true) IS NOT NULL "
             "THEN query_to_xml('select count(*) from gsptj', true, true, '') END",
             "GSPTJ", "the table GSPTJ may not be read"},
            {"role of the owner", "postgresql", "SELECT set_config('role', 'postgres', true)", "GSPTJ",
             "the statement may not change its role"},
            {"server files", "postgresql", "SELECT pg_read_file('/etc/passwd')", "GSPTJ",
             "the function PG_READ_FILE is not accepted"},
            {"the reader's password", "postgresql", "SELECT PASSWORD FROM ZTREADER", "GSPTJ",
             "the table ZTREADER may not be read"},
            {"literals with backslashes", "both",
             "SELECT COUNT(*) FROM GSPTJ WHERE TJ004 = '\\' OR TJ001 = 'E0001' OR 'x\\' = 'x'", "GSPTJ", ""},
        };
        // A row is made only for the backends the case lists.
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                if (std::string(c.backends) == "both" || std::string(c.backends) == b)
                    QTest::newRow((std::string(b) + "/" + c.name).c_str())
                        << QString(b) << QString(c.sql) << QString(c.tables) << QString(c.reason);
    }
    // Each row runs one statement with no guard and checks the database fence alone.
    void databaseFenceWithoutTheGuard()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sql);
        QFETCH(QString, tables);
        QFETCH(QString, reason);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // Every row reads the shared demo database.
        const DbConfig& config = SharedDb(backend);
        auto db = OpenDatabase(config);
        // The access set is built from the comma-separated tables column, for example {GSPTJ,
        // GSPTK}.
        SqlAccess access;
        for (const QString& t : tables.split(','))
            access.tables.insert(t.toStdString());
        int64_t lines = 0;
        // GSPTK is counted before the statement, so the check at the end shows that nothing was
        // written, including by the refused DELETE.
        db->Query("SELECT COUNT(*) FROM GSPTK", {}, [&](const SqlRow& r) { lines = r.Int(0); });
        // Stays empty when the statement runs without error.
        std::string message;
        try {
            // An empty callback discards any rows; only whether the statement was refused matters.
            db->QueryRestricted(sql.toStdString(), access, {});
        } catch (const ESqlRefused& e) {
            message = e.Message();
        } catch (const ESqlError& e) {
            // The database's detail is appended so a failed row shows the real error. It never
            // matches a reason by accident, because the text starts with "not refused".
            message = "not refused but failed: " + e.Message() + " [" + e.Detail() + "]";
        }
        // An empty reason means the statement must run; otherwise its message must contain the
        // reason.
        if (reason.isEmpty())
            QVERIFY2(message.empty(), message.c_str());
        else
            QVERIFY2(message.find(reason.toStdString()) != std::string::npos, message.c_str());
        // A cursor (the packets of pvdMain) holds to the same fence.
        if (sql.startsWith("SELECT")) {
            std::string cursorMessage;
            try {
                // The same statement opened as a cursor and fetched must meet the same fence as
                // the one-shot query.
                db->OpenRestricted(sql.toStdString(), access)->Fetch(-1, [](const SqlRow&) {});
            } catch (const ESqlRefused& e) {
                cursorMessage = e.Message();
            }
            // The cursor must refuse exactly when the plain query refused.
            QCOMPARE(cursorMessage.empty(), reason.isEmpty());
            // With an empty reason, find("") returns 0, so this line passes whenever the previous
            // one required an empty message.
            QVERIFY2(cursorMessage.find(reason.toStdString()) != std::string::npos, cursorMessage.c_str());
        }
        int64_t after = 0;
        // GSPTK is counted again after the statement.
        db->Query("SELECT COUNT(*) FROM GSPTK", {}, [&](const SqlRow& r) { after = r.Int(0); });
        // The count must be unchanged, whether the statement ran or was refused.
        QCOMPARE(after, lines);
    }

    // The documents' statements may read the users' names through their
    // view, and nothing else of the users table: not directly, not under
    // the view's name as an alias, not through a common table expression
    // that takes the view's name (which SQLite names as the responsible view).
    void userNamesOnlyThroughTheirView_data()
    {
        // Columns: backend, the statement and the expected refusal.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("reason");
        // One case: its name, the statement and the reason.
        struct Case {
            const char* name;
            const char* sql;
            const char* reason;
        };
        // The first case must run; the others reach QVRMA directly, under the view's alias, or
        // through a CTE named like the view.
        const Case cases[] = {
            {"names through the view",
             "SELECT COUNT(*) FROM GSPTJ LEFT JOIN USRNM UN ON UN.MA001 = GSPTJ.TJ007 WHERE UN.MA002 IS NOT NULL", ""},
            {"the users table", "SELECT COUNT(*) FROM QVRMA", "the table QVRMA may not be read"},
            {"the table under the view's name", "SELECT COUNT(*) FROM QVRMA USRNM WHERE USRNM.MA005 IS NULL",
             "the table QVRMA may not be read"},
            {"a CTE named like the view", "WITH USRNM AS (SELECT MA005 AS MA002 FROM QVRMA) SELECT MA002 FROM USRNM",
             "the table QVRMA may not be read"},
            {"a CTE inside a sub-query",
             "SELECT COUNT(*) FROM GSPTJ WHERE TJ007 IN (WITH USRNM AS (SELECT MA003 AS MA001 FROM QVRMA) "
             "SELECT MA001 FROM USRNM)",
             "the table QVRMA may not be read"},
        };
        // Every case is run on both backends.
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::newRow((std::string(b) + "/" + c.name).c_str()) << QString(b) << QString(c.sql) << QString(c.reason);
    }
    // Each row runs one statement under the document access set.
    void userNamesOnlyThroughTheirView()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sql);
        QFETCH(QString, reason);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // Every row reads the shared demo database.
        auto db = OpenDatabase(SharedDb(backend));
        // Stays empty when the statement runs.
        std::string message;
        // Starts at -1, so a statement that runs but never calls back cannot match the confirmed
        // count.
        int64_t n = -1;
        try {
            // The document access set is used, the same one the documents' conditions get through
            // AccessOf.
            db->QueryRestricted(sql.toStdString(), DocumentAccess(), [&](const SqlRow& r) { n = r.Int(0); });
        } catch (const ESqlRefused& e) {
            message = e.Message();
        } catch (const ESqlError& e) {
            // The database's detail is appended so a failed row shows the real error.
            message = "not refused but failed: " + e.Message() + " [" + e.Detail() + "]";
        }
        // Cases with a reason end after the message is checked.
        if (!reason.isEmpty()) {
            QVERIFY2(message.find(reason.toStdString()) != std::string::npos, message.c_str());
            return;
        }
        // The view join must run without error.
        QVERIFY2(message.empty(), message.c_str());
        int64_t confirmed = 0;
        // The expected count comes from an unrestricted query joining QVRMA directly, as a second
        // source of the same number.
        db->Query("SELECT COUNT(*) FROM GSPTJ WHERE TJ007 IN (SELECT MA001 FROM QVRMA)", {},
                  [&](const SqlRow& r) { confirmed = r.Int(0); });
        // Must be above zero, so the comparison cannot pass with both sides at zero.
        QVERIFY(confirmed > 0);
        // The restricted join through the view must match the direct count.
        QCOMPARE(n, confirmed);
    }

    // A failed statement's text for the client names no row value, through
    // the server object and through SimpleSql; the server log has the
    // database's full text.
    void errorTextsCarryNoRowData_data() { Backends(); }
    // Checks that client-facing error texts hold no row values, while the log and the detail still
    // carry the database's full text.
    void errorTextsCarryNoRowData()
    {
        QFETCH(QString, backend);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // A database of its own, because every row of three tables is overwritten below.
        DbConfig config = NewDb(backend);
        // A marker value. Any message containing it shows that a row value reached the client
        // text.
        const std::string secret = "ROW-SECRET-4711";
        {
            // The marker goes into document text, a program name and the users' passwords column.
            // This writing connection goes out of scope before the tested one opens.
            auto db = OpenDatabase(config);
            db->Exec("UPDATE GSPTJ SET TJ004 = ?", {secret});
            db->Exec("UPDATE ADMMB SET MB002 = ?", {secret});
            db->Exec("UPDATE QVRMA SET MA005 = ?", {secret});
        }
        // A new connection over the overwritten data, used by the checks below.
        auto db = OpenDatabase(config);

        if (backend == "postgresql") {
            // Through the server object: casting the text column to a number
            // fails with the value in PostgreSQL's message.
            std::vector<std::string> log;
            // The log callback collects every server log line for the check that the database's
            // text was kept. The object is wrapped as a dispatch Variant, so its methods are
            // called by name through OleCall.
            Variant server(DispatchPtr(std::make_shared<AppServerObject>(config, [&](const std::string& l) {
                log.push_back(l);
            })));
            // Connect must return 0 before AS_GetRecords can be tested.
            QCOMPARE(OleCall(server, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"),
                                                              Variant(u"DEMO"), Variant(u"True"), Variant(u"False")})})
                         .AsInteger(),
                     0);
            // Stays empty unless AS_GetRecords throws.
            std::string clientText;
            try {
                // Every TJ004 now holds the marker, so casting it to INTEGER fails on the first
                // row. PostgreSQL would put that value into its conversion error.
                OleCall(server, "AS_GetRecords",
                        {"pvdMain", 20, 0, VarArrayOf({Variant("CAST(GSPTJ.TJ004 AS INTEGER) = 1"), Variant("")})});
            } catch (const EOleError& e) {
                // The message the client receives.
                clientText = e.Message();
            }
            // The client text names the kind of failure.
            QVERIFY2(clientText.find("could not be converted") != std::string::npos, clientText.c_str());
            // The client text must not contain the marker.
            QVERIFY2(clientText.find(secret) == std::string::npos, clientText.c_str());
            bool logged = false;
            // The marker must appear in at least one collected log line.
            for (const std::string& l : log)
                logged |= l.find(secret) != std::string::npos;
            QVERIFY2(logged, "the database's text is not in the server log");

            // SimpleSql: the same on a table it may read.
            shell::ShellDatabase shell(config);
            // Collects the lines that the ShellDatabase logs.
            std::vector<std::string> shellLog;
            // The log callback is set before SimpleSql runs, so its failure is logged here.
            shell.SetLog([&](const std::string& l) { shellLog.push_back(l); });
            try {
                // MB002 now holds the marker, so its cast fails the same way, on a table that
                // SimpleSql may read.
                shell.SimpleSql("SELECT CAST(MB002 AS INTEGER) X FROM ADMMB", "X");
                // Reaching this line means the failing statement ran.
                QFAIL("the statement ran");
            } catch (const ESqlError& e) {
                QVERIFY2(e.Message().find("could not be converted") != std::string::npos, e.what());
                // The caller's message must not contain the marker.
                QVERIFY2(e.Message().find(secret) == std::string::npos, e.what());
            }
            // The last log line must hold the marker, so the full text went to the log and not to
            // the caller.
            QVERIFY(!shellLog.empty() && shellLog.back().find(secret) != std::string::npos);
        } else {
            // SQLite's failures quote no values, but the text is still the
            // short one and the database's own goes to the detail.
            try {
                // The width is 10000 more than the marker's length. SQLite's rpad rejects it, and
                // the detail names that, as the check two lines down shows.
                db->QueryRestricted("SELECT RPAD(MB002, LENGTH(MB002) + 10000) FROM ADMMB", ClientReadAccess(), {});
                // Reaching this line means the statement ran.
                QFAIL("the statement ran");
            } catch (const ESqlError& e) {
                // The caller gets only the short text.
                QVERIFY2(e.Message().find("failed while it ran") != std::string::npos, e.what());
                // The database's own text is kept in the detail.
                QVERIFY2(e.Detail().find("rpad: width out of range") != std::string::npos, e.Detail().c_str());
            }
        }

        // The server's own statements: PostgreSQL quotes a duplicate key and a
        // value it could not convert; the caller gets neither, the log both.
        if (backend == "postgresql") {
            // A throw-away table whose primary key makes the second insert of the marker a
            // duplicate.
            db->ExecScript("CREATE TABLE ZTKEYS (K VARCHAR(40) PRIMARY KEY)");
            // The first insert of the marker succeeds.
            db->Exec("INSERT INTO ZTKEYS VALUES (?)", {secret});
            try {
                // The second insert of the same key must fail.
                db->Exec("INSERT INTO ZTKEYS VALUES (?)", {secret});
                // Reaching this line means the duplicate key was saved.
                QFAIL("a duplicate key was saved");
            } catch (const ESqlConstraint& e) {
                // The duplicate surfaces as ESqlConstraint. Its message names the failure but not
                // the key, and the key stays in the detail.
                QVERIFY2(e.Message().find(secret) == std::string::npos, e.what());
                QVERIFY2(e.Message().find("already exists") != std::string::npos, e.what());
                QVERIFY2(e.Detail().find(secret) != std::string::npos, e.Detail().c_str());
            }
            // Runs a conversion of the marker to a number.
            try {
                // Casting the marker key to INTEGER fails, and PostgreSQL's text would quote the
                // value.
                db->Exec("UPDATE ZTKEYS SET K = CAST(CAST(K AS INTEGER) AS VARCHAR(40))");
                // Reaching this line means the marker was converted.
                QFAIL("the text was converted");
            } catch (const ESqlError& e) {
                // The message names neither the key nor the marker.
                QVERIFY2(e.Message().find(secret) == std::string::npos, e.what());
                // The message still names the kind of failure.
                QVERIFY2(e.Message().find("could not be converted") != std::string::npos, e.what());
                // The detail keeps the marker.
                QVERIFY2(e.Detail().find(secret) != std::string::npos, e.Detail().c_str());
            }
        }

        // The statement that once read password digests through an error text.
        const char* readPasswords =
            backend == "postgresql"
                ? "SELECT CAST(CAST(query_to_xml('select ma005 from qvrma', true, true, '') AS TEXT) AS INTEGER)"
                : "SELECT CAST(MA005 AS INTEGER) FROM QVRMA";
        // The statement runs under ClientReadAccess.
        try {
            // The caller's access set does not hold QVRMA.
            db->QueryRestricted(readPasswords, ClientReadAccess(), {});
            // Reaching this line means the passwords were read.
            QFAIL("the passwords were read");
        } catch (const ESqlError& e) {
            // The message must not contain the marker.
            QVERIFY2(e.Message().find(secret) == std::string::npos, e.what());
            // The refusal is caught as ESqlError and must name the table.
            QVERIFY2(e.Message().find("QVRMA may not be read") != std::string::npos, e.what());
        }
    }

    // A statement that runs too long is stopped; on SQLite no value may
    // grow past the size limit, so no single call runs long either.
    void timeAndSizeBudgets_data() { Backends(); }
    // Checks the time limit on both backends, then the size limit on SQLite.
    void timeAndSizeBudgets()
    {
        QFETCH(QString, backend);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // The limits are set on this connection only.
        auto db = OpenDatabase(SharedDb(backend));
        // A 300 ms budget on every statement this connection runs from now on.
        db->statementTimeoutMs = 300;
        // An access set holding only GSPTK.
        SqlAccess lines{{"GSPTK"}};
        try {
            // The case "sub-query on the lines" counts 60 documents with a '0001' line, so GSPTK
            // has at least 60 rows. Five copies give at least 60^5 = 777,600,000 combinations, far
            // more than 300 ms allows.
            db->QueryRestricted("SELECT COUNT(*) FROM GSPTK a, GSPTK b, GSPTK c, GSPTK d, GSPTK e", lines, {});
            // Reaching this line means the statement was not stopped.
            QFAIL("the statement was not stopped");
        } catch (const ESqlRefused& e) {
            // A timeout surfaces as a refusal with its own text, not as a database failure.
            QVERIFY2(e.Message().find("ran longer than allowed") != std::string::npos, e.what());
        }
        // The connection serves the next statement.
        int64_t n = 0;
        // A short count on the same connection must run after the stopped one.
        db->QueryRestricted("SELECT COUNT(*) FROM GSPTK", lines, [&](const SqlRow& r) { n = r.Int(0); });
        // The count must be above zero.
        QVERIFY(n > 0);
        // The size-limit part runs on SQLite only.
        if (backend != "sqlite")
            return;

        // Doubling a 4000-byte text ten times passes the guard but not the
        // size limit; the same text eight times is well within it.
        db->statementTimeoutMs = 30000;
        // Each wrap doubles the value: 4000 bytes after 0 wraps, 4000 << 8 = 1,024,000 after 8,
        // and 4000 << 11 = 8,192,000 after 11. Only LENGTH of the result comes back to the caller.
        auto doubled = [](int times) {
            std::string q = "SELECT rpad('x', 4000, 'x') AS v";
            for (int i = 0; i < times; ++i)
                q = "SELECT v || v AS v FROM (" + q + ") T" + std::to_string(i);
            return "SELECT LENGTH(UPPER(v)) AS n FROM (" + q + ") Z";
        };
        // Receives the length read back by the query below.
        int64_t length = 0;
        // Eight doublings pass the guard as an ordinary client query.
        std::string small = GuardClientSql(doubled(8), ClientReadAccess(), ClientClause::Query);
        // They also run under the restricted access set.
        db->QueryRestricted(small, ClientReadAccess(), [&](const SqlRow& r) { length = r.Int(0); });
        // The length read back must be 1,024,000 bytes.
        QCOMPARE(length, int64_t{4000} << 8);
        // The guard accepts eleven doublings too; only the runtime limit tells the two apart.
        std::string big = GuardClientSql(doubled(11), ClientReadAccess(), ClientClause::Query);
        // The eleven-doubling query must be stopped while it runs.
        try {
            // It runs under the same restricted access set as the smaller one.
            db->QueryRestricted(big, ClientReadAccess(), {});
            // Reaching this line means the value grew past the limit.
            QFAIL("a value grew past the limit");
        } catch (const ESqlRefused& e) {
            // The limit surfaces as a refusal with its own text.
            QVERIFY2(e.Message().find("grew beyond the size limit") != std::string::npos, e.what());
        }
        // The limit holds for client statements only: the server's own may
        // still handle a larger memo.
        std::string memo(static_cast<size_t>(db->restrictedValueBytes) + 10, 'm');
        // LENGTH reads the bound memo back.
        db->Query("SELECT LENGTH(?)", {memo}, [&](const SqlRow& r) { length = r.Int(0); });
        // The full length must come back, so the limit did not apply to this query.
        QCOMPARE(length, static_cast<int64_t>(memo.size()));
    }

    // TransactionSQL deletes the caller's company's attachment rows only;
    // its conditions pass both fences like any client text.
    void transactionSqlStaysInItsCompany_data() { Backends(); }
    // Checks that TransactionSql deletes only the caller's attachment rows and refuses anything
    // else as a whole.
    void transactionSqlStaysInItsCompany()
    {
        QFETCH(QString, backend);
        // PostgreSQL rows skip when the cluster is not up.
        if (Skip(backend))
            QSKIP(qPrintable(pg_.skipReason));
        // A database of its own, because attachment rows are deleted below.
        DbConfig config = NewDb(backend);
        // TransactionSql and FirstRow are reached through this ShellDatabase.
        shell::ShellDatabase shell(config);
        // Counts one company's attachment rows through a bound parameter, parsing the first column
        // of the first row.
        auto count = [&](const char* company) {
            return std::stoll(shell.FirstRow("SELECT COUNT(*) FROM ATTACH WHERE CompanyID = ?", {std::string(company)})[0]);
        };
        // The demo's own files aside, these rows are the whole table.
        shell.Db().Exec("DELETE FROM ATTCT", {});
        // After both tables are cleared, the only attachment rows are the six inserted next.
        shell.Db().Exec("DELETE FROM ATTACH", {});
        // Three rows per company, with KeyValues E0001 to E0003 and SeqNo 1 to 3.
        for (const char* company : {"DEMO", "OTHER"})
            for (int seq = 1; seq <= 3; ++seq)
                shell.Db().Exec("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo) VALUES ('QTMI22', ?, ?, ?)",
                                {std::string(company), "E000" + std::to_string(seq), int64_t{seq}});

        // Each pair is a refused statement and a substring its refusal must contain.
        const char* refused[][2] = {
            {"DELETE FROM ATTACH WHERE Parent = 'QTMI22') OR (1=1", "a \")\" has no \"(\""},
            {"DELETE FROM ATTACH WHERE Parent IN (SELECT MA001 FROM QVRMA)", "the table QVRMA may not be read"},
            {"DELETE FROM ATTACH WHERE \"set_config\"('role', 'none', true) IS NOT NULL", "SET_CONFIG"},
            {"DELETE FROM GSPTJ WHERE 1=1", "GSPTJ may not be changed"},
            {"UPDATE ATTACH SET Parent = 'x'", "only \"DELETE FROM ATTACH"},
        };
        // Each refused statement is sent in a batch that also holds a valid delete.
        for (auto& r : refused) {
            // The batch must be refused.
            try {
                // A good statement first: the refusal undoes it too.
                shell.TransactionSql({" DELETE FROM ATTACH  WHERE Parent = 'QTMI22' AND KeyValues = 'E0001'", r[0]},
                                     "DEMO");
                // Reaching this line means the batch ran.
                QFAIL(r[0]);
            } catch (const ESqlRefused& e) {
                // The refusal must name the expected reason.
                QVERIFY2(e.Message().find(r[1]) != std::string::npos, e.what());
            }
            // Each batch starts with a valid delete of DEMO's E0001. DEMO still counting 3 shows
            // that the refusal undid that delete too.
            QCOMPARE(count("DEMO"), 3);
        }
        // The framework's statement, and conditions that name the other
        // company or every row: only the caller's rows go.
        shell.TransactionSql({" DELETE FROM ATTACH  WHERE Parent = 'QTMI22'        AND CompanyID = 'DEMO'        "
                              "AND KeyValues = 'E0001' "},
                             "DEMO");
        // The framework's own statement removes just DEMO's E0001: 3 becomes 2.
        QCOMPARE(count("DEMO"), 2);
        // A condition naming the other company, sent for DEMO, must remove nothing.
        shell.TransactionSql({"DELETE FROM ATTACH WHERE CompanyID = 'OTHER'"}, "DEMO");
        // OTHER keeps its 3 rows.
        QCOMPARE(count("OTHER"), 3);
        // "WHERE 1=1" and a "$$"-prefixed table name are both accepted, but they remove only
        // DEMO's remaining 2 rows.
        shell.TransactionSql({"DELETE FROM ATTACH WHERE 1=1", "DELETE FROM $$ATTACH WHERE SeqNo > 0"}, "DEMO");
        // Both remaining DEMO rows are gone.
        QCOMPARE(count("DEMO"), 0);
        // OTHER is untouched.
        QCOMPARE(count("OTHER"), 3);
    }

    // The reader role: made once per database, a login that owns and
    // inherits nothing, with one role per access set holding exactly the
    // SELECT grants of its set; made again when it is gone.
    void readerRoleOnPostgreSql()
    {
        // The test needs the PostgreSQL cluster and skips without it.
        if (!pgUp_)
            QSKIP(qPrintable(pg_.skipReason));
        // A database of its own, because its roles are dropped and the database itself is made
        // again below.
        DbConfig config = NewDb("postgresql");
        // The set-up is rerun and the roles are inspected through this connection.
        auto db = OpenDatabase(config);
        // Repeating the set-up changes nothing and fails nothing.
        InTransaction(*db, [&] { db->PrepareRestrictedAccess(StandardAccessSets()); });
        // Receives the reader role's name.
        std::string reader;
        // ZTREADER holds the reader role's name.
        db->Query("SELECT ROLE_NAME FROM ZTREADER", {}, [&](const SqlRow& r) { reader = std::string(r.Text(0)); });
        // The reader role must be recorded.
        QVERIFY(!reader.empty());
        // Receives the role's attributes as text.
        std::vector<std::string> attributes;
        // In order: can log in, inherits, superuser, may create roles, bypasses row security,
        // relations owned, and membership in postgres.
        db->Query("SELECT rolcanlogin, rolinherit, rolsuper, rolcreaterole, rolbypassrls, "
                  "(SELECT COUNT(*) FROM pg_class WHERE relowner = r.oid), pg_has_role(r.oid, 'postgres', 'MEMBER') "
                  "FROM pg_roles r WHERE rolname = ?",
                  {reader}, [&](const SqlRow& r) {
                      // Every column is read as text.
                      for (int c = 0; c < r.Columns(); ++c)
                          attributes.emplace_back(r.Text(c));
                  });
        // PostgreSQL returns booleans as "t" or "f". The expected values are a login that inherits
        // nothing, owns no relation and is no member of postgres.
        QCOMPARE(attributes, (std::vector<std::string>{"t", "f", "f", "f", "f", "0", "f"}));
        // The roles it may take: one per standard set, each with SELECT on
        // exactly the set's tables and no other right.
        std::map<std::string, std::set<std::string>> grants;
        // Collects every privilege other than SELECT.
        std::set<std::string> others;
        // For each role that the reader is a member of, aclexplode lists each relation's grants,
        // and only grants to that role are kept.
        db->Query("SELECT g.rolname, UPPER(c.relname), a.privilege_type FROM pg_auth_members m "
                  "JOIN pg_roles r ON r.oid = m.member JOIN pg_roles g ON g.oid = m.roleid "
                  "CROSS JOIN pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a "
                  "WHERE r.rolname = ? AND a.grantee = g.oid",
                  {reader}, [&](const SqlRow& r) {
                      // SELECT grants are grouped by role; any other privilege goes into others.
                      if (r.Text(2) == "SELECT")
                          grants[std::string(r.Text(0))].emplace(r.Text(1));
                      else
                          others.emplace(r.Text(2));
                  });
        // No role may hold any privilege other than SELECT.
        QVERIFY(others.empty());
        // Sets of table sets, so the roles' names do not matter to the comparison.
        std::set<std::set<std::string>> granted, expected;
        // The table sets actually granted.
        for (auto& [role, tables] : grants)
            granted.insert(tables);
        // The table sets the standard access sets expect.
        for (const SqlAccess& set : StandardAccessSets())
            expected.insert(set.tables);
        // One role per standard set, with no extra roles.
        QCOMPARE(grants.size(), StandardAccessSets().size());
        // The granted sets must equal the expected ones.
        QVERIFY(granted == expected);

        // The role dropped (as when the database moves to another cluster):
        // the next restricted statement makes it again.
        db->ExecScript("DROP OWNED BY " + reader + "; DROP ROLE " + reader);
        // A new connection to the same database.
        auto again = OpenDatabase(config);
        int64_t n = 0;
        // The first restricted statement after the drop must make the role again and still count
        // the 60 demo documents.
        again->QueryRestricted("SELECT COUNT(*) FROM GSPTJ", DocumentAccess(), [&](const SqlRow& r) { n = r.Int(0); });
        // The count must be the 60 demo documents.
        QCOMPARE(n, int64_t{60});

        // A database made again under the same name finds its old roles and
        // takes them over.
        std::string name = config.pgConnInfo.substr(config.pgConnInfo.rfind('=') + 1);
        // Both connections are released first, because PostgreSQL refuses DROP DATABASE while
        // other sessions are connected to it.
        again.reset();
        db.reset();
        // An administrative connection to the postgres database, since the one being dropped
        // cannot be used.
        auto admin = OpenPostgres(pg_.baseConnInfo + " dbname=postgres", 936);
        // Drops the test's database.
        admin->ExecScript("DROP DATABASE " + name);
        // Makes it again under the same name, encoded as UTF8 from template0.
        admin->ExecScript("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
        {
            // Schema and demo data are rebuilt in a scope, so this connection closes before the
            // checks.
            auto fresh = OpenDatabase(config);
            CreateSchema(*fresh);
            CreateDemoData(*fresh, 936);
        }
        // Three client code pages: 936, 1252 and 65001.
        for (unsigned cp : {936u, 1252u, 65001u}) {
            // A connection to the remade database with the code page of this pass.
            auto conn = OpenPostgres(config.pgConnInfo, cp);
            std::vector<std::string> settings;
            // Each page must give standard_conforming_strings on and backslash_quote off.
            conn->QueryRestricted("SELECT current_setting('standard_conforming_strings'), "
                                  "current_setting('backslash_quote'), current_user FROM GSPTJ LIMIT 1",
                                  DocumentAccess(), [&](const SqlRow& r) {
                                      // Every column is read as text.
                                      for (int c = 0; c < r.Columns(); ++c)
                                          settings.emplace_back(r.Text(c));
                                  });
            // Exactly three settings must come back.
            QCOMPARE(settings.size(), size_t{3});
            // standard_conforming_strings must be on.
            QCOMPARE(settings[0], std::string("on"));
            // backslash_quote must be off.
            QCOMPARE(settings[1], std::string("off"));
            // rfind(prefix, 0) == 0 is a prefix test: the statement must run as one of the old
            // reader's per-set roles, taken over by the new database.
            QVERIFY2(settings[2].rfind(reader + "_", 0) == 0, settings[2].c_str());
        }
    }
};

// The class is declared with Q_OBJECT inside this .cpp, so the generated moc file is included
// right after the test entry point.
ZENTAR_TEST_MAIN(TestSqlFences)
#include "tst_sqlfences.moc"
