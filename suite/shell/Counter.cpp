/*
 * Serves the server functions that client programs call by name through GETCOUNTER, plus the
 * company's system parameters through GetSysInfo. Run picks the function by name. The functions
 * read and write user settings stored as "section/key" rows, evaluate registered calculations with
 * the Calc parser, build the approval trail and a web service answer as XML, and queue approval
 * jobs with their pictures. All database text goes through db_: ToDb converts into its code page,
 * FromDb and DbToUtf8 convert out of it. The multi-row writes run inside appserver::InTransaction.
 */
#include "Calc.h"
#include "Services.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace zentar::shell {

namespace {

// The program scope of settings that apply to every program; GetUserDefine reads it before the
// named program's scope.
constexpr const char* kAllPrograms = "********************";

// Accepts "Grid1" and "_a.b-c", but not "1Grid", "a/b" or more than 60 characters. This keeps a
// "/" out of any section or key part of a stored path.
bool IsXmlName(const std::string& s)
{
    if (s.empty() || s.size() > 60 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// Raw format with no declaration, so the whole document is one line of text.
std::string XmlText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

Variant Utf8Variant(const std::string& utf8) { return Variant(Utf8ToWide(utf8)); }

// The system parameters every company has, with the values a new company starts with.
const std::pair<const char*, const char*> kSysDefaults[] = {
    {"SYS001", "1"},   {"SYS002", "/"},   {"SYS003", "RMB"}, {"SYS024", "1"},   {"SYS025", "0"},
    {"SYS053", "1"},   {"SYS054", "1"},   {"SYS055", "1"},   {"SYS056", "1"},   {"SYS060", "N"},
    {"SYS174", "N"},   {"sys068", "2"},   {"SYS150", "Y"},   {"SYS151", "500"}, {"QVR002", ""}};

}  // namespace

TCounter::TCounter(ShellDbPtr db) : db_(std::move(db))
{
    // (var name, var parameters, [company, database]) → the function's answer
    Member("GETCOUNTER", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 2, "GETCOUNTER");
        std::string name = Trim(VarToStr(args[0]));
        // The company and database are optional. With no company, TransactionSQL refuses, while
        // SetUserDefine and INSERTVLJOB skip their cross-company check.
        std::vector<Variant> cred = args.size() > 2 ? Elements(args[2]) : std::vector<Variant>();
        std::string company = cred.size() > 0 ? Trim(db_->ToDb(cred[0])) : std::string();
        std::string database = cred.size() > 1 ? Trim(db_->ToDb(cred[1])) : std::string();
        return Run(name, args[1], company, database);
    });

    // (var company) → [0..1, 0..n]: row 0 names, row 1 values
    Member("GetSysInfo", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "GetSysInfo");
        std::string company = Trim(db_->ToDb(args[0]));
        // The company must exist in QVRMB before any parameter is read.
        std::vector<std::string> known = db_->FirstRow("SELECT MB001 FROM QVRMB WHERE MB001 = ?", {company});
        if (known.empty())
            throw EOleError("GetSysInfo: the company '" + company + "' does not exist");
        std::vector<std::pair<std::string, std::string>> params;
        // Defaults come first, so every company answers all 15 names in this order; QVR002 starts
        // as the company code.
        for (auto& [n, v] : kSysDefaults)  // the caption suffix defaults to the company
            params.emplace_back(n, std::string(n) == "QVR002" ? company : std::string(v));
        // The company's own values; an empty one leaves the default.
        for (auto& row : db_->Rows("SELECT PA002, PA003 FROM SYSPA WHERE PA001 = ? ORDER BY PA002", {company})) {
            bool found = false;
            for (auto& p : params)
                if (p.first == row[0]) {  // names are exact: "sys068" is read in lower case
                    if (!row[1].empty())
                        p.second = row[1];
                    found = true;
                }
            if (!found)
                params.emplace_back(row[0], row[1]);
        }
        // Row 0 holds the names and row 1 the values; params is never empty because the defaults
        // are always there.
        Variant info = VarArrayCreate({0, 1, 0, static_cast<int32_t>(params.size()) - 1});
        for (size_t i = 0; i < params.size(); ++i) {
            info.Put(0, static_cast<int32_t>(i), db_->FromDb(params[i].first));
            info.Put(1, static_cast<int32_t>(i), db_->FromDb(params[i].second));
        }
        return info;
    });
}

