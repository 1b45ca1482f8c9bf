// PostgreSQL connection through libpq.
//
// Statements built around client text never run on the server's own
// connection. They run on a second connection that logs in as the
// database's reader role: a LOGIN role that owns nothing, has no privileges
// of its own and inherits none (NOINHERIT). Each access set (the tables one
// kind of call may read) has a NOLOGIN role with SELECT on exactly those
// tables, granted to the reader. A restricted statement runs in a READ ONLY
// transaction after SET LOCAL ROLE to the role of its call's set, with a
// statement time-out, so it reads only the tables of that call. Undoing the
// role (set_config('role', ..., true), which the text guard refuses anyway)
// can only fall back to the reader itself, which reads nothing, or move to
// another of its sets; the server's login is out of reach, because the
// reader is no member of it.
//
// The reader's name and password and the schema of the tables are kept in
// ZTREADER, which only the server's login can read. PrepareRestrictedAccess
// (run by CreateSchema) creates the reader and the roles of the standard
// access sets; a set first used later gets its role then, through a short
// connection of the server's login (which needs CREATEROLE for it).
//
// Both connections read literals with standard_conforming_strings on and
// backslash_quote off, whatever the client encoding, so that a backslash is
// an ordinary character for PostgreSQL as it is for the text guard.
//
// Failures of restricted statements reach the caller as short texts chosen
// by SQLSTATE; PostgreSQL's own message, which may quote a row value (a
// failed cast, for one), is kept in ESqlError::Detail() for the log.
#include "SqlDb.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>

