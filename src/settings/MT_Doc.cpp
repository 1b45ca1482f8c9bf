/*
 * Holds one user-settings XML document and applies it to a Qt form, its controls and the fields of
 * bound datasets. The document has a root element with a Components element and one element per
 * grid. It starts as an empty template and is replaced by LoadXML, or built by FromFormat from an
 * answer value; lookups return ANSI texts or a missing marker. The Apply methods walk the stored
 * settings and write each through ApplyProperty or field setters. Each setting that fails goes
 * through Skip into problems_ and the alert log, so one bad setting never stops the rest.
 */
#include "MT_Doc.h"

#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/data/DB.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QComboBox>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <charconv>

namespace zentar {

ESettingsError::~ESettingsError() = default;

namespace {

// Alert lines go to the log file whose name is built from this tag.
constexpr const char* kLogTag = "MT_Doc";

// The designer's names for the header and footer panels, in GB as the forms
// are designed.
constexpr const char* kHeadUtf8 = "单头";
constexpr const char* kTailUtf8 = "单尾";

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Names made only of these characters are used as element names directly; anything else, such as a
// path or predicate, is treated as XPath by FindChild.
bool IsPlainName(const std::string& name)
{
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

// The integer of a setting's text: decimal, optionally signed, blanks around.
bool ParseInteger(const QString& text, int64_t& value)
{
    std::string t = TrimText(Utf8(text));
    // The leading "+" is removed because from_chars accepts only a minus sign; " -12 " parses to
    // -12, while "+", "12a" and values outside the int64_t range are rejected.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty())
        return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
}

// A text's lines as a string list takes them: CR LF, LF and CR end a line,
// and a break at the very end opens no further line.
QStringList TextLines(const QString& text)
{
    // Example: "a\r\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"], and an empty text gives
    // no lines.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == '\r' || c == '\n') {
            lines << line;
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Only a non-empty unfinished line is added, which is why a closing break opens no extra line.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QMetaProperty PropertyOf(const QObject* target, const std::string& name)
{
    int index = PropertyIndex(target, name);
    // An unknown name yields a default property, whose isValid and isWritable are false; callers
    // rely on that instead of checking the index.
    return index >= 0 ? target->metaObject()->property(index) : QMetaProperty();
}

// A component of the form by name: exactly as spelt first, then ignoring
// case as the designer's names were always compared.
QObject* FindComponent(QWidget* form, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // findChild searches all descendants; the case-insensitive pass takes the first match in
    // findChildren order.
    if (QObject* c = form->findChild<QObject*>(name))
        return c;
    for (QObject* c : form->findChildren<QObject*>())
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

// The form a control sits on: the nearest form-base ancestor, else its window.
QWidget* OwningForm(QObject* target)
{
    for (QObject* o = target; o; o = o->parent())
        if (o->inherits("zentar::TQVForm"))
            return qobject_cast<QWidget*>(o);
    auto* w = qobject_cast<QWidget*>(target);
    return w ? w->window() : nullptr;
}

// The tab widget a page belongs to (a page sits in the tab widget's stack).
QTabWidget* TabOfPage(QWidget* page)
{
    QWidget* stack = page ? page->parentWidget() : nullptr;
    // A tab page's parent is the tab widget's internal stack, whose parent is the tab widget; the
    // index check confirms that the page is one of its tabs.
    if (!qobject_cast<QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// Left, Top, Width and Height of a widget that does not publish them.
bool SetGeometryPart(QWidget* w, const std::string& name, int v)
{
    // Names compare without regard to case; for any other name nothing changes and false is
    // returned, which the callers ignore.
    if (SameTextAscii(name, "Left"))
        w->move(v, w->y());
    else if (SameTextAscii(name, "Top"))
        w->move(w->x(), v);
    else if (SameTextAscii(name, "Width"))
        w->resize(v, w->height());
    else if (SameTextAscii(name, "Height"))
        w->resize(w->width(), v);
    else
        return false;
    return true;
}

int LeftOf(const QObject* c)
{
    // A published Left property wins over the widget position; a non-widget without one counts as
    // 0, which makes ApplyComboDefaults skip it.
    if (PropertyIndex(c, "Left") >= 0)
        return static_cast<int>(GetOrdPropByName(c, "Left"));
    auto* w = qobject_cast<const QWidget*>(c);
    return w ? w->x() : 0;
}

// The control's own visibility flag (not whether its window is shown).
bool OwnVisible(const QObject* c)
{
    // isHidden reflects the widget's own flag, so a control on a form not yet shown still counts
    // as visible; a non-widget without a Visible property also counts as visible.
    if (auto* w = qobject_cast<const QWidget*>(c))
        return !w->isHidden();
    return PropertyIndex(c, "Visible") < 0 || GetOrdPropByName(c, "Visible") != 0;
}

bool IsNumericField(const TField* f) { return qobject_cast<const TNumericField*>(f) != nullptr; }

}  // namespace

// ====================================================================== free helpers

bool SettingBoolean(std::string_view text)
{
    std::string t = UpperAscii(TrimText(text));
    // Only N, NO, F, FALSE and 0 (trimmed, in any case) are false; everything else, an empty text
    // included, is true.
    return !(t == "N" || t == "NO" || t == "F" || t == "FALSE" || t == "0");
}

bool SettingBoolean(const QString& text) { return SettingBoolean(Utf8(text)); }

const std::string& MissingSetting()
{
    // Two NUL bytes. An element's text is read as a C string and so holds no NUL, which means this
    // value can never equal a stored setting, even an empty one.
    static const std::string missing(2, '\0');
    return missing;
}

bool IsMissingSetting(std::string_view value) { return value == MissingSetting(); }

bool IsEmptySetting(std::string_view value)
{
    // An empty text, the missing marker and "00" all count as no value.
    return value.empty() || IsMissingSetting(value) || value == "00";
}

bool IsMappedCombo(const QObject* c)
{
    if (!c)
        return false;
    // These class names are checked both with and without the namespace; any other combo box
    // counts only when it publishes a MapList property.
    for (const char* cls : {"zentar::TQvDBComboBox", "TQvDBComboBox", "zentar::TwwDBComboBox", "TwwDBComboBox"})
        if (c->inherits(cls))
            return true;
    return qobject_cast<const QComboBox*>(c) && PropertyIndex(c, "MapList") >= 0;
}

TDataSource* ControlDataSource(const QObject* c)
{
    // Null when the control has no DataSource property or that property holds something other than
    // a data source.
    return c ? qobject_cast<TDataSource*>(GetObjectPropByName(c, "DataSource")) : nullptr;
}

// ====================================================================== the document

TMT_Doc::TMT_Doc() { ResetToTemplate(); }

TMT_Doc::TMT_Doc(const std::string& text)
{
    ResetToTemplate();
    LoadXML(text);
}

TMT_Doc::~TMT_Doc() = default;

void TMT_Doc::ResetToTemplate()
{
    // The new document is built completely before the members change. The node handles stay valid
    // after the move because they point into the document object the pointer owns. The old
    // document is freed by the final assignment.
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "GB2312";
    doc->append_child(pugi::node_comment).set_value(" ZentarERP用户设置 ");
    pugi::xml_node root = doc->append_child("MT_User");
    root.append_attribute("CompanyID") = "";
    root.append_attribute("ProgID") = "";
    components_ = root.append_child("Components");
    root_ = root;
    doc_ = std::move(doc);
}

namespace {

bool HasEncodingDeclaration(const std::string& text)
{
    // A UTF-8 byte order mark and any leading bytes up to and including space are skipped before
    // the declaration is looked for.
    size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ')
        ++start;
    if (text.compare(start, 5, "<?xml") != 0)
        return false;
    // Only the declaration, up to "?>", is searched, so "encoding" elsewhere in the text does not
    // count; without "?>" the rest of the text is searched.
    size_t end = text.find("?>", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start).find("encoding") !=
           std::string::npos;
}

}  // namespace

void TMT_Doc::LoadXML(const std::string& text)
{
    auto doc = std::make_unique<pugi::xml_document>();
    // The server's text is GB (code page 936) whatever it declares; a text
    // without a declaration would otherwise be read as UTF-8.
    std::string bytes = text;
    // A text with a byte order mark is already UTF-8 and is left as it is.
    if (!HasEncodingDeclaration(bytes) && bytes.rfind("\xEF\xBB\xBF", 0) != 0)
        bytes = AnsiToUtf8(bytes, 936);
    try {
        // The text is parsed into a fresh document, and the members change only after parsing
        // succeeds, so a failed load keeps the current document.
        LoadLanguageDocument(*doc, bytes);
    } catch (const LanguageControllerError& e) {
        throw ESettingsError("settings document: " + e.Message());
    }
    pugi::xml_node root = doc->document_element();
    if (!root)
        throw ESettingsError("settings document: no document element");
    // A document without a Components element gets one added, so components_ is valid after every
    // successful load.
    pugi::xml_node components = FindChild(root, "Components", true);
    doc_ = std::move(doc);
    root_ = root;
    components_ = components;
}

std::unique_ptr<TMT_Doc> TMT_Doc::FromFormat(const Variant& answer, std::string* error)
{
    auto result = std::make_unique<TMT_Doc>();
    if (error)
        error->clear();
    try {
        // Empty, null and blank answers give the empty template with no error.
        if (answer.IsEmptyOrNull())
            return result;
        if (answer.Type() == varOleStr) {
            // Wide text goes to UTF-8 directly: no character is lost on the
            // way through a code page, and the declaration no longer applies.
            std::string utf8 = WideToUtf8(answer.AsWide());
            if (TrimText(utf8).empty())
                return result;
            auto doc = std::make_unique<pugi::xml_document>();
            // The encoding is forced to UTF-8, so pugixml ignores whatever the declaration states.
            pugi::xml_parse_result r =
                doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
            if (!r)
                throw ESettingsError(std::string("settings document: ") + r.description() + " at offset " +
                                     std::to_string(r.offset));
            pugi::xml_node root = doc->document_element();
            if (!root)
                throw ESettingsError("settings document: no document element");
            result->components_ = FindChild(root, "Components", true);
            result->root_ = root;
            result->doc_ = std::move(doc);
        } else {
            std::string text = answer.AsText();
            if (TrimText(text).empty())
                return result;
            result->LoadXML(text);
        }
    } catch (const std::exception& e) {
        // Any failure, including one halfway through loading, is answered with a fresh template.
        // The reason goes to error and to the alert log, and a failing log write is ignored so the
        // method returns normally.
        result = std::make_unique<TMT_Doc>();
        std::string why = e.what();
        if (error)
            *error = why;
        try {
            WriteAlertLog(kLogTag, "GetFormat: " + why + "; the empty settings are used");
        } catch (const std::exception&) {
        }
    }
    return result;
}

// ---------------------------------------------------------------------- lookups

pugi::xml_node TMT_Doc::FindChild(pugi::xml_node node, const std::string& name, bool create)
{
    // An empty name or a null node gives a null node, which lets lookups be chained through
    // missing elements.
    if (!node || name.empty())
        return {};
    pugi::xml_node found;
    if (IsPlainName(name)) {
        found = node.child(name.c_str());
    } else {
        try {
            // The XPath is evaluated relative to node; only a first match that is an element
            // counts, and an invalid expression counts as not found.
            pugi::xpath_node x = node.select_node(name.c_str());
            if (x.node() && x.node().type() == pugi::node_element)
                found = x.node();
        } catch (const pugi::xpath_exception&) {
        }
    }
    // Creating an element needs a plain name, since an XPath cannot name a new element.
    if (!found && create && IsPlainName(name))
        found = node.append_child(name.c_str());
    return found;
}

pugi::xml_node TMT_Doc::FindChildByID(pugi::xml_node node, const std::string& tag, bool create, const std::string& id)
{
    if (!node)
        return {};
    // IDs come in as ANSI and are stored as UTF-8, so the converted id is compared; a missing ID
    // attribute reads as "" and matches an empty id.
    std::string id8 = AnsiToUtf8(id);
    for (pugi::xml_node c : node.children()) {
        // Tag "*" matches every element; when IDs repeat, the first match in document order wins.
        if (c.type() != pugi::node_element || (tag != "*" && tag != c.name()))
            continue;
        if (id8 == c.attribute("ID").value())
            return c;
    }
    if (!create || !IsPlainName(tag))
        return {};
    pugi::xml_node c = node.append_child(tag.c_str());
    c.append_attribute("ID") = id8.c_str();
    return c;
}

pugi::xml_node TMT_Doc::GridElement(const std::string& gridName) const
{
    // A grid's settings are a direct child of the root named after the grid; a name that is not
    // plain finds nothing.
    return IsPlainName(gridName) ? root_.child(gridName.c_str()) : pugi::xml_node();
}

std::string TMT_Doc::GetComponentValue(const std::string& id, const std::string& name) const
{
    pugi::xml_node setting = FindChild(FindChildByID(components_, "Component", false, id), name, false);
    // MissingSetting marks an absent component or setting, so callers can tell it apart from a
    // setting stored empty.
    return setting ? Utf8ToAnsi(setting.text().get()) : MissingSetting();
}

std::string TMT_Doc::GetFieldValue(pugi::xml_node gridElement, const std::string& id, const std::string& name) const
{
    pugi::xml_node setting = FindChild(FindChildByID(gridElement, "Field", false, id), name, false);
    return setting ? Utf8ToAnsi(setting.text().get()) : MissingSetting();
}

std::string TMT_Doc::GetFieldValue(const std::string& gridName, const std::string& id, const std::string& name) const
{
    return GetFieldValue(GridElement(gridName), id, name);
}

std::string TMT_Doc::GetIDList(const std::string& xpath) const
{
    QStringList ids;
    try {
        for (const pugi::xpath_node& x : root_.select_nodes(xpath.c_str())) {
            QString id = QString::fromUtf8(x.node().attribute("ID").value());
            // Only the last five UTF-16 characters of each ID are kept (shorter IDs whole); a node
            // without an ID adds an empty piece to the comma-separated list.
            ids << id.right(5);
        }
    } catch (const pugi::xpath_exception& e) {
        // const_cast lets a const lookup still record the bad expression in problems_; the result
        // is then empty.
        const_cast<TMT_Doc*>(this)->Skip("GetIDList(" + xpath + ")", e.what());
        return {};
    }
    return FromQString(ids.join(','));
}

// ---------------------------------------------------------------------- applying

QString TMT_Doc::ToUI(const QString& text) const
{
    // Without a converter, or when the conversion throws, the text is returned unchanged.
    if (!Converter || text.isEmpty())
        return text;
    try {
        return QString::fromStdU16String(Converter->ToUI(Variant(text.toStdU16String())).AsWide());
    } catch (const std::exception&) {
        return text;
    }
}

QString TMT_Doc::ElementText(pugi::xml_node element, bool toUI) const
{
    // A null element gives an empty text.
    QString text = QString::fromUtf8(element.text().get());
    return toUI ? ToUI(text) : text;
}

void TMT_Doc::Skip(const std::string& where, const std::string& reason)
{
    std::string line = where + ": " + reason;
    problems_.push_back(line);
    // A log failure, such as a log folder that cannot be created, is ignored so applying
    // continues; the problem stays in problems_.
    try {
        WriteAlertLog(kLogTag, "skipped " + line);
    } catch (const std::exception&) {
    }
}

void TMT_Doc::ApplyProperty(QObject* target, const std::string& name, const std::string& ansiText)
{
    // The ANSI text is converted first and then takes the same path as a QString.
    ApplyProperty(target, name, ToQString(ansiText));
}

void TMT_Doc::ApplyProperty(QObject* target, const std::string& name, const QString& text)
{
    if (!target || name.empty())
        return;
    // Step 1: the published property of that name, by its kind.
    if (auto* field = qobject_cast<TField*>(target)) {
        // Texts a field keeps outside its published properties.
        if (SameTextAscii(name, "DisplayLabel")) {
            field->SetDisplayLabel(FromQString(text));
            // These four names return at once, so ApplySpecial never sees them for a field.
            return;
        }
        if (SameTextAscii(name, "DisplayFormat")) {
            field->SetDisplayFormat(FromQString(text));
            return;
        }
        if (SameTextAscii(name, "EditFormat")) {
            field->SetEditFormat(FromQString(text));
            return;
        }
        if (SameTextAscii(name, "EditMask")) {
            field->SetEditMask(FromQString(text));
            return;
        }
    }
    QMetaProperty p = PropertyOf(target, name);
    // The branch is chosen by the property's kind; kinds not handled here, such as sets and
    // classes, are left alone.
    switch (GetPropKind(target, name)) {
    case tkInteger:
    case tkInt64: {
        int64_t v = 0;
        if (!ParseInteger(text, v))
            throw ESettingsError("\"" + Utf8(text) + "\" is not a number for " + name);
        // A 32-bit property rejects values beyond its range instead of truncating them;
        // "3000000000" for an int property raises an error.
        if (p.metaType().id() == QMetaType::Int && (v < INT32_MIN || v > INT32_MAX))
            throw ESettingsError("\"" + Utf8(text) + "\" is out of range for " + name);
        if (p.isWritable()) {
            if (!p.write(target, QVariant::fromValue(static_cast<qlonglong>(v))))
                throw ESettingsError(name + " refused \"" + Utf8(text) + "\"");
        } else if (auto* w = qobject_cast<QWidget*>(target)) {
            SetGeometryPart(w, name, static_cast<int>(v));
        }
        break;
    }
    case tkChar:
    case tkWChar:
    case tkString:
    case tkLString:
    case tkWString:
        // A read-only text property is ignored without error.
        if (p.isWritable() && !SetTextPropByName(target, name, text))
            throw ESettingsError(name + " refused \"" + Utf8(text) + "\"");
        break;
    case tkEnumeration:
        if (p.isWritable()) {
            // Every enumeration is treated as a flag: the text maps to true or false, written as a
            // bool or as 0 and 1.
            bool on = SettingBoolean(text);
            bool ok = p.metaType().id() == QMetaType::Bool ? p.write(target, on) : p.write(target, on ? 1 : 0);
            if (!ok)
                throw ESettingsError(name + " refused \"" + Utf8(text) + "\"");
        }
        break;
    default:
        // Only a name the object does not publish reaches this geometry fallback; an unknown name
        // that is not a geometry name is ignored.
        if (!p.isValid()) {
            // Left/Top/Width/Height of a widget that does not publish them.
            int64_t v = 0;
            if (auto* w = qobject_cast<QWidget*>(target);
                w && (SameTextAscii(name, "Left") || SameTextAscii(name, "Top") || SameTextAscii(name, "Width") ||
                      SameTextAscii(name, "Height"))) {
                if (!ParseInteger(text, v))
                    throw ESettingsError("\"" + Utf8(text) + "\" is not a number for " + name);
                SetGeometryPart(w, name, static_cast<int>(v));
            }
        }
        break;
    }
    // Step 2: the names with a meaning of their own.
    ApplySpecial(target, name, text);
}

void TMT_Doc::ApplySpecial(QObject* target, const std::string& name, const QString& text)
{
    if (SameTextAscii(name, "Parent")) {
        auto* w = qobject_cast<QWidget*>(target);
        QWidget* form = OwningForm(target);
        if (!w || !form)
            return;
        auto same = [&](const QString& v, const char* utf8) {
            QString literal = QString::fromUtf8(utf8);
            // Each designer literal matches either as stored or as converted for the UI.
            return v == literal || v == ToUI(literal);
        };
        QString v = text.trimmed();
        QWidget* parent = nullptr;
        // Header and tail also accept the English words, in any case.
        if (same(v, kHeadUtf8) || v.compare("Header", Qt::CaseInsensitive) == 0) {
            parent = form->findChild<QWidget*>("pnlHead");
        } else if (same(v, kTailUtf8) || v.compare("Tail", Qt::CaseInsensitive) == 0) {
            parent = form->findChild<QWidget*>("pnlFoot");
        } else if (QWidget* pages = form->findChild<QWidget*>("pgHead")) {
            if (auto* tabs = qobject_cast<QTabWidget*>(pages)) {
                for (int i = 0; i < tabs->count() && !parent; ++i) {
                    QWidget* page = tabs->widget(i);
                    QString caption = tabs->tabText(i);
                    // A tab page matches by object name, tab text, tab text without "&"
                    // accelerator marks, or Caption; the first matching page wins.
                    if (page->objectName() == v || caption == v || QString(caption).remove('&') == v ||
                        GetTextPropByName(page, "Caption") == v)
                        parent = page;
                }
            } else {
                // For a page container that is not a tab widget, only direct children are tried,
                // and the last matching child wins because the loop does not stop.
                for (QWidget* page : pages->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (page->objectName() == v || (PropertyIndex(page, "Caption") >= 0 &&
                                                    GetTextPropByName(page, "Caption") == v))
                        parent = page;
            }
        }
        // A text that names nothing, the current parent or the widget itself changes nothing.
        if (!parent || parent == w->parentWidget() || parent == w)
            return;
        // A control that publishes its parent moves its label (and button) along.
        QMetaProperty p = PropertyOf(target, "Parent");
        if (p.isWritable() && (p.metaType().flags() & QMetaType::PointerToQObject)) {
            p.write(target, QVariant::fromValue(static_cast<QObject*>(parent)));
        } else {
            // setParent hides a widget, so its visibility and position are saved first and
            // restored after the move.
            bool shown = !w->isHidden();
            QPoint at = w->pos();
            w->setParent(parent);
            w->move(at);
            if (shown)
                w->show();
        }
        return;
    }
    if (SameTextAscii(name, "DCVisible")) {
        bool on = SettingBoolean(text);
        // The flag goes to the first that applies: a writable TabVisible property, the tab of a
        // tab page, a writable Visible property, then the widget itself.
        QMetaProperty tab = PropertyOf(target, "TabVisible");
        auto* w = qobject_cast<QWidget*>(target);
        if (tab.isWritable()) {
            tab.write(target, on);
        } else if (QTabWidget* tabs = TabOfPage(w)) {
            tabs->setTabVisible(tabs->indexOf(w), on);
        } else if (QMetaProperty vis = PropertyOf(target, "Visible"); vis.isWritable()) {
            vis.write(target, on);
        } else if (w) {
            w->setVisible(on);
        }
        return;
    }
    if (SameTextAscii(name, "DisplayLabel")) {
        // Fields already took DisplayLabel in step 1; other objects take it as their Caption when
        // that is writable.
        if (!qobject_cast<TField*>(target) && PropertyOf(target, "Caption").isWritable())
            SetTextPropByName(target, "Caption", text);
        return;
    }
    if (SameTextAscii(name, "Items")) {
        // Only mapped combo boxes whose object name contains "UDF" take their items from the
        // settings.
        if (!IsMappedCombo(target) || !target->objectName().contains("UDF"))
            return;
        QString t = text;
        // CR LF pairs become tabs first, so only a lone CR or LF starts a new item: "A\r\nB\nC"
        // gives the items "A\tB" and "C".
        t.replace("\r\n", "\t");
        QStringList items = TextLines(t);
        QMetaProperty own = PropertyOf(target, "Items");
        if (own.isWritable() && own.metaType().id() == QMetaType::QStringList)
            own.write(target, items);
        else
            SetStringsProperty(target, "Items", items);
        return;
    }
}

void TMT_Doc::ApplyToForm(QWidget* form)
{
    if (!form || !components_)
        return;
    QString formName = form->objectName();
    for (pugi::xml_node comp : components_.children("Component")) {
        QString id = QString::fromUtf8(comp.attribute("ID").value());
        // A component whose ID equals the form's name, in any case, targets the form itself; IDs
        // that name no component are passed over without a record.
        QObject* target = !id.isEmpty() && id.compare(formName, Qt::CaseInsensitive) == 0
                              ? static_cast<QObject*>(form)
                              : FindComponent(form, id);
        if (!target)
            continue;
        for (pugi::xml_node setting : comp.children()) {
            if (setting.type() != pugi::node_element)
                continue;
            std::string name = setting.name();
            try {
                // Each setting is applied on its own with its text converted for the UI, so a
                // failure skips only that setting.
                ApplyProperty(target, name, ElementText(setting, true));
            } catch (const std::exception& e) {
                Skip(Utf8(id) + "." + name, e.what());
            }
        }
    }
}

void TMT_Doc::ApplyToGrid(TDataSet* dataSet, pugi::xml_node gridElement)
{
    if (!dataSet || !gridElement)
        return;
    std::string grid = gridElement.name();
    std::vector<TField*> fields = dataSet->Fields();  // applying Index reorders the list
    std::vector<std::pair<int, TField*>> indexes;
    for (TField* f : fields) {
        pugi::xml_node fe = FindChildByID(gridElement, "Field", false, f->FieldName());
        if (!fe)
            continue;
        for (pugi::xml_node setting : fe.children()) {
            if (setting.type() != pugi::node_element)
                continue;
            std::string name = setting.name();
            QString value = ElementText(setting, true);
            std::string where = grid + "." + f->FieldName() + "." + name;
            // Index settings are only collected here and are applied together by ArrangeIndexes
            // after every field is read; a value outside the int range is skipped.
            if (SameTextAscii(name, "Index")) {
                int64_t v = 0;
                if (ParseInteger(value, v) && v >= INT32_MIN && v <= INT32_MAX)
                    indexes.emplace_back(static_cast<int>(v), f);
                else
                    Skip(where, "\"" + Utf8(value) + "\" is not a number");
                continue;
            }
            // Memo fields take no settings other than Index.
            if (f->DataType() == ftMemo)
                continue;
            try {
                ApplyProperty(f, name, value);
            } catch (const std::exception& e) {
                Skip(where, e.what());
            }
        }
    }
    ArrangeIndexes(*dataSet, indexes);
}

// Puts every field with a stored index at that position, as far as the
// positions allow: the stored fields keep the order of their indexes (equal
// indexes in document order), an index beyond the last field means the end,
// and the fields without an index fill the remaining places in their current
// order. Positions are then set from the front, so no later move disturbs a
// place already set (moving fields one by one in index order does: a field
// moved back past earlier ones shifts them).
void TMT_Doc::ArrangeIndexes(TDataSet& dataSet, std::vector<std::pair<int, TField*>>& indexes)
{
    if (indexes.empty())
        return;
    const std::vector<TField*> current = dataSet.Fields();
    const int n = static_cast<int>(current.size());
    const int m = static_cast<int>(indexes.size());
    // The stable sort keeps fields with equal indexes in the order they were collected.
    std::stable_sort(indexes.begin(), indexes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> at(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k)
        at[k] = std::max(std::clamp(indexes[k].first, 0, n - 1), k ? at[k - 1] + 1 : 0);
    for (int k = m - 1; k >= 0; --k)
        at[k] = std::min(at[k], k + 1 < m ? at[k + 1] - 1 : n - 1);
    // places holds the chosen field for each position, with null where a field without an index
    // will go.
    std::vector<TField*> places(static_cast<size_t>(n), nullptr);
    for (int k = 0; k < m; ++k)
        places[static_cast<size_t>(at[k])] = indexes[k].second;
    size_t next = 0;
    // Fields without a stored index fill the free places from the front, in their current order.
    for (TField* f : current) {
        if (std::find(places.begin(), places.end(), f) != places.end())
            continue;
        while (next < places.size() && places[next])
            ++next;
        if (next < places.size())
            places[next] = f;
    }
    // Only fields not already at their place are moved.
    for (int i = 0; i < n; ++i)
        if (TField* f = places[static_cast<size_t>(i)]; f && f->Index() != i)
            f->SetIndex(i);
}

void TMT_Doc::ApplyToGrid(QObject* grid)
{
    if (grid)
        ApplyToGrid(grid, GridElement(FromQString(grid->objectName())));
}

void TMT_Doc::ApplyToGrid(QObject* grid, pugi::xml_node gridElement)
{
    TDataSource* source = ControlDataSource(grid);
    // A grid without a data source or data set has nothing applied.
    ApplyToGrid(source ? source->DataSet() : nullptr, gridElement);
}

void TMT_Doc::ApplyComboDefaults(QWidget* form)
{
    if (!form || !components_)
        return;
    for (pugi::xml_node comp : components_.children("Component")) {
        QString id = QString::fromUtf8(comp.attribute("ID").value());
        QObject* target = FindComponent(form, id);
        // Only mapped combo boxes that are visible on their own, have a Left greater than 0 and
        // have a data set get a default text.
        if (!IsMappedCombo(target) || !OwnVisible(target) || LeftOf(target) <= 0)
            continue;
        TDataSource* source = ControlDataSource(target);
        TDataSet* dataSet = source ? source->DataSet() : nullptr;
        if (!dataSet)
            continue;
        for (pugi::xml_node setting : comp.children()) {
            // The setting name DefaultText is matched in any case.
            if (setting.type() != pugi::node_element || UpperAscii(setting.name()) != "DEFAULTTEXT")
                continue;
            QString text = ElementText(setting, true);
            if (text.isEmpty())
                continue;
            std::string where = Utf8(id) + "." + setting.name();
            try {
                // The field is found by the combo's DataField name; the text is written through
                // SetFieldText with the numeric flag taken from the field's class.
                TField* field = dataSet->FindField(GetStrPropByName(target, "DataField"));
                if (!field)
                    throw ESettingsError("the combo box is bound to no field of " +
                                         FromQString(dataSet->objectName()));
                SetFieldText(field, FromQString(text), IsNumericField(field));
            } catch (const std::exception& e) {
                Skip(where, e.what());
            }
        }
    }
}

void TMT_Doc::ApplyGridComboDefaults(const std::string& gridName, TDataSet* dataSet)
{
    pugi::xml_node grid = GridElement(gridName);
    if (!grid || !dataSet)
        return;
    for (pugi::xml_node fe : grid.children("Field")) {
        std::string id = Utf8ToAnsi(fe.attribute("ID").value());
        // Only fields with "UDF" in their ID and a ControlType of Combo are considered; the type
        // is trimmed, compared in any case and read without UI conversion.
        if (id.find("UDF") == std::string::npos)
            continue;
        if (ElementText(FindChild(fe, "ControlType", false), false).trimmed().compare("Combo", Qt::CaseInsensitive) != 0)
            continue;
        pugi::xml_node def = FindChild(fe, "DefaultText", false);
        QString text = ElementText(def, true);
        // A blank default text leaves the field untouched.
        if (text.trimmed().isEmpty())
            continue;
        TField* field = dataSet->FindField(id);
        // A field missing from the data set, or one that is not visible, is passed over without a
        // record.
        if (!field || !field->Visible())
            continue;
        try {
            SetFieldText(field, FromQString(text), IsNumericField(field));
        } catch (const std::exception& e) {
            Skip(gridName + "." + id + ".DefaultText", e.what());
        }
    }
}

void TMT_Doc::ApplyGridComboDefaults(QObject* grid)
{
    if (!grid)
        return;
    TDataSource* source = ControlDataSource(grid);
    // The grid's own name selects its settings; without a data source nothing is applied.
    ApplyGridComboDefaults(FromQString(grid->objectName()), source ? source->DataSet() : nullptr);
}

}  // namespace zentar
