#include "Schema.h"
#include "Services.h"
#include "platform/CodePage.h"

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

// The row (CheckValue) or rows (QueryData) of a table and kind; unassigned
// when nothing was found.
Variant TValidator::Check(const std::string& table, const std::string& kind, const std::vector<Variant>& p, bool many)
{
    ShellDatabase& db = *db_;
    auto answer = [&](const std::vector<std::vector<std::string>>& rows) -> Variant {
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
    };
    auto need = [&](size_t n) {
        if (p.size() < n)
            throw EOleError(std::string(many ? "QueryData" : "CheckValue") + ": the table '" + table + "' kind '" + kind +
                            "' needs " + std::to_string(n) + " parameter(s)");
    };
    auto rows = [&](std::string_view sql, const SqlParams& params) { return answer(db.Rows(sql, params)); };
    const std::string k = table + "/" + kind;

    if (!many) {
        if (k == "ADMMB/06") {
            need(1);
            // [name, print definition, hook class, hook program, info 4, flow options, flow key, flag, kind, English name]
            return rows("SELECT MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011 FROM ADMMB "
                        "WHERE MB001 = ?",
                        {Upper(Param(p, 0, db))});
        }
        if (k == "CMSMV/01") {
            need(1);
            return rows("SELECT MV002, MV004, ME002 FROM CMSMV LEFT JOIN CMSME ON ME001 = MV004 WHERE MV001 = ?",
                        {Param(p, 0, db)});
        }
        if (k == "CMSMV/07") {
            need(1);  // the document store's identity of an employee: code and date
            return rows("SELECT MV001, MV020 FROM CMSMV WHERE MV001 = ?", {Param(p, 0, db)});
        }
        if (k == "CMSME/01") {
            need(1);
            return rows("SELECT ME002 FROM CMSME WHERE ME001 = ?", {Param(p, 0, db)});
        }
        if (k == "GSPTJ/01") {
            need(1);
            return rows("SELECT TJ001 FROM GSPTJ WHERE TJ001 = ?", {Param(p, 0, db)});
        }
        if (k == "GSPMA/01")
            return rows("SELECT MA001, MA002 FROM GSPMA ORDER BY MA001 LIMIT 1", {});
        if (k == "INVMA/01") {
            need(2);
            return rows("SELECT MA003 FROM INVMA WHERE MA001 = ? AND MA002 = ?", {Param(p, 0, db), Param(p, 1, db)});
        }
        if (k == "INVMB/08") {
            need(1);
            return rows("SELECT MB002 FROM INVMB WHERE MB001 = ?", {Param(p, 0, db)});
        }
        if (k == "INVMB/12") {
            need(1);  // the item's document in the document store: [document, revision]
            return rows("SELECT MB028, MB029 FROM INVMB WHERE MB001 = ? AND MB028 <> ''", {Param(p, 0, db)});
        }
        if (k == "ADMMD/02") {
            need(2);
            unsigned cp = GetACP();
            return rows(cp == 936 || cp == 950 ? "SELECT MD003 FROM ADMMD WHERE MD001 = ? AND MD002 = ?"
                                               : "SELECT MD004 FROM ADMMD WHERE MD001 = ? AND MD002 = ?",
                        {Upper(Param(p, 0, db)), Upper(Param(p, 1, db))});
        }
        if (k == "F2LINK/01") {
            need(3);
            return rows("SELECT LK004, LK005 FROM F2LINK WHERE LK001 = ? AND LK002 = ? AND LK003 = ?",
                        {Param(p, 0, db), Param(p, 1, db), Param(p, 2, db)});
        }
        if (k == "VLJOBQUE/02") {
            need(3);
            return rows("SELECT VL003, VL004 FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ?",
                        {Param(p, 0, db), Upper(Param(p, 1, db)), Param(p, 2, db)});
        }
        if (k == "ADMMQ/02") {
            need(2);
            return rows("SELECT MQ003, MQ004, MQ002, MQ006, MQ007, MQ008 FROM ADMMQ WHERE MQ001 = ? AND "
                        "(MQ002 = ? OR MQ002 = '****') ORDER BY CASE WHEN MQ002 = '****' THEN 1 ELSE 0 END LIMIT 1",
                        {Upper(Param(p, 0, db)), Param(p, 1, db)});
        }
        if (k == "DOCUS/01") {
            need(3);
            return rows("SELECT NCONDITION FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                        {Param(p, 0, db), Param(p, 1, db), Upper(Param(p, 2, db))});
        }
        if (k == "QVRMA/01") {
            need(1);
            return rows("SELECT MA002, MA003 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {Param(p, 0, db)});
        }
        Unknown("CheckValue", table, kind);
    }
    if (k == "NUMFD/01") {
        need(1);
        return rows("SELECT FD002, FD003, FD004 FROM NUMFD WHERE FD001 = ? ORDER BY FD002", {Upper(Param(p, 0, db))});
    }
    if (k == "ADMMD/03") {
        need(1);
        return rows("SELECT MD002, MD003, MD004 FROM ADMMD WHERE MD001 = ? ORDER BY MD002", {Upper(Param(p, 0, db))});
    }
    if (k == "ADMMQ/02") {
        need(2);
        // [send on save, flow identity, document type, field, table, workflow variable]
        return rows("SELECT MQ003, MQ004, MQ002, MR004, MR005, MR007 FROM ADMMQ LEFT JOIN ADMMR ON MR001 = MQ001 AND "
                    "MR002 = MQ002 WHERE MQ001 = ? AND MQ002 = (SELECT MQ002 FROM ADMMQ WHERE MQ001 = ? AND "
                    "(MQ002 = ? OR MQ002 = '****') ORDER BY CASE WHEN MQ002 = '****' THEN 1 ELSE 0 END LIMIT 1) "
                    "ORDER BY MR011",
                    {Upper(Param(p, 0, db)), Upper(Param(p, 0, db)), Param(p, 1, db)});
    }
    Unknown("QueryData", table, kind);
}

}  // namespace zentar::shell
