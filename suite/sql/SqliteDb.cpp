// SQLite connection: WAL journal, a generous busy time-out so that many
// sessions can write one file, and an authorizer that holds statements built
// around client text to one read-only SELECT over the tables of the call,
// calling only the functions of the shared allow-list.
//
// While a restricted statement is prepared or stepped, a value may be at
// most restrictedValueBytes long and a LIKE pattern kMaxLikePattern bytes,
// and a progress handler stops the statement at its deadline. The handler
// runs between virtual machine instructions (every kProgressSteps), so it
// cannot stop a single function call: the limits keep each call short. Of
// the allowed functions only LIKE does more than linear work (text length
// times pattern length); at 4 MB and 64 bytes its worst case takes under a
// second, TRIM's character set is capped, and nothing else can build a
// value beyond the limit.
#include "SqlDb.h"
#include "SqlGuard.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <strings.h>
#include <vector>

namespace zentar::appserver {
namespace {

using Clock = std::chrono::steady_clock;

// The longest LIKE pattern a restricted statement may use (bytes).
constexpr int kMaxLikePattern = 64;
// Virtual machine instructions between two looks at the deadline of a
// restricted statement (a look is a clock read).
constexpr int kProgressSteps = 16;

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
        return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, c)));
    }

private:
    sqlite3_stmt* st_;
};

// rpad(text, width, pad): the text padded on the right to width bytes.
void RpadFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Registered with argument count -1, so calls with any number of arguments arrive here; fewer
    // than two arguments, or a NULL text, give NULL rather than an error.
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    // Example: rpad('ab', 5, 'xy') starts with s = "ab" and appends pad.substr(0, 3) = "xy", then
    // pad.substr(0, 1) = "x", which gives "abxyx".
    int64_t width = sqlite3_value_int64(argv[1]);
    // The width is checked as a 64-bit value before any padding, so a huge or negative width fails
    // the call instead of building a large string.
    if (width < 0 || width > kMaxPadWidth) {
        sqlite3_result_error(ctx, "rpad: width out of range", -1);
        return;
    }
    std::string pad = " ";
    // Without a third argument, or with a NULL one, the pad is a single space.
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL)
        pad.assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])), sqlite3_value_bytes(argv[2]));
    // A text longer than the width is cut, so rpad('abcdef', 3) gives "abc".
    if (static_cast<int64_t>(s.size()) > width)
        s.resize(static_cast<size_t>(width));
    // An empty pad string ends the loop at once, leaving the text shorter than the width.
    while (!pad.empty() && static_cast<int64_t>(s.size()) < width)
        s += pad.substr(0, static_cast<size_t>(width) - s.size());
    // SQLITE_TRANSIENT makes SQLite copy the result, because s is destroyed when the function
    // returns.
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// trim(text, characters), ltrim and rtrim with a character set: SQLite's own
// behaviour (characters split as UTF-8), with the set capped so that the
// work stays linear in the text.
void TrimFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* in = sqlite3_value_text(argv[0]);
    size_t n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const unsigned char* set = sqlite3_value_text(argv[1]);
    size_t m = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    // Null pointers after non-NULL types mean SQLite could not produce the text, so the call fails
    // as out of memory.
    if (!in || !set) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // With at most kMaxTrimSet bytes in the set, each position of the text is compared against a
    // bounded number of characters.
    if (m > static_cast<size_t>(kMaxTrimSet)) {
        sqlite3_result_error(ctx, "trim: the character set is too long", -1);
        return;
    }
    std::vector<std::string_view> chars;
    // Splits the set into UTF-8 characters: bytes of the form 10xxxxxx join the lead byte before
    // them, so the bytes 61 C3 A9 give the two characters "a" and "\xC3\xA9".
    for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && (set[j] & 0xC0) == 0x80)
            ++j;
        chars.emplace_back(reinterpret_cast<const char*>(set) + i, j - i);
        i = j;
    }
    // Whether character c fits in the len bytes left at pos and matches there.
    auto at = [&](size_t pos, size_t len, std::string_view c) {
        return c.size() <= len && memcmp(in + pos, c.data(), c.size()) == 0;
    };
    // The user data holds the sides to trim: bit 1 is the left side and bit 2 the right side, so
    // ltrim passes 1, rtrim 2 and trim 3.
    intptr_t sides = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
    size_t b = 0, e = n;
    // Each round strips the first character of the set that matches at b. Example: trim('xxabx',
    // 'x') moves b to 2, and the right loop then moves e from 5 to 4, which gives "ab".
    while ((sides & 1) && b < e) {
        size_t step = 0;
        for (std::string_view c : chars)
            if (at(b, e - b, c)) {
                step = c.size();
                break;
            }
        if (!step)
            break;
        b += step;
    }
    while ((sides & 2) && e > b) {
        size_t step = 0;
        for (std::string_view c : chars)
            if (c.size() <= e - b && at(e - c.size(), c.size(), c)) {
                step = c.size();
                break;
            }
        if (!step)
            break;
        e -= step;
    }
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(in) + b, static_cast<int>(e - b), SQLITE_TRANSIENT);
}

