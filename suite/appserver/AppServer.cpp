/*
 * Implements the per-session server object and the helpers it uses. The constructor binds each
 * member name to a member function. Connect checks the sign-on, resets the session and loads the
 * program's server data. Every other member except WhatIs("TODAY") first demands a sign-on and
 * then reads or changes the shared Session state (the user, the group, serverData, the last main
 * condition, the row limits). Invoke wraps every failure into an OLE error and logs it with the
 * user's name.
 */
#include "AppServerSession.h"
#include "OleErrors.h"
#include "SignOn.h"

#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <algorithm>
#include <set>

namespace zentar::appserver {

// Builds the escaped copy byte by byte: "a\r\nb" becomes "a\\r\\nb", and byte 0x1b becomes "\\x1b"
// (two lowercase hex digits, high nibble first). Bytes 0x80 and above are copied unchanged.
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

std::string DbText(const Variant& v)
{
    // Wide text is converted to ANSI in code page 936, Empty and Null give "", ANSI text is kept
    // as it is, and any other type is formatted with VarToStr.
    if (v.Type() == varOleStr)
        return WideToAnsi(v.AsWide(), 936);
    if (v.IsEmptyOrNull())
        return {};
    if (v.Type() == varString)
        return v.AsText();
    return VarToStr(v);
}

std::string Trim(std::string_view s) { return TrimText(s); }

bool SameText(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

std::vector<Variant> Elements(const VariantArgs& args)
{
    // A single argument that holds a one-dimensional array is unpacked, so a member accepts either
    // one array or separate arguments.
    if (args.size() == 1 && args[0].IsArray() && args[0].Array().DimCount() == 1)
        return args[0].Array().Items();
    return std::vector<Variant>(args.begin(), args.end());
}

// ================================================================ the object

AppServerObject::AppServerObject(DbConfig config, ServerLog log) : s_(std::make_unique<Session>())
{
    s_->config = std::move(config);
    s_->log = std::move(log);
    // The table is static and built once; each registered lambda captures this object and one
    // member-function pointer.
    static const struct {
        const char* name;
        Variant (AppServerObject::*method)(VariantArgs& args);
    } kMembers[] = {
        {"Connect", &AppServerObject::Connect},
        {"SvrData", &AppServerObject::SvrData},
        {"WhatIs", &AppServerObject::WhatIs},
        {"GetRecCount", &AppServerObject::GetRecCount},
        {"GetBaseLimitedRecs", &AppServerObject::GetBaseLimitedRecs},
        {"SetTopRow", &AppServerObject::SetTopRow},
        {"SetIsSeq", &AppServerObject::SetIsSeq},
        {"LoadTable", &AppServerObject::LoadTable},
        {"InsertConTable", &AppServerObject::InsertConTable},
        {"DeleteConTable", &AppServerObject::DeleteConTable},
        {"ChangeConName", &AppServerObject::ChangeConName},
        {"GetFormat", &AppServerObject::GetFormat},
        {proto::kDataRequest, &AppServerObject::DataRequest},
        {proto::kGetRecords, &AppServerObject::GetRecords},
        {proto::kApplyUpdates, &AppServerObject::ApplyUpdates},
        {proto::kStatusTransaction, &AppServerObject::StatusTransaction},
        {proto::kStatusCheck, &AppServerObject::StatusCheck},
    };
    for (const auto& m : kMembers)
        Member(m.name, [this, method = m.method](VariantArgs& args) { return (this->*method)(args); });
}

// ---- sign-on and the program's settings

Variant AppServerObject::Connect(VariantArgs& args)
{
    Session& s = *s_;
    std::vector<Variant> e = Elements(args);
    if (e.size() < 4)
        throw EOleError("Connect: expects [program, user, company, database, client flag, program flag]");
    std::string program = Trim(DbText(e[0])), user = Trim(DbText(e[1])), company = Trim(DbText(e[2]));
    // The session is signed off and its cursors are closed before the check, so a refused sign-on
    // leaves no signed-on state and no cursors from an earlier user.
    s.signedOn = false;
    s.cursors.clear();
    SqlConnection& db = s.Db();
    SignOnAnswer answer = CheckSignOn(db, program, user, company);
    int32_t result = answer.result;
    std::string group = answer.group;
    // A non-zero result from CheckSignOn is logged and returned to the caller as it is, with
    // signedOn left false.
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
    // Each SVRDF row of the program becomes one serverData entry (DF002 → DF003); when a name
    // repeats, the last row read wins.
    db.Query("SELECT DF002, DF003 FROM SVRDF WHERE DF001 = ?", {program}, [&](const SqlRow& r) {
        s.serverData[std::string(r.Text(0))] = std::string(r.Text(1));
    });
    s.Log("signed on: user " + user + ", company " + company + ", program " + program);
    return Variant(int32_t{0});
}

Variant AppServerObject::SvrData(VariantArgs&)
{
    Session& s = *s_;
    s.RequireSignOn("SvrData");
    SqlConnection& db = s.Db();
    // Works on a copy, so the fixed M11_/D11_ entries and the defaults never enter the session's
    // serverData. The fixed entries replace SVRDF values that have the same names.
    std::map<std::string, std::string> v = s.serverData;
    v["M11_TABLE"] = kHeadTable;
    v["M11_KEY"] = "TJ001";
    v["M11_SELECT"] = PublishedSelect(kHeadTable, kHeadFrom, kHeadNames, std::size(kHeadNames));
    v["D11_TABLE"] = kLineTable;
    v["D11_KEY"] = "TK001,TK002";
    v["D11_SELECT"] = PublishedSelect(kLineTable, kLineFrom, kLineNames, std::size(kLineNames));
    // MAX_RECORD is "20" only when SVRDF gives no value for it.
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
    // Owners are tried in order: the user, the user's own group, then the groups from QVRMD sorted
    // by MD002. The first owner with any QVRMF row for the program supplies the rights; if that
    // owner has several rows, the last row read wins.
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
    // std::map gives the lines in key order, each "name=value" ending in CRLF. CR and LF inside a
    // value become spaces, so every value stays on its own line.
    for (auto& [name, value] : v) {
        std::string one = value;
        std::replace(one.begin(), one.end(), '\r', ' ');
        std::replace(one.begin(), one.end(), '\n', ' ');
        text += name + "=" + one + "\r\n";
    }
    return Variant(text);
}

Variant AppServerObject::WhatIs(VariantArgs& args)
{
    Session& s = *s_;
    std::string name = Trim(DbText(Arg(args, 0, "WhatIs")));
    // TODAY is answered before the sign-on check, so it works without a session.
    if (SameText(name, "TODAY"))
        return Variant(TodayText());
    s.RequireSignOn("WhatIs");
    if (SameText(name, "SQLTYPE"))
        return Variant(int32_t{1});  // "||" concatenation and RPAD
    if (SameText(name, "SEQNO"))
        return Variant(s.seqNo);
    throw EOleError("WhatIs: unknown name '" + name + "'");
}

Variant AppServerObject::GetFormat(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("GetFormat");
    std::string company = Trim(DbText(Arg(args, 0, "GetFormat")));
    std::string program = Trim(DbText(Arg(args, 1, "GetFormat")));
    std::string xml;
    s.Db().Query("SELECT FM003 FROM USRFM WHERE FM001 = ? AND FM002 = ?", {company, program},
                 [&](const SqlRow& r) { xml = std::string(r.Text(0)); });
    // The stored document is converted from code page 936 to wide text. The answer is empty when
    // no row matches; when several rows match, the last one read wins.
    return Variant(AnsiToWide(xml, 936));  // the settings document is written in GB
}

Variant AppServerObject::GetBaseLimitedRecs(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("GetBaseLimitedRecs");
    std::string prefix = Trim(DbText(Arg(args, 0, "GetBaseLimitedRecs")));
    std::string condition = DbText(Arg(args, 1, "GetBaseLimitedRecs"));
    // Adds the separator when it is missing, so "M11" and "M11_" both look up "M11_TABLE" and
    // "M11_KEY".
    if (!prefix.empty() && prefix.back() != '_')
        prefix += '_';
    // Only the D11_ names have fixed values here; every other key, M11_ included, comes from the
    // session's serverData and is trimmed.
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
    // The permitted keys of this user for the table; the table name is compared without regard to
    // case.
    s.Db().Query("SELECT MG003 FROM QVRMG WHERE MG001 = ? AND UPPER(MG002) = UPPER(?)", {s.user, table},
                 [&](const SqlRow& r) { permitted.emplace(r.Text(0)); });
    if (permitted.empty())
        return {};  // no limits for this user and table
    const TableDef& t = Table(table);
    std::vector<const ColumnDef*> cols;
    std::string list;
    // Splits the key list on commas. Because a is b + 1 and the loop runs while a <= size, the
    // text after the last comma is read too. A table prefix such as "T.TK001" is cut off, and
    // names the table does not define are skipped.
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
    // The access list holds only this table (in upper case); GuardClientSql checks the client's
    // condition against it before it is placed in the WHERE clause.
    SqlAccess access{{upper}};
    std::string where = GuardClientSql(condition, access, ClientClause::Condition);
    std::string sql = "SELECT " + list + " FROM " + t.name + (where.empty() ? "" : " WHERE (" + where + ")");
    std::vector<Variant> allowed;
    s.Db().QueryRestricted(sql, access, [&](const SqlRow& r) {
        std::string key;
        for (size_t i = 0; i < cols.size(); ++i) {
            std::string v(r.Text(static_cast<int>(i)));
            // String key columns are padded with spaces to their defined size, and the parts are
            // joined with "-": sizes 4 and 4 with "A1" and "0001" give "A1  -0001". Both that form
            // and its trimmed form are tested against the permitted set.
            if (cols[i]->type == ftString && v.size() < static_cast<size_t>(cols[i]->size))
                v.append(static_cast<size_t>(cols[i]->size) - v.size(), ' ');
            key += (i ? "-" : "") + v;
        }
        if (permitted.count(key) || permitted.count(Trim(key)))
            allowed.emplace_back(key);
    });
    // The answer is [number of allowed keys, array of the keys].
    return VarArrayOf({Variant(static_cast<int32_t>(allowed.size())), VarArrayOf(allowed)});
}

// ---- the providers

std::string AppServerObject::Provider(const VariantArgs& args, std::string_view member)
{
    std::string p = Trim(VarToStr(Arg(args, 0, member)));
    // The provider name is matched without regard to case and returned in its canonical spelling,
    // so later == comparisons with the proto constants hold.
    for (const char* known : {proto::kProviderMain, proto::kProviderColor, proto::kProviderConSave})
        if (SameText(p, known))
            return known;
    throw EOleError(std::string(member) + ": unknown provider '" + p + "'");
}

Variant AppServerObject::SetTopRow(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("SetTopRow");
    int32_t n = Arg(args, 0, "SetTopRow").AsInteger();
    // Zero and negative values are stored as 0.
    s.pendingTopRow = n > 0 ? n : 0;
    return {};
}

Variant AppServerObject::SetIsSeq(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("SetIsSeq");
    s.isSeq = Arg(args, 0, "SetIsSeq").AsBoolean();
    return {};
}

Variant AppServerObject::GetRecCount(VariantArgs&)
{
    Session& s = *s_;
    s.RequireSignOn("GetRecCount");
    // Counts the head rows for the session's last main condition. The count is capped by
    // mainTopRow when that is positive, and by INT32_MAX so that it fits the int32 answer.
    MainRequest r{s.mainCondition, s.mainOrder};
    std::string sql = std::string("SELECT COUNT(*) FROM ") + kHeadFrom + WhereClause(r);
    int64_t n = 0;
    s.Db().QueryRestricted(sql, MainAccess(), [&](const SqlRow& row) { n = row.Int(0); });
    if (s.mainTopRow > 0 && n > s.mainTopRow)
        n = s.mainTopRow;
    return Variant(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
}

Variant AppServerObject::DataRequest(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn(proto::kDataRequest);
    std::string p = Provider(args, proto::kDataRequest);
    if (p == proto::kProviderMain) {
        // Only validates: the parsed request and the generated SQL are not kept here, and the
        // answer is always empty.
        MainRequest r = ParseMainRequest(args.size() > 1 ? args[1] : Variant());
        MainSql(r, 0);  // refuses a bad condition or order now
    } else if (p == proto::kProviderColor) {
        ColorSql(s, ParseMainRequest(args.size() > 1 ? args[1] : Variant()));  // and a bad colour rule
    }
    return {};
}

Variant AppServerObject::GetRecords(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn(proto::kGetRecords);
    std::string p = Provider(args, proto::kGetRecords);
    int32_t count = Arg(args, 1, proto::kGetRecords).AsInteger();
    // The position defaults to 0 when it is missing or Empty/Null; the count (argument 1) is
    // required.
    int64_t position = args.size() > 2 && !args[2].IsEmptyOrNull() ? args[2].AsInt64() : 0;
    if (position < 0)
        throw EOleError("AS_GetRecords: negative position");
    Variant request = args.size() > 3 ? args[3] : Variant();
    int n = 0;
    // Provider returns only the three known names, so anything other than main or colour is the
    // ConSave provider.
    Variant packet = p == proto::kProviderMain    ? MainGetRecords(s, count, position, request, n)
                     : p == proto::kProviderColor ? ColorGetRecords(s, count, position, request, n)
                                                  : ConSaveGetRecords(s, count, position, n);
    return VarArrayOf({packet, Variant(int32_t{n})});
}

Variant AppServerObject::ApplyUpdates(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn(proto::kApplyUpdates);
    std::string p = Provider(args, proto::kApplyUpdates);
    // The colour rows are computed, not stored: nothing of them can be saved
    // (the documents are saved through pvdMain, with its checks).
    if (p == proto::kProviderColor)
        throw EOleError(std::string(proto::kApplyUpdates) + ": the provider " + p + " is read-only");
    // The error limit defaults to 0 when it is not given; ApplyDelta reports the number of errors
    // it hit, and that number is returned next to the result packet.
    int32_t maxErrors = args.size() > 2 && !args[2].IsEmptyOrNull() ? args[2].AsInteger() : 0;
    int errors = 0;
    Variant packet = ApplyDelta(s, p, Arg(args, 1, proto::kApplyUpdates), maxErrors, errors);
    return VarArrayOf({packet, Variant(int32_t{errors})});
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
        // Refusals are logged with who asked, whatever the database said.
        s_->Log("refused " + std::string(member) + " for " + (s_->user.empty() ? "?" : s_->user) + ": " + e.Message() +
                (e.Detail().empty() ? "" : " [" + e.Detail() + "]"));
        RethrowAsOleError(member, {});
    } catch (...) {
        // Any other failure is rewritten by RethrowAsOleError, with its log line extended by the
        // user's name.
        OleErrorWording wording;
        wording.log = [this](const std::string& line) {
            s_->Log(line + " (user " + (s_->user.empty() ? "?" : s_->user) + ")");
        };
        RethrowAsOleError(member, wording);
    }
}

}  // namespace zentar::appserver
