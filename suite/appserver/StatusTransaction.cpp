// The status transactions: confirm, unconfirm, invalidate and cancel the
// invalidation of one document, header and lines in one database
// transaction. Which tables and columns a transaction touches is data (the
// definition table TXNDF), so a second program needs a row, not code.
//
// The client is not trusted: every element of the packet is checked for its
// shape and type, the company and user must be the signed-on ones, and a
// refusal changes nothing. Refusals are answered, not raised, as coded
// messages of the message table, so the form shows them in the user's language.
#include "AppServerSession.h"

#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"

#include <algorithm>

namespace zentar::appserver {

// ================================================================ definitions

namespace {

constexpr const char* kDefColumns = "TD001, TD002, TD003, TD004, TD005, TD006, TD007, TD008, TD009, TD010";

// A column of `t` named by the definition table, in the schema's spelling.
std::string DefColumn(const TableDef& t, const std::string& name, const std::string& def, bool optional = false)
{
    std::string n = Trim(name);
    if (n.empty() && optional)
        return {};
    const ColumnDef* c = t.Find(n);
    if (!c)
        throw ESqlError("the status transaction " + def + " names the column '" + n + "', which " + t.name +
                        " does not have");
    return c->name;
}

std::vector<std::string> DefColumns(const TableDef& t, const std::string& list, const std::string& def)
{
    std::vector<std::string> out;
    for (const std::string& part : SplitText(list, ','))
        if (!Trim(part).empty())
            out.push_back(DefColumn(t, part, def));
    return out;
}

StatusDef ReadDef(const SqlRow& r)
{
    StatusDef d;
    d.name = Trim(r.Text(0));
    d.head = &Table(Trim(r.Text(1)));
    d.headKey = DefColumns(*d.head, std::string(r.Text(2)), d.name);
    if (d.headKey.empty())
        throw ESqlError("the status transaction " + d.name + " names no key of " + d.head->name);
    d.status = DefColumn(*d.head, std::string(r.Text(3)), d.name);
    d.confirmer = DefColumn(*d.head, std::string(r.Text(4)), d.name, true);
    d.confirmDate = DefColumn(*d.head, std::string(r.Text(5)), d.name, true);
    std::string line = Trim(r.Text(6));
    if (!line.empty()) {
        d.line = &Table(line);
        d.lineKey = DefColumns(*d.line, std::string(r.Text(7)), d.name);
        if (d.lineKey.size() != d.headKey.size())
            throw ESqlError("the status transaction " + d.name + " names " + std::to_string(d.lineKey.size()) +
                            " line columns for a key of " + std::to_string(d.headKey.size()));
        d.lineStatus = DefColumn(*d.line, std::string(r.Text(8)), d.name);
    }
    d.approval = DefColumn(*d.head, r.IsNull(9) ? std::string() : std::string(r.Text(9)), d.name, true);
    return d;
}

std::optional<StatusDef> FirstDef(SqlConnection& db, const std::string& where, const std::string& value)
{
    std::optional<StatusDef> def;
    db.Query(std::string("SELECT ") + kDefColumns + " FROM TXNDF WHERE " + where + " ORDER BY TD001", {value},
             [&](const SqlRow& r) {
                 if (!def)
                     def = ReadDef(r);
             });
    return def;
}

}  // namespace

std::optional<StatusDef> FindStatusDef(SqlConnection& db, const std::string& name)
{
    return FirstDef(db, "UPPER(TD001) = ?", UpperAscii(Trim(name)));
}

std::optional<StatusDef> StatusDefOfTable(SqlConnection& db, const std::string& table)
{
    return FirstDef(db, "UPPER(TD002) = ?", UpperAscii(Trim(table)));
}

bool SameStatus(std::string_view a, std::string_view b)
{
    std::string x = Trim(a), y = Trim(b);
    if (x.empty())
        x = "N";
    if (y.empty())
        y = "N";
    return x == y;
}

// ================================================================ the member

namespace {

// A refusal: the coded message, and nothing written.
struct Refusal {
    std::string code;
    std::vector<std::string> args;
};

enum class Op { Confirm, Unconfirm, Invalidate, Restore };

bool IsText(const Variant& v) { return v.Type() == varOleStr || v.Type() == varString; }

bool IsWholeNumber(const Variant& v)
{
    switch (v.Type()) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte: return true;
    default: return false;
    }
}

std::vector<Variant> ArrayItems(const Variant& v)
{
    if (!v.IsArray() || v.Array().DimCount() != 1)
        return {};
    return v.Array().Items();
}

[[noreturn]] void Bad(const std::string& what) { throw Refusal{"200910", {what}}; }

// A real calendar date written "YYYYMMDD".
bool IsDateText(const std::string& t)
{
    if (t.size() != 8 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    TDateTime d;
    return TryEncodeDate(std::stoi(t.substr(0, 4)), std::stoi(t.substr(4, 2)), std::stoi(t.substr(6, 2)), d);
}

struct Request {
    StatusDef def;
    Op op = Op::Confirm;
    std::vector<std::string> keys;
    int64_t flag = 0;
    std::string confirmDate;
};

// The packet P and the pair, checked element by element.
Request ParseRequest(Session& s, const VariantArgs& args)
{
    if (args.size() != 2)
        Bad("two arguments are expected (the packet and the transaction pair)");
    std::vector<Variant> p = ArrayItems(args[0]);
    if (p.size() != 10)
        Bad("the packet is not an array of 10 elements");
    std::vector<Variant> pair = ArrayItems(args[1]);
    if (pair.size() != 2 || !IsText(pair[0]) || !IsText(pair[1]))
        Bad("the transaction pair is not [component, transaction]");
    for (int i : {0, 1, 2, 3, 4})
        if (!IsText(p[static_cast<size_t>(i)]))
            Bad("element " + std::to_string(i) + " of the packet is not a text");
    if (!p[8].IsEmptyOrNull() && p[8].Type() != varBoolean)
        Bad("element 8 of the packet is not a Boolean");
    std::string transaction = Trim(DbText(pair[1]));
    if (transaction.empty() || !SameText(Trim(DbText(p[0])), "TXN" + transaction))
        Bad("the packet's transaction " + Trim(DbText(p[0])) + " is not \"TXN\" + " + transaction);
    std::string company = Trim(DbText(p[1]));
    if (company != s.company)
        throw Refusal{"200912", {company}};
    if (Trim(DbText(p[2])) != "S")
        Bad("element 2 of the packet is not \"S\"");
    if (Trim(DbText(p[3])) != s.user)
        Bad("the user " + Trim(DbText(p[3])) + " is not the user signed on");

    Request r;
    std::optional<StatusDef> def = FindStatusDef(s.Db(), transaction);
    if (!def)
        throw Refusal{"200911", {transaction}};
    r.def = std::move(*def);
    const size_t n = r.def.headKey.size();
    std::vector<Variant> in = ArrayItems(p[5]);
    if (in.size() != n + 6)
        Bad("the inner array has " + std::to_string(in.size()) + " elements; " + std::to_string(n + 6) +
            " are expected for a key of " + std::to_string(n));
    for (size_t i = 0; i < in.size(); ++i)
        if (i != n + 3 && !IsText(in[i]))
            Bad("element " + std::to_string(i) + " of the inner array is not a text");
    if (!Trim(DbText(in[0])).empty() || Trim(DbText(in[1])) != "N")
        Bad("the inner array does not start with \"\", \"N\"");
    std::string program = Trim(DbText(in[n + 5]));
    if (!SameText(program, s.program))
        Bad("the program " + program + " is not the program signed on");

    std::string op = UpperAscii(Trim(DbText(in[2])));
    if (op == "DO")
        r.op = Op::Confirm;
    else if (op == "UNDO")
        r.op = Op::Unconfirm;
    else if (op == "VOID")
        r.op = Op::Invalidate;
    else if (op == "UNVOID")
        r.op = Op::Restore;
    else
        Bad("the operation \"" + op + "\" is none of DO, UNDO, VOID, UNVOID");
    for (size_t i = 0; i < n; ++i) {
        std::string k = Trim(DbText(in[3 + i]));
        const ColumnDef* c = r.def.head->Find(r.def.headKey[i]);
        if (k.empty() || (c->type == ftString && k.size() > static_cast<size_t>(c->size)))
            Bad("the key value of " + c->name + " is empty or too long");
        r.keys.push_back(k);
    }
    if (!IsWholeNumber(in[n + 3]))
        Bad("the update counter is not an integer");
    r.flag = in[n + 3].AsInt64();
    r.confirmDate = Trim(DbText(in[n + 4]));
    if ((r.op == Op::Confirm || !r.confirmDate.empty()) && !IsDateText(r.confirmDate))
        Bad("the confirm date \"" + r.confirmDate + "\" is not a date written YYYYMMDD");
    for (int i : {6, 7})
        if (!p[static_cast<size_t>(i)].IsEmptyOrNull() && !p[static_cast<size_t>(i)].IsNumeric() &&
            !IsText(p[static_cast<size_t>(i)]))
            Bad("element " + std::to_string(i) + " of the packet is not a code page");
    return r;
}

// The key condition "A = ? AND B = ?" over the given columns.
std::string KeyWhere(const std::vector<std::string>& columns)
{
    std::string w;
    for (const std::string& c : columns)
        w += (w.empty() ? "" : " AND ") + c + " = ?";
    return w;
}

// The main key values as the approval queue keeps them.
std::string QueueKey(const Request& r)
{
    std::string k;
    for (const std::string& v : r.keys)
        k += (k.empty() ? "" : "||") + v;
    return k;
}

// Carries out the change; a refusal is raised as Refusal before anything is
// written, or after a write that then is rolled back with the transaction.
void Run(Session& s, const Request& r)
{
    SqlConnection& db = s.Db();
    const StatusDef& d = r.def;
    std::string keyText;
    for (const std::string& k : r.keys)
        keyText += (keyText.empty() ? "" : "-") + k;
    SqlParams keyParams(r.keys.begin(), r.keys.end());
    std::string where = KeyWhere(d.headKey);

    // The stored row, locked until the transaction ends (SQLite's writer
    // lock is taken by the transaction itself).
    bool found = false;
    std::string status, approval;
    int64_t flag = 0;
    std::string approvalColumn = d.approval.empty() ? std::string("''") : d.approval;
    db.Query("SELECT " + d.status + ", COALESCE(FLAG, 0), " + approvalColumn + " FROM " + d.head->name + " WHERE " +
                 where + (db.Kind() == DbKind::PostgreSQL ? " FOR UPDATE" : ""),
             keyParams, [&](const SqlRow& row) {
                 found = true;
                 status = row.IsNull(0) ? std::string() : Trim(row.Text(0));
                 flag = row.Int(1);
                 approval = row.IsNull(2) ? std::string() : Trim(row.Text(2));
             });
    if (!found)
        throw Refusal{"200907", {keyText}};
    // While the workflow holds the document ("S" queued, "1", "4", "5", "6"
    // under way) its status belongs to the workflow: neither a direct change
    // nor a second send.
    if (approval.size() == 1 && std::string_view("S1456").find(approval[0]) != std::string_view::npos)
        throw Refusal{"200133", {keyText}};

    // What each operation may start from; the state it leaves.
    bool open = SameStatus(status, "N"), confirmed = status == "Y", unconfirmed = status == "U", invalid = status == "V";
    std::string next;
    switch (r.op) {
    case Op::Confirm:
        if (confirmed)
            throw Refusal{"200901", {keyText}};
        if (invalid)
            throw Refusal{"200903", {keyText}};
        next = "Y";
        break;
    case Op::Unconfirm:
        if (invalid)
            throw Refusal{"200903", {keyText}};
        if (!confirmed && !unconfirmed)
            throw Refusal{"200902", {keyText}};
        next = "N";
        break;
    case Op::Invalidate:
        if (invalid)
            throw Refusal{"200903", {keyText}};
        if (!open)
            throw Refusal{"200904", {keyText}};
        next = "V";
        break;
    case Op::Restore:
        if (!invalid)
            throw Refusal{"200905", {keyText}};
        next = "N";
        break;
    }
    if (flag != r.flag)
        throw Refusal{"200906", {keyText}};

    // The header. FLAG moves by the audit rule of every save, (FLAG + 1) mod
    // 1000. Without a confirm date column the confirm date is the change
    // date of the confirm (MODI_DATE); otherwise MODI_DATE is the server's date.
    std::string today = TodayText();
    std::string changeDate = r.op == Op::Confirm && d.confirmDate.empty() ? r.confirmDate : today;
    std::string set = d.status + " = ?";
    SqlParams params{next};
    if (!d.confirmer.empty() && (r.op == Op::Confirm || r.op == Op::Unconfirm)) {
        set += ", " + d.confirmer + " = ?";
        params.push_back(r.op == Op::Confirm ? SqlValue(s.user) : SqlValue(std::string()));
    }
    if (!d.confirmDate.empty() && (r.op == Op::Confirm || r.op == Op::Unconfirm)) {
        set += ", " + d.confirmDate + " = ?";
        params.push_back(r.op == Op::Confirm ? SqlValue(r.confirmDate) : SqlValue(std::string()));
    }
    auto stamps = [&](const TableDef& t, std::string& sql, SqlParams& values, const std::string& date) {
        if (t.HasColumn("MODIFIER")) {
            sql += ", MODIFIER = ?";
            values.push_back(s.user);
        }
        if (t.HasColumn("MODI_DATE")) {
            sql += ", MODI_DATE = ?";
            values.push_back(date);
        }
        if (t.HasColumn("FLAG"))
            sql += ", FLAG = (COALESCE(FLAG, 0) + 1) % 1000";
    };
    stamps(*d.head, set, params, changeDate);
    params.insert(params.end(), keyParams.begin(), keyParams.end());
    params.push_back(r.flag);
    if (db.Exec("UPDATE " + d.head->name + " SET " + set + " WHERE " + where + " AND COALESCE(FLAG, 0) = ?", params) != 1)
        throw Refusal{"200906", {keyText}};

    // Every line takes the document's status.
    if (d.line) {
        std::string lineSet = d.lineStatus + " = ?";
        SqlParams lineParams{next};
        stamps(*d.line, lineSet, lineParams, changeDate);
        lineParams.insert(lineParams.end(), keyParams.begin(), keyParams.end());
        db.Exec("UPDATE " + d.line->name + " SET " + lineSet + " WHERE " + KeyWhere(d.lineKey), lineParams);
    }
}

}  // namespace

// A status transaction, or with `checkOnly` the check before a send for
// approval: the same request, the same refusals, and the document must not be
// in the approval queue already; the check writes nothing (its work is rolled
// back whatever the outcome).
Variant AppServerObject::RunStatus(VariantArgs& args, bool checkOnly)
{
    const char* member = checkOnly ? proto::kStatusCheck : proto::kStatusTransaction;
    Session& s = *s_;
    s.RequireSignOn(member);
    s.cursors.clear();  // no reader holds an old snapshot while the row is locked
    SqlConnection& db = s.Db();
    auto refuse = [&](const Refusal& f) {
        std::vector<Variant> wide;
        for (size_t i = 0; i < f.args.size() && i < 10; ++i)
            wide.emplace_back(AnsiToWide(f.args[i], s.config.codePage));
        std::string text = ServerMessage(db, s.config.codePage, "E", f.code, f.args);
        s.Log(std::string("refused ") + member + " for " + s.user + ": E" + f.code + " " + text);
        int64_t code = 0;
        TryStrToInt(f.code, code);
        return VarArrayOf({Variant(false), Variant(std::u16string()), Variant(static_cast<int32_t>(code)),
                           VarArrayOf({Variant(u"E"), Variant(Utf8ToWide(f.code)), VarArrayOf(wide)}),
                           Variant(AnsiToWide(text, s.config.codePage))});
    };
    Request r;
    try {
        r = ParseRequest(s, args);
    } catch (const Refusal& f) {
        return refuse(f);
    }
    db.Begin();
    try {
        if (checkOnly) {
            bool queued = false;
            db.Query("SELECT VL003 FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ? AND "
                     "COALESCE(VL009, '0') <> 'D'",
                     {s.company, UpperAscii(Trim(s.program)), QueueKey(r)}, [&](const SqlRow&) { queued = true; });
            if (queued)
                throw Refusal{"200130", {QueueKey(r)}};
        }
        Run(s, r);
        if (checkOnly)
            db.Rollback();
        else
            db.Commit();
    } catch (const Refusal& f) {
        db.Rollback();
        return refuse(f);
    } catch (...) {
        db.Rollback();
        throw;
    }
    static const char* const kOps[] = {"DO", "UNDO", "VOID", "UNVOID"};
    s.Log(std::string(checkOnly ? "status check " : "status transaction ") + r.def.name + " " +
          kOps[static_cast<int>(r.op)] + " by " + s.user + " on " + r.keys.front());
    return VarArrayOf(
        {Variant(true), Variant(std::u16string()), Variant(int32_t{0}), Variant(), Variant(std::u16string())});
}

Variant AppServerObject::StatusTransaction(VariantArgs& args) { return RunStatus(args, false); }

Variant AppServerObject::StatusCheck(VariantArgs& args) { return RunStatus(args, true); }

}  // namespace zentar::appserver