class SqliteConnection;

// Owns a statement prepared under the authorizer and finalizes it when destroyed. The connection
// it refers to must outlive it.
class SqliteCursor : public SqlCursor {
public:
    SqliteCursor(SqliteConnection& conn, sqlite3_stmt* st) : conn_(conn), st_(st) {}
    ~SqliteCursor() override { sqlite3_finalize(st_); }
    int Fetch(int count, const RowCallback& onRow) override;

private:
    SqliteConnection& conn_;
    sqlite3_stmt* st_;
    // Set once stepping has ended or failed; after that, Fetch returns 0 without touching the
    // statement.
    bool done_ = false;
};

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& file, bool create)
    {
        // NOMUTEX opens the connection in multi-thread mode, so SQLite does no locking of its own
        // on this connection.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        // sqlite3_open_v2 can leave a handle even when it fails, so the message is read from it
        // before it is closed. A null handle means SQLite could not allocate one.
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw ESqlError("cannot open the database " + file + ": " + msg);
        }
        // Extended codes are on, so callers mask with 0xff to reach the primary code.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 60000);
        // A double-quoted word is a name, never a text that stands in for a
        // name SQLite cannot find: the guard reads it so.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        // Two-argument ltrim, rtrim and trim take the place of SQLite's built-in two-argument
        // forms, while the one-argument forms stay built in. rpad accepts any argument count.
        const int fn = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        sqlite3_create_function(db_, "rpad", -1, fn, nullptr, RpadFunction, nullptr, nullptr);
        sqlite3_create_function(db_, "ltrim", 2, fn, reinterpret_cast<void*>(intptr_t{1}), TrimFunction, nullptr,
                                nullptr);
        sqlite3_create_function(db_, "rtrim", 2, fn, reinterpret_cast<void*>(intptr_t{2}), TrimFunction, nullptr,
                                nullptr);
        sqlite3_create_function(db_, "trim", 2, fn, reinterpret_cast<void*>(intptr_t{3}), TrimFunction, nullptr,
                                nullptr);
        // Runs after the functions are registered, on the now-open handle; any failure here throws
        // out of the constructor.
        ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }
    ~SqliteConnection() override
    {
        // Cursors are owned by the sessions and closed before the connection.
        sqlite3_close_v2(db_);
    }

    DbKind Kind() const override { return DbKind::SQLite; }

    // Maps the primary code to an exception type. Example: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff = 19, which is SQLITE_CONSTRAINT, so ESqlConstraint is thrown.
    [[noreturn]] void Fail(int rc, std::string_view what)
    {
        std::string msg = std::string(what) + ": " + sqlite3_errmsg(db_);
        int primary = rc & 0xff;
        if (primary == SQLITE_CONSTRAINT)
            throw ESqlConstraint(msg);
        if (primary == SQLITE_AUTH)
            throw ESqlRefused(msg);
        if (primary == SQLITE_INTERRUPT)
            throw ESqlRefused(std::string(what) + ": the statement ran longer than allowed and was stopped");
        throw ESqlError(msg);
    }

    // A failure of a restricted statement: a short text for the client, the
    // database's own in the detail for the log.
    [[noreturn]] void FailRestricted(int rc, std::string_view what, bool running)
    {
        // The first exception argument is the short text for the client; detail carries SQLite's
        // own message.
        std::string detail = std::string(what) + ": " + sqlite3_errmsg(db_);
        std::string w(what);
        // A denied function fails the prepare as a plain error.
        if (!running && !denied_.empty())
            throw ESqlRefused("refused: " + denied_, detail);
        // Authorizer, time and size limits become ESqlRefused; memory, busy, lock and other
        // failures become ESqlError.
        switch (rc & 0xff) {
        case SQLITE_AUTH:
            throw ESqlRefused("refused: " + (denied_.empty() ? std::string("the statement does something it may not")
                                                            : denied_),
                              detail);
        case SQLITE_INTERRUPT:
            throw ESqlRefused(w + ": the statement ran longer than allowed and was stopped", detail);
        case SQLITE_TOOBIG:
            throw ESqlRefused(w + ": a value grew beyond the size limit", detail);
        case SQLITE_NOMEM:
            throw ESqlError(w + ": the database ran out of memory", detail);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw ESqlError(w + ": the database is busy", detail);
        default:
            throw ESqlError(w + (running ? ": the statement failed while it ran"
                                         : ": the SQL text is not valid (a syntax error, or an unknown table, column "
                                           "or function)"),
                            detail);
        }
    }

    // Only the first statement of sql is compiled; the tail is not checked here.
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
            // SQLite numbers parameters from 1, so params[0] binds to ?1.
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
                // Text is bound with SQLITE_TRANSIENT, so SQLite copies it and params may change
                // after Bind.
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
            // Resets the statement before Fail throws; Stmt then finalizes it as the stack
            // unwinds.
            if (rc != SQLITE_ROW) {
                sqlite3_reset(st);
                Fail(rc, "SQL error");
            }
            if (onRow)
                onRow(row);
        }
    }

    // Finalizes its statement on every exit, including the exceptions Bind and Run throw.
    struct Stmt {
        sqlite3_stmt* st;
        ~Stmt() { sqlite3_finalize(st); }
    };

    int64_t Exec(std::string_view sql, const SqlParams& params) override
    {
        Stmt s{Prepare(sql)};
        Bind(s.st, params);
        Run(s.st, nullptr);
        // The count of rows changed by the last completed INSERT, UPDATE or DELETE on this
        // connection.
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
        // sqlite3_exec needs a NUL-terminated text, so the view is copied first. It runs every
        // statement of the script in order.
        std::string text(sql);
        char* err = nullptr;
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

    static int Authorize(void* self, int action, const char* a, const char* b, const char*, const char* inner)
    {
        // self is the connection that PrepareRestricted passed to sqlite3_set_authorizer.
        auto* c = static_cast<SqliteConnection*>(self);
        // Keeps only the first reason, so the client is told about the first thing refused.
        auto deny = [c](std::string why) {
            if (c->denied_.empty())
                c->denied_ = std::move(why);
            return SQLITE_DENY;
        };
        switch (action) {
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_READ: {
            // For a read, a is the table and b the column. The name is upper-cased before it is
            // looked up in access->tables.
            std::string t = a ? a : "";
            for (char& ch : t)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            if (c->access_ && c->access_->tables.count(t))
                return SQLITE_OK;
            // A column a permitted view reads for its own definition.
            if (c->access_ && inner) {
                std::string view = inner, column = b ? b : "";
                for (char& ch : view)
                    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                for (char& ch : column)
                    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                auto it = c->access_->viewReads.find(view);
                if (c->access_->tables.count(view) && it != c->access_->viewReads.end() &&
                    it->second.count(t + "." + column))
                    return SQLITE_OK;
            }
            return deny("the table " + t + " may not be read here");
        }
        case SQLITE_FUNCTION: {
            // The function's name is the fourth argument (the third is NULL).
            std::string name = b ? b : "";
            // Checked before upper-casing, because IsAllowedSqlFunction accepts any case;
            // upper-casing only shapes the message.
            if (IsAllowedSqlFunction(name))
                return SQLITE_OK;
            for (char& ch : name)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            return deny("the function " + name + " is not accepted");
        }
        // Every action not listed above is refused, so SELECT, reads and allowed functions are all
        // that pass.
        default:
            return deny("a read may not change the database or the session (action " + std::to_string(action) + ")");
        }
    }

    // Value size, LIKE pattern and time limits for a restricted statement,
    // while one is prepared or stepped.
    struct Restricted {
        // Arms the progress handler with a fresh deadline and keeps the previous limits, which
        // sqlite3_limit returns, for the destructor.
        explicit Restricted(SqliteConnection& c) : c_(c)
        {
            c_.deadline_ = Clock::now() + std::chrono::milliseconds(c_.statementTimeoutMs);
            c_.armed_ = true;
            // sqlite3_limit takes an int, so the setting is clamped to 1 through INT_MAX; a 4 MB
            // setting passes unchanged as 4194304.
            int bytes = static_cast<int>(std::clamp<int64_t>(c_.restrictedValueBytes, 1, INT_MAX));
            length_ = sqlite3_limit(c_.db_, SQLITE_LIMIT_LENGTH, bytes);
            like_ = sqlite3_limit(c_.db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePattern);
            sqlite3_progress_handler(c_.db_, kProgressSteps, &SqliteConnection::Progress, &c_);
        }
        // Disarms the handler and restores both limits, so statements outside the restricted path
        // run with the connection's usual limits.
        ~Restricted()
        {
            sqlite3_progress_handler(c_.db_, 0, nullptr, nullptr);
            c_.armed_ = false;
            sqlite3_limit(c_.db_, SQLITE_LIMIT_LENGTH, length_);
            sqlite3_limit(c_.db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, like_);
        }
        SqliteConnection& c_;
        int length_, like_;
    };

    // The authorizer is consulted during prepare, so it is installed only around
    // sqlite3_prepare_v3, with access_ set before it and cleared after it.
    sqlite3_stmt* PrepareRestricted(std::string_view sql, const SqlAccess& access)
    {
        access_ = &access;
        denied_.clear();
        sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc;
        {
            Restricted limits(*this);
            rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &st, &tail);
        }
        // Removed before any error is raised, so no later Exec or Query is checked against this
        // call's tables.
        sqlite3_set_authorizer(db_, nullptr, nullptr);
        access_ = nullptr;
        if (rc != SQLITE_OK)
            FailRestricted(rc, "SQL error", false);
        // A text that holds no statement prepares successfully but gives no statement.
        if (!st)
            throw ESqlRefused("refused: the statement is empty");
        // Only whitespace may follow the first statement: "select 1; " passes, while "select 1;
        // select 2" is refused.
        for (const char* p = tail; p && *p; ++p)
            if (!isspace(static_cast<unsigned char>(*p))) {
                sqlite3_finalize(st);
                throw ESqlRefused("refused: only one statement may be run");
            }
        // A second check after the authorizer: SQLite's own verdict on whether the statement
        // writes.
        if (!sqlite3_stmt_readonly(st)) {
            sqlite3_finalize(st);
            throw ESqlRefused("refused: a read may not change the database");
        }
        return st;
    }

    void QueryRestricted(std::string_view sql, const SqlAccess& access, const RowCallback& onRow) override
    {
        Stmt s{PrepareRestricted(sql, access)};
        // A new Restricted for stepping, so the deadline is counted again from the first step.
        Restricted limits(*this);
        SqliteRow row(s.st);
        for (;;) {
            int rc = sqlite3_step(s.st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(s.st);
                FailRestricted(rc, "SQL error", true);
            }
            if (onRow)
                onRow(row);
        }
    }

    // The cursor is stepped later, one Fetch at a time, under its own limits.
    std::unique_ptr<SqlCursor> OpenRestricted(std::string_view sql, const SqlAccess& access) override
    {
        return std::make_unique<SqliteCursor>(*this, PrepareRestricted(sql, access));
    }

    // IMMEDIATE takes the write lock at the start, waiting up to the busy time-out, instead of at
    // the first write.
    void Begin() override { ExecScript("BEGIN IMMEDIATE"); }
    void Commit() override { ExecScript("COMMIT"); }
    void Rollback() override
    {
        // Rolls back only when a transaction is open, so a second call, or a call after a failed
        // Begin, does nothing.
        if (!sqlite3_get_autocommit(db_))
            ExecScript("ROLLBACK");
    }

    // A nonzero return stops the statement with SQLITE_INTERRUPT, which FailRestricted reports as
    // running too long. While the handler is disarmed it never stops anything.
    static int Progress(void* self)
    {
        auto* c = static_cast<SqliteConnection*>(self);
        return c->armed_ && Clock::now() > c->deadline_ ? 1 : 0;
    }

    sqlite3* db_ = nullptr;
    // Set only while PrepareRestricted compiles a statement; the authorizer reads it.
    const SqlAccess* access_ = nullptr;
    std::string denied_;  // what the authorizer refused first
    bool armed_ = false;
    Clock::time_point deadline_{};
};

