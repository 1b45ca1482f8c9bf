/*
 * Builds the fixed lookup definitions once and serves every call from them. FindLookup and
 * FindCharacterLookup pick a definition. ParseLookupRequest turns a caller's variant array into a
 * definition, the columns to answer, equality conditions and a search text. ReadLookupRows turns a
 * definition and those conditions into one paged SELECT in which caller values appear only as
 * parameters, then filters the rows again in memory with Matches. The definitions live in
 * function-local statics, so the pointers the finders return stay valid for the rest of the
 * program.
 */
#include "LookupData.h"

#include "platform/CodePage.h"
#include "platform/Text.h"

#include <algorithm>

namespace zentar::appserver {
namespace {

// Shorthand for one column. The captions are kept as raw pointers, so they must outlive the
// definition; every call here passes string literals.
LookupColumn C(std::string name, std::string expr, const char* chs, const char* cht, const char* eng)
{
    return {std::move(name), std::move(expr), chs, cht, eng};
}

LookupDef Employees()
{
    // Joined to the department table so the department name can be shown. The fields after the
    // columns are, in order: code, name, alternative code, extra column, fixed condition and
    // order.
    LookupDef d{"CMSMV", "01", "员工基本信息查询", "員工基本資料查詢", "Employees", "CMSMV LEFT JOIN CMSME ON ME001 = MV004",
                {C("MV001", "MV001", "员工编号", "員工編號", "Employee"), C("MV002", "MV002", "姓名", "姓名", "Name"),
                 C("MV004", "MV004", "部门编号", "部門編號", "Department"),
                 C("ME002", "ME002", "部门名称", "部門名稱", "Department name")},
                "MV001", "MV002", "", "", "", "MV001"};
    return d;
}

// Customers and suppliers share this shape: only the kind, the titles and the first column's
// caption differ, and `broad` becomes broadMatch.
LookupDef Partners(const char* table, const char* kind, bool broad, const char* chs, const char* cht, const char* eng,
                   const char* codeChs, const char* codeCht, const char* codeEng)
{
    LookupDef d{table, kind, chs, cht, eng, table,
                {C("MA001", "MA001", codeChs, codeCht, codeEng), C("MA002", "MA002", "简称", "簡稱", "Short name"),
                 C("MA003", "MA003", "全称", "全稱", "Full name")},
                "MA001", "MA002", "", "", "", "MA001"};
    d.broadMatch = broad;
    return d;
}

// Each table and kind pair appears once. FindLookup returns the first match, so a repeated pair
// would never be reached.
std::vector<LookupDef> Build()
{
    std::vector<LookupDef> v;
    v.push_back(Employees());
    v.push_back({"CMSME", "01", "部门信息查询", "部門資料查詢", "Departments", "CMSME",
                 {C("ME001", "ME001", "部门编号", "部門編號", "Department"), C("ME002", "ME002", "部门名称", "部門名稱", "Name")},
                 "ME001", "ME002", "", "", "", "ME001"});
    // Categories are keyed by [category kind, category]; the extra parameter is the kind.
    for (const char* kind : {"01", "02"})
        v.push_back({"INVMA", kind, "品号类别查询", "品號類別查詢", "Item categories", "INVMA",
                     {C("MA001", "MA001", "类别种类", "類別種類", "Category kind"),
                      C("MA002", "MA002", "类别编号", "類別編號", "Category"), C("MA003", "MA003", "类别名称", "類別名稱", "Name")},
                     "MA002", "MA003", "", "MA001", "", "MA001, MA002"});
    // Kind 01 is the plain item list. Kinds 63 and 64 add the bar code through a LEFT JOIN, so an
    // item shows once per matching INVMH row (or once with a null bar code), and MH002 is searched
    // like the code. Kind 64 also sets broadMatch.
    auto items = [](const char* kind, bool broad, bool barcode) {
        LookupDef d{"INVMB", kind, "品号信息查询", "品號資料查詢", "Items",
                    barcode ? "INVMB LEFT JOIN INVMH ON MH001 = MB001" : "INVMB",
                    {C("MB001", "MB001", "品号", "品號", "Item"), C("MB002", "MB002", "品名", "品名", "Name"),
                     C("MB003", "MB003", "规格", "規格", "Size/model"), C("MB004", "MB004", "单位", "單位", "Unit"),
                     C("MB005", "MB005", "类别", "類別", "Category")},
                    "MB001", "MB002", barcode ? "MH002" : "", "", "", "MB001"};
        // The bar code is appended after the five item columns, so its index is 5 in both the
        // answer order and ColumnIndex.
        if (barcode)
            d.columns.push_back(C("MH002", "MH002", "条码", "條碼", "Bar code"));
        d.broadMatch = broad;
        return d;
    };
    v.push_back(items("01", false, false));
    v.push_back(items("63", false, true));
    v.push_back(items("64", true, true));
    // Searched by bar code as the code and item name as the name, with the item number MH001
    // searched like a code as well.
    v.push_back({"INVMH", "01", "条码查询", "條碼查詢", "Bar codes", "INVMH LEFT JOIN INVMB ON MB001 = MH001",
                 {C("MH001", "MH001", "品号", "品號", "Item"), C("MH002", "MH002", "条码", "條碼", "Bar code"),
                  C("MB002", "MB002", "品名", "品名", "Name")},
                 "MH002", "MB002", "MH001", "", "", "MH002"});
    v.push_back(Partners("COPMA", "61", false, "客户查询", "客戶查詢", "Customers", "客户编号", "客戶編號", "Customer"));
    v.push_back(Partners("COPMA", "62", true, "客户查询", "客戶查詢", "Customers", "客户编号", "客戶編號", "Customer"));
    v.push_back(Partners("PURMA", "01", false, "供应商查询", "供應商查詢", "Suppliers", "供应商编号", "供應商編號", "Supplier"));
    v.push_back(Partners("PURMA", "02", true, "供应商查询", "供應商查詢", "Suppliers", "供应商编号", "供應商編號", "Supplier"));
    // Kinds 66 and 67 are identical except that 67 sets broadMatch.
    for (const char* kind : {"66", "67"}) {
        LookupDef d{"ACTMA", kind, "科目查询", "科目查詢", "Cost accounts", "ACTMA",
                    {C("MA001", "MA001", "科目编号", "科目編號", "Account"), C("MA002", "MA002", "科目名称", "科目名稱", "Name"),
                     C("MA003", "MA003", "类别", "類別", "Kind")},
                    "MA001", "MA002", "", "", "", "MA001"};
        d.broadMatch = std::string(kind) == "67";
        v.push_back(d);
    }
    // The fixed condition keeps only rows whose MA004 is 'Y'. ReadLookupRows wraps it in
    // parentheses before ANDing the other conditions onto it.
    v.push_back({"QVRMA", "01", "用户查询", "使用者查詢", "Users", "QVRMA",
                 {C("MA001", "MA001", "用户编号", "使用者編號", "User"), C("MA002", "MA002", "用户名称", "使用者名稱", "Name"),
                  C("MA003", "MA003", "群组", "群組", "Group")},
                 "MA001", "MA002", "", "", "MA004 = 'Y'", "MA001"});
    return v;
}

// The search rule, applied to what the database found: the database compares
// bytes of the code page (see SearchClause), which in a double-byte code page
// can also match across two characters; this drops such rows.
bool Matches(const LookupRow& r, const QString& text)
{
    // An empty text keeps every row. Example: the text "ab" keeps a row with code "AB01" or name
    // "xAbY", and drops a row whose match the byte comparison found only across a character
    // boundary.
    return text.isEmpty() || r.code.startsWith(text, Qt::CaseInsensitive) ||
           (!r.altCode.isEmpty() && r.altCode.startsWith(text, Qt::CaseInsensitive)) ||
           r.name.contains(text, Qt::CaseInsensitive);
}

// "expr starts with / holds the parameter", upper and lower case alike. No
// LIKE: the user's "%" and "_" stay plain characters. SQLite keeps texts as
// bytes of the code page, which its LIKE and instr() would read as UTF-8 and
// so miss double-byte characters; comparing the bytes as BLOBs finds every
// occurrence (UPPER changes only ASCII letters there, on both sides alike).
std::string SearchClause(DbKind kind, const std::string& expr, bool prefix)
{
    // strpos and instr give the 1-based position of the first occurrence, or 0 when there is none,
    // so "= 1" means the value starts with the text and "> 0" means it holds it anywhere.
    std::string where = kind == DbKind::PostgreSQL ? "strpos(UPPER(" + expr + "), UPPER(?))"
                                                   : "instr(CAST(UPPER(" + expr + ") AS BLOB), CAST(UPPER(?) AS BLOB))";
    return where + (prefix ? " = 1" : " > 0");
}

// Empty and Null become a null QString, so isEmpty() treats them as no text.
QString TextOf(const Variant& v) { return v.IsEmptyOrNull() ? QString() : QString::fromStdU16String(v.AsWide()); }

// A comma list of field names, positions kept (an empty name stays in its
// place); the empty text is no name at all.
std::vector<std::string> NameList(const Variant& v)
{
    std::vector<std::string> names = SplitText(VarToStr(v), ',');
    for (std::string& n : names)
        n = TrimText(n);
    // A lone blank, as in " ", trims to "" and so also means no names.
    if (names.size() == 1 && names[0].empty())
        names.clear();
    return names;
}

// Never returns, so callers need no value after calling it.
[[noreturn]] void NoField(const LookupRequest& r, const char* member, const std::string& name)
{
    throw EOleError(std::string(member) + ": the lookup " + r.table + " " + r.kind + " has no field '" + name + "'");
}

}  // namespace

// Linear search with ASCII case folding; the first match wins. The position it returns is also the
// column's position in ReadLookupRows' SELECT list.
int LookupDef::ColumnIndex(const std::string& name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (SameTextAscii(columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

const std::vector<LookupDef>& AllLookups()
{
    // Built on the first call (initialisation of a function-local static is thread-safe) and never
    // changed afterwards.
    static const std::vector<LookupDef> all = Build();
    return all;
}

// The table is compared case-insensitively after trimming, the kind exactly after trimming. "invmb
// " with "63" finds the bar code item lookup, but "063" finds nothing.
const LookupDef* FindLookup(const std::string& table, const std::string& kind)
{
    for (const LookupDef& d : AllLookups())
        if (SameTextAscii(d.table, TrimText(table)) && d.kind == TrimText(kind))
            return &d;
    return nullptr;
}

const LookupDef* FindCharacterLookup(int kind)
{
    // These two are not in AllLookups, so FindLookup never returns them; their kinds are "C1" and
    // "C2". The item lookup joins the category whose kind is the smallest MA002 of GSPMA and whose
    // code is the item's MB005. INVMA.MA003 is qualified in the SQL, but callers still name it
    // MA003.
    static const LookupDef categories{
        "INVMA", "C1", "品号类别特性查询", "品號類別特性查詢", "Categories by characteristics", "INVMA",
        {C("MA002", "MA002", "类别编号", "類別編號", "Category"), C("MA003", "MA003", "类别名称", "類別名稱", "Name"),
         C("MA001", "MA001", "类别种类", "類別種類", "Category kind")},
        "MA002", "MA003", "", "", "", "MA001, MA002"};
    static const LookupDef items{
        "INVMB", "C2", "品号属性查询", "品號屬性查詢", "Items by characteristics",
        "INVMB LEFT JOIN INVMA ON INVMA.MA001 = (SELECT MIN(MA002) FROM GSPMA) AND INVMA.MA002 = MB005",
        {C("MB001", "MB001", "品号", "品號", "Item"), C("MB002", "MB002", "品名", "品名", "Name"),
         C("MB003", "MB003", "规格", "規格", "Size/model"), C("MB004", "MB004", "单位", "單位", "Unit"),
         C("MB005", "MB005", "类别", "類別", "Category"), C("MA003", "INVMA.MA003", "类别名称", "類別名稱", "Category name")},
        "MB001", "MB002", "MB003", "", "", "MB001"};
    // Any kind other than 1 or 2 gives nullptr.
    return kind == 1 ? &categories : kind == 2 ? &items : nullptr;
}

LookupPage ReadLookupRows(SqlConnection& db, unsigned codePage, const LookupDef& def, const LookupConditions& conditions,
                          const QString& search, int64_t offset, int limit)
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < def.columns.size(); ++i)
        sql += (i ? ", " : "") + def.columns[i].expr;
    // The code, name and alternative code follow the n columns at positions n, n+1 and n+2; for
    // Employees (n = 4) that is 4, 5 and 6. A literal '' keeps the alternative code's slot even
    // when there is none.
    sql += ", " + def.codeExpr + ", " + def.nameExpr + ", " + (def.altCodeExpr.empty() ? "''" : def.altCodeExpr);
    sql += " FROM " + def.from;
    std::string where = def.where.empty() ? std::string() : "(" + def.where + ")";
    SqlParams params;
    // The index must be a valid column of def; it selects the column's SQL expression, not its
    // caller-facing name.
    for (auto& [col, value] : conditions) {
        where += (where.empty() ? "" : " AND ") + def.columns[static_cast<size_t>(col)].expr + " = ?";
        params.emplace_back(value);
    }
    QString text = search.trimmed();
    if (!text.isEmpty()) {
        // The text is converted to code-page bytes so that it compares with the stored bytes. It
        // is bound once per clause, in the order the clauses appear: code, name, then alternative
        // code.
        std::string bytes = FromQString(text, codePage);
        DbKind kind = db.Kind();
        std::string any = SearchClause(kind, def.codeExpr, true) + " OR " + SearchClause(kind, def.nameExpr, false);
        params.emplace_back(bytes);
        params.emplace_back(bytes);
        if (!def.altCodeExpr.empty()) {
            any += " OR " + SearchClause(kind, def.altCodeExpr, true);
            params.emplace_back(bytes);
        }
        where += (where.empty() ? "(" : " AND (") + any + ")";
    }
    if (!where.empty())
        sql += " WHERE " + where;
    // The code (and the alternative code) after the lookup's order keep the
    // order of equal rows the same from page to page.
    sql += " ORDER BY " + def.order + ", " + def.codeExpr + (def.altCodeExpr.empty() ? "" : ", " + def.altCodeExpr);
    // A limit below 1 becomes 1 and a negative offset becomes 0. Both are written into the text as
    // integers rather than bound as parameters.
    sql += " LIMIT " + std::to_string(std::max(limit, 1)) + " OFFSET " + std::to_string(std::max<int64_t>(offset, 0));
    LookupPage page;
    int64_t read = 0;
    const int n = static_cast<int>(def.columns.size());
    auto text16 = [&](const SqlRow& r, int c) { return ToQString(r.IsNull(c) ? std::string_view() : r.Text(c), codePage); };
    db.Query(sql, params, [&](const SqlRow& r) {
        // Counts every database row, including those Matches drops, so `next` and `more` track
        // database offsets; a page can hold fewer than `limit` rows and still have more after it.
        ++read;
        LookupRow row;
        for (int c = 0; c < n; ++c)
            row.values.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
        row.code = text16(r, n);
        row.name = text16(r, n + 1);
        row.altCode = text16(r, n + 2);
        if (Matches(row, text))
            page.rows.push_back(std::move(row));
    });
    // Example: offset 500 and limit 500, with 500 rows read and 3 dropped, gives 497 rows, next
    // 1000 and more true. If only 120 rows were read, more is false.
    page.next = std::max<int64_t>(offset, 0) + read;
    page.more = read >= std::max(limit, 1);
    return page;
}

std::vector<Variant> VariantElements(const Variant& v)
{
    if (v.IsEmptyOrNull())
        return {};
    // Only a one-dimensional array of variants is unpacked; an array of any other element type or
    // dimension count is returned as a single element.
    if (v.IsArray() && v.Array().ElementType() == varVariant && v.Array().DimCount() == 1)
        return v.Array().Items();
    return {v};
}

std::string CallTextToDb(const Variant& v, unsigned codePage)
{
    if (v.IsEmptyOrNull())
        return {};
    // Wide texts go straight to the code page. ANSI texts go through the process code page to wide
    // first. Anything else, such as a number, is converted by VarToStr without any code-page
    // change.
    if (v.Type() == varOleStr)
        return WideToAnsi(v.AsWide(), codePage);
    if (v.Type() == varString)
        return WideToAnsi(AnsiToWide(v.AsText()), codePage);
    return VarToStr(v);
}

LookupRequest ParseLookupRequest(const Variant& array, unsigned codePage, const char* member)
{
    LookupRequest r;
    r.p = VariantElements(array);
    if (r.p.size() < 2)
        throw EOleError(std::string(member) + ": expects the lookup array [table, kind, conditions, ...] of 19 elements");
    // Short arrays are padded with default-constructed elements, so indexes 2 to 18 can be read
    // without bounds checks.
    r.p.resize(std::max<size_t>(r.p.size(), 19));
    r.table = TrimText(VarToStr(r.p[0]));
    r.kind = TrimText(VarToStr(r.p[1]));
    r.def = FindLookup(r.table, r.kind);
    if (!r.def)
        throw EOleError(std::string(member) + ": there is no lookup for table '" + r.table + "' kind '" + r.kind + "'");
    // Empty or Null counts as false.
    r.many = r.p[3].IsEmptyOrNull() ? false : r.p[3].AsBoolean();

    // The columns answered: those F2Field names, else every column of the lookup.
    for (const std::string& n : NameList(r.p[13])) {
        int i = r.def->ColumnIndex(n);
        if (i < 0)
            NoField(r, member, n);
        r.answer.push_back(i);
    }
    // With no F2Field names, every column is answered in definition order.
    if (r.answer.empty())
        for (size_t i = 0; i < r.def->columns.size(); ++i)
            r.answer.push_back(static_cast<int>(i));

    // Conditions named by RefFieldID, else the lookup's extra column (the
    // category kind and the like); without either, the first condition is
    // the typed text the quick-code handlers pass as the key, and becomes
    // the search.
    r.search = TextOf(r.p[4]);
    std::vector<Variant> cond = VariantElements(r.p[2]);
    std::vector<std::string> refs = NameList(r.p[11]);
    if (!refs.empty()) {
        // Names and values pair by position; extras on either side are ignored, and a pair with a
        // blank name or blank value adds no condition. Example: RefFieldID "MA001" with conditions
        // ["01"] on INVMA gives the condition (0, "01").
        for (size_t i = 0; i < refs.size() && i < cond.size(); ++i) {
            if (refs[i].empty() || VarToStr(cond[i]).empty())
                continue;
            int c = r.def->ColumnIndex(refs[i]);
            if (c < 0)
                NoField(r, member, refs[i]);
            r.conditions.emplace_back(c, CallTextToDb(cond[i], codePage));
        }
    } else if (!r.def->extraColumn.empty()) {
        if (cond.empty() || VarToStr(cond[0]).empty())
            throw EOleError(std::string(member) + ": the lookup " + r.table + " " + r.kind + " needs the value of " +
                            r.def->extraColumn + " as its condition");
        // The extra column belongs to the definition itself, so its index comes from the same
        // column list.
        r.conditions.emplace_back(r.def->ColumnIndex(r.def->extraColumn), CallTextToDb(cond[0], codePage));
    } else if (r.search.isEmpty() && !cond.empty()) {
        // Used only when no typed text was given. Example: a quick-code call to INVMB 01 that
        // passes ["A12"] as conditions and no RefFieldID searches for "A12".
        r.search = TextOf(cond[0]);
    }
    return r;
}

}  // namespace zentar::appserver
