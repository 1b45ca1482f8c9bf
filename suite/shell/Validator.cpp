#include "Schema.h"
#include "Services.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace zentar::shell {

namespace {

std::string Param(const std::vector<Variant>& p, size_t i, ShellDatabase& db)
{
    return i < p.size() ? Trim(db.ToDb(p[i])) : std::string();
}

[[noreturn]] void Unknown(const char* member, const std::string& table, const std::string& kind)
{
    throw EOleError(std::string(member) + ": the table '" + table + "' kind '" + kind + "' is not served");
}

}  // namespace

TValidator::TValidator(ShellDbPtr db) : db_(std::move(db))
{
    PutMember("ProductID", [this](VariantArgs&, const Variant& v) { productId_ = v.AsInteger(); });
    PutMember("BaseLimited", [this](VariantArgs&, const Variant& v) { baseLimited_ = VarToStr(v); });
    Member("ProductID", [this](VariantArgs&) { return Variant(productId_); });
    Member("BaseLimited", [this](VariantArgs&) { return Variant(baseLimited_); });

    // (table, kind, var database, var parameters, var result) → found
    auto check = [this](VariantArgs& args, bool many, const char* member) -> Variant {
        RequireArgs(args, 5, member);
        std::string table = Upper(Trim(VarToStr(args[0]))), kind = Trim(VarToStr(args[1]));
        Variant found = Check(table, kind, Elements(args[3]), many);
        args[4] = found;
        return Variant(!found.IsEmpty());
    };
    Member("CheckValue", [check](VariantArgs& args) { return check(args, false, "CheckValue"); });
    Member("QueryData", [check](VariantArgs& args) { return check(args, true, "QueryData"); });

    // (var table, var key fields, var key values, var sequence field, var program, var database, var result)
    Member("QueryMaxSeq", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 7, "QueryMaxSeq");
        args[6] = Variant("unKnow");
        const appserver::TableDef& t = appserver::Table(Trim(VarToStr(args[0])));
        if (!ClientReadAccess().tables.count(t.name))
            throw EOleError("QueryMaxSeq: the table " + t.name + " may not be read here");
        std::vector<std::string> keys;
        std::string list = VarToStr(args[1]);
        for (size_t a = 0; a <= list.size();) {
            size_t b = list.find(',', a);
            if (b == std::string::npos)
                b = list.size();
            std::string k = Trim(list.substr(a, b - a));
            if (!k.empty()) {
                if (!t.HasColumn(k))
                    throw EOleError("QueryMaxSeq: " + t.name + " has no column " + k);
                keys.push_back(t.Find(k)->name);
            }
            a = b + 1;
        }
        std::vector<Variant> values = Elements(args[2]);
        if (values.size() != keys.size())
            throw EOleError("QueryMaxSeq: " + std::to_string(keys.size()) + " key fields but " +
                            std::to_string(values.size()) + " key values");
        std::string seq = Trim(VarToStr(args[3]));
        if (seq.empty())
            seq = t.key.back();
        if (!t.HasColumn(seq))
            throw EOleError("QueryMaxSeq: " + t.name + " has no column " + seq);
        std::string sql = "SELECT MAX(" + t.Find(seq)->name + ") FROM " + t.name;
        SqlParams params;
        for (size_t i = 0; i < keys.size(); ++i) {
            sql += (i ? " AND " : " WHERE ") + keys[i] + " = ?";
            params.emplace_back(db_->ToDb(values[i]));
        }
        std::vector<std::string> row = db_->FirstRow(sql, params);
        args[6] = db_->FromDb(row.empty() ? std::string() : row[0]);
        return Variant(true);
    });
}

