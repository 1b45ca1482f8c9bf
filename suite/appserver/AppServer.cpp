#include "AppServer.h"

#include "Schema.h"
#include "SqlGuard.h"
#include "platform/AppServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"

#include <strings.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace zentar::appserver {

namespace proto = appserver_protocol;

std::string EscapeLogLine(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// ================================================================ helpers

namespace {

// Texts of calls: wide texts were read from code page 936 by the client, so
// writing them back in 936 gives the bytes the client meant; ANSI texts are
// taken as they came.
std::string DbText(const Variant& v)
{
    if (v.Type() == varOleStr)
        return WideToAnsi(v.AsWide(), 936);
    if (v.IsEmptyOrNull())
        return {};
    if (v.Type() == varString)
        return v.AsText();
    return VarToStr(v);
}

std::string Trim(std::string_view s) { return TrimText(s); }

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Elements of an argument that may be an array or the arguments themselves.
std::vector<Variant> Elements(const VariantArgs& args)
{
    if (args.size() == 1 && args[0].IsArray() && args[0].Array().DimCount() == 1)
        return args[0].Array().Items();
    return std::vector<Variant>(args.begin(), args.end());
}

// ---- the program's queries

constexpr const char* kHeadFrom =
    "GSPTJ GSPTJ LEFT JOIN CMSMV MV1 ON MV1.MV001 = GSPTJ.TJ001 "
    "LEFT JOIN CMSMV MV2 ON MV2.MV001 = GSPTJ.TJ011 LEFT JOIN CMSME ME ON ME.ME001 = GSPTJ.TJ010 "
    "LEFT JOIN CMSMV MV3 ON MV3.MV001 = GSPTJ.TJ007";
constexpr const char* kLineFrom =
    "GSPTK GSPTK LEFT JOIN GSPMA GP ON GP.MA001 = '1' "
    "LEFT JOIN INVMA MA ON MA.MA001 = GP.MA002 AND MA.MA002 = GSPTK.TK003 "
    "LEFT JOIN INVMB MB ON MB.MB001 = GSPTK.TK004";

struct NameColumn {
    const char* name;
    const char* expr;
    int size;
};
const NameColumn kHeadNames[] = {{"TJ001C", "MV1.MV002", 10}, {"TJ011C", "MV2.MV002", 10},
                                 {"TJ010C", "ME.ME002", 20},  {"TJ007C", "MV3.MV002", 10}};
const NameColumn kLineNames[] = {{"TK003C", "MA.MA003", 12}, {"TK004C", "MB.MB002", 60}};

std::string SelectList(const TableDef& t, const std::string& alias)
{
    std::string s;
    for (const ColumnDef& c : t.columns)
        s += (s.empty() ? "" : ", ") + alias + "." + c.name;
    return s;
}

std::string PublishedSelect(const char* table, const char* from, const NameColumn* names, size_t n)
{
    std::string s = std::string("SELECT ") + table + ".*";
    for (size_t i = 0; i < n; ++i)
        s += std::string(", ") + names[i].expr + " AS " + names[i].name;
    return s + " FROM " + from;
}

TLayoutPtr TableLayout(const TableDef& t, const NameColumn* names, size_t n, TLayoutPtr nested, const char* nestedName)
{
    auto l = std::make_shared<TRecordLayout>();
    for (const ColumnDef& c : t.columns) {
        uint8_t flags = 0;
        for (const std::string& k : t.key)
            if (k == c.name)
                flags |= pfKey;
        l->fields.push_back({c.name, c.type, c.type == ftString ? c.size : 0, flags, nullptr});
    }
    for (size_t i = 0; i < n; ++i)
        l->fields.push_back({names[i].name, ftString, names[i].size, pfReadOnly, nullptr});
    if (nested)
        l->fields.push_back({nestedName, ftDataSet, 0, 0, nested});
    ValidateLayout(*l);
    return l;
}

const TLayoutPtr& LineLayout()
{
    static const TLayoutPtr l = TableLayout(Table(kLineTable), kLineNames, std::size(kLineNames), nullptr, nullptr);
    return l;
}
const TLayoutPtr& MainLayout()
{
    static const TLayoutPtr l =
        TableLayout(Table(kHeadTable), kHeadNames, std::size(kHeadNames), LineLayout(), proto::kLinesField);
    return l;
}
const TLayoutPtr& ConSaveLayout()
{
    static const TLayoutPtr l = TableLayout(Table("DOCUS"), nullptr, 0, nullptr, nullptr);
    return l;
}

const SqlAccess& MainAccess() { return DocumentAccess(); }

// Fills cells [0, count) of a row from result columns [first, first + count).
void ReadCells(const SqlRow& r, int first, const TRecordLayout& l, size_t count, TRowValues& v)
{
    for (size_t i = 0; i < count; ++i) {
        int c = first + static_cast<int>(i);
        if (r.IsNull(c)) {
            v.SetNull(i);
            continue;
        }
        switch (l.fields[i].type) {
        case ftInteger:
        case ftSmallint:
        case ftLargeint: v.SetInt(i, r.Int(c)); break;
        case ftFloat: v.SetFloat(i, r.Float(c)); break;
        default: v.SetText(i, r.Text(c)); break;
        }
    }
}

SqlValue CellValue(const TRowValues& v, size_t i)
{
    switch (v.Kind(i)) {
    case TCellKind::Int: return v.Int(i);
    case TCellKind::Float: return v.Float(i);
    case TCellKind::Text: return std::string(v.Text(i));
    default: return std::monostate{};
    }
}

std::string ValueText(const SqlValue& v)
{
    if (auto* s = std::get_if<std::string>(&v))
        return "'" + *s + "'";
    if (auto* n = std::get_if<int64_t>(&v))
        return std::to_string(*n);
    if (auto* d = std::get_if<double>(&v))
        return FloatToStr(*d);
    return "null";
}

}  // namespace

// ================================================================ session

struct OpenQuery {
    std::string sql;
    int64_t position = 0;
    std::unique_ptr<SqlCursor> cursor;
};

struct AppServerObject::Session {
    DbConfig config;
    ServerLog log;
    std::unique_ptr<SqlConnection> db;

    bool signedOn = false;
    std::string program, user, company, dbName, group;
    int pendingTopRow = 0;
    bool isSeq = false;
    std::string seqNo;
    std::string mainCondition, mainOrder;
    int mainTopRow = 0;
    std::string conUser, conProgram;
    std::map<std::string, OpenQuery> cursors;
    std::map<std::string, std::string> serverData;  // program's name=value lines

    SqlConnection& Db()
    {
        if (!db) {
            auto opened = OpenDatabase(config);
            CheckSchemaVersion(*opened);
            db = std::move(opened);
        }
        return *db;
    }
    void Log(const std::string& line)
    {
        if (log)
            log(line);
    }
    void RequireSignOn(std::string_view member)
    {
        if (!signedOn)
            throw EOleError(std::string(member) + ": the session has not signed on (call Connect first)");
    }
};

namespace {

using Session = AppServerObject::Session;

// ---- pvdMain reading

struct MainRequest {
    std::string condition, order;
};

MainRequest ParseMainRequest(const Variant& request)
{
    MainRequest r;
    if (request.IsArray() && request.Array().DimCount() == 1) {
        const auto& items = request.Array().Items();
        if (!items.empty())
            r.condition = DbText(items[0]);
        if (items.size() > 1)
            r.order = DbText(items[1]);
    } else if (!request.IsEmptyOrNull()) {
        r.condition = DbText(request);
    }
    r.condition = Trim(r.condition);
    if (SameText(r.condition, "All"))
        r.condition.clear();
    r.order = Trim(r.order);
    return r;
}

std::string WhereClause(const MainRequest& r)
{
    std::string cond = GuardClientSql(r.condition, MainAccess(), ClientClause::Condition);
    return cond.empty() ? std::string() : " WHERE (" + cond + ")";
}

std::string MainSql(const MainRequest& r, int top)
{
    static const std::string select = [] {
        std::string s = "SELECT " + SelectList(Table(kHeadTable), "GSPTJ");
        for (const NameColumn& n : kHeadNames)
            s += std::string(", ") + n.expr;
        return s + " FROM " + kHeadFrom;
    }();
    std::string order = GuardClientSql(r.order, MainAccess(), ClientClause::Order);
    std::string sql = select + WhereClause(r) + " ORDER BY " + (order.empty() ? "" : order + ", ") + "GSPTJ.TJ001";
    if (top > 0)
        sql += " LIMIT " + std::to_string(top);
    return sql;
}

// Reads the lines of the given documents and nests them into their rows. The
// keys go in as parameters in batches: a whole result (packet size -1) may
// hold more documents than a statement takes variables (32766 in SQLite,
// 65535 in PostgreSQL).
constexpr size_t kLineKeysPerQuery = 1000;

void AttachLines(SqlConnection& db, std::vector<std::unique_ptr<TDataRow>>& heads, size_t nestedIndex)
{
    if (heads.empty())
        return;
    static const std::string select = [] {
        std::string s = "SELECT " + SelectList(Table(kLineTable), "GSPTK");
        for (const NameColumn& n : kLineNames)
            s += std::string(", ") + n.expr;
        return s + " FROM " + kLineFrom + " WHERE GSPTK.TK001 IN (";
    }();
    std::map<std::string, TRowSet*, std::less<>> byKey;
    for (auto& h : heads) {
        auto set = std::make_shared<TRowSet>();
        byKey[std::string(h->values.Text(0))] = set.get();
        h->values.SetNested(nestedIndex, set);
    }
    const TRecordLayout& l = *LineLayout();
    size_t n = l.fields.size();
    for (auto from = byKey.begin(); from != byKey.end();) {
        SqlParams keys;
        std::string sql = select;
        for (; from != byKey.end() && keys.size() < kLineKeysPerQuery; ++from) {
            sql += keys.empty() ? "?" : ", ?";
            keys.emplace_back(from->first);
        }
        sql += ") ORDER BY GSPTK.TK001, GSPTK.TK002";
        db.Query(sql, keys, [&](const SqlRow& r) {
            auto it = byKey.find(r.Text(0));
            if (it == byKey.end())
                return;
            auto row = std::make_unique<TDataRow>();
            row->values.Reset(n);
            ReadCells(r, 0, l, n, row->values);
            it->second->rows.push_back(std::move(row));
        });
    }
}

Variant MainGetRecords(Session& s, int count, int64_t position, const Variant& request, int& recsOut)
{
    recsOut = 0;
    const TRecordLayout& l = *MainLayout();
    TDataPacket packet;
    packet.layout = MainLayout();
    packet.rows = std::make_shared<TRowSet>();
    MainRequest r = ParseMainRequest(request);
    if (position == 0) {
        s.mainTopRow = s.pendingTopRow;
        s.pendingTopRow = 0;
    }
    std::string sql = MainSql(r, s.mainTopRow);
    s.mainCondition = r.condition;
    s.mainOrder = r.order;
    if (count == 0)
        return PacketToVariant(packet);

    OpenQuery& q = s.cursors[proto::kProviderMain];
    if (!q.cursor || q.sql != sql || q.position != position || position == 0) {
        q.cursor.reset();
        q.cursor = s.Db().OpenRestricted(sql, MainAccess());
        q.sql = sql;
        q.position = 0;
        if (position > 0)
            q.position = q.cursor->Fetch(static_cast<int>(std::min<int64_t>(position, INT32_MAX)), [](const SqlRow&) {});
        if (q.position != position) {
            q.cursor.reset();
            return PacketToVariant(packet);  // nothing beyond the end
        }
    }
    size_t heads = Table(kHeadTable).columns.size() + std::size(kHeadNames);
    size_t nested = l.fields.size() - 1;
    int got = q.cursor->Fetch(count, [&](const SqlRow& row) {
        auto d = std::make_unique<TDataRow>();
        d->values.Reset(l.fields.size());
        ReadCells(row, 0, l, heads, d->values);
        packet.rows->rows.push_back(std::move(d));
    });
    q.position += got;
    if (count < 0 || got < count)
        q.cursor.reset();  // exhausted: free the statement
    AttachLines(s.Db(), packet.rows->rows, nested);
    recsOut = got;
    return PacketToVariant(packet);
}

// ---- pvdConSave reading

Variant ConSaveGetRecords(Session& s, int count, int64_t position, int& recsOut)
{
    const TRecordLayout& l = *ConSaveLayout();
    TDataPacket packet;
    packet.layout = ConSaveLayout();
    packet.rows = std::make_shared<TRowSet>();
    recsOut = 0;
    if (count == 0)
        return PacketToVariant(packet);
    std::string user = s.conUser.empty() ? s.user : s.conUser;
    std::string program = s.conProgram.empty() ? s.program : s.conProgram;
    std::string sql = "SELECT " + SelectList(Table("DOCUS"), "DOCUS") +
                      " FROM DOCUS DOCUS WHERE CREATOR = ? AND PROGRAMME = ? ORDER BY NCONDITION";
    if (count > 0)
        sql += " LIMIT " + std::to_string(count);
    if (position > 0)
        sql += (count > 0 ? "" : " LIMIT -1") + std::string(" OFFSET ") + std::to_string(position);
    if (s.Db().Kind() == DbKind::PostgreSQL)
        for (size_t p; (p = sql.find("LIMIT -1")) != std::string::npos;)
            sql.replace(p, 8, "LIMIT ALL");
    s.Db().Query(sql, {user, program}, [&](const SqlRow& r) {
        auto d = std::make_unique<TDataRow>();
        d->values.Reset(l.fields.size());
        ReadCells(r, 0, l, l.fields.size(), d->values);
        packet.rows->rows.push_back(std::move(d));
    });
    recsOut = static_cast<int>(packet.rows->rows.size());
    return PacketToVariant(packet);
}

// ---- applying deltas

enum ErrorCode { ecConflict = 1, ecDuplicate = 2, ecConstraint = 3, ecInvalid = 4, ecRefused = 5 };

struct Applier {
    SqlConnection& db;
    Session& s;
    std::map<uint32_t, TRowError> errors;
    std::string lastInsertedKey;

    void Error(const TDataRow& row, int code, std::string message, std::string context)
    {
        TRowError e;
        e.message = std::move(message);
        e.errorCode = code;
        e.context = std::move(context);
        errors.emplace(row.id, std::move(e));
    }

    // Column index pairs: layout field → table column.
    struct Col {
        size_t field;
        const ColumnDef* column;
    };
    static std::vector<Col> Columns(const TableDef& t, const TRecordLayout& l)
    {
        std::vector<Col> cols;
        for (size_t i = 0; i < l.fields.size(); ++i)
            if (l.fields[i].type != ftDataSet)
                if (const ColumnDef* c = t.Find(l.fields[i].name))
                    cols.push_back({i, c});
        return cols;
    }

    static std::string KeyText(const TableDef& t, const std::vector<Col>& cols, const TRowValues& v)
    {
        std::string s;
        for (const std::string& k : t.key)
            for (const Col& c : cols)
                if (c.column->name == k)
                    s += (s.empty() ? "" : ", ") + k + "=" + ValueText(CellValue(v, c.field));
        return s;
    }

    // The checks of a value before it is written; empty when it is fine.
    static std::string CheckValue(const ColumnDef& c, const TRowValues& v, size_t i)
    {
        if (c.type == ftString && v.Kind(i) == TCellKind::Text && v.Text(i).size() > static_cast<size_t>(c.size))
            return "the value of " + c.name + " is " + std::to_string(v.Text(i).size()) + " bytes long; the column holds " +
                   std::to_string(c.size);
        if ((c.type == ftString || c.type == ftMemo) && (v.Kind(i) == TCellKind::Int || v.Kind(i) == TCellKind::Float))
            return "the value of " + c.name + " is not a text";
        if ((c.type == ftInteger || c.type == ftFloat) && v.Kind(i) == TCellKind::Text)
            return "the value of " + c.name + " is not a number";
        return {};
    }

    // Two inserts numbered at the same time must not both see the same
    // highest number. SQLite writers are serialised already (BEGIN
    // IMMEDIATE). PostgreSQL reads committed data at every statement, so the
    // numbering of one prefix is serialised with a lock held until the
    // transaction ends: the next numberer waits for the insert and then sees it.
    void LockNumbering(const std::string& name)
    {
        if (db.Kind() != DbKind::PostgreSQL)
            return;
        uint64_t h = 1469598103934665603ull;  // FNV-1a: a stable 64-bit lock key
        for (unsigned char ch : name) {
            h ^= ch;
            h *= 1099511628211ull;
        }
        db.Query("SELECT pg_advisory_xact_lock(?::bigint)", {static_cast<int64_t>(h)}, [](const SqlRow&) {});
    }

    // The next document number for a server-numbered insert: the same prefix,
    // the number after the highest one in use, padded to the same width.
    std::string NextNumber(const TableDef& t, const std::string& column, const std::string& given)
    {
        size_t width = given.size();
        size_t digits = 0;
        while (digits < given.size() && isdigit(static_cast<unsigned char>(given[given.size() - 1 - digits])))
            ++digits;
        std::string prefix = given.substr(0, given.size() - digits);
        if (digits == 0)
            width = static_cast<size_t>(t.Find(column)->size);
        LockNumbering(t.name + "." + column + "." + prefix);
        int64_t best = 0;
        db.Query("SELECT " + column + " FROM " + t.name + " WHERE " + column + " LIKE ?", {prefix + "%"},
                 [&](const SqlRow& r) {
                     std::string_view k = r.Text(0);
                     if (k.size() != width)
                         return;
                     int64_t n = 0;
                     if (TryStrToInt(k.substr(prefix.size()), n) && n > best)
                         best = n;
                 });
        std::string num = std::to_string(best + 1);
        if (prefix.size() + num.size() > width)
            throw ESqlError("no document number is left after " + prefix + std::string(width - prefix.size(), '9'));
        return prefix + std::string(width - prefix.size() - num.size(), '0') + num;
    }

    // The update counter a saved row moves to: (FLAG + 1) mod 1000, the rule
    // the client's own audit stamping follows; an empty counter counts 0.
    static SqlValue NextFlag(const TRowValues& v, size_t i)
    {
        int64_t n = 0;
        switch (v.Kind(i)) {
        case TCellKind::Int: n = v.Int(i); break;
        case TCellKind::Float: n = static_cast<int64_t>(v.Float(i)); break;
        case TCellKind::Text: TryStrToInt(Trim(v.Text(i)), n); break;
        default: break;
        }
        return ((n + 1) % 1000 + 1000) % 1000;
    }

    // Applies one row in a savepoint; false when it was refused. An
    // unmodified row (a document whose lines changed) only has its update
    // counter checked and advanced.
    bool Row(const TableDef& t, const TRecordLayout& l, const TDataRow& row,
             const std::map<std::string, SqlValue>& given, std::map<std::string, SqlValue>* producedKeys)
    {
        std::vector<Col> cols = Columns(t, l);
        const TRowValues& cur = row.values;
        const TRowValues& orig = row.original ? *row.original : row.values;
        const char* what = row.status == usInserted ? "insert" : row.status == usDeleted ? "delete" : "update";
        std::string context = t.name + " " + what + " " + KeyText(t, cols, row.status == usInserted ? cur : orig);
        const Col* flag = nullptr;
        for (const Col& c : cols)
            if (c.column->name == "FLAG")
                flag = &c;
        if (row.status == usUnmodified && !flag)
            return true;  // nothing to check the row against

        // A change that leaves FLAG as it was read must still move it, or a
        // second writer holding the same reading would pass the check below.
        // A counter the client has advanced itself is kept as it was sent.
        std::map<std::string, SqlValue> overrides = given;
        if (flag && (row.status == usModified || row.status == usUnmodified) && !overrides.count("FLAG")) {
            bool advanced = row.status == usModified && cur.Kind(flag->field) != TCellKind::Unassigned &&
                            CellValue(cur, flag->field) != CellValue(orig, flag->field);
            if (!advanced)
                overrides["FLAG"] = NextFlag(orig, flag->field);
        }

        for (const Col& c : cols)
            if (row.status != usDeleted && cur.Kind(c.field) != TCellKind::Unassigned) {
                std::string bad = CheckValue(*c.column, cur, c.field);
                if (!bad.empty()) {
                    Error(row, ecInvalid, "The row was not saved: " + bad + ".", context);
                    return false;
                }
            }

        auto value = [&](const Col& c, const TRowValues& v) -> SqlValue {
            auto o = overrides.find(c.column->name);
            return o != overrides.end() ? o->second : CellValue(v, c.field);
        };

        std::string sql;
        SqlParams params;
        if (row.status == usInserted) {
            std::string names, marks;
            for (const Col& c : cols) {
                if (cur.Kind(c.field) == TCellKind::Unassigned && !overrides.count(c.column->name))
                    continue;
                names += (names.empty() ? "" : ", ") + c.column->name;
                marks += marks.empty() ? "?" : ", ?";
                params.push_back(value(c, cur));
            }
            for (const std::string& k : t.key) {
                bool filled = false;
                for (const Col& c : cols)
                    if (c.column->name == k) {
                        SqlValue v = value(c, cur);
                        auto* text = std::get_if<std::string>(&v);
                        filled = !std::holds_alternative<std::monostate>(v) && !(text && Trim(*text).empty());
                        if (text && text->find("~~~~") != std::string::npos)
                            filled = false;  // the placeholder of a line whose document has no key yet
                        if (producedKeys)
                            (*producedKeys)[k] = v;
                    }
                if (!filled) {
                    Error(row, ecInvalid, "The row was not saved: the key column " + k + " is empty.", context);
                    return false;
                }
            }
            sql = "INSERT INTO " + t.name + " (" + names + ") VALUES (" + marks + ")";
        } else {
            std::string where;
            SqlParams whereParams;
            for (const std::string& k : t.key)
                for (const Col& c : cols)
                    if (c.column->name == k) {
                        where += (where.empty() ? "" : " AND ") + k + " = ?";
                        whereParams.push_back(CellValue(orig, c.field));
                    }
            if (where.empty())
                throw ESqlError("the packet does not carry the key of " + t.name);
            if (flag) {
                if (orig.IsNull(flag->field))
                    where += " AND FLAG IS NULL";
                else {
                    where += " AND FLAG = ?";
                    whereParams.push_back(CellValue(orig, flag->field));
                }
            }
            if (row.status == usDeleted) {
                sql = "DELETE FROM " + t.name + " WHERE " + where;
            } else {
                std::string set;
                for (const Col& c : cols)
                    if ((row.status == usModified && cur.Kind(c.field) != TCellKind::Unassigned) ||
                        overrides.count(c.column->name)) {
                        set += (set.empty() ? "" : ", ") + c.column->name + " = ?";
                        params.push_back(value(c, cur));
                    }
                if (set.empty())
                    set = t.key[0] + " = " + t.key[0];  // checks the row all the same
                sql = "UPDATE " + t.name + " SET " + set + " WHERE " + where;
            }
            params.insert(params.end(), whereParams.begin(), whereParams.end());
            if (producedKeys)
                for (const std::string& k : t.key)
                    for (const Col& c : cols)
                        if (c.column->name == k)
                            (*producedKeys)[k] = cur.Kind(c.field) == TCellKind::Unassigned ? CellValue(orig, c.field)
                                                                                            : CellValue(cur, c.field);
        }

        db.ExecScript("SAVEPOINT zrow");
        try {
            int64_t changed = db.Exec(sql, params);
            if (changed == 0 && row.status != usInserted) {
                db.ExecScript("ROLLBACK TO SAVEPOINT zrow");
                db.ExecScript("RELEASE SAVEPOINT zrow");
                Conflict(t, cols, row, orig, flag, context);
                return false;
            }
            db.ExecScript("RELEASE SAVEPOINT zrow");
        } catch (const ESqlConstraint& e) {
            db.ExecScript("ROLLBACK TO SAVEPOINT zrow");
            db.ExecScript("RELEASE SAVEPOINT zrow");
            std::string m = e.Message();
            bool foreign = m.find("FOREIGN KEY") != std::string::npos || m.find("foreign key") != std::string::npos;
            std::string keys = KeyText(t, cols, row.status == usInserted ? cur : orig);
            if (foreign && row.status == usDeleted)
                Error(row, ecConstraint,
                      "The document " + keys + " was not deleted: it still has lines in the database that this "
                      "delete did not name (added by another user since it was read).",
                      context);
            else if (foreign)
                Error(row, ecConstraint, "The line " + keys + " was not saved: its document does not exist.", context);
            else
                Error(row, ecDuplicate, "The key " + keys + " already exists in " + t.name + "; the row was not saved.",
                      context);
            return false;
        }
        return true;
    }

    void Conflict(const TableDef& t, const std::vector<Col>& cols, const TDataRow& row, const TRowValues& orig,
                  const Col* flag, const std::string& context)
    {
        std::string where;
        SqlParams params;
        for (const std::string& k : t.key)
            for (const Col& c : cols)
                if (c.column->name == k) {
                    where += (where.empty() ? "" : " AND ") + k + " = ?";
                    params.push_back(CellValue(orig, c.field));
                }
        bool exists = false;
        std::string now;
        db.Query("SELECT " + std::string(flag ? "FLAG" : "1") + " FROM " + t.name + " WHERE " + where, params,
                 [&](const SqlRow& r) {
                     exists = true;
                     now = r.IsNull(0) ? "empty" : std::to_string(r.Int(0));
                 });
        std::string keys = KeyText(t, cols, orig);
        if (!exists)
            Error(row, ecConflict,
                  "The row " + keys + " of " + t.name + " was deleted by another user since it was read.", context);
        else
            Error(row, ecConflict,
                  "The row " + keys + " of " + t.name +
                      " was changed by another user since it was read (update counter " +
                      (flag && !orig.IsNull(flag->field) ? std::to_string(orig.Int(flag->field)) : std::string("?")) +
                      " when read, " + now + " now); reload it before changing it.",
                  context);
    }

    // A set of line rows: deletes first, then changes, then inserts, so a
    // line number freed in the same save can be used again.
    void Lines(const TableDef& t, const TRecordLayout& l, const TRowSet& set,
               const std::map<std::string, SqlValue>& overrides)
    {
        for (TUpdateStatus pass : {usDeleted, usModified, usInserted})
            for (const auto& r : set.rows)
                if (r->status == pass)
                    Row(t, l, *r, overrides, nullptr);
    }

    // The documents of a pvdMain delta.
    void Documents(const TRecordLayout& l, const TRowSet& set)
    {
        const TableDef& head = Table(kHeadTable);
        const TableDef& line = Table(kLineTable);
        int nested = l.IndexOf(proto::kLinesField);
        const TRecordLayout* lineLayout = nested >= 0 ? l.fields[nested].nested.get() : nullptr;
        for (const auto& r : set.rows) {
            const TRowSet* lines = nullptr;
            if (nested >= 0 && r->values.Kind(nested) == TCellKind::Nested && r->values.Nested(nested))
                lines = r->values.Nested(nested).get();
            std::map<std::string, SqlValue> headOverrides, lineOverrides, keys;
            if (r->status == usInserted && s.isSeq) {
                int k = l.IndexOf(head.key.back());
                std::string given = k >= 0 ? std::string(r->values.Text(static_cast<size_t>(k))) : std::string();
                std::string number = NextNumber(head, head.key.back(), Trim(given));
                headOverrides[head.key.back()] = number;
            }
            bool ok = true;
            if (r->status == usDeleted) {
                if (lines)
                    Lines(line, *lineLayout, *lines, lineOverrides);
                ok = Row(head, l, *r, headOverrides, &keys);
            } else {
                // A change of the lines alone is a change of the document: its
                // counter is checked and advanced all the same.
                if (r->status != usUnmodified || (lines && !lines->rows.empty()))
                    ok = Row(head, l, *r, headOverrides, &keys);
                if (r->status == usInserted && ok) {
                    // The lines of a new document carry its key (a server number replaces theirs).
                    for (size_t i = 0; i + 1 < line.key.size() && i < head.key.size(); ++i)
                        if (headOverrides.count(head.key[i]))
                            lineOverrides[line.key[i]] = headOverrides[head.key[i]];
                    auto it = keys.find(head.key.back());
                    if (it != keys.end())
                        lastInsertedKey = std::get_if<std::string>(&it->second) ? std::get<std::string>(it->second)
                                                                                : ValueText(it->second);
                }
                if (lines)
                    Lines(line, *lineLayout, *lines, lineOverrides);
            }
        }
    }
};

Variant ApplyDelta(Session& s, const std::string& provider, const Variant& deltaValue, int maxErrors, int& errorCount)
{
    TDataPacket delta = PacketFromVariant(deltaValue);
    if (delta.kind != TPacketKind::Delta || !delta.layout || !delta.rows)
        throw EOleError("AS_ApplyUpdates: the packet is not a delta");
    // Reading on with an old snapshot would stall a writer: open cursors
    // are closed (paging then starts again from the position asked for).
    s.cursors.clear();
    SqlConnection& db = s.Db();
    Applier a{db, s, {}, {}};
    bool conSave = SameText(provider, proto::kProviderConSave);
    db.Begin();
    try {
        if (conSave) {
            const TableDef& t = Table("DOCUS");
            int found = delta.layout->IndexOf("CREATOR");
            for (const auto& r : delta.rows->rows) {
                // A delta without the owner column cannot show whose schemes its rows are.
                bool own = found >= 0;
                if (own) {
                    size_t creator = static_cast<size_t>(found);
                    const TRowValues& v = r->original ? *r->original : r->values;
                    own = v.Kind(creator) == TCellKind::Text && v.Text(creator) == s.user;
                    if (r->status == usInserted || (r->status == usModified && r->values.Kind(creator) == TCellKind::Text))
                        own = own && r->values.Kind(creator) == TCellKind::Text && r->values.Text(creator) == s.user;
                }
                if (!own) {
                    a.Error(*r, ecRefused, "Only the user's own query schemes can be changed.", "DOCUS");
                    continue;
                }
                if (r->status != usUnmodified)
                    a.Row(t, *delta.layout, *r, {}, nullptr);
            }
        } else {
            a.Documents(*delta.layout, *delta.rows);
        }
        errorCount = static_cast<int>(a.errors.size());
        if (maxErrors >= 0 && errorCount > maxErrors)
            db.Rollback();
        else
            db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    if (!(maxErrors >= 0 && errorCount > maxErrors) && !a.lastInsertedKey.empty())
        s.seqNo = a.lastInsertedKey;
    if (errorCount > 0)
        s.Log("refused " + std::to_string(errorCount) + " row(s) of " + provider + " for " + s.user + ": " +
              a.errors.begin()->second.message);
    if (a.errors.empty())
        return {};
    // Every refused row with its reason, and the rows above it so that a
    // refused line can be placed in its document.
    TErrorPacketBuilder builder(delta);
    for (auto& [id, e] : a.errors)
        builder.AddError(id, e);
    return PacketToVariant(builder.Build());
}

}  // namespace

// ================================================================ the object

AppServerObject::AppServerObject(DbConfig config, ServerLog log) : s_(std::make_unique<Session>())
{
    s_->config = std::move(config);
    s_->log = std::move(log);
    Session& s = *s_;

    Member("Connect", [&s](VariantArgs& args) -> Variant {
        std::vector<Variant> e = Elements(args);
        if (e.size() < 4)
            throw EOleError("Connect: expects [program, user, company, database, client flag, program flag]");
        std::string program = Trim(DbText(e[0])), user = Trim(DbText(e[1])), company = Trim(DbText(e[2]));
        s.signedOn = false;
        s.cursors.clear();
        SqlConnection& db = s.Db();
        bool userOk = false, companyOk = false, programOk = false;
        std::string group;
        db.Query("SELECT MA003 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {user}, [&](const SqlRow& r) {
            userOk = true;
            group = std::string(r.Text(0));
        });
        db.Query("SELECT 1 FROM QVRMB WHERE MB001 = ?", {company}, [&](const SqlRow&) { companyOk = true; });
        db.Query("SELECT 1 FROM ADMMB WHERE MB001 = ?", {program}, [&](const SqlRow&) { programOk = true; });
        int32_t result = !userOk ? 1 : !companyOk ? 2 : !programOk ? 3 : 0;
        if (result != 0) {
            s.Log("sign-on refused (" + std::to_string(result) + "): user " + user + ", company " + company +
                  ", program " + program);
            return Variant(result);
        }
        s.signedOn = true;
        s.program = program;
        s.user = user;
        s.company = company;
        s.dbName = e.size() > 3 ? Trim(DbText(e[3])) : std::string();
        s.group = group;
        s.conUser.clear();
        s.conProgram.clear();
        s.serverData.clear();
        db.Query("SELECT DF002, DF003 FROM SVRDF WHERE DF001 = ?", {program}, [&](const SqlRow& r) {
            s.serverData[std::string(r.Text(0))] = std::string(r.Text(1));
        });
        s.Log("signed on: user " + user + ", company " + company + ", program " + program);
        return Variant(int32_t{0});
    });

    Member("SvrData", [&s](VariantArgs&) -> Variant {
        s.RequireSignOn("SvrData");
        SqlConnection& db = s.Db();
        std::map<std::string, std::string> v = s.serverData;
        v["M11_TABLE"] = kHeadTable;
        v["M11_KEY"] = "TJ001";
        v["M11_SELECT"] = PublishedSelect(kHeadTable, kHeadFrom, kHeadNames, std::size(kHeadNames));
        v["D11_TABLE"] = kLineTable;
        v["D11_KEY"] = "TK001,TK002";
        v["D11_SELECT"] = PublishedSelect(kLineTable, kLineFrom, kLineNames, std::size(kLineNames));
        if (!v.count("MAX_RECORD"))
            v["MAX_RECORD"] = "20";
        v["USER_GROUP"] = s.group;
        // The user's groups, and the rights of the user or else of the first group that has some.
        std::vector<std::string> groups;
        db.Query("SELECT MD002 FROM QVRMD WHERE MD001 = ? ORDER BY MD002", {s.user},
                 [&](const SqlRow& r) { groups.emplace_back(r.Text(0)); });
        std::string list;
        for (const std::string& g : groups)
            list += (list.empty() ? "'" : ",'") + g + "'";
        v["GROUP_LIST"] = list;
        std::vector<std::string> owners{s.user, s.group};
        owners.insert(owners.end(), groups.begin(), groups.end());
        bool found = false;
        for (const std::string& o : owners) {
            db.Query("SELECT MF003, MF004, MF005 FROM QVRMF WHERE MF001 = ? AND MF002 = ?", {o, s.program},
                     [&](const SqlRow& r) {
                         found = true;
                         v["POWER_DATA"] = std::string(r.Text(0));
                         v["EX_POWER"] = std::string(r.Text(1));
                         v["BaseLimited"] = std::string(r.Text(2));
                     });
            if (found)
                break;
        }
        if (!found)
            v["POWER_DATA"] = v["EX_POWER"] = v["BaseLimited"] = "";
        std::string text;
        for (auto& [name, value] : v) {
            std::string one = value;
            std::replace(one.begin(), one.end(), '\r', ' ');
            std::replace(one.begin(), one.end(), '\n', ' ');
            text += name + "=" + one + "\r\n";
        }
        return Variant(text);
    });

    auto whatIs = [&s](VariantArgs& args) -> Variant {
        std::string name = Trim(DbText(Arg(args, 0, "WhatIs")));
        if (SameText(name, "TODAY"))
            return Variant(TodayText());
        s.RequireSignOn("WhatIs");
        if (SameText(name, "SQLTYPE"))
            return Variant(int32_t{1});  // "||" concatenation and RPAD
        if (SameText(name, "SEQNO"))
            return Variant(s.seqNo);
        throw EOleError("WhatIs: unknown name '" + name + "'");
    };
    Member("WhatIs", whatIs);

    Member("GetRecCount", [&s](VariantArgs&) -> Variant {
        s.RequireSignOn("GetRecCount");
        MainRequest r{s.mainCondition, s.mainOrder};
        std::string sql = std::string("SELECT COUNT(*) FROM ") + kHeadFrom + WhereClause(r);
        int64_t n = 0;
        s.Db().QueryRestricted(sql, MainAccess(), [&](const SqlRow& row) { n = row.Int(0); });
        if (s.mainTopRow > 0 && n > s.mainTopRow)
            n = s.mainTopRow;
        return Variant(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
    });

    Member("GetBaseLimitedRecs", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("GetBaseLimitedRecs");
        std::string prefix = Trim(DbText(Arg(args, 0, "GetBaseLimitedRecs")));
        std::string condition = DbText(Arg(args, 1, "GetBaseLimitedRecs"));
        if (!prefix.empty() && prefix.back() != '_')
            prefix += '_';
        auto data = [&](const std::string& key) -> std::string {
            if (key == "D11_TABLE")
                return kLineTable;
            if (key == "D11_KEY")
                return "TK001,TK002";
            auto it = s.serverData.find(key);
            return it == s.serverData.end() ? std::string() : Trim(it->second);
        };
        std::string table = data(prefix + "TABLE");
        std::string keys = data(prefix + "KEY");
        if (table.empty() || keys.empty())
            return {};
        std::set<std::string> permitted;
        s.Db().Query("SELECT MG003 FROM QVRMG WHERE MG001 = ? AND UPPER(MG002) = UPPER(?)", {s.user, table},
                     [&](const SqlRow& r) { permitted.emplace(r.Text(0)); });
        if (permitted.empty())
            return {};  // no limits for this user and table
        const TableDef& t = Table(table);
        std::vector<const ColumnDef*> cols;
        std::string list;
        for (size_t a = 0; a <= keys.size();) {
            size_t b = keys.find(',', a);
            if (b == std::string::npos)
                b = keys.size();
            std::string k = Trim(keys.substr(a, b - a));
            size_t dot = k.find('.');
            if (dot != std::string::npos)
                k = k.substr(dot + 1);
            if (const ColumnDef* c = t.Find(k)) {
                cols.push_back(c);
                list += (list.empty() ? "" : ", ") + t.name + "." + c->name;
            }
            a = b + 1;
        }
        if (cols.empty())
            return {};
        std::string upper = t.name;
        for (char& ch : upper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        SqlAccess access{{upper}};
        std::string where = GuardClientSql(condition, access, ClientClause::Condition);
        std::string sql = "SELECT " + list + " FROM " + t.name + (where.empty() ? "" : " WHERE (" + where + ")");
        std::vector<Variant> allowed;
        s.Db().QueryRestricted(sql, access, [&](const SqlRow& r) {
            std::string key;
            for (size_t i = 0; i < cols.size(); ++i) {
                std::string v(r.Text(static_cast<int>(i)));
                if (cols[i]->type == ftString && v.size() < static_cast<size_t>(cols[i]->size))
                    v.append(static_cast<size_t>(cols[i]->size) - v.size(), ' ');
                key += (i ? "-" : "") + v;
            }
            if (permitted.count(key) || permitted.count(Trim(key)))
                allowed.emplace_back(key);
        });
        return VarArrayOf({Variant(static_cast<int32_t>(allowed.size())), VarArrayOf(allowed)});
    });

    Member("SetTopRow", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("SetTopRow");
        int32_t n = Arg(args, 0, "SetTopRow").AsInteger();
        s.pendingTopRow = n > 0 ? n : 0;
        return {};
    });

    Member("SetIsSeq", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("SetIsSeq");
        s.isSeq = Arg(args, 0, "SetIsSeq").AsBoolean();
        return {};
    });

    Member("LoadTable", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("LoadTable");
        std::vector<Variant> e = Elements(args);
        if (e.size() < 2)
            throw EOleError("LoadTable: expects [user, program]");
        std::string user = Trim(DbText(e[0]));
        if (user != s.user)
            throw EOleError("LoadTable: the query schemes of another user cannot be read");
        s.conUser = user;
        s.conProgram = Trim(DbText(e[1]));
        return {};
    });

    Member("InsertConTable", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("InsertConTable");
        std::vector<Variant> e = Elements(args);
        if (e.size() < 6)
            return Variant("InsertConTable: expects [name, user, date, program, condition, page, replace]");
        std::string name = Trim(DbText(e[0])), user = Trim(DbText(e[1])), date = Trim(DbText(e[2])),
                    program = Trim(DbText(e[3])), text = DbText(e[4]);
        int32_t page = e[5].IsEmptyOrNull() ? 0 : e[5].AsInteger();
        bool replace = e.size() > 6 && !e[6].IsEmptyOrNull() && e[6].AsBoolean();
        if (name.empty())
            return Variant("The scheme name is empty.");
        if (name.size() > 20)
            return Variant("The scheme name is " + std::to_string(name.size()) + " bytes long; at most 20 are stored.");
        if (user != s.user)
            return Variant("Only the user's own query schemes can be saved.");
        if (text.size() > kMaxClientSql)
            return Variant("The scheme is too long.");
        try {
            std::string result;
            InTransaction(s.Db(), [&] {
                bool exists = false;
                s.Db().Query("SELECT 1 FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                             {name, user, program}, [&](const SqlRow&) { exists = true; });
                if (exists && !replace) {
                    result = "The scheme " + name + " exists already.";
                    return;
                }
                if (exists)
                    s.Db().Exec("UPDATE DOCUS SET CREATE_DATE = ?, VCONDITION = ?, ActivePage = ? WHERE NCONDITION = ? "
                                "AND CREATOR = ? AND PROGRAMME = ?",
                                {date, text, int64_t{page}, name, user, program});
                else
                    s.Db().Exec("INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                                "VALUES (?, ?, ?, ?, ?, ?)",
                                {name, user, program, date, text, int64_t{page}});
            });
            return Variant(result);
        } catch (const ESqlError& x) {
            return Variant(x.Message());
        }
    });

    Member("DeleteConTable", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("DeleteConTable");
        std::vector<Variant> e = Elements(args);
        if (e.size() < 3)
            return Variant("DeleteConTable: expects [name, user, program]");
        std::string name = Trim(DbText(e[0])), user = Trim(DbText(e[1])), program = Trim(DbText(e[2]));
        if (user != s.user)
            return Variant("Only the user's own query schemes can be deleted.");
        try {
            int64_t n = s.Db().Exec("DELETE FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                                    {name, user, program});
            return Variant(n == 0 ? "The scheme " + name + " does not exist." : std::string());
        } catch (const ESqlError& x) {
            return Variant(x.Message());
        }
    });

    Member("ChangeConName", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("ChangeConName");
        if (args.size() < 2 || !args[0].IsArray() || !args[1].IsArray())
            return Variant("ChangeConName: expects [old name, user, program], [new name, user, program]");
        std::vector<Variant> o = args[0].Array().Items(), n = args[1].Array().Items();
        if (o.size() < 3 || n.size() < 3)
            return Variant("ChangeConName: expects [old name, user, program], [new name, user, program]");
        std::string oldName = Trim(DbText(o[0])), newName = Trim(DbText(n[0]));
        std::string user = Trim(DbText(o[1])), program = Trim(DbText(o[2]));
        if (user != s.user || Trim(DbText(n[1])) != user || Trim(DbText(n[2])) != program)
            return Variant("Only the user's own query schemes can be renamed, within their program.");
        if (newName.empty() || newName.size() > 20)
            return Variant("The new scheme name must hold 1 to 20 bytes.");
        try {
            int64_t changed = s.Db().Exec(
                "UPDATE DOCUS SET NCONDITION = ? WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                {newName, oldName, user, program});
            return Variant(changed == 0 ? "The scheme " + oldName + " does not exist." : std::string());
        } catch (const ESqlConstraint&) {
            return Variant("The scheme " + newName + " exists already.");
        } catch (const ESqlError& x) {
            return Variant(x.Message());
        }
    });

    Member("GetFormat", [&s](VariantArgs& args) -> Variant {
        s.RequireSignOn("GetFormat");
        std::string company = Trim(DbText(Arg(args, 0, "GetFormat")));
        std::string program = Trim(DbText(Arg(args, 1, "GetFormat")));
        std::string xml;
        s.Db().Query("SELECT FM003 FROM USRFM WHERE FM001 = ? AND FM002 = ?", {company, program},
                     [&](const SqlRow& r) { xml = std::string(r.Text(0)); });
        return Variant(AnsiToWide(xml, 936));  // the settings document is written in GB
    });

    // ---- providers
    auto provider = [](const VariantArgs& args, std::string_view member) {
        std::string p = Trim(VarToStr(Arg(args, 0, member)));
        if (!SameText(p, proto::kProviderMain) && !SameText(p, proto::kProviderConSave))
            throw EOleError(std::string(member) + ": unknown provider '" + p + "'");
        return SameText(p, proto::kProviderMain) ? std::string(proto::kProviderMain)
                                                 : std::string(proto::kProviderConSave);
    };
    Member(proto::kDataRequest, [&s, provider](VariantArgs& args) -> Variant {
        s.RequireSignOn(proto::kDataRequest);
        std::string p = provider(args, proto::kDataRequest);
        if (p == proto::kProviderMain) {
            MainRequest r = ParseMainRequest(args.size() > 1 ? args[1] : Variant());
            MainSql(r, 0);  // refuses a bad condition or order now
        }
        return {};
    });
    Member(proto::kGetRecords, [&s, provider](VariantArgs& args) -> Variant {
        s.RequireSignOn(proto::kGetRecords);
        std::string p = provider(args, proto::kGetRecords);
        int32_t count = Arg(args, 1, proto::kGetRecords).AsInteger();
        int64_t position = args.size() > 2 && !args[2].IsEmptyOrNull() ? args[2].AsInt64() : 0;
        if (position < 0)
            throw EOleError("AS_GetRecords: negative position");
        Variant request = args.size() > 3 ? args[3] : Variant();
        int n = 0;
        Variant packet = p == proto::kProviderMain ? MainGetRecords(s, count, position, request, n)
                                                   : ConSaveGetRecords(s, count, position, n);
        return VarArrayOf({packet, Variant(int32_t{n})});
    });
    Member(proto::kApplyUpdates, [&s, provider](VariantArgs& args) -> Variant {
        s.RequireSignOn(proto::kApplyUpdates);
        std::string p = provider(args, proto::kApplyUpdates);
        int32_t maxErrors = args.size() > 2 && !args[2].IsEmptyOrNull() ? args[2].AsInteger() : 0;
        int errors = 0;
        Variant packet = ApplyDelta(s, p, Arg(args, 1, proto::kApplyUpdates), maxErrors, errors);
        return VarArrayOf({packet, Variant(int32_t{errors})});
    });
}

AppServerObject::~AppServerObject()
{
    // Cursors belong to the connection: close them first.
    if (s_)
        s_->cursors.clear();
}

Variant AppServerObject::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    try {
        return AutoObject::Invoke(member, kind, args);
    } catch (const ESqlRefused& e) {
        s_->Log("refused " + std::string(member) + " for " + (s_->user.empty() ? "?" : s_->user) + ": " + e.Message() +
                (e.Detail().empty() ? "" : " [" + e.Detail() + "]"));
        throw EOleError(std::string(member) + ": " + e.Message());
    } catch (const ESqlError& e) {
        // The database's own text may quote row values: it goes to the log only.
        if (!e.Detail().empty())
            s_->Log(std::string(member) + " failed for " + (s_->user.empty() ? "?" : s_->user) + ": " + e.Detail());
        throw EOleError(std::string(member) + ": " + e.Message());
    } catch (const EPacketError& e) {
        throw EOleError(std::string(member) + ": " + e.Message());
    } catch (const EVariantError& e) {
        throw EOleError(std::string(member) + ": invalid argument: " + e.Message());
    }
}

}  // namespace zentar::appserver
