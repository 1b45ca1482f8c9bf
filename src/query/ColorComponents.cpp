/*
 * Reads a colour-management XML definition for one section of a form, ties each enabled element to
 * a named child control of the owner form (or, in the body section, to a column of gdBody1), and
 * paints those controls or grid cells from colour texts held in a colour data set. A colour text
 * is a list of name=value items separated by semicolons (bkcolor, colorx, bold, italic), read
 * through GetColorValue and ReadColorNumber. SaveOwnColors has to run before ApplyRow and
 * RestoreOwnColors, which skip every item whose colours were not saved. For grids, PaintCell finds
 * the colour row from the cell's key values through an index cached per data set and key-field
 * list, and rebuilt when the set's RowsEpoch or row count changes.
 */
#include "query/ColorComponents.h"

#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/data/DB.h"
#include "settings/UserDefine.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cerrno>
#include <cstdlib>

namespace zentar {

namespace {

// The message of an unreadable definition (as the company's administrators
// know it, in the database code page).
std::string DefinitionErrorText() { return Utf8ToAnsi("颜色管理xml格式错误", 936); }

// Splits on commas and then each part on semicolons, so "A,B;C" gives A, B and C in that order.
std::vector<std::string> KeyNames(const std::string& keyFields)
{
    std::vector<std::string> names;
    for (const std::string& part : SplitList(keyFields, ','))
        for (const std::string& name : SplitList(part, ';'))
            names.push_back(name);
    return names;
}

// The role that paints a control's face: the base of what takes input,
// the window of everything else (labels, panels).
QPalette::ColorRole FaceRole(const QWidget* w)
{
    // Line edits, spin boxes, combo boxes and scroll areas (item views inherit
    // QAbstractScrollArea) paint their face with Base; every other widget uses Window.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w))
        return QPalette::Base;
    return QPalette::Window;
}

void SetFace(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(FaceRole(w), color);
    // Input controls also get the Button role, so a combo box's button part takes the same face.
    if (FaceRole(w) == QPalette::Base)
        p.setColor(QPalette::Button, color);
    w->setPalette(p);
    // Without auto-fill, labels and panels would not paint the Window role at all.
    w->setAutoFillBackground(true);
}

void SetTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    // All three text roles are set because which one a widget draws its text with depends on the
    // widget and the style.
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(r, color);
    w->setPalette(p);
}

bool IsGrid(const QObject* o) { return qobject_cast<const QAbstractItemView*>(o) != nullptr; }

// A colour whose bkcolor may be replaced: the control shows the plain face
// (white, or the window or highlight-text colour of the desktop). A control
// the form has coloured itself (key and required fields) keeps its colour.
bool IsPlainFace(TColor saved)
{
    // The desktop colours go through ColorFromBGR and BGRFromColor so that they are compared in
    // the same form as SavedColor, which SaveOwnColors made with BGRFromColor.
    return saved == clWhite || saved == BGRFromColor(ColorFromBGR(clWindow)) ||
           saved == BGRFromColor(ColorFromBGR(clHighlightText));
}

// A colour item of a text: absent or empty, readable, or not readable.
enum class Item { None, Color, Bad };
Item ReadItem(const std::string& text, const char* name, TColor& color)
{
    // An item that is absent and one given as a lone quote both count as None.
    const std::string v = GetColorValue(text, name);
    if (v.empty())
        return Item::None;
    return ReadColorNumber(v, color) ? Item::Color : Item::Bad;
}

// Compared without case against the value exactly as GetColorValue returns it.
bool IsYes(const std::string& text, const char* name) { return SameTextAscii(GetColorValue(text, name), "Y"); }

}  // namespace

// ====================================================================== colour texts

std::string GetColorValue(const std::string& text, const std::string& name)
{
    // Item by item rather than a search for "name=": a message such as
    // "msg=colorx=1" must not give a colour.
    for (const std::string& item : SplitText(text, ';')) {
        // Items without '=' are skipped; names are compared trimmed and without case, so " BkColor
        // =255" matches "bkcolor". The first matching item wins.
        const size_t eq = item.find('=');
        if (eq == std::string::npos || !SameTextAscii(TrimText(item.substr(0, eq)), TrimText(name)))
            continue;
        std::string value = item.substr(eq + 1);
        // The value itself is returned untrimmed; callers such as ReadColorNumber do the trimming.
        return TrimText(value) == "'" ? std::string() : value;
    }
    return {};
}

