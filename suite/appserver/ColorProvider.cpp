// pvdColor: the documents' colours by the company's colour definition
// (ADMNH.NH003 of the program). The definition names components: in the
// header section the document grid ("gdHead") or a control, in the line
// section the line grid ("gdBody1") or a line column; each component has
// conditions in order, the first that holds gives the colour text.
//
// Every row's colours come from the database in one statement per packet:
// each component is one column "CASE WHEN (rule 1) THEN 1 WHEN (rule 2) THEN 2
// END" over the same FROM, condition and order as pvdMain (DocumentSql), so
// the rows are pvdMain's rows in pvdMain's order. The database answers the
// number of the rule that holds; its colour text is put in here, so no text
// of the definition but the conditions ever becomes SQL.
//
// The conditions are the company's own definition, written by its
// administrators (clients cannot write ADMNH), and the client puts the same
// texts into pvdMain's condition when the user filters by colour. They are
// nevertheless read like client text: each passes GuardClientSql with the
// documents' access set (one parenthesised expression that cannot close the
// CASE around it, no second statement, only the documents' tables and the
// allowed functions), and the statement runs restricted (read-only, those
// tables only, the statement time-out), as pvdMain's does.
//
// A definition that cannot be used (unreadable XML, a bad component name or
// colour, a rule refused by the fences or that the database cannot compile)
// fails the whole request with the coded message E200914 naming the rule.
// Skipping the rule would show a confirmed or waiting document uncoloured, as
// if it were neither: colours carry the documents' state, so none is better
// than a wrong one. The client opens the colours apart from the documents and
// goes on without them; the server log keeps the database's own text.
#include "AppServerSession.h"

#include "platform/Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

