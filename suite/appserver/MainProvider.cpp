// The providers' reading: the documents of pvdMain with their lines
// (layouts, the request's condition and order, paging on an open cursor) and
// the saved query schemes of pvdConSave.
#include "AppServerSession.h"

#include "platform/data/DBClient.h"
#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <algorithm>

namespace zentar::appserver {

namespace {

// Joins the table's columns in declaration order as "alias.column", separated by commas. For
// example, columns TK001 and TK002 with alias GSPTK give "GSPTK.TK001, GSPTK.TK002". A table with
// no columns gives an empty string.
std::string SelectList(const TableDef& t, const std::string& alias)
{
    std::string s;
    for (const ColumnDef& c : t.columns)
        s += (s.empty() ? "" : ", ") + alias + "." + c.name;
    return s;
}

// Fields are laid out in a fixed order: the table's columns first, with key columns flagged pfKey;
// then the read-only name text columns; then, if given, the nested dataset field last. Only string
// fields keep a size. MainGetRecords relies on this order to find the nested field at the last
// index.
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
    // Built once, on first use. MainLayout calls this to nest the line layout, so the line layout
    // always exists before the head layout.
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
    // Has no name columns and no nested field, so every field maps directly to one column of
    // SelectList.
    static const TLayoutPtr l = TableLayout(Table("DOCUS"), nullptr, 0, nullptr, nullptr);
    return l;
}

// Fills cells [0, count) of a row from result columns [first, first + count).
void ReadCells(const SqlRow& r, int first, const TRecordLayout& l, size_t count, TRowValues& v, unsigned codePage)
{
    // A null result cell stays null whatever the field type. The three integer types read as
    // integers, float reads as a float, and every other type reads as text cut by FitText to the
    // field's size.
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
        default: v.SetText(i, FitText(r.Text(c), l.fields[i], codePage)); break;
        }
    }
}

// ---- pvdMain reading

// Reads the lines of the given documents and nests them into their rows. The
// keys go in as parameters in batches: a whole result (packet size -1) may
// hold more documents than a statement takes variables (32766 in SQLite,
// 65535 in PostgreSQL).
constexpr size_t kLineKeysPerQuery = 1000;

// Every head gets an empty nested row set before any query runs, so a document with no lines still
// carries an empty set. The document key is taken from the head's first cell.
void AttachLines(SqlConnection& db, unsigned codePage, std::vector<std::unique_ptr<TDataRow>>& heads, size_t nestedIndex)
{
    if (heads.empty())
        return;
    // Built once, and it ends on an open "IN (". Each batch then appends its own placeholders and
    // the closing parenthesis.
    static const std::string select = [] {
        std::string s = "SELECT " + SelectList(Table(kLineTable), "GSPTK");
        for (const NameColumn& n : kLineNames)
            s += std::string(", ") + n.expr;
        return s + " FROM " + kLineFrom + " WHERE GSPTK.TK001 IN (";
    }();
    // The transparent comparator lets the callback look up the string_view from r.Text(0) without
    // building a string. The map keeps keys sorted, so batches go out in key order.
    std::map<std::string, TRowSet*, std::less<>> byKey;
    for (auto& h : heads) {
        auto set = std::make_shared<TRowSet>();
        byKey[std::string(h->values.Text(0))] = set.get();
        h->values.SetNested(nestedIndex, set);
    }
    const TRecordLayout& l = *LineLayout();
    size_t n = l.fields.size();
    // The iterator carries on across batches. For example, 2500 documents produce queries of 1000,
    // 1000 and 500 keys.
    for (auto from = byKey.begin(); from != byKey.end();) {
        SqlParams keys;
        std::string sql = select;
        for (; from != byKey.end() && keys.size() < kLineKeysPerQuery; ++from) {
            sql += keys.empty() ? "?" : ", ?";
            keys.emplace_back(from->first);
        }
        sql += ") ORDER BY GSPTK.TK001, GSPTK.TK002";
        // Each result row is matched to its document by its first column. A row whose key is not
        // in the map is dropped. The ORDER BY keeps each document's lines in TK002 order.
        db.Query(sql, keys, [&](const SqlRow& r) {
            auto it = byKey.find(r.Text(0));
            if (it == byKey.end())
                return;
            auto row = std::make_unique<TDataRow>();
            row->values.Reset(n);
            ReadCells(r, 0, l, n, row->values, codePage);
            it->second->rows.push_back(std::move(row));
        });
    }
}