bool ReadColorNumber(const std::string& text, TColor& color)
{
    const std::string t = TrimText(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Decimal only: trailing text such as "255px" or "0xFF" makes the number unreadable. Negative
    // values down to INT32_MIN are accepted and wrap through uint32_t, so -1 becomes 0xFFFFFFFF.
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
        return false;
    color = static_cast<TColor>(static_cast<uint32_t>(v));
    return true;
}

TColor InverseColor(TColor color)
{
    const QColor c = ColorFromBGR(color);
    // A colour that does not convert gives black.
    if (!c.isValid())
        return clBlack;
    // Each channel is complemented: red (255,0,0) becomes (0,255,255), and white becomes black.
    return RGBColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

std::string ReplaceTablePrefix(const std::string& condition, const std::string& prefix)
{
    std::string out;
    out.reserve(condition.size());
    // Tracks whether the scan is inside single-quoted text, where "$$" is kept. With prefix "A.",
    // "$$TA001='$$x'" becomes "A.TA001='$$x'".
    bool literal = false;
    for (size_t i = 0; i < condition.size(); ++i) {
        const char c = condition[i];
        // A doubled quote inside a literal closes and opens it again, which
        // leaves the state as it was.
        if (c == '\'') {
            literal = !literal;
            out += c;
        } else if (!literal && c == '$' && i + 1 < condition.size() && condition[i + 1] == '$') {
            out += prefix;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string ColorKeyText(const std::vector<std::string>& keyValues)
{
    std::string key;
    for (size_t i = 0; i < keyValues.size(); ++i) {
        // Values are trimmed and joined by 0x1F, so ["AB","C"] and ["A","BC"] give different keys,
        // and "A " matches "A".
        if (i)
            key += '\x1f';
        key += TrimText(keyValues[i]);
    }
    return key;
}

// ====================================================================== the definition

TColorComponents::TColorComponents(QWidget* ownerForm, const std::string& section, const std::string& xmlText)
    : owner_(ownerForm), section_(section)
{
    // A blank definition leaves the object with no items, so nothing is ever painted.
    if (TrimText(xmlText).empty())
        return;
    auto doc = LoadXMLText(xmlText);
    // The reader takes a text with several top elements; a definition has one.
    int roots = 0;
    for (const pugi::xml_node& n : doc->children())
        roots += n.type() == pugi::node_element ? 1 : 0;
    if (roots != 1)
        throw EColorDefinition(DefinitionErrorText());
    // In the body section every element except one named gdBody1 stands for a column of gdBody1,
    // and its name becomes the field name.
    const bool lines = SameTextAscii(section, "body");
    // Searches all descendants of the owner and takes the first whose object name matches without
    // case; there is no match without an owner.
    auto component = [this](const std::string& name) -> QObject* {
        if (!owner_)
            return nullptr;
        for (QObject* o : owner_->findChildren<QObject*>())
            if (SameTextAscii(o->objectName().toStdString(), name))
                return o;
        return nullptr;
    };
    pugi::xpath_node_set nodes;
    try {
        // Only direct children of /colormanager/<section> with enable='Y' are read. The section
        // goes into the expression as it is, so one that breaks the XPath raises the definition
        // error.
        nodes = doc->select_nodes(("/colormanager/" + section + "/*[@enable='Y']").c_str());
    } catch (const pugi::xpath_exception&) {
        throw EColorDefinition(DefinitionErrorText());
    }
    for (const pugi::xpath_node& n : nodes) {
        const pugi::xml_node e = n.node();
        TColorComponent item;
        item.Name = TrimText(e.attribute("name").value());
        if (lines && !SameTextAscii(item.Name, "gdBody1")) {
            item.Component = component("gdBody1");
            item.FieldName = item.Name;
        } else {
            item.Component = component(item.Name);
        }
        for (const pugi::xml_node& c : e.children("condition")) {
            TColorCondition cond;
            // The value uses the default conversion; msg alone is converted from code page 936.
            cond.Value = Utf8ToAnsi(c.attribute("value").value());
            cond.ColorX = c.attribute("colorx").value();
            cond.BkColor = c.attribute("bkcolor").value();
            // Captions as the forms are designed (GB): the converter shows
            // them in the interface's script, Big5 included.
            cond.Msg = Utf8ToAnsi(c.attribute("msg").value(), 936);
            item.Conditions.push_back(std::move(cond));
        }
        // Items are kept even when no control was found; FindComponent then matches them by their
        // element name.
        items_.push_back(std::move(item));
    }
}

TColorComponent* TColorComponents::FindComponent(const std::string& name, const std::string& fieldName)
{
    for (TColorComponent& item : items_) {
        // A bound item matches on the control's actual object name, an unbound one on its element
        // name; the field name must match too, with empty matching empty for header controls.
        const std::string componentName = item.Component ? item.Component->objectName().toStdString() : item.Name;
        if (SameTextAscii(componentName, name) && SameTextAscii(item.FieldName, fieldName))
            return &item;
    }
    return nullptr;
}

TColorComponent* TColorComponents::FindField(const std::string& fieldName)
{
    // Items without a field name are ignored, and the first matching item is returned.
    for (TColorComponent& item : items_)
        if (!item.FieldName.empty() && SameTextAscii(item.FieldName, fieldName))
            return &item;
    return nullptr;
}

// ====================================================================== controls

void TColorComponents::SaveOwnColors()
{
    for (TColorComponent& item : items_) {
        auto* w = qobject_cast<QWidget*>(item.Component.data());
        // Kept once: a later show finds the control coloured.
        if (!item.Component || IsGrid(item.Component) || item.Saved)
            continue;
        // A component that is not a widget gets a white SavedColor but stays unsaved, so ApplyRow
        // and RestoreOwnColors skip it.
        if (!w) {
            item.SavedColor = clWhite;
            continue;
        }
        item.SavedFont = w->font();
        item.SavedFontColor = w->palette().color(QPalette::Text);
        item.SavedColor = BGRFromColor(w->palette().color(FaceRole(w)));
        item.Saved = true;
    }
}

void TColorComponents::RestoreOwnColors()
{
    for (TColorComponent& item : items_) {
        auto* w = qobject_cast<QWidget*>(item.Component.data());
        if (!w || !item.Saved)
            continue;
        QFont f = w->font();
        // Only bold and italic are restored; any other font change stays.
        f.setBold(item.SavedFont.bold());
        f.setItalic(item.SavedFont.italic());
        w->setFont(f);
        SetTextColor(w, item.SavedFontColor);
        SetFace(w, ColorFromBGR(item.SavedColor));
    }
}

void TColorComponents::ApplyRow(TDataSet& colorSet)
{
    if (!colorSet.Active())
        return;
    for (TColorComponent& item : items_) {
        auto* w = qobject_cast<QWidget*>(item.Component.data());
        if (!w || IsGrid(w) || !item.Saved)
            continue;
        // The colour set's column is named after the control, and its current row is read.
        TField* f = colorSet.FindField(item.Component->objectName().toStdString());
        if (!f)
            continue;
        const std::string text = f->AsString();
        TColor back = 0, fore = 0;
        const Item bk = ReadItem(text, "bkcolor", back);
        const Item fx = ReadItem(text, "colorx", fore);
        QFont font = w->font();
        // Bold and italic are cleared for each row so that the previous row's style does not carry
        // over.
        font.setBold(false);
        font.setItalic(false);
        if (bk == Item::Bad || fx == Item::Bad) {
            // A colour that cannot be read leaves the control as it is in
            // its own colours: painting both white (or anything guessed)
            // would hide the value the clerk is reading.
            w->setFont(font);
            SetTextColor(w, item.SavedFontColor);
            SetFace(w, ColorFromBGR(item.SavedColor));
            continue;
        }
        TColor face = item.SavedColor;
        // bkcolor replaces only a plain face; face tracks the colour the text will be drawn on.
        if (bk == Item::Color && IsPlainFace(item.SavedColor)) {
            face = back;
            SetFace(w, ColorFromBGR(back));
        }
        if (fx == Item::Color) {
            // White colorx on a white face would vanish, so its inverse, black, is drawn instead.
            const bool same = ColorFromBGR(fore) == ColorFromBGR(face);
            SetTextColor(w, ColorFromBGR(same ? InverseColor(fore) : fore));
        }
        font.setBold(IsYes(text, "bold"));
        font.setItalic(IsYes(text, "italic"));
        w->setFont(font);
    }
}

// ====================================================================== grid cells

TColorComponents::KeyIndex& TColorComponents::IndexFor(TDataSet* colorSet, const std::string& keyFields)
{
    KeyIndex* index = nullptr;
    for (KeyIndex& k : indexes_)
        if (k.set == colorSet && k.keyFields == keyFields)
            index = &k;
    if (!index) {
        // Drop indexes of data sets that have gone.
        std::erase_if(indexes_, [](const KeyIndex& k) { return !k.set; });
        index = &indexes_.emplace_back();
        index->set = colorSet;
        index->keyFields = keyFields;
    }
    const int rows = colorSet->Active() ? colorSet->RowCount() : 0;
    // The cached map is reused while the epoch and the row count are both unchanged.
    if (index->epoch == colorSet->RowsEpoch() && index->rows == rows)
        return *index;
    index->epoch = colorSet->RowsEpoch();
    index->rows = rows;
    index->rowOf.clear();
    std::vector<TField*> keys;
    for (const std::string& name : KeyNames(keyFields))
        if (TField* f = colorSet->FindField(name))
            keys.push_back(f);
    // With none of the key fields present, the map stays empty and every lookup gives -1.
    if (keys.empty())
        return *index;
    std::vector<std::string> values(keys.size());
    for (int r = 0; r < rows; ++r) {
        colorSet->ReadRow(r, [&] {
            for (size_t i = 0; i < keys.size(); ++i)
                values[i] = keys[i]->AsString();
        });
        // emplace keeps the first row for a duplicate key, so a later row with the same keys is
        // never found.
        index->rowOf.emplace(ColorKeyText(values), r);
    }
    return *index;
}

int TColorComponents::RowOfKeys(TDataSet* colorSet, const std::vector<std::string>& keyValues,
                                const std::string& keyFields)
{
    if (!colorSet || !colorSet->Active())
        return -1;
    const KeyIndex& index = IndexFor(colorSet, keyFields);
    // The lookup key is built exactly as the index keys were: trimmed and joined by 0x1F.
    auto it = index.rowOf.find(ColorKeyText(keyValues));
    return it == index.rowOf.end() ? -1 : it->second;
}

std::string TColorComponents::ColorText(TDataSet* colorSet, const std::vector<std::string>& keyValues,
                                        const std::string& keyFields, const std::string& column)
{
    const int row = RowOfKeys(colorSet, keyValues, keyFields);
    TField* f = row >= 0 ? colorSet->FindField(column) : nullptr;
    std::string text;
    // Empty text when the row or the column is missing.
    if (f)
        colorSet->ReadRow(row, [&] { text = f->AsString(); });
    return text;
}

bool TColorComponents::PaintCell(QObject* grid, const TField* field, QColor& brush, QColor& fontColor, QFont& font,
                                 TDataSet* colorSet, const std::vector<std::string>& keyValues,
                                 const std::string& keyFields)
{
    if (!grid || !field || !colorSet || !colorSet->Active())
        return false;
    const std::string gridName = grid->objectName().toStdString();
    // A column named after the grid holds a colour for the whole row.
    const bool gridColumn = colorSet->FindField(gridName) != nullptr;
    bool columnItem = false;
    for (const TColorComponent& item : items_)
        if (item.Component == grid && !item.FieldName.empty() && SameTextAscii(item.FieldName, field->FieldName()))
            columnItem = true;
    bool result = true;
    bool painted = false;
    for (const TColorComponent& item : items_) {
        if (item.Component != grid)
            continue;
        // An item applies when its field name equals the cell's field. A grid-level item (no field
        // name) applies to every cell only when the set has a grid column and no item names this
        // cell's field.
        if ((!gridColumn || !item.FieldName.empty() || columnItem) &&
            !SameTextAscii(item.FieldName, field->FieldName()))
            continue;
        try {
            const std::string text =
                ColorText(colorSet, keyValues, keyFields, item.FieldName.empty() ? gridName : item.FieldName);
            if (TrimText(text).empty())
                continue;
            TColor back = 0, fore = 0;
            const Item bk = ReadItem(text, "bkcolor", back);
            const Item fx = ReadItem(text, "colorx", fore);
            if (bk == Item::Bad || fx == Item::Bad) {
                // The cell keeps the grid's own colours: a guessed colour
                // could make the text unreadable.
                result = false;
                continue;
            }
            if (bk == Item::Color)
                brush = ColorFromBGR(back);
            if (fx == Item::Color)
                fontColor = ColorFromBGR(fore);
            if (IsYes(text, "bold"))
                font.setBold(true);
            if (IsYes(text, "italic"))
                font.setItalic(true);
            // After the colours are applied, text that matches its background is inverted so it
            // stays readable.
            if (brush == fontColor)
                fontColor = ColorFromBGR(InverseColor(BGRFromColor(fontColor)));
            painted = true;
        } catch (const std::exception&) {
            // A failure in reading one item is counted, and the remaining items are still tried.
            result = false;
        }
    }
    // False unless some item painted and none failed; brush, fontColor and font may still hold
    // changes from an earlier item when it returns false.
    return result && painted;
}

}  // namespace zentar