namespace zentar::appserver {

namespace {

constexpr int kColorTextSize = 255;
constexpr size_t kMaxComponentName = 64;
constexpr const char* kDefinitionError = "200914";

struct ColorRule {
    std::string condition;  // as the definition has it
    std::string guarded;    // after the fences
    std::string text;       // the colour text it gives
};

struct ColorColumn {
    std::string name;
    std::vector<ColorRule> rules;
};

}  // namespace

struct ColorDefinition {
    std::vector<ColorColumn> head, body;
    TLayoutPtr layout;  // TJ001, the head columns, qryBodyColor when there are line columns
};

namespace {

[[noreturn]] void DefinitionError(Session& s, const std::string& reason, const std::string& detail = {})
{
    std::string text = ServerMessage(s.Db(), s.config.codePage, "E", kDefinitionError, {s.program, reason});
    throw ESqlError("[E" + std::string(kDefinitionError) + "] " + text, detail);
}

bool IsComponentName(std::string_view n)
{
    if (n.empty() || n.size() > kMaxComponentName || !isalpha(static_cast<unsigned char>(n[0])))
        return false;
    for (char c : n)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// A colour as the definition writes it: empty (or "'") for none, otherwise a
// whole number of the 32-bit colour space (system colours may be written
// negative, as the signed colour values they are).
bool ReadColor(std::string_view text, std::string& out)
{
    std::string t = TrimText(text);
    out.clear();
    if (t.empty() || t == "'")
        return true;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
        return false;
    out = std::to_string(v);
    return true;
}

bool IsYes(const pugi::xml_attribute& a) { return SameTextAscii(TrimText(a.value()), "Y"); }

// The colour text of one condition: "bkcolor=..;colorx=..;bold=Y;italic=Y;msg=..",
// items present when set. A ";" ends a value, so one inside the message becomes ",".
std::string ColorText(Session& s, const std::string& where, const pugi::xml_node& c)
{
    std::string text;
    for (const char* name : {"bkcolor", "colorx"}) {
        std::string v;
        if (!ReadColor(c.attribute(name).value(), v))
            DefinitionError(s, where + ": " + name + " \"" + c.attribute(name).value() + "\" is not a colour number");
        if (!v.empty())
            text += (text.empty() ? "" : ";") + std::string(name) + "=" + v;
    }
    for (const char* name : {"bold", "italic"})
        if (IsYes(c.attribute(name)))
            text += (text.empty() ? "" : ";") + std::string(name) + "=Y";
    std::string msg = TrimText(c.attribute("msg").value());
    if (!msg.empty()) {
        std::replace(msg.begin(), msg.end(), ';', ',');
        std::string prefix = text + (text.empty() ? "msg=" : ";msg=");
        TFieldDesc room{"", ftString, static_cast<int32_t>(kColorTextSize - prefix.size()), 0, nullptr};
        if (room.size > 0)
            text = prefix + std::string(FitText(msg, room, s.config.codePage));
    }
    return text;
}

void ReadSection(Session& s, const pugi::xml_node& root, const char* section, const std::vector<std::string>& keys,
                 std::vector<ColorColumn>& out)
{
    for (const pugi::xml_node& comp : root.child(section).children()) {
        if (comp.type() != pugi::node_element || std::string_view(comp.attribute("enable").value()) != "Y")
            continue;
        std::string name = TrimText(comp.attribute("name").value());
        if (!IsComponentName(name))
            DefinitionError(s, std::string(section) + ": \"" + name + "\" is not a component or column name");
        for (const std::string& k : keys)
            if (SameTextAscii(k, name))
                DefinitionError(s, std::string(section) + ": the key column " + name + " cannot carry a colour");
        if (SameTextAscii(name, proto::kLineColorsField))
            DefinitionError(s, std::string(section) + ": \"" + name + "\" is not a component or column name");
        // A component named twice is one column: its conditions in document order.
        ColorColumn* col = nullptr;
        for (ColorColumn& c : out)
            if (SameTextAscii(c.name, name))
                col = &c;
        if (!col)
            col = &out.emplace_back(ColorColumn{name, {}});
        for (const pugi::xml_node& cond : comp.children("condition")) {
            ColorRule rule;
            std::string where = std::string(section) + " " + name + " rule " + std::to_string(col->rules.size() + 1);
            rule.condition = TrimText(cond.attribute("value").value());
            if (rule.condition.empty())
                DefinitionError(s, where + ": the condition is empty");
            try {
                rule.guarded = GuardClientSql(rule.condition, MainAccess(), ClientClause::Condition);
            } catch (const ESqlError& e) {
                DefinitionError(s, where + ": " + e.Message(), e.Detail());
            }
            rule.text = ColorText(s, where, cond);
            col->rules.push_back(std::move(rule));
        }
    }
}

TLayoutPtr ColorLayout(const TableDef& t, const std::vector<ColorColumn>& cols, TLayoutPtr nested)
{
    auto l = std::make_shared<TRecordLayout>();
    for (const std::string& k : t.key)
        l->fields.push_back({k, ftString, t.Find(k)->size, pfKey, nullptr});
    for (const ColorColumn& c : cols)
        l->fields.push_back({c.name, ftString, kColorTextSize, pfReadOnly, nullptr});
    if (nested)
        l->fields.push_back({proto::kLineColorsField, ftDataSet, 0, 0, std::move(nested)});
    ValidateLayout(*l);
    return l;
}

// The program's definition, read on every request (a change by the
// administrator shows with the next packet) and parsed again only when its
// text changed.
const ColorDefinition& Definition(Session& s)
{
    std::string xml;
    s.Db().Query("SELECT NH003 FROM ADMNH WHERE NH001 = ?", {UpperAnsi(s.program, 437)},
                 [&](const SqlRow& r) { xml = std::string(r.Text(0)); });
    if (s.colorDefinition && s.colorDefinitionText == xml)
        return *s.colorDefinition;
    auto d = std::make_shared<ColorDefinition>();
    if (!TrimText(xml).empty()) {
        // The text is in the database code page; every byte of XML's own
        // syntax is ASCII, and no trail byte of GB or Big5 is one of them, so
        // it is read as it is and its texts keep their bytes.
        pugi::xml_document doc;
        pugi::xml_parse_result ok = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!ok)
            DefinitionError(s, std::string("the XML cannot be read: ") + ok.description());
        pugi::xml_node root = doc.child("colormanager");
        ReadSection(s, root, "head", Table(kHeadTable).key, d->head);
        ReadSection(s, root, "body", Table(kLineTable).key, d->body);
    }
    TLayoutPtr lines = d->body.empty() ? nullptr : ColorLayout(Table(kLineTable), d->body, nullptr);
    d->layout = ColorLayout(Table(kHeadTable), d->head, lines);
    s.colorDefinition = d;
    s.colorDefinitionText = xml;
    return *d;
}

std::string CaseColumns(const std::vector<ColorColumn>& cols)
{
    std::string s;
    for (const ColorColumn& c : cols) {
        if (c.rules.empty()) {
            s += ", NULL";
            continue;
        }
        s += ", CASE";
        for (size_t i = 0; i < c.rules.size(); ++i)
            s += " WHEN (" + c.rules[i].guarded + ") THEN " + std::to_string(i + 1);
        s += " END";
    }
    return s;
}

// The lines' statement: a line rule sees the line, its category and item
// (pvdMain's line joins) and its document's own columns.
std::string LineFrom()
{
    return std::string(kLineFrom) + " JOIN GSPTJ GSPTJ ON GSPTJ.TJ001 = GSPTK.TK001";
}

// When the colour statement failed: the first rule the database cannot
// compile on its own is named in a coded message; otherwise the failure
// stays the database layer's (a request's condition fails the same way in
// pvdMain).
[[noreturn]] void Diagnose(Session& s, const ColorDefinition& d)
{
    std::exception_ptr original = std::current_exception();
    auto check = [&](const std::vector<ColorColumn>& cols, const char* section, const std::string& from) {
        for (const ColorColumn& c : cols)
            for (size_t i = 0; i < c.rules.size(); ++i) {
                std::string sql = "SELECT CASE WHEN (" + c.rules[i].guarded + ") THEN 1 END FROM " + from + " WHERE 1 = 0";
                try {
                    s.Db().QueryRestricted(sql, MainAccess(), [](const SqlRow&) {});
                } catch (const ESqlError& e) {
                    DefinitionError(s, std::string(section) + " " + c.name + " rule " + std::to_string(i + 1) + ": " +
                                           e.Message(),
                                    e.Detail());
                }
            }
    };
    check(d.head, "head", kHeadFrom);
    check(d.body, "body", LineFrom());
    s.Log("pvdColor failed with rules that compile on their own (program " + s.program + ")");
    std::rethrow_exception(original);
}

void ReadColors(const SqlRow& r, int first, const std::vector<ColorColumn>& cols, size_t firstCell, TRowValues& v)
{
    for (size_t i = 0; i < cols.size(); ++i) {
        int c = first + static_cast<int>(i);
        int64_t n = r.IsNull(c) ? 0 : r.Int(c);
        const ColorRule* rule = n >= 1 && static_cast<size_t>(n) <= cols[i].rules.size()
                                    ? &cols[i].rules[static_cast<size_t>(n - 1)]
                                    : nullptr;
        if (rule && !rule->text.empty())
            v.SetText(firstCell + i, rule->text);
        else
            v.SetNull(firstCell + i);
    }
}

// The line colours of the packet's documents, nested into their rows. The
// keys are the documents' own (read from the database), put into the
// statement as quoted literals (restricted statements take no parameters),
// in batches as pvdMain's lines.
void AttachLineColors(Session& s, const ColorDefinition& d, std::vector<std::unique_ptr<TDataRow>>& heads)
{
    const TRecordLayout& l = *d.layout;
    size_t nested = l.fields.size() - 1;
    const TRecordLayout& ll = *l.fields[nested].nested;
    std::map<std::string, TRowSet*, std::less<>> byKey;
    for (auto& h : heads) {
        auto set = std::make_shared<TRowSet>();
        byKey[std::string(h->values.Text(0))] = set.get();
        h->values.SetNested(nested, set);
    }
    const std::string select =
        "SELECT GSPTK.TK001, GSPTK.TK002" + CaseColumns(d.body) + " FROM " + LineFrom() + " WHERE GSPTK.TK001 IN (";
    constexpr size_t kKeysPerQuery = 1000;
    for (auto from = byKey.begin(); from != byKey.end();) {
        std::string sql = select;
        for (size_t n = 0; from != byKey.end() && n < kKeysPerQuery; ++from, ++n)
            sql += (n ? ", " : "") + QuotedStr(from->first);
        sql += ") ORDER BY GSPTK.TK001, GSPTK.TK002";
        s.Db().QueryRestricted(sql, MainAccess(), [&](const SqlRow& r) {
            auto it = byKey.find(r.Text(0));
            if (it == byKey.end())
                return;
            auto row = std::make_unique<TDataRow>();
            row->values.Reset(ll.fields.size());
            row->values.SetText(0, FitText(r.Text(0), ll.fields[0], s.config.codePage));
            row->values.SetText(1, FitText(r.Text(1), ll.fields[1], s.config.codePage));
            ReadColors(r, 2, d.body, 2, row->values);
            it->second->rows.push_back(std::move(row));
        });
    }
}

}  // namespace

std::string ColorSql(Session& s, const MainRequest& r)
{
    const ColorDefinition& d = Definition(s);
    return DocumentSql("SELECT GSPTJ.TJ001" + CaseColumns(d.head), r, s.mainTopRow);
}

Variant ColorGetRecords(Session& s, int count, int64_t position, const Variant& request, int& recsOut)
{
    recsOut = 0;
    MainRequest r = ParseMainRequest(request);
    // The colours follow the documents' last query, row limit included; the
    // request does not change what pvdMain counts (GetRecCount) or limits.
    std::string sql = ColorSql(s, r);
    std::shared_ptr<const ColorDefinition> keep = s.colorDefinition;
    const ColorDefinition& d = *keep;
    TDataPacket packet;
    packet.layout = d.layout;
    packet.rows = std::make_shared<TRowSet>();
    if (count == 0)
        return PacketToVariant(packet);
    const TRecordLayout& l = *d.layout;
    int got = 0;
    try {
        got = FetchPacket(s, proto::kProviderColor, sql, count, position, [&](const SqlRow& row) {
            auto h = std::make_unique<TDataRow>();
            h->values.Reset(l.fields.size());
            h->values.SetText(0, FitText(row.Text(0), l.fields[0], s.config.codePage));
            ReadColors(row, 1, d.head, 1, h->values);
            packet.rows->rows.push_back(std::move(h));
        });
        if (!d.body.empty())
            AttachLineColors(s, d, packet.rows->rows);
    } catch (const ESqlError&) {
        s.cursors.erase(proto::kProviderColor);
        Diagnose(s, d);
    }
    recsOut = got;
    return PacketToVariant(packet);
}

}  // namespace zentar::appserver