Variant TCounter::Run(const std::string& name, const Variant& params, const std::string& company,
                      const std::string& database)
{
    (void)database;
    std::vector<Variant> p = Elements(params);
    // A missing element reads as empty text.
    auto text = [&](size_t i) { return i < p.size() ? db_->ToDb(p[i]) : std::string(); };
    if (SameText(name, "SimpleSql")) {
        if (p.size() < 2)
            throw EOleError("SimpleSql: expects [SQL text, column list, database, \"N\"]");
        return db_->SimpleSql(text(0), text(1));
    }
    if (SameText(name, "TransactionSQL")) {
        if (p.empty())
            throw EOleError("TransactionSQL: expects [[statement, ...], \"\"]");
        // A transaction must be tied to the company of the call.
        if (company.empty())
            throw EOleError("TransactionSQL: the company of the call is missing");
        std::vector<std::string> statements;
        for (const Variant& s : Elements(p[0]))
            statements.push_back(db_->ToDb(s));
        db_->TransactionSql(statements, company);
        return {};
    }
    if (SameText(name, "GetUserDefine"))
        return GetUserDefine(p);
    if (SameText(name, "SetUserDefine"))
        return SetUserDefine(p, company);
    if (SameText(name, "QueryUDFData"))
        return QueryUDFData(p);
    if (SameText(name, "GetVLApprove"))
        return GetVLApprove(p, company);
    if (SameText(name, "CallWebService"))
        return CallWebService(p);
    if (SameText(name, "INSERTVLJOB"))
        return InsertVLJob(p, company);
    throw EOleError("GETCOUNTER: there is no server function named '" + name + "'");
}

// [company, user, program, section] → "<section><key>value</key>…</section>", the
// entries of the program over those of all programs; empty when none is stored.
Variant TCounter::GetUserDefine(const std::vector<Variant>& p)
{
    if (p.size() < 4)
        throw EOleError("GetUserDefine: expects [company, user, program, section]");
    // The program is upper-cased here and in SetUserDefine, so reads and writes agree on its
    // scope.
    std::string company = Trim(db_->ToDb(p[0])), user = Trim(db_->ToDb(p[1])), program = Upper(Trim(db_->ToDb(p[2])));
    std::string section = Trim(db_->ToDb(p[3]));
    if (!IsXmlName(section))
        throw EOleError("GetUserDefine: '" + section + "' is not a section name");
    std::map<std::string, std::string> values;  // key or "@attribute" → value
    // The all-programs rows are read first, so a program's row for the same key overwrites that
    // entry in the map.
    for (const char* scope : {kAllPrograms, program.c_str()})
        for (auto& row : db_->Rows("SELECT UD004, UD005 FROM USRDF WHERE UD001 = ? AND UD002 = ? AND UD003 = ?",
                                   {company, user, std::string(scope)})) {
            const std::string& path = row[0];
            // Only paths under this section count: for section "Grid", "Grid/Width" gives the key
            // "Width", while "GridX/Width" and "Grid/" are skipped.
            if (path.size() > section.size() + 1 && path.compare(0, section.size(), section) == 0 &&
                path[section.size()] == '/')
                values[path.substr(section.size() + 1)] = row[1];
        }
    // Nothing stored gives an empty text, not an empty element.
    if (values.empty())
        return Variant(std::u16string());
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(db_->DbToUtf8(section).c_str());
    // Two passes put every "@" entry as an attribute before any child element, whatever the map's
    // order; the children follow in key order.
    for (auto& [key, value] : values) {
        if (key[0] == '@')
            root.append_attribute(key.substr(1).c_str()).set_value(db_->DbToUtf8(value).c_str());
    }
    for (auto& [key, value] : values)
        if (key[0] != '@')
            root.append_child(key.c_str()).text().set(db_->DbToUtf8(value).c_str());
    return Utf8Variant(XmlText(doc));
}

