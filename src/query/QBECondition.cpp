/*
 * Turns query-by-example entries into SQL condition text. QBEGridCondition runs each grid row
 * through QBERowText, which checks the operator, converts the value (numbers to one SQL form,
 * dates and year-months to their stored digits, pick-list texts to their stored codes) and ends
 * the term with its connective. QBEBuilderLine and QBEAppendLine build the builder memo line by
 * line, QBELineFilter wraps a condition on the lines in a count subquery joined to the header
 * keys, and QBEOrder and QBETopRows give the sort order and the row limit. A value that cannot be
 * read raises EQBEValue, which carries the kind of fault, the field's label and the value.
 */
#include "query/QBECondition.h"

#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace zentar {

// IN is last; the builder's own table holds only the first nine codes, so the builder cannot
// choose IN.
const char* const kQBEOperatorCodes[10] = {"=", ">=", "<=", ">", "<", "<>", "LLIKE", "RLIKE", "ILIKE", "IN"};

namespace {

std::string MessageText(TQBEMessage line, const std::string& label, const std::string& value)
{
    // Kinds not listed in the switch keep "invalid value".
    const char* what = "invalid value";
    switch (line) {
    case qmValueMissing: what = "value missing"; break;
    case qmInvalidDate: what = "invalid date"; break;
    case qmInvalidYearMonth: what = "invalid year-month"; break;
    case qmInvalidNumber: what = "invalid number"; break;
    case qmUnknownOperator: what = "unknown operator or connective"; break;
    }
    return std::string(what) + " (" + label + "): " + value;
}

bool IsDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Blanks and separators only: what an untouched edit mask leaves.
bool BlankEntry(std::string_view text, std::string_view separator)
{
    // Control characters and blanks (bytes up to a space) and the mask's separator characters are
    // skipped; any other byte makes the entry count as filled.
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= ' ')
            continue;
        if (!separator.empty() && separator.find(c) != std::string_view::npos)
            continue;
        return false;
    }
    return true;
}

// The number a text holds, written the one way SQL reads it; refused when the
// whole text is not a finite number.
std::string NumberText(const std::string& label, const std::string& value)
{
    std::string t = TrimText(value);
    std::string_view s = t;
    // A leading '+' is dropped because from_chars does not accept one.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole trimmed text must parse: "12abc" or "1 2" is refused, and so are infinities and
    // NaN.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d))
        throw EQBEValue(qmInvalidNumber, label, value);
    // Whole numbers below 1e15 are written without a fraction: "3.0" and "1e3" give "3" and
    // "1000".
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<int64_t>(d));
    char buf[64];
    // Other values get up to 15 significant digits: "+12.50" gives "12.5".
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// A typed date to its stored "YYYYMMDD" text; a missing or unreadable part,
// or a day that does not exist, is refused.
std::string StoredDate(const std::string& label, const std::string& value, const TQBEDateRules& rules)
{
    std::string t = TrimText(value);
    if (!rules.Separator.empty()) {
        // With a separator the text must split into exactly three all-digit parts, so "2024/3" or
        // "2024/03/x" is refused before conversion.
        std::vector<std::string> parts = SplitText(t, rules.Separator.front());
        if (parts.size() != 3)
            throw EQBEValue(qmInvalidDate, label, value);
        for (const std::string& p : parts)
            if (!IsDigits(TrimText(p)))
                throw EQBEValue(qmInvalidDate, label, value);
    } else if (!IsDigits(t)) {
        throw EQBEValue(qmInvalidDate, label, value);
    }
    std::string stored = DisplayToStoredDate(t, rules.DateType, rules.Separator);
    // The converted text must be eight characters and a day that exists.
    if (stored.size() != 8 || !IsValidStoredDate(stored))
        throw EQBEValue(qmInvalidDate, label, value);
    return stored;
}