namespace zentar::appserver {
namespace {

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

class PgRow : public SqlRow {
public:
    PgRow(PGresult* r, int row) : row_(row), r_(r) {}
    int Columns() const override { return PQnfields(r_); }
    bool IsNull(int c) const override { return PQgetisnull(r_, row_, c); }
    int64_t Int(int c) const override
    {
        const char* v = PQgetvalue(r_, row_, c);
        if (strcmp(v, "t") == 0)
            return 1;
        return std::strtoll(v, nullptr, 10);
    }
    double Float(int c) const override { return std::strtod(PQgetvalue(r_, row_, c), nullptr); }
    std::string_view Text(int c) const override
    {
        return std::string_view(PQgetvalue(r_, row_, c), static_cast<size_t>(PQgetlength(r_, row_, c)));
    }
    int row_;

private:
    PGresult* r_;
};

struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
};

std::string TrimEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool IsPlainName(std::string_view s)
{
    if (s.empty() || s.size() > 63)
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

std::string UpperName(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string LowerName(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

uint64_t Fnv1a(std::string_view s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v, int digits)
{
    static const char* const x = "0123456789abcdef";
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[static_cast<size_t>(i)] = x[v & 15];
    return out;
}

// "<what>: <the kind of failure> (SQLSTATE xxxxx)": all a client hears of a
// failed statement. PostgreSQL's own message may quote row values (a
// duplicate key's, a failed conversion's), so it only goes to the log.
std::string ShortFailure(const std::string& state, std::string_view what)
{
    std::string cls = state.substr(0, 2);
    const char* text = "the statement failed";
    if (state == "23503")
        text = "a foreign key does not match";
    else if (state == "23505")
        text = "the key already exists";
    else if (cls == "23")
        text = "a constraint of the table refused the row";
    else if (cls == "42")
        text = "the SQL text is not valid (a syntax error, or an unknown table, column or function)";
    else if (cls == "22")
        text = "a value could not be converted or is out of range";
    else if (cls == "54")
        text = "a value or the statement grew beyond the limits of the database";
    else if (cls == "53")
        text = "the database ran out of resources";
    else if (cls == "0A")
        text = "the SQL text uses something the database does not support";
    else if (cls == "40")
        text = "the database stopped the statement because of a conflict; try again";
    else if (cls == "08" || state.empty())
        text = "the connection to the database failed";
    return std::string(what) + ": " + text + (state.empty() ? "" : " (SQLSTATE " + state + ")");
}

// The short text a client gets for a failed restricted statement. Only
// object names, which come from the statement itself, are taken from the
// database's message.
[[noreturn]] void FailShort(PGresult* r, const std::string& state, std::string_view what, std::string detail)
{
    std::string w(what);
    auto refuse = [&](const std::string& why) -> void { throw ESqlRefused("refused: " + why, detail); };
    if (state == "42501") {
        const char* p = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        std::string primary = p ? p : "";
        auto after = [&](const char* prefix) -> std::string {
            size_t n = strlen(prefix);
            if (primary.compare(0, n, prefix) != 0 || !IsPlainName(primary.substr(n)))
                return {};
            return UpperName(primary.substr(n));
        };
        if (std::string t = after("permission denied for table "); !t.empty())
            refuse("the table " + t + " may not be read here");
        if (std::string f = after("permission denied for function "); !f.empty())
            refuse("the function " + f + " is not accepted");
        if (primary.rfind("permission denied to set role", 0) == 0)
            refuse("the statement may not change its role");
        refuse("the statement reads or calls something it may not");
    }
    if (state == "25006")
        refuse("a read may not change the database");
    if (state == "57014")
        throw ESqlRefused(w + ": the statement ran longer than allowed and was stopped", detail);
    if (state == "42601" && detail.find("multiple commands") != std::string::npos)
        refuse("only one statement may be run");
    throw ESqlError(ShortFailure(state, what), std::move(detail));
}

// One libpq connection. `restricted` marks the reader's, whose failures are
// reported by FailShort.
class PgLink {
public:
    PgLink() = default;
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;
    ~PgLink() { Close(); }

    void Close()
    {
        if (conn)
            PQfinish(conn);
        conn = nullptr;
    }
    bool Up() const { return conn && PQstatus(conn) == CONNECTION_OK; }
    bool Idle() const { return PQtransactionStatus(conn) == PQTRANS_IDLE; }

    [[noreturn]] void Fail(PGresult* r, std::string_view what)
    {
        std::string msg = TrimEnd(std::string(what) + ": " + (r ? PQresultErrorMessage(r) : PQerrorMessage(conn)));
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string s = state ? state : "";
        if (restricted)
            FailShort(r, s, what, msg);
        if (s.rfind("23", 0) == 0)
            throw ESqlConstraint(ShortFailure(s, what), msg);
        if (s == "25006" || s == "42501" || s == "42P14" || s == "57014")
            throw ESqlRefused(s == "57014" ? std::string(what) + ": the statement ran longer than allowed and was stopped"
                                           : msg,
                              msg);
        if (s == "42601" && msg.find("multiple commands") != std::string::npos)
            throw ESqlRefused("only one statement may be run", msg);
        throw ESqlError(ShortFailure(s, what), msg);
    }

    PGresult* Run(std::string_view sql, const SqlParams& params, std::string_view what = "SQL error")
    {
        std::string text = params.empty() ? std::string(sql) : Numbered(sql);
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
                snprintf(buf, sizeof buf, "%.17g", *d);
                values[i] = buf;
            } else
                values[i] = std::get<std::string>(v);
            ptrs[i] = values[i].c_str();
            lengths[i] = static_cast<int>(values[i].size());
        }
        PGresult* r = PQexecParams(conn, text.c_str(), static_cast<int>(params.size()), nullptr, ptrs.data(),
                                   lengths.data(), nullptr, 0);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            Result hold{r};
            Fail(r, what);
        }
        return r;
    }

    void ExecScript(std::string_view sql)
    {
        std::string text(sql);
        Result r{PQexec(conn, text.c_str())};
        ExecStatusType st = PQresultStatus(r.r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
            Fail(r.r, "SQL error");
    }

    std::vector<std::vector<std::string>> Rows(std::string_view sql, const SqlParams& params = {})
    {
        Result r{Run(sql, params)};
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < PQntuples(r.r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r.r); ++c)
                row.emplace_back(PQgetvalue(r.r, i, c), static_cast<size_t>(PQgetlength(r.r, i, c)));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Ends an open transaction after a failure; a failure here changes nothing.
    void RollbackQuietly()
    {
        if (Up() && !Idle())
            PQclear(PQexec(conn, "ROLLBACK"));
    }

    PGconn* conn = nullptr;
    bool restricted = false;
};

void Deliver(PGresult* r, const RowCallback& onRow)
{
    if (!onRow)
        return;
    PgRow row(r, 0);
    int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
        row.row_ = i;
        onRow(row);
    }
}

class PgCursor : public SqlCursor {
public:
    PgCursor(PgLink& link, std::string name) : link_(link), name_(std::move(name)) {}
    ~PgCursor() override
    {
        try {
            if (link_.Up())
                link_.ExecScript("CLOSE " + name_);
        } catch (...) {
        }
    }
    int Fetch(int count, const RowCallback& onRow) override
    {
        if (done_)
            return 0;
        std::string sql =
            count < 0 ? "FETCH ALL FROM " + name_ : "FETCH FORWARD " + std::to_string(count) + " FROM " + name_;
        Result r{link_.Run(sql, {})};
        int n = PQntuples(r.r);
        if (count < 0 || n < count)
            done_ = true;
        Deliver(r.r, onRow);
        return n;
    }

private:
    PgLink& link_;
    std::string name_;
    bool done_ = false;
};

// The reader of a database, as ZTREADER keeps it.
struct ReaderInfo {
    std::string role, password, schema;
};

// Held while roles are created or changed, so that sessions setting up the
// same roles at once wait for each other (PostgreSQL scopes the lock to the
// database).
constexpr const char* kRoleLock = "SELECT pg_advisory_xact_lock(7365426174)";

class PgConnection : public SqlConnection {
public:
    PgConnection(const std::string& connInfo, unsigned codePage) : connInfo_(connInfo), codePage_(codePage)
    {
        Open(owner_, "", "");
    }
    ~PgConnection() override = default;

