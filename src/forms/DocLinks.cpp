/*
 * Implements the link rules that DocLinks.h declares. It builds and searches the byte-3 list of
 * link field names, writes the SQL that reads the definition rows, picks the row for a record and
 * turns it into a quoted condition for the other program. Every name comparison goes through
 * SameLinkName (trimmed, case ignored), so building, searching and condition building agree on
 * which names are the same. TGridLinkEvents is a plain event filter that forwards a grid's
 * pointer, hint and key events to the std::function slots a form assigns.
 */
#include "forms/DocLinks.h"

#include "controls/FDBGrid.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace zentar {

namespace {

bool SameLinkName(std::string_view a, std::string_view b)
{
    // Both sides are trimmed first, so " TA001 " and "ta001" count as the same name.
    return CompareAnsi(TrimText(a), TrimText(b), true) == 0;
}

// Empty or null cells read as blank, so a missing column behaves like an empty name.
std::string Text(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : TrimText(VarToStr(v)); }

}  // namespace

// ---------------------------------------------------------------- link field names

std::string LinkFieldsSql(const std::string& programID)
{
    return "SELECT MR004,MR005 FROM ADMMR WHERE MR001= " + QuotedStr(programID);
}

std::string BuildLinkFields(const Variant& rows)
{
    std::string out;
    if (!rows.IsArray())
        return out;
    for (const Variant& row : rows.Array().Items()) {
        if (!row.IsArray())
            continue;
        const std::vector<Variant>& columns = row.Array().Items();
        // Only the first two columns of a row are read; a row with one column contributes just
        // that one.
        for (size_t c = 0; c < columns.size() && c < 2; ++c) {
            // Example: rows [["TA001","TA001"],["ta002",""]] give "TA001", then byte 3, then
            // "ta002". The second TA001 is a duplicate and the blank cell is skipped.
            const std::string name = Text(columns[c]);
            // A name containing the separator would become two names.
            if (name.empty() || name.find(kLinkNameSeparator) != std::string::npos || IsLinkField(out, name))
                continue;
            // The separator goes only between names, so a single name yields no byte 3 at all.
            if (!out.empty())
                out += kLinkNameSeparator;
            out += name;
        }
    }
    return out;
}

bool IsLinkField(std::string_view linkFields, std::string_view fieldName)
{
    // A blank field name never matches, even if the list happens to hold an empty entry.
    if (TrimText(fieldName).empty())
        return false;
    for (const std::string& name : SplitText(linkFields, kLinkNameSeparator))
        if (SameLinkName(name, fieldName))
            return true;
    return false;
}

// ---------------------------------------------------------------- definitions

std::string LinkDefinitionsSql(const std::string& programID, const std::string& fieldName)
{
    // The names are compared without regard to case, as the grid marks them.
    const std::string field = QuotedStr(UpperAnsi(TrimText(fieldName)));
    // The programID and the uppercased field name are both passed through QuotedStr, and UPPER on
    // both columns makes the match case-blind on the server.
    return "SELECT * FROM ADMMR AS ADMMR  WHERE MR001=" + QuotedStr(programID) + " and (UPPER(MR004)=" + field +
           " or UPPER(MR005)=" + field + ")  order by MR011";
}

std::vector<TLinkDefinition> LinkDefinitionsOf(const Variant& rows)
{
    std::vector<TLinkDefinition> out;
    if (!rows.IsArray())
        return out;
    for (const Variant& row : rows.Array().Items()) {
        // Rows with fewer than ten columns are skipped rather than read out of bounds.
        if (!row.IsArray() || row.Array().ElementCount() < 10)
            continue;
        const std::vector<Variant>& v = row.Array().Items();
        TLinkDefinition d;
        d.DocType = Text(v[0]);
        d.SelectorField = Text(v[1]);
        d.Source1 = Text(v[2]);
        d.Source2 = Text(v[3]);
        d.Program = Text(v[4]);
        d.Target1 = Text(v[5]);
        d.Target2 = Text(v[6]);
        d.Separator = Text(v[7]);
        d.SelectorValue = Text(v[8]);
        int64_t order = 0;
        // A blank or non-numeric MR011 gives Order 0, which sorts such rows before positive
        // orders.
        d.Order = TryStrToInt(Text(v[9]), order) ? static_cast<int>(order) : 0;
        out.push_back(std::move(d));
    }
    // The server's order inside a sub-query is not promised.
    std::stable_sort(out.begin(), out.end(),
                     [](const TLinkDefinition& a, const TLinkDefinition& b) { return a.Order < b.Order; });
    // stable_sort keeps the server's order among rows with equal Order.
    return out;
}

