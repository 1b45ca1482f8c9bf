/*
 * Provides the shell's database access: text helpers, creation of the demo SQLite database, the
 * configured database, and ShellDatabase. ShellDatabase opens its connection lazily on the first
 * Db() call. Its own reads (FirstRow, Rows) are plain parameterised queries. Client text reaches
 * the database only through SimpleSql and TransactionSql, which check names, pass the text through
 * appserver's guard, and run it under restricted access. Full database error texts from those two
 * go to LogFailure before the exception is rethrown, and texts cross between calls and database
 * bytes in the configured code page.
 */
#include "ShellDb.h"

#include "runtime/LibStrs.h"

#include "LookupData.h"
#include "ServerConfig.h"
#include "Schema.h"
#include "SqlGuard.h"
#include "platform/CodePage.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace zentar::shell {

using appserver::ESqlRefused;
using appserver::SqlAccess;

std::string Trim(std::string s) { return TrimText(s); }

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Comparing the sizes first lets strncasecmp read exactly size bytes of each view, which need
    // not be NUL-terminated.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<Variant> Elements(const Variant& v) { return appserver::VariantElements(v); }

void CreateDemoDatabase(const std::string& file, unsigned codePage)
{
    namespace fs = std::filesystem;
    fs::path target(file);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path());
    // The process id in the temporary name keeps two processes that create the database at once
    // from writing the same file.
    std::string temp = file + ".new-" + std::to_string(getpid());
    fs::remove(temp);
    {
        auto db = appserver::OpenSqlite(temp, true);
        appserver::CreateSchema(*db);
        appserver::DemoOptions demo;
        demo.documentFolder = appserver::DemoDocumentFolder(file);
        appserver::CreateDemoData(*db, codePage, demo);
    }
    std::error_code ec;
    if (fs::exists(target)) {
        fs::remove(temp, ec);  // another process made it first
        return;
    }
    fs::rename(temp, target);
}

DbConfig ConfiguredDatabase()
{
    DbConfig c = appserver::ConfigFromServerIni();
    // Only a missing SQLite file leads to creation; other database kinds are returned as
    // configured.
    if (c.kind == appserver::DbKind::SQLite && !std::filesystem::exists(c.sqliteFile)) {
        std::fprintf(stderr, "CorvinWorkCenter: creating the demo database %s\n", c.sqliteFile.c_str());
        CreateDemoDatabase(c.sqliteFile, c.codePage);
    }
    return c;
}

const SqlAccess& ClientReadAccess() { return appserver::ClientReadAccess(); }

ShellDatabase::ShellDatabase(DbConfig config) : config_(std::move(config)) {}

SqlConnection& ShellDatabase::Db()
{
    // CheckSchemaVersion runs before db_ is set, so if it throws, db_ stays empty and the next
    // call tries to open again.
    if (!db_) {
        auto opened = appserver::OpenDatabase(config_);
        appserver::CheckSchemaVersion(*opened);
        db_ = std::move(opened);
    }
    return *db_;
}

std::string ShellDatabase::ToDb(const Variant& v) const { return appserver::CallTextToDb(v, config_.codePage); }

Variant ShellDatabase::FromDb(std::string_view bytes) const { return Variant(AnsiToWide(bytes, config_.codePage)); }

std::string ShellDatabase::DbToUtf8(std::string_view bytes) const { return AnsiToUtf8(bytes, config_.codePage); }

std::vector<std::string> ShellDatabase::FirstRow(std::string_view sql, const SqlParams& params)
{
    std::vector<std::string> row;
    bool first = true;
    // Query still visits every row; the callback keeps only the first. A NULL column becomes empty
    // text, so NULL and '' look the same to callers.
    Db().Query(sql, params, [&](const SqlRow& r) {
        if (!first)
            return;
        first = false;
        for (int c = 0; c < r.Columns(); ++c)
            row.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
    });
    return row;
}

std::vector<std::vector<std::string>> ShellDatabase::Rows(std::string_view sql, const SqlParams& params)
{
    std::vector<std::vector<std::string>> rows;
    Db().Query(sql, params, [&](const SqlRow& r) {
        std::vector<std::string> row;
        for (int c = 0; c < r.Columns(); ++c)
            row.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
        rows.push_back(std::move(row));
    });
    return rows;
}