    DbKind Kind() const override { return DbKind::PostgreSQL; }

    int64_t Exec(std::string_view sql, const SqlParams& params) override
    {
        Result r{owner_.Run(sql, params)};
        const char* n = PQcmdTuples(r.r);
        return n && *n ? std::strtoll(n, nullptr, 10) : 0;
    }

    void Query(std::string_view sql, const SqlParams& params, const RowCallback& onRow) override
    {
        Result r{owner_.Run(sql, params)};
        Deliver(r.r, onRow);
    }

    void ExecScript(std::string_view sql) override { owner_.ExecScript(sql); }

    void QueryRestricted(std::string_view sql, const SqlAccess& access, const RowCallback& onRow) override
    {
        PgLink& r = Reader();
        Enter(r, access);
        try {
            Result res{r.Run(sql, {})};
            Deliver(res.r, onRow);
            r.ExecScript("COMMIT");
        } catch (...) {
            r.RollbackQuietly();
            throw;
        }
    }

    std::unique_ptr<SqlCursor> OpenRestricted(std::string_view sql, const SqlAccess& access) override
    {
        PgLink& r = Reader();
        std::string name = "zc" + std::to_string(++cursors_);
        Enter(r, access);
        try {
            Result d{r.Run("DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + std::string(sql), {})};
            r.ExecScript("COMMIT");  // runs the query (as the set's role) and keeps its result for the cursor
        } catch (...) {
            r.RollbackQuietly();
            throw;
        }
        return std::make_unique<PgCursor>(r, name);
    }

    void PrepareRestrictedAccess(const std::vector<SqlAccess>& sets) override { SetUp(owner_, sets); }

    void Begin() override { owner_.ExecScript("BEGIN"); }
    void Commit() override { owner_.ExecScript("COMMIT"); }
    void Rollback() override
    {
        if (!owner_.Idle())
            owner_.ExecScript("ROLLBACK");
    }

private:
    // Opens `link` with the server's connection string, as `user` when given.
    void Open(PgLink& link, const std::string& user, const std::string& password)
    {
        std::vector<const char*> keys{"dbname", "client_encoding"};
        std::vector<const char*> values{connInfo_.c_str(), EncodingOf(codePage_)};
        if (!user.empty()) {
            keys.insert(keys.end(), {"user", "password", "application_name"});
            values.insert(values.end(), {user.c_str(), password.c_str(), "zentar-reader"});
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        link.Close();
        link.conn = PQconnectdbParams(keys.data(), values.data(), 1);
        if (PQstatus(link.conn) != CONNECTION_OK) {
            std::string msg = TrimEnd(PQerrorMessage(link.conn));
            link.Close();
            throw ESqlError("cannot connect to the PostgreSQL database" + (user.empty() ? "" : " as " + user) + ": " +
                            msg);
        }
        link.ExecScript("SET client_min_messages = warning; SET standard_conforming_strings = on; "
                        "SET backslash_quote = off");
    }

    // Runs fn on a short connection of the server's login, in a transaction
    // of its own (the session's connection may be inside one).
    template <class Fn>
    void Admin(Fn&& fn)
    {
        PgLink admin;
        Open(admin, "", "");
        admin.ExecScript("BEGIN");
        fn(admin);
        admin.ExecScript("COMMIT");
    }

    static std::optional<ReaderInfo> LoadInfo(PgLink& link)
    {
        auto exists = link.Rows("SELECT to_regclass('ztreader') IS NOT NULL");
        if (exists.empty() || exists[0][0] != "t")
            return std::nullopt;
        auto rows = link.Rows("SELECT ROLE_NAME, PASSWORD, SCHEMA_NAME FROM ZTREADER");
        if (rows.empty())
            return std::nullopt;
        ReaderInfo info{rows[0][0], rows[0][1], rows[0][2]};
        if (!IsPlainName(info.role) || !IsPlainName(info.password) || !IsPlainName(info.schema))
            throw ESqlError("ZTREADER holds a reader role that is not a plain name");
        return info;
    }

    // The role of an access set: the reader's name and a hash of the tables.
    static std::string SetRole(const ReaderInfo& info, const SqlAccess& access)
    {
        if (access.tables.empty())
            throw ESqlError("a restricted statement needs the tables it may read");
        std::string list;
        for (const std::string& t : access.tables) {
            if (!IsPlainName(t))
                throw ESqlError("the table name " + t + " cannot be granted");
            if (UpperName(t) == "ZTREADER")
                throw ESqlError("the reader's own credentials are never readable by client SQL");
            list += UpperName(t) + ",";
        }
        return info.role + "_" + Hex(Fnv1a(list), 12);
    }

    // On `link` (the server's login, inside a transaction): ZTREADER, the
    // reader role and the roles of `sets`. Safe to repeat.
    ReaderInfo SetUp(PgLink& link, const std::vector<SqlAccess>& sets)
    {
        link.ExecScript(kRoleLock);
        link.ExecScript("CREATE TABLE IF NOT EXISTS ZTREADER (ROLE_NAME VARCHAR(63) NOT NULL, "
                        "PASSWORD VARCHAR(64) NOT NULL, SCHEMA_NAME VARCHAR(63) NOT NULL)");
        link.ExecScript("REVOKE ALL ON ZTREADER FROM PUBLIC");
        std::optional<ReaderInfo> known = LoadInfo(link);
        if (!known) {
            auto where = link.Rows("SELECT current_database(), current_schema()");
            std::string db = where[0][0], schema = where[0][1];
            if (!IsPlainName(schema))
                throw ESqlError("the tables' schema " + schema + " needs a plain name for the reader role");
            // Role names are the cluster's: the database's name keeps them apart.
            std::string tag = IsPlainName(db) && db.size() <= 24 && LowerName(db) == db ? db : Hex(Fnv1a(db), 16);
            std::random_device random;
            std::string password = Hex((uint64_t{random()} << 32) | random(), 16) +
                                   Hex((uint64_t{random()} << 32) | random(), 16);
            known = ReaderInfo{"zentar_reader_" + tag, password, schema};
            Result ins{link.Run("INSERT INTO ZTREADER (ROLE_NAME, PASSWORD, SCHEMA_NAME) VALUES (?, ?, ?)",
                                {known->role, known->password, known->schema})};
        }
        const ReaderInfo& r = *known;
        link.ExecScript("DO $$BEGIN "
                        "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + r.role + "') THEN "
                        "CREATE ROLE " + r.role + " LOGIN NOINHERIT PASSWORD '" + r.password + "'; "
                        "ELSE ALTER ROLE " + r.role + " LOGIN NOINHERIT PASSWORD '" + r.password + "'; END IF; "
                        "IF NOT has_database_privilege('" + r.role + "', current_database(), 'CONNECT') THEN "
                        "EXECUTE format('GRANT CONNECT ON DATABASE %I TO " + r.role + "', current_database()); "
                        "END IF; END$$");
        link.ExecScript("ALTER ROLE " + r.role + " SET default_transaction_read_only = on");
        for (const SqlAccess& a : sets) {
            std::string role = SetRole(r, a);
            std::string tables;
            for (const std::string& t : a.tables)
                tables += (tables.empty() ? "\"" : ", \"") + r.schema + "\"." + LowerName(t);
            link.ExecScript("DO $$BEGIN "
                            "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role + "') THEN "
                            "CREATE ROLE " + role + " NOLOGIN; END IF; "
                            "IF NOT has_schema_privilege('" + role + "', '" + r.schema + "', 'USAGE') THEN "
                            "GRANT USAGE ON SCHEMA \"" + r.schema + "\" TO " + role + "; END IF; END$$");
            link.ExecScript("GRANT SELECT ON " + tables + " TO " + role);
            link.ExecScript("GRANT " + role + " TO " + r.role);
        }
        return r;
    }

    // The reader's connection, opened (and checked) on first use.
    PgLink& Reader()
    {
        if (reader_.Up())
            return reader_;
        reader_.Close();
        ready_.clear();
        if (!info_)
            info_ = LoadInfo(owner_);
        if (!info_)
            Admin([&](PgLink& admin) { info_ = SetUp(admin, {}); });
        try {
            Open(reader_, info_->role, info_->password);
        } catch (const ESqlError&) {
            // The role may be missing (the database came from another
            // cluster) or its password changed: set it up again.
            Admin([&](PgLink& admin) { info_ = SetUp(admin, {}); });
            Open(reader_, info_->role, info_->password);
        }
        reader_.restricted = true;
        reader_.ExecScript("SET default_transaction_read_only = on; SET search_path = \"" + info_->schema + "\"");
        // The reader must not be able to do more than read through its sets.
        auto rows = reader_.Rows(
            "SELECT r.rolsuper OR r.rolinherit OR r.rolbypassrls OR r.rolcreaterole OR r.rolcreatedb OR "
            "r.rolreplication, "
            "EXISTS (SELECT 1 FROM pg_class c WHERE c.relowner = r.oid), "
            "EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relowner <> r.oid AND pg_has_role(r.oid, c.relowner, 'MEMBER')) "
            "FROM pg_roles r WHERE r.rolname = current_user");
        if (rows.empty() || rows[0][0] != "f" || rows[0][1] != "f" || rows[0][2] != "f") {
            reader_.Close();
            throw ESqlError("the reader role " + info_->role +
                            " may do more than read (it inherits, owns or may become an owner of tables, or has "
                            "special rights); client SQL is not run under it");
        }
        return reader_;
    }

    // Whether the reader may take the set's role and read its tables.
    bool SetReady(PgLink& r, const std::string& role, const SqlAccess& access)
    {
        std::string checks = "pg_has_role('" + role + "', 'MEMBER')";
        for (const std::string& t : access.tables)
            checks += " AND has_table_privilege('" + role + "', '\"" + info_->schema + "\"." + LowerName(t) +
                      "', 'SELECT')";
        try {
            auto rows = r.Rows("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role +
                               "') THEN " + checks + " ELSE false END");
            return !rows.empty() && rows[0][0] == "t";
        } catch (const ESqlError&) {
            return false;  // a table that does not exist: setting up the role says so
        }
    }

    // Starts the read-only transaction of a restricted statement under the
    // role of its access set.
    void Enter(PgLink& r, const SqlAccess& access)
    {
        std::string role = SetRole(*info_, access);
        if (!ready_.count(role)) {
            if (!SetReady(r, role, access)) {
                Admin([&](PgLink& admin) { SetUp(admin, {access}); });
                if (!SetReady(r, role, access))
                    throw ESqlError("the reader role cannot read the tables of this call");
            }
            ready_.insert(role);
        }
        try {
            r.ExecScript("BEGIN READ ONLY; SET LOCAL ROLE " + role + "; SET LOCAL statement_timeout = " +
                         std::to_string(std::max<int64_t>(1, statementTimeoutMs)));
        } catch (...) {
            r.RollbackQuietly();
            ready_.erase(role);
            throw;
        }
    }

    std::string connInfo_;
    unsigned codePage_;
    PgLink owner_, reader_;
    std::optional<ReaderInfo> info_;
    std::set<std::string> ready_;  // set roles the reader was found able to use
    uint64_t cursors_ = 0;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& connInfo, unsigned codePage)
{
    return std::make_unique<PgConnection>(connInfo, codePage);
}

}  // namespace zentar::appserver