namespace {

// One parameter of a query: which element of the caller's array, and whether
// it is compared in upper case (program and table codes are stored so).
struct QueryArg {
    int index;
    bool upper = false;
};

// What CheckValue (one row) or QueryData (all rows) answers for a table and
// kind. The query needs as many parameters as its highest index asks for.
struct Query {
    bool many;
    const char* table;
    const char* kind;
    const char* sql;
    const char* sqlEnglish;  // when set: the query outside code pages 936 and 950
    std::vector<QueryArg> args;
};

const std::vector<Query>& Queries()
{
    static const std::vector<Query> queries = {
        // [name, print definition, hook class, hook program, info 4, flow options, flow key, flag, kind, English name]
        {false, "ADMMB", "06",
         "SELECT MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011 FROM ADMMB WHERE MB001 = ?",
         nullptr, {{0, true}}},
        {false, "CMSMV", "01", "SELECT MV002, MV004, ME002 FROM CMSMV LEFT JOIN CMSME ON ME001 = MV004 WHERE MV001 = ?",
         nullptr, {{0}}},
        // the document store's identity of an employee: code and date
        {false, "CMSMV", "07", "SELECT MV001, MV020 FROM CMSMV WHERE MV001 = ?", nullptr, {{0}}},
        {false, "CMSME", "01", "SELECT ME002 FROM CMSME WHERE ME001 = ?", nullptr, {{0}}},
        {false, "GSPTJ", "01", "SELECT TJ001 FROM GSPTJ WHERE TJ001 = ?", nullptr, {{0}}},
        {false, "GSPMA", "01", "SELECT MA001, MA002 FROM GSPMA ORDER BY MA001 LIMIT 1", nullptr, {}},
        {false, "INVMA", "01", "SELECT MA003 FROM INVMA WHERE MA001 = ? AND MA002 = ?", nullptr, {{0}, {1}}},
        {false, "INVMB", "08", "SELECT MB002 FROM INVMB WHERE MB001 = ?", nullptr, {{0}}},
        // the item's document in the document store: [document, revision]
        {false, "INVMB", "12", "SELECT MB028, MB029 FROM INVMB WHERE MB001 = ? AND MB028 <> ''", nullptr, {{0}}},
        {false, "ADMMD", "02", "SELECT MD003 FROM ADMMD WHERE MD001 = ? AND MD002 = ?",
         "SELECT MD004 FROM ADMMD WHERE MD001 = ? AND MD002 = ?", {{0, true}, {1, true}}},
        {false, "F2LINK", "01", "SELECT LK004, LK005 FROM F2LINK WHERE LK001 = ? AND LK002 = ? AND LK003 = ?", nullptr,
         {{0}, {1}, {2}}},
        {false, "VLJOBQUE", "02", "SELECT VL003, VL004 FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ? AND "
         "COALESCE(VL009, '0') <> 'D'",
         nullptr, {{0}, {1, true}, {2}}},
        {false, "ADMMQ", "02",
         "SELECT MQ003, MQ004, MQ002, MQ006, MQ007, MQ008 FROM ADMMQ WHERE MQ001 = ? AND "
         "(MQ002 = ? OR MQ002 = '****') ORDER BY CASE WHEN MQ002 = '****' THEN 1 ELSE 0 END LIMIT 1",
         nullptr, {{0, true}, {1}}},
        {false, "DOCUS", "01", "SELECT NCONDITION FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
         nullptr, {{0}, {1}, {2, true}}},
        {false, "QVRMA", "01", "SELECT MA002, MA003 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", nullptr, {{0}}},

        {true, "NUMFD", "01", "SELECT FD002, FD003, FD004 FROM NUMFD WHERE FD001 = ? ORDER BY FD002", nullptr,
         {{0, true}}},
        {true, "ADMMD", "03", "SELECT MD002, MD003, MD004 FROM ADMMD WHERE MD001 = ? ORDER BY MD002", nullptr,
         {{0, true}}},
        // [send on save, flow identity, document type, field, table, workflow variable]
        {true, "ADMMQ", "02",
         "SELECT MQ003, MQ004, MQ002, MW004, MW005, MW006 FROM ADMMQ LEFT JOIN ADMMW ON MW001 = MQ001 AND "
         "MW002 = MQ002 WHERE MQ001 = ? AND MQ002 = (SELECT MQ002 FROM ADMMQ WHERE MQ001 = ? AND "
         "(MQ002 = ? OR MQ002 = '****') ORDER BY CASE WHEN MQ002 = '****' THEN 1 ELSE 0 END LIMIT 1) "
         "ORDER BY MW003",
         nullptr, {{0, true}, {0, true}, {1}}},
    };
    return queries;
}

const Query* FindQuery(const std::string& table, const std::string& kind, bool many)
{
    for (const Query& q : Queries())
        if (q.many == many && table == q.table && kind == q.kind)
            return &q;
    return nullptr;
}

// The rows as values: the first as [v, ...] (CheckValue), or all as
// [[v, ...], ...] (QueryData); unassigned when there are none.
Variant Answer(ShellDatabase& db, const std::vector<std::vector<std::string>>& rows, bool many)
{
    if (rows.empty())
        return {};
    auto one = [&](const std::vector<std::string>& r) {
        std::vector<Variant> v;
        for (const std::string& s : r)
            v.push_back(db.FromDb(s));
        return VarArrayOf(v);
    };
    if (!many)
        return one(rows.front());
    std::vector<Variant> all;
    for (const auto& r : rows)
        all.push_back(one(r));
    return VarArrayOf(all);
}

}  // namespace

// The row (CheckValue) or rows (QueryData) of a table and kind; unassigned
// when nothing was found.
Variant TValidator::Check(const std::string& table, const std::string& kind, const std::vector<Variant>& p, bool many)
{
    const char* member = many ? "QueryData" : "CheckValue";
    const Query* q = FindQuery(table, kind, many);
    if (!q)
        Unknown(member, table, kind);
    size_t needed = 0;
    for (const QueryArg& a : q->args)
        needed = std::max(needed, static_cast<size_t>(a.index) + 1);
    if (p.size() < needed)
        throw EOleError(std::string(member) + ": the table '" + table + "' kind '" + kind + "' needs " +
                        std::to_string(needed) + " parameter(s)");
    ShellDatabase& db = *db_;
    SqlParams params;
    for (const QueryArg& a : q->args) {
        std::string v = Param(p, static_cast<size_t>(a.index), db);
        params.emplace_back(a.upper ? Upper(v) : v);
    }
    unsigned cp = GetACP();
    const char* sql = q->sqlEnglish && cp != 936 && cp != 950 ? q->sqlEnglish : q->sql;
    return Answer(db, db.Rows(sql, params), many);
}

}  // namespace zentar::shell