// A typed year-month to its stored "YYYYMM" text.
std::string StoredYearMonth(const std::string& label, const std::string& value, const TQBEDateRules& rules)
{
    std::string t = TrimText(value);
    std::string first, second;
    // A year-month always needs the separator; with no separator in the rules every value is
    // refused.
    size_t at = rules.Separator.empty() ? std::string::npos : t.find(rules.Separator);
    if (at == std::string::npos)
        throw EQBEValue(qmInvalidYearMonth, label, value);
    first = TrimText(t.substr(0, at));
    second = TrimText(t.substr(at + rules.Separator.size()));
    // Date types 2 and 3 put the month before the year.
    const bool monthFirst = rules.DateType == 2 || rules.DateType == 3;
    const std::string& yearText = monthFirst ? second : first;
    const std::string& monthText = monthFirst ? first : second;
    // At most four year digits and two month digits; with date type 0 and "/", "2024/03" becomes
    // year 2024 and month 3.
    if (!IsDigits(yearText) || !IsDigits(monthText) || yearText.size() > 4 || monthText.size() > 2)
        throw EQBEValue(qmInvalidYearMonth, label, value);
    int year = std::stoi(yearText), month = std::stoi(monthText);
    if (rules.DateType == 4 || rules.DateType == 5)
        year += 1911;
    // The result has the range 175301 to 999912, e.g. "202403".
    if (month < 1 || month > 12 || year < 1753 || year > 9999)
        throw EQBEValue(qmInvalidYearMonth, label, value);
    return ZeroPad(4, year) + ZeroPad(2, month);
}

std::string PickStored(const TQBEField& f, const std::string& value)
{
    // Only an exact match on the display text is replaced; any other value passes as typed.
    for (const TQBEPickItem& p : f.PickList)
        if (p.Display == value)
            return p.Stored;
    return value;
}

// One value of a text field as it is compared: the mask's stored form.
std::string TextValue(const TQBEField& f, const std::string& value, const TQBEDateRules& rules)
{
    // Text fields without a mask are compared as typed.
    switch (f.Mask) {
    case TQBEMask::Date: return StoredDate(f.Label, value, rules);
    case TQBEMask::YearMonth: return StoredYearMonth(f.Label, value, rules);
    case TQBEMask::None: break;
    }
    return value;
}

bool IsLike(const std::string& code) { return code == "LLIKE" || code == "RLIKE" || code == "ILIKE"; }

std::string Pattern(const std::string& code, const std::string& value)
{
    if (code == "LLIKE")
        return value + "%";
    if (code == "RLIKE")
        return "%" + value;
    return "%" + value + "%";
}

// A number column compared with a pattern reads as text in both databases.
std::string LikeColumn(TQBEKind kind, const std::string& column)
{
    // The number is cast to VARCHAR(40) so the pattern's '%' can apply to it.
    return kind == TQBEKind::Number ? "CAST(" + column + " AS VARCHAR(40))" : column;
}

std::string Connective(const std::string& text, const std::string& label)
{
    // Empty means AND; anything but AND or OR, in any letter case, is refused.
    std::string c = UpperAscii(TrimText(text));
    if (c.empty())
        return "AND";
    if (c != "AND" && c != "OR")
        throw EQBEValue(qmUnknownOperator, label, text);
    return c;
}

// The characters that separate words in a select list, for IsQBEListWord.
bool IsWordEdge(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

}  // namespace

EQBEValue::EQBEValue(TQBEMessage line, std::string label, std::string value)
    : Exception(MessageText(line, label, value)), line_(line), label_(std::move(label)), value_(std::move(value))
{
}

// Labels are tried before names, so a label equal to another field's name finds the labelled
// field.
const TQBEField* FindQBEField(const std::vector<TQBEField>& fields, const std::string& nameOrLabel)
{
    std::string key = TrimText(nameOrLabel);
    if (key.empty())
        return nullptr;
    for (const TQBEField& f : fields)
        if (CompareAnsi(f.Label, key, true) == 0)
            return &f;
    for (const TQBEField& f : fields)
        if (CompareAnsi(f.Name, key, true) == 0)
            return &f;
    return nullptr;
}

