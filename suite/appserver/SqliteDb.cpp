// SQLite connection: WAL journal, a generous busy time-out so that many
// sessions can write one file, and an authorizer that holds statements built
// around client text to one read-only SELECT over the tables of the call.
#include "SqlDb.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <strings.h>

namespace zentar::appserver {
namespace {

using Clock = std::chrono::steady_clock;

// Exposes the current row of a stepped statement; it only reads `st_` and is valid until the next
// step or reset of that statement.
class SqliteRow : public SqlRow {
public:
    explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
    int Columns() const override { return sqlite3_column_count(st_); }
    bool IsNull(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    int64_t Int(int c) const override { return sqlite3_column_int64(st_, c); }
    double Float(int c) const override { return sqlite3_column_double(st_, c); }
    std::string_view Text(int c) const override
    {
        const unsigned char* p = sqlite3_column_text(st_, c);
        if (!p)
            return {};
        // The text is fetched before its byte count because the count given after the UTF-8
        // conversion is the one that matches the pointer; a NULL column yields an empty view.
        return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, c)));
    }

private:
    sqlite3_stmt* st_;
};

// rpad(text, width, pad): the text padded on the right to width bytes.
void RpadFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    int64_t width = sqlite3_value_int64(argv[1]);
    // A negative or oversized width is an SQL error rather than a silent clamp.
    if (width < 0 || width > 65535) {
        sqlite3_result_error(ctx, "rpad: width out of range", -1);
        return;
    }
    std::string pad = " ";
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL)
        pad.assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])), sqlite3_value_bytes(argv[2]));
    if (static_cast<int64_t>(s.size()) > width)
        s.resize(static_cast<size_t>(width));
    // The pad is repeated and its last copy is cut to fit: "ab" padded to 5 with "xy" gives "abxy"
    // and then "abxyx". An empty pad leaves the text short, and a longer text is cut to width
    // first.
    while (!pad.empty() && static_cast<int64_t>(s.size()) < width)
        s += pad.substr(0, static_cast<size_t>(width) - s.size());
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

class SqliteConnection;

