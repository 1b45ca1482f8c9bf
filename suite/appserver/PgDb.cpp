// PostgreSQL connection through libpq. Statements built around client text
// run in a read-only transaction under the role zentar_reader, which may only
// read the tables clients may see, with a statement time-out; libpq's
// extended protocol takes one statement only.
#include "SqlDb.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace zentar::appserver {
namespace {

// Maps a Windows code page to the name PostgreSQL uses for a client encoding. Any page not listed,
// 0 included, falls back to WIN1252: 65001 gives UTF8, and 1252 or 437 gives WIN1252.
const char* EncodingOf(unsigned codePage)
{
    switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 65001: return "UTF8";
    default: return "WIN1252";
    }
}

// "?" placeholders outside quotes become $1, $2, ...
std::string Numbered(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 8);
    // n numbers the placeholders in order. quote holds the opening quote until the same character
    // appears again, so "a = ? AND b = '?'" becomes "a = $1 AND b = '?'". A doubled quote, as in
    // 'it''s', closes and reopens the literal and is copied unchanged.
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// Reads one row of a result it does not own. row_ is public so Deliver can move one object across
// every row instead of building one per row.
class PgRow : public SqlRow {
public:
    PgRow(PGresult* r, int row) : row_(row), r_(r) {}
    int Columns() const override { return PQnfields(r_); }
    bool IsNull(int c) const override { return PQgetisnull(r_, row_, c); }
    // libpq's text format writes booleans as "t" or "f". "t" becomes 1, and "f", like any other
    // non-numeric text, becomes 0 through strtoll.
    int64_t Int(int c) const override
    {
        const char* v = PQgetvalue(r_, row_, c);
        if (strcmp(v, "t") == 0)
            return 1;
        return std::strtoll(v, nullptr, 10);
    }
    double Float(int c) const override { return std::strtod(PQgetvalue(r_, row_, c), nullptr); }
    // The view points into the PGresult, so it is valid only while that result lives, which for
    // Deliver's callers means during the row callback.
    std::string_view Text(int c) const override
    {
        return std::string_view(PQgetvalue(r_, row_, c), static_cast<size_t>(PQgetlength(r_, row_, c)));
    }
    int row_;

private:
    PGresult* r_;
};

// Owns a PGresult and clears it at scope exit, including when Fail throws. PQclear accepts null.
struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
};

class PgConnection;

// Holds a reference to its connection, which must outlive the cursor. done_ stops further FETCHes
// once a short or unbounded fetch has drained it.
class PgCursor : public SqlCursor {
public:
    PgCursor(PgConnection& conn, std::string name) : conn_(conn), name_(std::move(name)) {}
    ~PgCursor() override;
    int Fetch(int count, const RowCallback& onRow) override;

private:
    PgConnection& conn_;
    std::string name_;
    bool done_ = false;
};