// [company, user, program or 20 asterisks, path, value]: "section/key" with a
// value, or "." with a section element whose attributes and children are stored.
Variant TCounter::SetUserDefine(const std::vector<Variant>& p, const std::string& company)
{
    if (p.size() < 5)
        throw EOleError("SetUserDefine: expects [company, user, program, path, value]");
    std::string co = Trim(db_->ToDb(p[0])), user = Trim(db_->ToDb(p[1])), program = Upper(Trim(db_->ToDb(p[2])));
    std::string path = Trim(db_->ToDb(p[3]));
    // A caller signed on to one company cannot write another company's settings; without a company
    // in the call, this check is skipped.
    if (!company.empty() && co != company)
        throw EOleError("SetUserDefine: the settings of company " + co + " cannot be written from company " + company);
    if (co.empty() || user.empty() || program.empty())
        throw EOleError("SetUserDefine: the company, the user and the program must be given");
    std::vector<std::pair<std::string, std::string>> entries;
    // "." stores a whole section. Each attribute becomes "section/@name" and each element child
    // becomes "section/name" with trimmed text converted to the database code page. Text and
    // comment nodes are ignored, and stored keys missing from the XML remain.
    if (path == ".") {
        std::string xml = WideToUtf8(p[4].IsEmptyOrNull() ? std::u16string() : p[4].AsWide());
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_string(xml.c_str());
        if (!r)
            throw EOleError(std::string("SetUserDefine: the settings are not well-formed XML: ") + r.description());
        pugi::xml_node root = doc.document_element();
        std::string section = root.name();
        if (!IsXmlName(section))
            throw EOleError("SetUserDefine: '" + section + "' is not a section name");
        for (pugi::xml_attribute a : root.attributes())
            entries.emplace_back(section + "/@" + a.name(), Utf8ToAnsi(a.value(), db_->CodePage()));
        for (pugi::xml_node c : root.children())
            if (c.type() == pugi::node_element) {
                if (!IsXmlName(c.name()))
                    throw EOleError(std::string("SetUserDefine: '") + c.name() + "' is not a key name");
                entries.emplace_back(section + "/" + c.name(), Utf8ToAnsi(Trim(c.text().get()), db_->CodePage()));
            }
    } else {
        size_t slash = path.find('/');
        // Both parts must be XML names, so "Grid/@Width" and "a/b/c" are refused; attributes can
        // be written only through ".".
        if (slash == std::string::npos || !IsXmlName(path.substr(0, slash)) || !IsXmlName(path.substr(slash + 1)))
            throw EOleError("SetUserDefine: the path '" + path + "' is not \"section/key\" or \".\"");
        entries.emplace_back(path, db_->ToDb(p[4]));
    }
    // Each key's old row is deleted before its new one is inserted, so a key keeps one row per
    // company, user and program.
    appserver::InTransaction(db_->Db(), [&] {
        for (auto& [key, value] : entries) {
            db_->Db().Exec("DELETE FROM USRDF WHERE UD001 = ? AND UD002 = ? AND UD003 = ? AND UD004 = ?",
                           {co, user, program, key});
            db_->Db().Exec("INSERT INTO USRDF (UD001, UD002, UD003, UD004, UD005) VALUES (?, ?, ?, ?, ?)",
                           {co, user, program, key, value});
        }
    });
    return Variant(std::u16string());
}