const TLinkDefinition* ChooseLinkDefinition(const std::vector<TLinkDefinition>& rows,
                                            const std::function<std::string(const std::string& field)>& fieldText)
{
    if (rows.empty())
        return nullptr;
    // Only the first row's SelectorField is read, and fieldText is called once with it; the
    // selector fields of later rows play no part.
    if (rows.front().SelectorField.empty())
        return &rows.front();
    const std::string selector = TrimText(fieldText(rows.front().SelectorField));
    for (const TLinkDefinition& d : rows)
        if (!d.SelectorValue.empty() && d.SelectorValue == selector)
            return &d;
    return nullptr;
}

// ---------------------------------------------------------------- the condition

std::string LeftCharacters(std::string_view text, int count)
{
    size_t i = 0;
    // A lead byte that is the last byte of the text counts as one character. Example: "AB"
    // followed by a double-byte pair, with count 2, gives "AB"; with count 3 it gives all four
    // bytes.
    for (int n = 0; n < count && i < text.size(); ++n)
        i += IsDoubleByteLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return std::string(text.substr(0, i));
}

namespace {

int CharacterCount(std::string_view text)
{
    int n = 0;
    for (size_t i = 0; i < text.size(); ++n)
        i += IsDoubleByteLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return n;
}

bool Blank(std::string_view text) { return TrimText(text).empty(); }

}  // namespace

std::string BuildLinkCondition(const TLinkDefinition& link, const std::string& v1, const std::string& v2, int sqlType)
{
    const std::string& t1 = link.Target1;
    const std::string& t2 = link.Target2;
    const std::string& sep = link.Separator;
    if (t1.empty())
        return {};
    // A blank Source2, or one equal to Source1, means a single source value; a blank Target2 means
    // a single target column.
    const bool oneSource = SameLinkName(link.Source1, link.Source2) || link.Source2.empty();
    const bool oneTarget = SameLinkName(t1, t2) || t2.empty();
    if (oneSource && oneTarget)
        return Blank(v1) ? std::string() : t1 + "=" + QuotedStr(v1);
    if (!oneSource && !oneTarget)
        return Blank(v1) && Blank(v2) ? std::string() : t1 + "=" + QuotedStr(v1) + " and " + t2 + "=" + QuotedStr(v2);
    if (!oneSource)
        return Blank(v1) && Blank(v2) ? std::string() : t1 + "=" + QuotedStr(v1 + sep + v2);
    // One source value split over two target columns.
    const char* join = sqlType == 0 ? "+" : "||";
    // With a separator, v1 is split into its first and second tokens; anything after a second
    // separator is dropped.
    if (!sep.empty()) {
        const std::string p1 = GetToken(v1, sep, 1);
        const std::string p2 = GetToken(v1, sep, 2);
        if (Blank(p1) && Blank(p2))
            return {};
        std::string joined;
        if (sqlType == 0)
            joined = "SUBSTRING(" + t1 + ",1," + std::to_string(CharacterCount(p1)) + ")" + join + QuotedStr(sep) +
                     join + "SUBSTRING(" + t2 + ",1," + std::to_string(CharacterCount(p2)) + ")";
        else
            joined = t1 + join + QuotedStr(sep) + join + t2;
        return joined + "=" + QuotedStr(p1 + sep + p2);
    }
    if (Blank(v1))
        return {};
    // Without a separator, the two columns joined are compared with at most the first 15
    // characters of v1.
    return t1 + join + t2 + "=" + QuotedStr(LeftCharacters(v1, 15));
}

// ---------------------------------------------------------------- grid events

TGridLinkEvents::TGridLinkEvents(TFDBGrid* grid) : QObject(grid), grid_(grid), viewport_(grid->viewport())
{
    // Tracking is turned on for both widgets so that moves without a button pressed reach the
    // filter and hovering can arm a link.
    grid->setMouseTracking(true);
    grid->viewport()->setMouseTracking(true);
    grid->viewport()->installEventFilter(this);
    grid->installEventFilter(this);
}

bool TGridLinkEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Pointer and hint events are taken from the viewport, where the cells are painted; key
    // releases are taken from the grid widget itself.
    if (watched == viewport_) {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (OnMouseMove)
                OnMouseMove(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
            // Returning true here stops the press, so the grid does not select the cell under a
            // link.
            if (OnMouseDown && OnMouseDown(*static_cast<QMouseEvent*>(event)))
                return true;
            break;
        case QEvent::MouseButtonRelease:
            if (OnMouseUp)
                OnMouseUp(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::ToolTip:
            if (OnHint && OnHint(*static_cast<QHelpEvent*>(event)))
                return true;
            break;
        default: break;
        }
    } else if (watched == grid_ && event->type() == QEvent::KeyRelease && OnKeyUp) {
        OnKeyUp(*static_cast<QKeyEvent*>(event));
    }
    // Every other event falls through to the base filter, so the grid still handles it.
    return QObject::eventFilter(watched, event);
}

}  // namespace zentar