class PgConnection : public SqlConnection {
public:
    PgConnection(const std::string& connInfo, unsigned codePage)
    {
        conn_ = PQconnectdb(connInfo.c_str());
        // Each failure finishes the connection before throwing, because the destructor does not
        // run for an object whose constructor threw.
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw ESqlError("cannot connect to the PostgreSQL database: " + msg);
        }
        if (PQsetClientEncoding(conn_, EncodingOf(codePage)) != 0) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw ESqlError(std::string("cannot set the client encoding ") + EncodingOf(codePage) + ": " + msg);
        }
        ExecScript("SET client_min_messages = warning");
    }
    ~PgConnection() override { PQfinish(conn_); }

    DbKind Kind() const override { return DbKind::PostgreSQL; }

    // Takes the message from the result, or from the connection when there is no result, and
    // strips trailing newlines and spaces. SQLSTATE class 23 becomes ESqlConstraint. The four
    // listed states become ESqlRefused, and 57014 gets its own time-out text. A syntax error about
    // multiple commands becomes the one-statement refusal. Without a result there is no state, so
    // ESqlError is thrown.
    [[noreturn]] void Fail(PGresult* r, std::string_view what)
    {
        std::string msg = std::string(what) + ": " + (r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string s = state ? state : "";
        if (s.rfind("23", 0) == 0)
            throw ESqlConstraint(msg);
        if (s == "25006" || s == "42501" || s == "42P14" || s == "57014")
            throw ESqlRefused(s == "57014" ? std::string(what) + ": the statement ran longer than allowed and was stopped"
                                           : msg);
        if (s == "42601" && msg.find("multiple commands") != std::string::npos)
            throw ESqlRefused("only one statement may be run");
        throw ESqlError(msg);
    }

    PGresult* Run(std::string_view sql, const SqlParams& params, std::string_view what = "SQL error")
    {
        // Placeholders are rewritten only when there are parameters, so a text without parameters
        // reaches the server unchanged.
        std::string text = params.empty() ? std::string(sql) : Numbered(sql);
        // values keeps each parameter string alive until PQexecParams returns, and ptrs points
        // into it. A null pointer sends SQL NULL.
        std::vector<std::string> values(params.size());
        std::vector<const char*> ptrs(params.size());
        std::vector<int> lengths(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            if (std::holds_alternative<std::monostate>(v)) {
                ptrs[i] = nullptr;
                continue;
            }
            if (auto* n = std::get_if<int64_t>(&v))
                values[i] = std::to_string(*n);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[64];
                // 17 significant digits reproduce every double exactly; 0.1 is sent as
                // 0.10000000000000001.
                snprintf(buf, sizeof buf, "%.17g", *d);
                values[i] = buf;
            } else
                values[i] = std::get<std::string>(v);
            ptrs[i] = values[i].c_str();
            lengths[i] = static_cast<int>(values[i].size());
        }
        // Null types let the server infer each parameter type, null formats send every value as
        // text, and result format 0 asks for text, which is what PgRow parses.
        PGresult* r = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, ptrs.data(),
                                   lengths.data(), nullptr, 0);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            // hold clears r when Fail throws.
            Result hold{r};
            Fail(r, what);
        }
        return r;
    }

    int64_t Exec(std::string_view sql, const SqlParams& params) override
    {
        Result r{Run(sql, params)};
        // PQcmdTuples returns the affected-row count as text, or an empty string for commands
        // without one. An UPDATE of three rows returns 3, and a SET returns 0.
        const char* n = PQcmdTuples(r.r);
        return n && *n ? std::strtoll(n, nullptr, 10) : 0;
    }

    void Deliver(PGresult* r, const RowCallback& onRow)
    {
        // Without a callback the rows are dropped. Otherwise the callback is called once per row,
        // in result order, with one reused PgRow.
        if (!onRow)
            return;
        PgRow row(r, 0);
        int n = PQntuples(r);
        for (int i = 0; i < n; ++i) {
            row.row_ = i;
            onRow(row);
        }
    }

    void Query(std::string_view sql, const SqlParams& params, const RowCallback& onRow) override
    {
        Result r{Run(sql, params)};
        Deliver(r.r, onRow);
    }

    // PQexec uses the simple protocol, which accepts several statements in one text. An empty text
    // counts as success.
    void ExecScript(std::string_view sql) override
    {
        std::string text(sql);
        Result r{PQexec(conn_, text.c_str())};
        ExecStatusType st = PQresultStatus(r.r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
            Fail(r.r, "SQL error");
    }

    void EnterReadOnly()
    {
        // SET LOCAL changes the role and the time-out for this transaction only. If either SET
        // fails, the transaction is rolled back so the connection is not left inside it.
        ExecScript("BEGIN READ ONLY");
        try {
            ExecScript("SET LOCAL ROLE zentar_reader");
            ExecScript("SET LOCAL statement_timeout = " + std::to_string(statementTimeoutMs));
        } catch (...) {
            ExecScript("ROLLBACK");
            throw;
        }
    }

    void QueryRestricted(std::string_view sql, const SqlAccess&, const RowCallback& onRow) override
    {
        // The SqlAccess argument is not read here; the role and the read-only transaction set by
        // EnterReadOnly limit what the statement can do. COMMIT ends the transaction, and with it
        // the local role and time-out.
        EnterReadOnly();
        try {
            Result r{Run(sql, {})};
            Deliver(r.r, onRow);
        } catch (...) {
            ExecScript("ROLLBACK");
            throw;
        }
        ExecScript("COMMIT");
    }

    std::unique_ptr<SqlCursor> OpenRestricted(std::string_view sql, const SqlAccess&) override
    {
        // Cursor names zc1, zc2, ... are unique per connection because cursors_ only counts up.
        std::string name = "zc" + std::to_string(++cursors_);
        EnterReadOnly();
        try {
            // WITH HOLD lets the cursor outlive the transaction that declared it, so the COMMIT
            // below does not close it.
            Result r{Run("DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + std::string(sql), {})};
            ExecScript("COMMIT");  // the result is kept for the cursor here
        } catch (...) {
            ExecScript("ROLLBACK");
            throw;
        }
        return std::make_unique<PgCursor>(*this, name);
    }

    void Begin() override { ExecScript("BEGIN"); }
    void Commit() override { ExecScript("COMMIT"); }
    void Rollback() override
    {
        // ROLLBACK is sent only when the connection is not idle, so calling Rollback outside a
        // transaction does nothing.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
            ExecScript("ROLLBACK");
    }

    PGconn* conn_ = nullptr;
    uint64_t cursors_ = 0;
};

PgCursor::~PgCursor()
{
    try {
        // Errors from CLOSE are swallowed because a destructor must not throw.
        conn_.ExecScript("CLOSE " + name_);
    } catch (...) {
    }
}

int PgCursor::Fetch(int count, const RowCallback& onRow)
{
    if (done_)
        return 0;
    // A negative count fetches all remaining rows. If count is 100 and 40 rows come back, done_ is
    // set and the next call returns 0 without a round trip.
    std::string sql = count < 0 ? "FETCH ALL FROM " + name_ : "FETCH FORWARD " + std::to_string(count) + " FROM " + name_;
    Result r{conn_.Run(sql, {})};
    int n = PQntuples(r.r);
    if (count < 0 || n < count)
        done_ = true;
    conn_.Deliver(r.r, onRow);
    return n;
}

}  // namespace

// Throws ESqlError when connecting or setting the client encoding fails.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& connInfo, unsigned codePage)
{
    return std::make_unique<PgConnection>(connInfo, codePage);
}

}  // namespace zentar::appserver