// A negative count fetches every remaining row. The return value is the number of rows delivered,
// and 0 means nothing is left.
int SqliteCursor::Fetch(int count, const RowCallback& onRow)
{
    if (done_)
        return 0;
    // Each Fetch gets its own deadline and limits, which end when the call returns.
    SqliteConnection::Restricted limits(conn_);
    SqliteRow row(st_);
    int n = 0;
    while (count < 0 || n < count) {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_DONE) {
            done_ = true;
            sqlite3_reset(st_);  // ends the read of this cursor
            break;
        }
        if (rc != SQLITE_ROW) {
            // done_ is set before the throw, so a later Fetch returns 0 instead of stepping the
            // failed statement.
            done_ = true;
            sqlite3_reset(st_);
            conn_.FailRestricted(rc, "SQL error", true);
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

// SQLite is chosen by kind. Any other kind opens PostgreSQL when the server is built with it, and
// throws otherwise.
std::unique_ptr<SqlConnection> OpenDatabase(const DbConfig& config, bool create)
{
    if (config.kind == DbKind::SQLite)
        return OpenSqlite(config.sqliteFile, create);
#ifdef ZENTAR_HAVE_POSTGRESQL
    return OpenPostgres(config.pgConnInfo, config.codePage);
#else
    throw ESqlError("this server was built without PostgreSQL support");
#endif
}

}  // namespace zentar::appserver