// ---- pvdConSave reading

}  // namespace

// A text cut to the field's size on a character boundary of the database's
// code page. Stored columns are checked when written, but a name column reads
// another table's wider column (a user's name is 20 bytes, the confirmer's
// name field 10), and a packet whose text exceeds its field is refused by
// every reader.
std::string_view FitText(std::string_view text, const TFieldDesc& f, unsigned codePage)
{
    // The text is returned unchanged when the field is not a string, has no positive size, or
    // already fits. Otherwise the loop walks whole characters and stops before one that would
    // cross the limit. For example, with size 5 and bytes a, b, lead, trail, lead, trail, the cut
    // falls after 4 bytes. The result views the caller's storage.
    if (f.type != ftString || f.size <= 0 || text.size() <= static_cast<size_t>(f.size))
        return text;
    size_t end = 0, limit = static_cast<size_t>(f.size);
    for (size_t i = 0; i < limit;) {
        size_t step = IsDoubleByteLead(static_cast<unsigned char>(text[i]), codePage) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
        end = i;
    }
    return text.substr(0, end);
}

// Unlike MainSql, each name expression is aliased with its field name, and all of the table's
// columns are taken with ".*".
std::string PublishedSelect(const char* table, const char* from, const NameColumn* names, size_t n)
{
    std::string s = std::string("SELECT ") + table + ".*";
    for (size_t i = 0; i < n; ++i)
        s += std::string(", ") + names[i].expr + " AS " + names[i].name;
    return s + " FROM " + from;
}

// Any other cell kind, null included, becomes std::monostate.
SqlValue CellValue(const TRowValues& v, size_t i)
{
    switch (v.Kind(i)) {
    case TCellKind::Int: return v.Int(i);
    case TCellKind::Float: return v.Float(i);
    case TCellKind::Text: return std::string(v.Text(i));
    default: return std::monostate{};
    }
}

// Renders a value as SQL literal text: strings in single quotes, integers in decimal, doubles
// through FloatToStr, and anything else as null.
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

const SqlAccess& MainAccess() { return DocumentAccess(); }

// For a one-dimensional array, item 0 is the condition and item 1 is the order. Any other
// non-empty variant is taken as the condition alone. A trimmed condition of "All", in any letter
// case, means no condition.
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

// The condition is checked by GuardClientSql against the documents' access rules. It is wrapped in
// parentheses so that it stays one term.
std::string WhereClause(const MainRequest& r)
{
    std::string cond = GuardClientSql(r.condition, MainAccess(), ClientClause::Condition);
    return cond.empty() ? std::string() : " WHERE (" + cond + ")";
}

std::string DocumentSql(std::string_view select, const MainRequest& r, int top)
{
    std::string order = GuardClientSql(r.order, MainAccess(), ClientClause::Order);
    std::string sql = std::string(select) + " FROM " + kHeadFrom + WhereClause(r) + " ORDER BY " +
                      (order.empty() ? "" : order + ", ") + "GSPTJ.TJ001";
    if (top > 0)
        sql += " LIMIT " + std::to_string(top);
    return sql;
}

std::string MainSql(const MainRequest& r, int top)
{
    // Head columns come first, then the name expressions, matching MainLayout's fields up to the
    // nested one.
    static const std::string select = [] {
        std::string s = "SELECT " + SelectList(Table(kHeadTable), "GSPTJ");
        for (const NameColumn& n : kHeadNames)
            s += std::string(", ") + n.expr;
        return s;
    }();
    return DocumentSql(select, r, top);
}