// [calculation, "", database, "N", [source values]] → [[value]]. The
// calculation is registered in ADMTL.TL013: arithmetic where {1}, {2}, …
// stand for the source values.
Variant TCounter::QueryUDFData(const std::vector<Variant>& p)
{
    if (p.empty())
        throw EOleError("QueryUDFData: expects [calculation, \"\", database, \"N\", [values]]");
    // Only a calculation text registered in ADMTL.TL013 is evaluated, never free text from the
    // caller.
    std::string calc = Trim(db_->ToDb(p[0]));
    if (db_->FirstRow("SELECT TL001 FROM ADMTL WHERE TL013 = ?", {calc}).empty())
        throw EOleError("QueryUDFData: the calculation '" + db_->DbToUtf8(calc) + "' is not defined");
    std::vector<Variant> values = p.size() > 4 ? Elements(p[4]) : std::vector<Variant>();
    // Replaces each {n} with the n-th source value in parentheses. For example, "{1}*{2}/100" with
    // ["250", "8"] becomes "(250)*(8)/100", which gives 20.
    std::u16string expr = AnsiToWide(calc, db_->CodePage()), out;
    for (size_t i = 0; i < expr.size(); ++i) {
        if (expr[i] != u'{') {
            out += expr[i];
            continue;
        }
        size_t close = expr.find(u'}', i);
        if (close == std::u16string::npos)
            throw EOleError("QueryUDFData: a \"{\" is not closed in the calculation");
        int64_t n = 0;
        // Placeholders count from 1: with two values, "{0}" and "{3}" are refused.
        if (!TryStrToInt(WideToUtf8(expr.substr(i + 1, close - i - 1)), n) || n < 1 ||
            static_cast<size_t>(n) > values.size())
            throw EOleError("QueryUDFData: the calculation refers to a source value that was not given");
        std::string v = Trim(VarToStr(values[static_cast<size_t>(n - 1)]));
        double d = 0;
        // An empty source value counts as 0.
        if (v.empty())
            v = "0";
        if (!TryStrToFloat(v, d))
            throw EOleError("QueryUDFData: the source value '" + AnsiToUtf8(v) + "' is not a number");
        // The value is written back in the calculator's own format and enclosed in parentheses, so
        // "-5" becomes "(-5)" and cannot join a neighbouring operator. Any value text that is not
        // a number has already been refused.
        out += u"(" + Utf8ToWide(FormatCalcResult(d)) + u")";
        i = close;
    }
    double result = 0;
    try {
        result = EvaluateArithmetic(out);
    } catch (const ECalcError& e) {
        throw EOleError("QueryUDFData: " + e.Message());
    }
    return VarArrayOf({VarArrayOf({Variant(result)})});
}

// [user, flow identity, key condition, code page] → the approval trail as tag text.
Variant TCounter::GetVLApprove(const std::vector<Variant>& p, const std::string& company)
{
    if (p.size() < 3)
        throw EOleError("GetVLApprove: expects [user, flow identity, key condition, code page]");
    std::string flow = Trim(db_->ToDb(p[1])), key = Trim(db_->ToDb(p[2]));
    // Columns of r: 0 program, 1 keys, 2 queue time, 3 sender, 4 VL009, 5 sender name, 6 VL013, 7
    // approver, 8 approval time, 9 approver name.
    auto rows = db_->Rows("SELECT VL002, VL003, VL004, VL008, VL009, MA002, COALESCE(VL013, ''), COALESCE(VL011, ''), "
                          "COALESCE(VL012, ''), (SELECT MA002 FROM QVRMA D WHERE D.MA001 = VL011) "
                          "FROM VLJOBQUE LEFT JOIN QVRMA ON MA001 = VL008 "
                          "WHERE VL001 = ? AND VL006 = ? AND VL007 = ? ORDER BY VL004",
                          {company, flow, key});
    pugi::xml_document doc;
    pugi::xml_node ret = doc.append_child("RetVal");
    pugi::xml_node info = ret.append_child("ApproveInfo");
    pugi::xml_node retInfo = ret.append_child("RetInfo");
    // No queued row gives ErrNum 1 with an explanation and an empty ApproveInfo.
    if (rows.empty()) {
        retInfo.append_child("ErrNum").text().set("1");
        retInfo.append_child("ErrDis").text().set(
            TrUtf8("此单据没有签核记录", "此單據沒有簽核記錄", "There is no approval record for this document"));
        return Utf8Variant(XmlText(doc));
    }
    retInfo.append_child("ErrNum").text().set("0");
    retInfo.append_child("ErrDis").text().set("");
    pugi::xml_node passes = info.append_child("PassNoInfoList");
    // There is one PassNoInfo per row, numbered from 1 in queue-time order.
    int n = 0;
    for (auto& r : rows) {
        pugi::xml_node pass = passes.append_child("PassNoInfo");
        pass.append_child("PassNo").text().set(std::to_string(++n).c_str());
        pugi::xml_node branch = pass.append_child("BranchInfoList").append_child("BranchInfo");
        branch.append_child("BranchNo").text().set("1");
        branch.append_child("FlowRole").text().set(db_->DbToUtf8(flow).c_str());
        // The sender's step, then the step waiting for the approver.
        // A decision shows the status given ("3" approved, "2" returned, ...).
        std::string state = r[4] == "D" || !r[6].empty() ? r[6] : std::string(TrUtf8("待签核", "待簽核", "Waiting"));
        // "YYYYMMDDhhmmss…" becomes "YYYY/MM/DD hh:mm:ss"; a shorter value is shown unchanged.
        std::string stamp = r[2].size() >= 14 ? r[2].substr(0, 4) + "/" + r[2].substr(4, 2) + "/" + r[2].substr(6, 2) + " " +
                                                    r[2].substr(8, 2) + ":" + r[2].substr(10, 2) + ":" + r[2].substr(12, 2)
                                              : r[2];
        auto time = [](const std::string& t) {
            return t.size() >= 14 ? t.substr(0, 4) + "/" + t.substr(4, 2) + "/" + t.substr(6, 2) + " " + t.substr(8, 2) +
                                        ":" + t.substr(10, 2) + ":" + t.substr(12, 2)
                                  : t;
        };
        // Each call appends seven elements to the same BranchInfo, so one branch holds the two
        // steps in sequence.
        auto step = [&](const std::string& rec, const std::string& approve, const std::string& result,
                        const std::string& recId, const std::string& recName, const std::string& byId,
                        const std::string& byName) {
            branch.append_child("RecTime").text().set(rec.c_str());
            branch.append_child("ApproveTime").text().set(approve.c_str());
            branch.append_child("ApproveRet").text().set(result.c_str());
            branch.append_child("RecPersonId").text().set(recId.c_str());
            branch.append_child("RecPersonName").text().set(recName.c_str());
            branch.append_child("ApprovePersonId").text().set(byId.c_str());
            branch.append_child("ApprovePersonName").text().set(byName.c_str());
        };
        // The sending step lists the sender as both receiver and approver, with the queue time as
        // both times.
        step(stamp, stamp, TrUtf8("送签", "送簽", "Sent"), db_->DbToUtf8(r[3]), db_->DbToUtf8(r[5]), db_->DbToUtf8(r[3]),
             db_->DbToUtf8(r[5]));
        // The approver step was received at the queue time and is decided at VL012 by VL011.
        step(stamp, time(r[8]), state, "", "", db_->DbToUtf8(r[7]), db_->DbToUtf8(r[9]));
    }
    return Utf8Variant(XmlText(doc));
}