std::string QBERowText(const TQBEField& field, const TQBERow& row, const TQBEDateRules& rules)
{
    const std::string op = UpperAscii(TrimText(row.Operator));
    const std::string value = TrimText(row.Value);
    // A row lacking a field, an operator or a value adds nothing to the condition and raises
    // nothing.
    if (TrimText(row.Field).empty() || op.empty() || value.empty())
        return std::string();
    // A masked field left as blanks and separators counts as empty.
    if (field.Mask != TQBEMask::None && BlankEntry(value, rules.Separator))
        return std::string();
    bool known = false;
    for (const char* c : kQBEOperatorCodes)
        known = known || op == c;
    if (!known)
        throw EQBEValue(qmUnknownOperator, field.Label, row.Operator);
    const std::string connective = Connective(row.Connective, field.Label);

    std::string term;
    if (op == "IN") {
        std::string list;
        // Empty items are dropped: a number field with "1, 2,,3" gives "COL IN (1,2,3)"; a list of
        // only commas adds nothing.
        for (const std::string& raw : SplitText(value, ',')) {
            std::string item = TrimText(raw);
            if (item.empty())
                continue;
            if (!list.empty())
                list += ",";
            if (field.Kind == TQBEKind::Number)
                list += NumberText(field.Label, item);
            else
                list += QuotedStr(TextValue(field, PickStored(field, item), rules));
        }
        if (list.empty())
            return std::string();
        term = field.Column + " IN (" + list + ")";
    } else {
        // The pick list is applied before the number or mask conversion, so a stored code is what
        // gets checked.
        std::string v = PickStored(field, value);
        v = field.Kind == TQBEKind::Number ? NumberText(field.Label, v) : TextValue(field, v, rules);
        if (IsLike(op))
            term = LikeColumn(field.Kind, field.Column) + " like " + QuotedStr(Pattern(op, v));
        else
            term = field.Column + " " + op + " " + (field.Kind == TQBEKind::Number ? v : QuotedStr(v));
    }
    // The connective is always the last three characters ("AND" or " OR"), which QBEGridCondition
    // relies on.
    return TrimText(term) + " " + connective;
}

bool QBECheckValue(const TQBEField& field, const std::string& operatorCode, const std::string& value,
                   const TQBEDateRules& rules)
{
    const std::string v = TrimText(value);
    if (v.empty() || (field.Mask != TQBEMask::None && BlankEntry(v, rules.Separator)))
        return true;
    const bool in = UpperAscii(TrimText(operatorCode)) == "IN";
    std::vector<std::string> items = in ? SplitText(v, ',') : std::vector<std::string>{v};
    for (const std::string& raw : items) {
        std::string item = TrimText(raw);
        if (item.empty())
            continue;
        if (field.Kind == TQBEKind::Number) {
            // A bad number gives false here instead of raising.
            try {
                NumberText(field.Label, item);
            } catch (const EQBEValue&) {
                return false;
            }
        } else {
            TextValue(field, PickStored(field, item), rules);
        }
    }
    return true;
}

std::string QBEGridCondition(const std::vector<TQBEField>& fields, const std::vector<TQBERow>& rows,
                             const TQBEDateRules& rules)
{
    // Each row's last three characters are its connective (" OR" or "AND");
    // the last row's is dropped, so every row joins the next by its own.
    std::string out;
    for (const TQBERow& row : rows) {
        const TQBEField* f = FindQBEField(fields, row.Field);
        if (!f)
            continue;
        std::string text = QBERowText(*f, row, rules);
        if (text.empty())
            continue;
        // Rows "A = 1 AND" and "B = 2 OR" add " (A = 1 ) AND" and " (B = 2)  OR"; the final resize
        // drops the last " OR".
        out += " (" + text.substr(0, text.size() - 3) + ") " + text.substr(text.size() - 3);
    }
    if (out.size() >= 3)
        out.resize(out.size() - 3);
    return out;
}

std::string QBEBuilderLine(const TQBEBuilderField& field, int operatorIndex, const std::string& value,
                           const std::string& table, const std::string& selectList, int sqlType)
{
    static const char* const kOps[9] = {"=", ">=", "<=", ">", "<", "<>", "LLIKE", "RLIKE", "ILIKE"};
    const std::string v = TrimText(value);
    if (v.empty())
        throw EQBEValue(qmValueMissing, field.Label, value);
    // Only indexes 0 to 8 exist in the builder's table.
    if (operatorIndex < 0 || operatorIndex > 8)
        throw EQBEValue(qmUnknownOperator, field.Label, std::to_string(operatorIndex));
    const std::string code = kOps[operatorIndex];
    const bool like = IsLike(code);
    const std::string op = like ? "like" : code;
    const std::string qualified = (TrimText(table).empty() ? std::string() : table + ".") + field.Name;
    // A column found as a whole word in the select list is used as written there; otherwise the
    // field name is qualified by the table.
    const bool listed = IsQBEListWord(selectList, field.Column);

    if (field.Kind == TQBEKind::Number) {
        std::string n = NumberText(field.Label, v);
        std::string column = listed ? field.Column : qualified;
        if (like)
            return "(" + LikeColumn(field.Kind, column) + " like " + QuotedStr(Pattern(code, n)) + ")";
        return "(" + column + " " + op + " " + n + ")";
    }
    const std::string quoted = QuotedStr(like ? Pattern(code, v) : v);
    if (listed)
        return "(" + field.Column + " " + op + " " + quoted + ")";
    // Audit columns compare their first eight characters, SUBSTRING for sqlType 0 and SUBSTR
    // otherwise.
    if (SameTextAscii(field.Name, "CREATE_DATE") || SameTextAscii(field.Name, "MODI_DATE")) {
        // Audit columns hold a time stamp; the clerk types the date part.
        if (sqlType == 0)
            return "(SUBSTRING(" + qualified + " ,1,8 ) " + op + " " + quoted + ")";
        return "(SUBSTR(" + qualified + ",1,8) " + op + " " + quoted + ")";
    }
    return "(" + qualified + " " + op + " " + quoted + ")";
}

