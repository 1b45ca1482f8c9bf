/*
 * Reads the header data set's fields and the table's select list into the two field lists of the
 * query-by-example dialog. QBEKindOf first gives each field a kind, and fields it gives none are
 * left out. QBEColumnOf, or the same select-list search inline, then picks the SQL expression a
 * condition compares. SelectItems rewrites "name=expression" items so that the expression always
 * stands before the name, and FindWord finds the name as a whole word, so the text in front of it
 * is the expression. The grid list skips hidden fields and fields without a column; the builder
 * list keeps numbered, ATTACH and audit fields even when hidden, and puts audit fields last.
 */
#include "query/QBEFields.h"

#include "datamodules/RadicalCD.h"
#include "platform/Text.h"
#include "platform/data/DB.h"

namespace zentar {

namespace {

// True only when the last two characters are digits making 01 to 99: "TJ001" ends in "01" and
// counts, "TJ00" ends in "00" and does not, and "A5" fails on "A".
bool EndsInNumber(const std::string& name)
{
    if (name.size() < 2)
        return false;
    char a = name[name.size() - 2], b = name[name.size() - 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    return (a - '0') * 10 + (b - '0') >= 1;
}

// The characters that bound a word in a select-list item: blank, comma, carriage return, line feed
// and tab.
bool IsEdge(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '\t'; }

// Where `name` stands as a whole word in the list; npos when it does not.
size_t FindWord(const std::string& list, const std::string& name)
{
    // Each occurrence FindText reports is tried in turn, searching again from one past it, so a
    // "TJ001" inside "(TJ001," is skipped and a later standalone "TJ001" is still found.
    for (size_t at = FindText(list, name); at != std::string::npos; at = FindText(list, name, at + 1)) {
        size_t end = at + name.size();
        if ((at == 0 || IsEdge(list[at - 1])) && (end == list.size() || IsEdge(list[end])))
            return at;
    }
    return std::string::npos;
}

// A blank table gives the bare name, otherwise "table.name".
std::string Qualified(const std::string& table, const std::string& name)
{
    return TrimText(table).empty() ? name : table + "." + name;
}

// The select list's items, a "name=expression" item read as "expression
// name" (the name holding no space), as the published select lists write
// some of their columns.
std::vector<std::string> SelectItems(const std::string& selectList)
{
    std::vector<std::string> items;
    for (const std::string& raw : SplitText(selectList, ',')) {
        std::string item = TrimText(raw);
        // Example: "TJ003=ISNULL(TJ003,0)" becomes "ISNULL(TJ003,0) TJ003"; an item whose text
        // before "=" holds a space is kept as it is, so a comparison inside an expression is not
        // split.
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string name = TrimText(item.substr(0, eq));
            if (!name.empty() && name.find(' ') == std::string::npos)
                item = TrimText(item.substr(eq + 1)) + " " + name;
        }
        items.push_back(item);
    }
    return items;
}

// ATTACH fields the builder lists with the numbered fields, even when hidden; names are matched
// with SameTextAscii.
constexpr const char* kAttachFields[] = {"Parent", "KeyValues", "CompanyID", "UserID",   "Type",    "SeqNo",
                                         "FileName", "DocID",   "Revision",  "AddDate", "AddTime", "KeyFields"};

bool IsAttachField(const std::string& name)
{
    for (const char* a : kAttachFields)
        if (SameTextAscii(a, name))
            return true;
    return false;
}

}  // namespace

std::optional<TQBEKind> QBEKindOf(const TField& field)
{
    // Only ftString counts as text; every other type that IsNumericType does not accept gives no
    // kind.
    const TFieldType t = field.DataType();
    if (t == ftString)
        return TQBEKind::Text;
    if (IsNumericType(t))
        return TQBEKind::Number;
    return std::nullopt;
}

std::string QBEColumnOf(const std::string& fieldName, const std::string& table, const std::string& selectList)
{
    // Numbered names and every ATTACH field bypass the select list: with table "PURTA", "TA001"
    // gives "PURTA.TA001".
    if (EndsInNumber(fieldName) || SameTextAscii(table, "ATTACH"))
        return Qualified(table, fieldName);
    // The empty result tells BuildQBEGridFields to leave the field out.
    if (TrimText(selectList).empty())
        return std::string();
    // The first item holding the name after other text wins: in "ISNULL(TJ003,0) TJ003" the
    // occurrence after "(" is not a whole word, the one at index 16 is, and the trimmed text
    // before it gives "ISNULL(TJ003,0)".
    for (const std::string& item : SelectItems(selectList)) {
        size_t at = FindWord(item, fieldName);
        // The name alone as an item ("TJ001, TJ002") is the table's column.
        if (at != std::string::npos && at > 0)
            return TrimText(item.substr(0, at));
    }
    // A name that no select-list item puts behind an expression compares as the table's column.
    return Qualified(table, fieldName);
}

std::vector<TQBEField> BuildQBEGridFields(const TDataSet& dataSet, const std::string& table,
                                          const std::string& selectList, const TQBEFieldHints& hints)
{
    std::vector<TQBEField> out;
    for (const TField* f : dataSet.Fields()) {
        // Only data fields the grid shows are offered; fields of any other field kind are skipped.
        if (f->FieldKind() != fkData || !f->Visible())
            continue;
        std::optional<TQBEKind> kind = QBEKindOf(*f);
        if (!kind)
            continue;
        TQBEField q;
        q.Name = f->FieldName();
        q.Column = QBEColumnOf(q.Name, table, selectList);
        if (q.Column.empty())
            continue;
        q.Label = TrimText(f->DisplayLabel());
        q.Kind = *kind;
        // An empty edit mask never counts as a match, so an empty hint mask cannot turn plain
        // fields into dates.
        if (!f->EditMask().empty() && f->EditMask() == hints.DateMask)
            q.Mask = TQBEMask::Date;
        else if (!f->EditMask().empty() && f->EditMask() == hints.YearMonthMask)
            q.Mask = TQBEMask::YearMonth;
        // Either hint may be unset: an unset IsCheckBox gives false, an unset PickList an empty
        // list.
        q.IsCheckBox = hints.IsCheckBox && hints.IsCheckBox(*f);
        if (hints.PickList)
            q.PickList = hints.PickList(*f);
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<TQBEBuilderField> BuildQBEBuilderFields(const TDataSet& dataSet, const std::string& table,
                                                    const std::string& selectList, const std::string& uiCodePage)
{
    const std::vector<std::string> items = SelectItems(selectList);
    // Label width in bytes: 14 for the code pages "936" and "950", 22 for any other.
    const size_t width = uiCodePage == "936" || uiCodePage == "950" ? 14 : 22;
    const bool attach = SameTextAscii(table, "ATTACH");
    // Audit fields are gathered apart and appended after all others; field order is kept inside
    // each group.
    std::vector<TQBEBuilderField> first, audit;
    for (const TField* f : dataSet.Fields()) {
        if (f->FieldKind() != fkData)
            continue;
        std::optional<TQBEKind> kind = QBEKindOf(*f);
        if (!kind)
            continue;
        TQBEBuilderField b;
        b.Name = f->FieldName();
        b.Label = PadRight(TrimText(f->DisplayLabel()), static_cast<int>(width));
        b.Kind = *kind;
        b.Column = b.Name;
        // Audit fields keep their bare name as column and are kept even when hidden.
        if (TdmRadical::IsAuditField(b.Name)) {
            audit.push_back(std::move(b));
            continue;
        }
        // Numbered and ATTACH fields keep the bare name as column and skip the visibility test.
        if (EndsInNumber(b.Name) || (attach && IsAttachField(b.Name))) {
            first.push_back(std::move(b));
            continue;
        }
        if (!f->Visible())
            continue;
        // The same search as QBEColumnOf; without a match the column stays the bare name, not
        // qualified by the table.
        for (const std::string& item : items) {
            size_t at = FindWord(item, b.Name);
            if (at != std::string::npos && at > 0) {
                b.Column = TrimText(item.substr(0, at));
                break;
            }
        }
        first.push_back(std::move(b));
    }
    first.insert(first.end(), std::make_move_iterator(audit.begin()), std::make_move_iterator(audit.end()));
    return first;
}

}  // namespace zentar