class SqliteCursor : public SqlCursor {
public:
    SqliteCursor(SqliteConnection& conn, sqlite3_stmt* st) : conn_(conn), st_(st) {}
    // The cursor owns its statement; `conn_` must outlive it.
    ~SqliteCursor() override { sqlite3_finalize(st_); }
    int Fetch(int count, const RowCallback& onRow) override;

private:
    SqliteConnection& conn_;
    sqlite3_stmt* st_;
    bool done_ = false;
};

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& file, bool create)
    {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        // On failure SQLite may still hand back a handle that carries the message, so it is read
        // and then closed; a null handle means the open ran out of memory.
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw ESqlError("cannot open the database " + file + ": " + msg);
        }
        // With extended codes on, results such as a unique violation carry detail bits above the
        // low byte, which is why callers mask with 0xff.
        sqlite3_extended_result_codes(db_, 1);
        // Writers wait up to a minute for the file lock instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 60000);
        sqlite3_create_function(db_, "rpad", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, RpadFunction, nullptr,
                                nullptr);
        // Every 1000 virtual machine steps `Progress` is asked whether to interrupt; only an armed
        // `Deadline` can make it say yes.
        sqlite3_progress_handler(db_, 1000, &SqliteConnection::Progress, this);
        ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }
    ~SqliteConnection() override
    {
        // Cursors are owned by the sessions and closed before the connection.
        sqlite3_close_v2(db_);
    }

    DbKind Kind() const override { return DbKind::SQLite; }

    [[noreturn]] void Fail(int rc, std::string_view what)
    {
        std::string msg = std::string(what) + ": " + sqlite3_errmsg(db_);
        // The low byte is the primary code, so every constraint variant maps to ESqlConstraint and
        // an interrupt from `Progress` is reported as a time-out refusal.
        int primary = rc & 0xff;
        if (primary == SQLITE_CONSTRAINT)
            throw ESqlConstraint(msg);
        if (primary == SQLITE_AUTH)
            throw ESqlRefused(msg);
        if (primary == SQLITE_INTERRUPT)
            throw ESqlRefused(std::string(what) + ": the statement ran longer than allowed and was stopped");
        throw ESqlError(msg);
    }

    sqlite3_stmt* Prepare(std::string_view sql)
    {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
        if (rc != SQLITE_OK)
            Fail(rc, "SQL error");
        return st;
    }

    void Bind(sqlite3_stmt* st, const SqlParams& params)
    {
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so params[0] binds the first "?".
            int idx = static_cast<int>(i) + 1;
            const SqlValue& v = params[i];
            int rc;
            if (std::holds_alternative<std::monostate>(v))
                rc = sqlite3_bind_null(st, idx);
            else if (auto* n = std::get_if<int64_t>(&v))
                rc = sqlite3_bind_int64(st, idx, *n);
            else if (auto* d = std::get_if<double>(&v))
                rc = sqlite3_bind_double(st, idx, *d);
            else {
                const std::string& s = std::get<std::string>(v);
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameter list may go away
                // after binding.
                rc = sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK)
                Fail(rc, "binding a parameter");
        }
    }

    void Run(sqlite3_stmt* st, const RowCallback& onRow)
    {
        SqliteRow row(st);
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                // The reset lets the statement give up its hold on the database before the
                // exception leaves; `Stmt` still finalizes it.
                sqlite3_reset(st);
                Fail(rc, "SQL error");
            }
            if (onRow)
                onRow(row);
        }
    }

    // Finalizes the statement on every path, including exceptions from `Bind` and `Run`.
    struct Stmt {
        sqlite3_stmt* st;
        ~Stmt() { sqlite3_finalize(st); }
    };

    int64_t Exec(std::string_view sql, const SqlParams& params) override
    {
        Stmt s{Prepare(sql)};
        Bind(s.st, params);
        Run(s.st, nullptr);
        // The count of rows changed by this statement, which lets callers detect that an UPDATE
        // matched nothing.
        return sqlite3_changes64(db_);
    }

    void Query(std::string_view sql, const SqlParams& params, const RowCallback& onRow) override
    {
        Stmt s{Prepare(sql)};
        Bind(s.st, params);
        Run(s.st, onRow);
    }

    void ExecScript(std::string_view sql) override
    {
        std::string text(sql);
        char* err = nullptr;
        // `sqlite3_exec` runs every statement in the text in turn and stops at the first error.
        int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            if ((rc & 0xff) == SQLITE_CONSTRAINT)
                throw ESqlConstraint(msg);
            throw ESqlError(msg);
        }
    }

    // ---- restricted statements

    static int Authorize(void* self, int action, const char* a, const char*, const char*, const char*)
    {
        // `access_` is set only while `PrepareRestricted` prepares, so at any other time every
        // table read is denied.
        const SqlAccess* access = static_cast<SqliteConnection*>(self)->access_;
        switch (action) {
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_READ: {
            // Names are upper-cased before lookup, so the permitted table set must hold upper-case
            // names; "orders" and "ORDERS" are treated as the same table.
            std::string t = a ? a : "";
            for (char& c : t)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            return access && access->tables.count(t) ? SQLITE_OK : SQLITE_DENY;
        }
        case SQLITE_FUNCTION: {
            // Plain scalar and aggregate functions only.
            static const char* const denied[] = {"load_extension", "readfile", "writefile", "fts3_tokenizer",
                                                 "sqlite_compileoption_get", "sqlite_compileoption_used",
                                                 "sqlite_offset", "edit", "zeroblob", "randomblob"};
            const char* name = a ? a : "";
            for (const char* d : denied)
                if (strcasecmp(d, name) == 0)
                    return SQLITE_DENY;
            return SQLITE_OK;
        }
        default:
            return SQLITE_DENY;
        }
    }

    sqlite3_stmt* PrepareRestricted(std::string_view sql, const SqlAccess& access)
    {
        access_ = &access;
        // The authorizer is installed only around this prepare and removed at once, so statements
        // prepared by `Prepare` are never checked.
        sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &st, &tail);
        sqlite3_set_authorizer(db_, nullptr, nullptr);
        access_ = nullptr;
        if (rc != SQLITE_OK) {
            // An SQLITE_AUTH result names what the authorizer denied, and it is turned into a
            // refusal.
            if ((rc & 0xff) == SQLITE_AUTH)
                throw ESqlRefused("the condition reads or changes something it may not: " +
                                  std::string(sqlite3_errmsg(db_)));
            Fail(rc, "SQL error");
        }
        // A text holding only spaces or comments prepares without error to a null statement.
        if (!st)
            throw ESqlRefused("the statement is empty");
        // `tail` points just past the first statement; anything but whitespace after it means a
        // second statement followed.
        for (const char* p = tail; p && *p; ++p)
            if (!isspace(static_cast<unsigned char>(*p))) {
                sqlite3_finalize(st);
                throw ESqlRefused("only one statement may be run");
            }
        // A second check after the authorizer: a statement that could write is refused even when
        // each action it made passed.
        if (!sqlite3_stmt_readonly(st)) {
            sqlite3_finalize(st);
            throw ESqlRefused("a read may not change the database");
        }
        return st;
    }

    void QueryRestricted(std::string_view sql, const SqlAccess& access, const RowCallback& onRow) override
    {
        Stmt s{PrepareRestricted(sql, access)};
        Deadline guard(*this);
        Run(s.st, onRow);
    }

    std::unique_ptr<SqlCursor> OpenRestricted(std::string_view sql, const SqlAccess& access) override
    {
        // Unlike `QueryRestricted`, no deadline is armed here; each `Fetch` arms its own.
        return std::make_unique<SqliteCursor>(*this, PrepareRestricted(sql, access));
    }

    // IMMEDIATE takes the write lock at the start, so a conflicting writer waits out the busy
    // time-out here rather than failing midway.
    void Begin() override { ExecScript("BEGIN IMMEDIATE"); }
    void Commit() override { ExecScript("COMMIT"); }
    void Rollback() override
    {
        // In autocommit mode no transaction is open, so `Rollback` is harmless after a failed
        // `Begin` or a `Commit`.
        if (!sqlite3_get_autocommit(db_))
            ExecScript("ROLLBACK");
    }

    // Stops a restricted statement that runs past its time.
    struct Deadline {
        explicit Deadline(SqliteConnection& c) : c_(c)
        {
            // The deadline counts from construction, so a cursor's limit applies to each `Fetch`
            // call, not to the cursor's whole life.
            c_.deadline_ = Clock::now() + std::chrono::milliseconds(c_.statementTimeoutMs);
            c_.armed_ = true;
        }
        // Disarming on every exit, including an exception, keeps later unrestricted statements
        // free of the time limit.
        ~Deadline() { c_.armed_ = false; }
        SqliteConnection& c_;
    };

    static int Progress(void* self)
    {
        auto* c = static_cast<SqliteConnection*>(self);
        // Returning nonzero interrupts the running statement with SQLITE_INTERRUPT.
        return c->armed_ && Clock::now() > c->deadline_ ? 1 : 0;
    }

    sqlite3* db_ = nullptr;
    const SqlAccess* access_ = nullptr;
    bool armed_ = false;
    Clock::time_point deadline_{};
};