namespace {

// A name holds 1 to 64 characters, starts with a letter or '_', and continues with letters, digits
// or '_'; for example "MA001" passes, while "1A" and "MA 001" fail.
bool IsName(std::string_view s)
{
    if (s.empty() || s.size() > 64 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// Pieces are trimmed and empty ones dropped, so "A, ,B," gives {"A", "B"}; the loop runs while a
// <= size so that the piece after the last comma is read too.
std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> out;
    size_t a = 0;
    while (a <= list.size()) {
        size_t b = list.find(',', a);
        if (b == std::string::npos)
            b = list.size();
        std::string piece = Trim(list.substr(a, b - a));
        if (!piece.empty())
            out.push_back(piece);
        a = b + 1;
    }
    return out;
}

}  // namespace

void ShellDatabase::LogFailure(const char* what, const appserver::ESqlError& e)
{
    // Failures without database detail are not logged.
    if (e.Detail().empty())
        return;
    std::string line = std::string(what) + " failed: " + e.Detail();
    if (log_)
        log_(line);
    else
        std::fprintf(stderr, "CorvinWorkCenter: %s\n", line.c_str());
}

Variant ShellDatabase::SimpleSql(const std::string& sql, const std::string& columns)
{
    std::vector<std::string> cols = SplitList(columns);
    if (cols.empty())
        throw ESqlRefused("refused: the column list is empty");
    std::string select;
    for (const std::string& c : cols) {
        if (!IsName(c))
            throw ESqlRefused("refused: \"" + c + "\" is not a column name");
        // For example, columns "MA001, MA002" give the select list "Q.MA001, Q.MA002".
        select += (select.empty() ? "Q." : ", Q.") + c;
    }
    // The guard reads the text as a whole query (balanced, so it cannot close
    // the parentheses put around it here); "top N" becomes its LIMIT.
    std::string guarded = appserver::GuardClientSql(sql, ClientReadAccess(), appserver::ClientClause::Query);
    // Wrapping the client query as the subquery Q returns only the listed columns, in list order,
    // whatever the client selected.
    std::string statement = "SELECT " + select + " FROM (" + guarded + ") Q";
    std::vector<Variant> rows;
    try {
        Db().QueryRestricted(statement, ClientReadAccess(), [&](const SqlRow& r) {
            std::vector<Variant> row;
            for (int c = 0; c < r.Columns(); ++c)
                row.push_back(r.IsNull(c) ? Variant::Null() : FromDb(r.Text(c)));
            rows.push_back(VarArrayOf(row));
        });
    } catch (const appserver::ESqlError& e) {
        LogFailure("SimpleSql", e);
        throw;
    }
    if (rows.empty())
        return {};
    return VarArrayOf(rows);
}

void ShellDatabase::TransactionSql(const std::vector<std::string>& statements, const std::string& company)
{
    // An optional "$$" may come before the table name; everything after WHERE is taken as the
    // condition, case-insensitively.
    static const std::regex deleteForm(R"(^\s*DELETE\s+FROM\s+(?:\$\$)?([A-Za-z_][A-Za-z0-9_]*)\s+WHERE\s+([\s\S]+)$)",
                                       std::regex::icase);
    std::vector<std::string> finds;
    for (const std::string& s : statements) {
        // Every statement is checked before any runs, so a single refusal means nothing is
        // deleted; blank statements are skipped.
        if (Trim(s).empty())
            continue;
        std::smatch m;
        if (!std::regex_match(s, m, deleteForm))
            throw ESqlRefused("refused: only \"DELETE FROM ATTACH WHERE ...\" statements are accepted in a transaction");
        std::string table = Upper(m[1].str());
        // The name is compared in upper case, so "delete from attach where ..." is accepted too.
        if (table != "ATTACH")
            throw ESqlRefused("refused: the table " + table + " may not be changed here");
        std::string where =
            appserver::GuardClientSql(m[2].str(), appserver::AttachAccess(), appserver::ClientClause::Condition);
        if (where.empty())
            throw ESqlRefused("refused: a delete needs a condition");
        // The guarded condition only selects the four key columns; the deletes themselves use
        // fixed SQL.
        finds.push_back("SELECT Parent, CompanyID, KeyValues, SeqNo FROM ATTACH WHERE (" + where + ")");
    }
    try {
        appserver::InTransaction(Db(), [&] {
            for (const std::string& find : finds) {
                // Keys are collected first, and the deletes run only after the query has delivered
                // all its rows.
                std::vector<SqlParams> rows;
                Db().QueryRestricted(find, appserver::AttachAccess(), [&](const SqlRow& r) {
                    // Rows with a NULL key column or another company's ID are skipped, so a
                    // condition cannot delete rows of other companies.
                    if (r.IsNull(0) || r.IsNull(1) || r.IsNull(2) || r.IsNull(3) || r.Text(1) != company)
                        return;
                    rows.push_back({std::string(r.Text(0)), std::string(r.Text(1)), std::string(r.Text(2)),
                                    r.Int(3)});
                });
                for (const SqlParams& key : rows)
                    Db().Exec("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? AND SeqNo = ?",
                              key);
            }
        });
    } catch (const appserver::ESqlError& e) {
        LogFailure("TransactionSQL", e);
        throw;
    }
}

}  // namespace zentar::shell
