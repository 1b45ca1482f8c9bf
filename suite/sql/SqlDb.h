// The application server's storage: one small interface over SQLite (the
// embedded default) and PostgreSQL, used by one session at a time. Every
// session opens a connection of its own, so the layer needs no locks; the
// databases serialise writers themselves (WAL and a busy time-out for SQLite,
// row locks for PostgreSQL).
//
// Texts cross this interface as bytes in the database code page. SQLite
// stores those bytes as they are; a PostgreSQL database keeps UTF-8 and
// converts on the connection (client_encoding follows the code page).
#pragma once

#include "platform/SysUtils.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentar::appserver {

enum class DbKind { SQLite, PostgreSQL };

using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

class ESqlError : public Exception {
public:
    explicit ESqlError(std::string message, std::string detail = {})
        : Exception(std::move(message)), detail_(std::move(detail))
    {
    }
    // The database's own text of the failure, for the server log only: it
    // may quote row values, so it is never sent to a client. Empty when the
    // message says it all.
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::string detail_;
};
// A unique key or another constraint refused the change.
class ESqlConstraint : public ESqlError {
public:
    using ESqlError::ESqlError;
};
// Client SQL that does something it may not (a second statement, a write, a
// table outside the call's reach).
class ESqlRefused : public ESqlError {
public:
    using ESqlError::ESqlError;
};

// One row of a result, valid during the callback only.
class SqlRow {
public:
    virtual ~SqlRow() = default;
    virtual int Columns() const = 0;
    virtual bool IsNull(int col) const = 0;
    virtual int64_t Int(int col) const = 0;
    virtual double Float(int col) const = 0;
    virtual std::string_view Text(int col) const = 0;
};

using RowCallback = std::function<void(const SqlRow&)>;

// What a statement built around client text may touch: read-only, and only
// these tables (upper-case names).
struct SqlAccess {
    std::set<std::string> tables;
    // Views among the tables, each with the columns of other tables its own
    // definition reads ("TABLE.COLUMN", upper case). PostgreSQL runs a view
    // with its owner's rights; SQLite asks about every column the view reads
    // and names the view as the one responsible, which a client's common
    // table expression of the same name also does. So only these columns
    // pass on the view's account: a view exposes its columns, never the rest
    // of the table under it.
    std::map<std::string, std::set<std::string>> viewReads = {};
};

// An open result handed out in packets.
class SqlCursor {
public:
    virtual ~SqlCursor() = default;
    // Delivers up to count rows; returns how many came. Fewer than count
    // means the result is exhausted.
    virtual int Fetch(int count, const RowCallback& onRow) = 0;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual DbKind Kind() const = 0;

    // One statement of the server's own, with "?" parameters; returns the
    // number of rows changed.
    virtual int64_t Exec(std::string_view sql, const SqlParams& params = {}) = 0;
    virtual void Query(std::string_view sql, const SqlParams& params, const RowCallback& onRow) = 0;
    // Several statements of the server's own (schema scripts).
    virtual void ExecScript(std::string_view sql) = 0;

    // A statement that embeds client text: one SELECT only, read-only,
    // touching only access.tables and calling only the functions client SQL
    // may call (IsAllowedSqlFunction), within statementTimeoutMs; anything
    // else raises ESqlRefused. A failure reaches the caller as a short
    // message that never quotes row data (the database's text is in
    // ESqlError::Detail()).
    virtual void QueryRestricted(std::string_view sql, const SqlAccess& access, const RowCallback& onRow) = 0;
    virtual std::unique_ptr<SqlCursor> OpenRestricted(std::string_view sql, const SqlAccess& access) = 0;

    // Sets up what restricted statements run under, for these access sets
    // (others are set up when first used, when the connection's login may).
    // PostgreSQL: the reader login role and a role per access set; nothing
    // for SQLite. Safe to repeat; CreateSchema runs it in its transaction.
    virtual void PrepareRestrictedAccess(const std::vector<SqlAccess>& sets) { (void)sets; }

    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

    // How long a restricted statement may run (per fetch) before it is stopped.
    int64_t statementTimeoutMs = 30000;
    // The longest text or blob a restricted statement may build or read
    // (SQLite; PostgreSQL's own limit is 1 GB).
    int64_t restrictedValueBytes = 4 * 1024 * 1024;
};

// Connection settings chosen from the server configuration.
struct DbConfig {
    DbKind kind = DbKind::SQLite;
    std::string sqliteFile;   // SQLite: the database file
    std::string pgConnInfo;   // PostgreSQL: a libpq connection string
    unsigned codePage = 936;  // the database code page
};

// Opens a connection. For SQLite, create allows a new file.
std::unique_ptr<SqlConnection> OpenDatabase(const DbConfig& config, bool create = false);

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, bool create);
#ifdef ZENTAR_HAVE_POSTGRESQL
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& connInfo, unsigned codePage);
#endif

// Runs fn inside a transaction: commits when it returns, rolls back when it raises.
template <class Fn>
void InTransaction(SqlConnection& db, Fn&& fn)
{
    db.Begin();
    try {
        fn();
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
        }
        throw;
    }
    db.Commit();
}

}  // namespace zentar::appserver