int SqliteCursor::Fetch(int count, const RowCallback& onRow)
{
    // Once the end or an error has been reached, later calls return 0 rows without stepping.
    if (done_)
        return 0;
    SqliteConnection::Deadline guard(conn_);
    SqliteRow row(st_);
    int n = 0;
    // A negative count fetches every remaining row; otherwise at most `count` rows are passed to
    // `onRow`, and the number passed is returned.
    while (count < 0 || n < count) {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_DONE) {
            done_ = true;
            sqlite3_reset(st_);  // ends the read of this cursor
            break;
        }
        if (rc != SQLITE_ROW) {
            // The cursor is marked done before `Fail` throws, so a retry returns 0 rows instead of
            // stepping a failed statement.
            done_ = true;
            sqlite3_reset(st_);
            conn_.Fail(rc, "SQL error");
        }
        onRow(row);
        ++n;
    }
    return n;
}

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, bool create)
{
    return std::make_unique<SqliteConnection>(file, create);
}

std::unique_ptr<SqlConnection> OpenDatabase(const DbConfig& config, bool create)
{
    // The SQLite file is chosen by kind; every other kind goes to PostgreSQL when the build has
    // it.
    if (config.kind == DbKind::SQLite)
        return OpenSqlite(config.sqliteFile, create);
#ifdef ZENTAR_HAVE_POSTGRESQL
    return OpenPostgres(config.pgConnInfo, config.codePage);
#else
    throw ESqlError("this server was built without PostgreSQL support");
#endif
}

}  // namespace zentar::appserver