// [service address, method, request XML] → the response without a declaration.
Variant TCounter::CallWebService(const std::vector<Variant>& p)
{
    if (p.size() < 3)
        throw EOleError("CallWebService: expects [service address, method, request]");
    QUrl base(QString::fromStdString(WideToUtf8(p[0].IsEmptyOrNull() ? std::u16string() : p[0].AsWide())).trimmed());
    // Only an http or https address with a host is accepted.
    if (!base.isValid() || (base.scheme() != "https" && base.scheme() != "http") || base.host().isEmpty())
        throw EOleError("CallWebService: the service address is not an http or https address");
    std::string method = Trim(WideToUtf8(p[1].IsEmptyOrNull() ? std::u16string() : p[1].AsWide()));
    std::string request = WideToUtf8(p[2].IsEmptyOrNull() ? std::u16string() : p[2].AsWide());
    pugi::xml_document in;
    pugi::xml_parse_result parsed = in.load_string(request.c_str());
    if (!parsed)
        throw EOleError(std::string("CallWebService: the request is not well-formed XML: ") + parsed.description());
    std::string asked = in.select_node("/Request/RequestMethod").node().text().get();
    // Only GetApproveOpinion is answered; a method argument, if one is given, must name it too.
    if (asked != "GetApproveOpinion" || (!method.empty() && method != asked))
        throw EOleError("CallWebService: the service does not answer the method '" + asked + "'");
    std::string form = in.select_node("/Request/RequestContent/ContentText/Form/TargetFormID").node().text().get();
    std::string sheet = in.select_node("/Request/RequestContent/ContentText/Form/TargetSheetNo").node().text().get();
    if (form.empty())
        throw EOleError("CallWebService: the request names no form (TargetFormID)");
    // No request is made: the answer carries the address with its own query items kept and form
    // and sheet appended.
    QUrlQuery query(base);
    query.addQueryItem("form", QString::fromStdString(form));
    query.addQueryItem("sheet", QString::fromStdString(sheet));
    QUrl url = base;
    url.setQuery(query);
    pugi::xml_document out;
    pugi::xml_node response = out.append_child("Response");
    pugi::xml_node head = response.append_child("ResponseHead");
    head.append_child("ErrNum").text().set("0");
    head.append_child("ErrDis").text().set("");
    response.append_child("ResponseContent")
        .append_child("ContentText")
        .append_child("URL")
        .text()
        .set(url.toString(QUrl::FullyEncoded).toStdString().c_str());
    return Utf8Variant(XmlText(out));
}