std::string QBEAppendLine(const std::string& memo, const std::string& connective, const std::string& line)
{
    // The first line goes in without a connective.
    if (TrimText(memo).empty())
        return line;
    std::string out = memo;
    // A memo that does not end in a line break gets "\r\n" before the next line.
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out + "  " + Connective(connective, std::string()) + " " + line;
}

std::string QBELineFilter(const std::string& headerCondition, const std::string& lineCondition,
                          const TQBELineContext& c)
{
    const std::string header = TrimText(headerCondition);
    const std::string line = TrimText(lineCondition);
    if (line.empty())
        return header;
    // Header keys pair with line keys by position; extra line keys are not used.
    if (c.LineKeys.size() < c.Keys.size())
        throw Exception("the lines do not name every key field of the header");
    const std::string t = TrimText(c.Table).empty() ? std::string() : c.Table + ".";
    const std::string l = TrimText(c.LineTable).empty() ? std::string() : c.LineTable + ".";
    std::string keys;
    for (size_t i = 0; i < c.Keys.size(); ++i)
        keys += " (" + t + c.Keys[i] + "=" + l + c.LineKeys[i] + ")" + " and ";
    std::string join = c.Join;
    if (!join.empty() && join.front() != ' ')
        join = " " + join;
    // For sqlType 0 with a database name, the line table is written as "DBName..LineTable".
    const std::string prefix = c.SQLType == 0 && !TrimText(c.DBName).empty() ? c.DBName + ".." : std::string();
    const std::string count = " select count(*) FROM " + prefix + c.LineTable + " " + c.LineTable + join + " where " +
                              keys + " ( " + line + " ) ";
    // The line table is aliased by its own name; the filter holds when at least one line of the
    // document matches.
    return (header.empty() ? std::string() : "(" + header + ") and ") + " (" + count + ") > 0 ";
}

bool IsQBEListWord(const std::string& list, const std::string& column)
{
    if (column.empty())
        return false;
    // Each match is checked for word edges; the next search starts one past it, so "A" inside "BA"
    // is skipped and a later whole "A" is still found.
    for (size_t at = FindText(list, column); at != std::string::npos; at = FindText(list, column, at + 1)) {
        size_t end = at + column.size();
        if ((at == 0 || IsWordEdge(list[at - 1])) && (end == list.size() || IsWordEdge(list[end])))
            return true;
    }
    return false;
}

std::string QBEOrder(const std::vector<TQBEOrderItem>& items, const std::string& table,
                     const std::string& selectList, const std::string& keyList)
{
    std::string out;
    for (const TQBEOrderItem& item : items) {
        std::string column = TrimText(item.Column);
        if (column.empty())
            continue;
        if (!IsQBEListWord(selectList, column) && !TrimText(table).empty())
            column = table + "." + column;
        // Entries are written "column asc," or "column desc,"; pop_back then drops the final
        // comma.
        out += column + (item.Descending ? " desc," : " asc,");
    }
    // With no usable column the key list is the order.
    if (out.empty())
        return keyList;
    out.pop_back();
    return out;
}

int QBETopRows(const std::string& text)
{
    std::string t = TrimText(text);
    // Nine digits at most always fit in an int; anything else, empty included, gives 500.
    if (!IsDigits(t) || t.size() > 9)
        return 500;
    return std::stoi(t);
}

}  // namespace zentar
