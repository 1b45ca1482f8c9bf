// The work center's store: the application server's database (the same file
// or PostgreSQL database the server configuration names), read through the
// server's database layer, with the same least-privilege rules for SQL that
// arrives from clients.
#pragma once

#include "SqlDb.h"
#include "platform/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentar::shell {

using appserver::DbConfig;
using appserver::SqlConnection;
using appserver::SqlParams;
using appserver::SqlRow;

// The database of the server configuration. When that is an SQLite file that
// does not exist yet, it is created with the schema and the demo data (the
// single-machine default), so the shell and the in-process server start on
// the same data.
DbConfig ConfiguredDatabase();

// Creates an SQLite database with the schema and the demo data at `file`
// (written to a temporary name and renamed, so a reader never sees half of it).
void CreateDemoDatabase(const std::string& file, unsigned codePage);

// The tables a client's free SELECT ("SimpleSql") may read (the server's
// list, see appserver::ClientReadAccess).
const appserver::SqlAccess& ClientReadAccess();

class ShellDatabase {
public:
    explicit ShellDatabase(DbConfig config);

    SqlConnection& Db();
    unsigned CodePage() const { return config_.codePage; }
    const DbConfig& Config() const { return config_; }

    // Texts between calls and the database: call texts are Unicode (wide) or
    // ANSI in the process code page; the database holds its own code page.
    std::string ToDb(const Variant& v) const;
    Variant FromDb(std::string_view bytes) const;
    std::string DbToUtf8(std::string_view bytes) const;

    // "SimpleSql": one client SELECT, checked and translated from the suite's
    // MS-SQL forms, run as a restricted statement over ClientReadAccess().
    // The answer is an array of rows, each an array of the listed columns in
    // list order; unassigned when nothing was found.
    Variant SimpleSql(const std::string& sql, const std::string& columns);

    // "TransactionSQL": client statements run together in one transaction.
    // Only "DELETE FROM ATTACH WHERE <condition>" is accepted. The condition
    // runs as a restricted statement that may read ATTACH only and finds the
    // keys of the rows; the server then deletes, by key, those of the
    // caller's company. Client text never runs with write access.
    void TransactionSql(const std::vector<std::string>& statements, const std::string& company);

    // Where the database's own text of a failure goes (it may quote row
    // values, so callers only get the short message); standard error unless set.
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    // First row of a query of our own, as texts (empty when none).
    std::vector<std::string> FirstRow(std::string_view sql, const SqlParams& params);
    std::vector<std::vector<std::string>> Rows(std::string_view sql, const SqlParams& params);

private:
    void LogFailure(const char* what, const appserver::ESqlError& e);

    DbConfig config_;
    std::unique_ptr<SqlConnection> db_;
    std::function<void(const std::string&)> log_;
};

using ShellDbPtr = std::shared_ptr<ShellDatabase>;

// Elements of an argument: a one-dimensional array gives its items, Empty
// or Null none, and any other value itself.
std::vector<Variant> Elements(const Variant& v);

std::string Trim(std::string s);
std::string Upper(std::string s);
bool SameText(std::string_view a, std::string_view b);

}  // namespace zentar::shell