namespace {

// Limits of the pictures one job may bring: pages of a printed document.
constexpr size_t kMaxPictures = 32;
// 4 MiB per picture; 828 allows 16 MiB for all pictures of one job.
constexpr size_t kMaxPictureBytes = 4u << 20;
constexpr size_t kMaxJobPictureBytes = 16u << 20;

[[noreturn]] void RefusePictures(const std::string& why)
{
    throw EOleError("INSERTVLJOB: E200134 the approval pictures are refused: " + why);
}

// The pictures of a job: one byte array and their sizes "n;n;...", each a
// whole GIF (SP7) or JPG (SP8) file.
std::vector<std::string> SplitPictures(const Variant& bytes, const Variant& sizes, const std::string& variant)
{
    // The pictures must arrive as one one-dimensional byte array.
    if (!bytes.IsArray() || bytes.Array().ElementType() != varByte || bytes.Array().DimCount() != 1)
        RefusePictures("the pictures are not one byte array");
    const std::string& all = bytes.Array().Bytes();
    if (all.size() > kMaxJobPictureBytes)
        RefusePictures("more than " + std::to_string(kMaxJobPictureBytes) + " bytes");
    std::string list = sizes.IsEmptyOrNull() ? std::string() : Trim(WideToUtf8(sizes.AsWide()));
    std::vector<std::string> out;
    size_t at = 0;
    // Sizes split the array in order: "1200;800" with 2000 bytes gives two pictures.
    for (const std::string& part : SplitText(list, ';')) {
        std::string n = Trim(part);
        // At most 9 digits, so stoul cannot overflow and the size check below sees the real
        // number.
        if (n.empty() || n.size() > 9 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            RefusePictures("the size \"" + n + "\" is not a number of bytes");
        size_t size = std::stoul(n);
        if (size == 0 || size > kMaxPictureBytes)
            RefusePictures("a picture of " + n + " bytes (1 to " + std::to_string(kMaxPictureBytes) + " are taken)");
        if (out.size() == kMaxPictures)
            RefusePictures("more than " + std::to_string(kMaxPictures) + " pictures");
        // Written as a subtraction; at never passes all.size(), so this cannot wrap around.
        if (size > all.size() - at)
            RefusePictures("the sizes add up to more than the " + std::to_string(all.size()) + " bytes sent");
        std::string picture = all.substr(at, size);
        bool gif = picture.rfind("GIF87a", 0) == 0 || picture.rfind("GIF89a", 0) == 0;
        bool jpg = picture.size() > 3 && picture.compare(0, 3, "\xFF\xD8\xFF") == 0;
        // SP7 demands the GIF header and SP8 the JPG start bytes, for every picture.
        if (variant == "SP7" ? !gif : !jpg)
            RefusePictures("picture " + std::to_string(out.size() + 1) + " is not a " + (variant == "SP7" ? "GIF" : "JPG") +
                           " file");
        out.push_back(std::move(picture));
        at += size;
    }
    // The sizes must cover every byte sent, neither more nor fewer.
    if (at != all.size())
        RefusePictures("the sizes add up to " + std::to_string(at) + " bytes, but " + std::to_string(all.size()) +
                       " were sent");
    return out;
}

}  // namespace

// [[company, program, keys, user, job(17), "N", "", null, null, "", "936", (pictures, sizes), "SP7"/"SP8"]]
// → 0 queued, 1 already queued, 2 the flow is not set up. The pictures of a
// 14-element job (GIF for SP7, JPG for SP8) are kept with the job.
Variant TCounter::InsertVLJob(const std::vector<Variant>& p, const std::string& company)
{
    // A single-element call is unwrapped, so [[...]] and [...] are both accepted.
    std::vector<Variant> outer = p.size() == 1 ? Elements(p[0]) : p;
    if (outer.size() != 12 && outer.size() != 14)
        throw EOleError("INSERTVLJOB: expects [[company, program, keys, user, job, ...]] with 12 or 14 elements");
    std::string co = Trim(db_->ToDb(outer[0])), program = Upper(Trim(db_->ToDb(outer[1])));
    std::string keys = db_->ToDb(outer[2]), user = Trim(db_->ToDb(outer[3]));
    if (!company.empty() && co != company)
        throw EOleError("INSERTVLJOB: a job of company " + co + " cannot be queued from company " + company);
    // The key values are stored as they are in VL003 and VLJOBPIC and must fit these limits.
    if (keys.size() > 255 || std::any_of(keys.begin(), keys.end(), [](char c) { return c >= 0 && c < 32; }))
        throw EOleError("INSERTVLJOB: the key values are longer than 255 bytes or hold control characters");
    std::vector<Variant> job = Elements(outer[4]);
    if (job.size() != 17)
        throw EOleError("INSERTVLJOB: the job array must hold 17 elements");
    std::string variant = Trim(VarToStr(outer.back()));
    if (variant != "SP7" && variant != "SP8")
        throw EOleError("INSERTVLJOB: the last element must be SP7 or SP8");
    std::vector<std::string> pictures;
    // Pictures are checked in full before anything is written.
    if (outer.size() == 14)
        pictures = SplitPictures(outer[11], outer[12], variant);
    // Job elements used: 3 key condition, 4 variables, 5 flow, 6 action.
    std::string flow = Trim(db_->ToDb(job[5])), condition = Trim(db_->ToDb(job[3]));
    // "0" confirm, "1" unconfirm, "2" invalidate, "3" cancel the invalidation, "-1" none of them.
    std::string action = Trim(db_->ToDb(job[6]));
    if (action.empty())
        action = "-1";
    if (action != "0" && action != "1" && action != "2" && action != "3" && action != "-1")
        throw EOleError("INSERTVLJOB: the action code \"" + action + "\" is none of -1 to 3");
    // Result 2 is decided before the transaction: no flow, no keys, or a program missing from
    // ADMMB.
    if (flow.empty() || keys.empty() || db_->FirstRow("SELECT MB001 FROM ADMMB WHERE MB001 = ?", {program}).empty())
        return Variant(int32_t{2});
    int32_t result = 0;
    appserver::InTransaction(db_->Db(), [&] {
        std::vector<std::string> queued =
            db_->FirstRow("SELECT VL009 FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ?", {co, program, keys});
        // A job that is still open (VL009 not "D") gives 1, and nothing is written.
        if (!queued.empty() && Trim(queued[0]) != "D") {
            result = 1;
            return;
        }
        // A decided job of the document makes way for the new one.
        db_->Db().Exec("DELETE FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ?", {co, program, keys});
        // Stamped to the millisecond, so GetVLApprove's order by VL004 follows the queue order.
        std::string stamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz").toStdString();
        std::string variables = db_->ToDb(job[4]);
        // VL005 holds the variant, a line break and the variables; VL009 starts as "0".
        db_->Db().Exec("INSERT INTO VLJOBQUE (VL001, VL002, VL003, VL004, VL005, VL006, VL007, VL008, VL009, VL010) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '0', ?)",
                       {co, program, keys, stamp, variant + "\n" + variables, flow, condition, user, action});
        // Pictures of an earlier job of the same document went with it.
        db_->Db().Exec("DELETE FROM VLJOBPIC WHERE VP001 = ? AND VP002 = ? AND VP003 = ?", {co, program, keys});
        // Pictures are numbered from 1 and stored as their size and Base64 text. A 12-element job
        // still removes the earlier pictures and stores none.
        for (size_t i = 0; i < pictures.size(); ++i)
            db_->Db().Exec("INSERT INTO VLJOBPIC (VP001, VP002, VP003, VP004, VP005, VP006) VALUES (?, ?, ?, ?, ?, ?)",
                           {co, program, keys, appserver::SqlValue(static_cast<int64_t>(i + 1)),
                            appserver::SqlValue(static_cast<int64_t>(pictures[i].size())),
                            QByteArray::fromStdString(pictures[i]).toBase64().toStdString()});
    });
    return Variant(result);
}

}  // namespace zentar::shell