// Each provider has one cursor in the session. It is reused only when the SQL and position match
// and the position is not 0. Otherwise the query is reopened and the first rows are skipped; if
// fewer rows exist than the position, nothing is returned. A negative count reads all remaining
// rows. After an unlimited or short fetch the cursor is freed, so the next call reopens it.
int FetchPacket(Session& s, const std::string& provider, const std::string& sql, int count, int64_t position,
                const RowCallback& onRow)
{
    OpenQuery& q = s.cursors[provider];
    if (!q.cursor || q.sql != sql || q.position != position || position == 0) {
        q.cursor.reset();
        q.cursor = s.Db().OpenRestricted(sql, MainAccess());
        q.sql = sql;
        q.position = 0;
        if (position > 0)
            q.position = q.cursor->Fetch(static_cast<int>(std::min<int64_t>(position, INT32_MAX)), [](const SqlRow&) {});
        if (q.position != position) {
            q.cursor.reset();
            return 0;  // nothing beyond the end
        }
    }
    int got = q.cursor->Fetch(count, onRow);
    q.position += got;
    if (count < 0 || got < count)
        q.cursor.reset();  // exhausted: free the statement
    return got;
}

// A position of 0 starts a new read: it adopts the pending row cap and clears it. Later packets
// keep mainTopRow, so the SQL stays identical and FetchPacket can reuse its cursor. A count of 0
// returns an empty packet but still records the condition and order.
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

    // The number of cells read from each result row: every field except the nested lines field,
    // which is last and which AttachLines fills.
    size_t heads = Table(kHeadTable).columns.size() + std::size(kHeadNames);
    size_t nested = l.fields.size() - 1;
    int got = FetchPacket(s, proto::kProviderMain, sql, count, position, [&](const SqlRow& row) {
        auto d = std::make_unique<TDataRow>();
        d->values.Reset(l.fields.size());
        ReadCells(row, 0, l, heads, d->values, s.config.codePage);
        packet.rows->rows.push_back(std::move(d));
    });
    AttachLines(s.Db(), s.config.codePage, packet.rows->rows, nested);
    recsOut = got;
    return PacketToVariant(packet);
}

Variant ConSaveGetRecords(Session& s, int count, int64_t position, int& recsOut)
{
    const TRecordLayout& l = *ConSaveLayout();
    TDataPacket packet;
    packet.layout = ConSaveLayout();
    packet.rows = std::make_shared<TRowSet>();
    recsOut = 0;
    if (count == 0)
        return PacketToVariant(packet);
    // The query-scheme user and program override the session's own values when they are set.
    std::string user = s.conUser.empty() ? s.user : s.conUser;
    std::string program = s.conProgram.empty() ? s.program : s.conProgram;
    std::string sql = "SELECT " + SelectList(Table("DOCUS"), "DOCUS") +
                      " FROM DOCUS DOCUS WHERE CREATOR = ? AND PROGRAMME = ? ORDER BY NCONDITION";
    if (count > 0)
        sql += " LIMIT " + std::to_string(count);
    // An offset needs a LIMIT before it, so an unlimited read writes LIMIT -1, which PostgreSQL
    // gets as LIMIT ALL. For example, count -1 and position 20 give " LIMIT -1 OFFSET 20".
    if (position > 0)
        sql += (count > 0 ? "" : " LIMIT -1") + std::string(" OFFSET ") + std::to_string(position);
    if (s.Db().Kind() == DbKind::PostgreSQL)
        for (size_t p; (p = sql.find("LIMIT -1")) != std::string::npos;)
            sql.replace(p, 8, "LIMIT ALL");
    s.Db().Query(sql, {user, program}, [&](const SqlRow& r) {
        auto d = std::make_unique<TDataRow>();
        d->values.Reset(l.fields.size());
        ReadCells(r, 0, l, l.fields.size(), d->values, s.config.codePage);
        packet.rows->rows.push_back(std::move(d));
    });
    // The records reported are the rows actually read, which may be fewer than the count.
    recsOut = static_cast<int>(packet.rows->rows.size());
    return PacketToVariant(packet);
}

}  // namespace zentar::appserver
