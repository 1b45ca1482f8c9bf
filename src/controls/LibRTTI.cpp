/*
 * Resolves published property names on Qt objects to Qt meta-properties and reads or writes them
 * as text, ordinals, objects, fonts or string lists. Find is the hub: it matches the name without
 * regard to case against the object's own Qt properties, most derived first, and only then falls
 * back to Alias, which maps a standard control name onto the Qt property of that control's class.
 * KindOf classifies a found property into the TTypeKind codes, and WriteText converts a text into
 * the property's type before writing. SetPropertyByPath walks dotted paths through object-typed
 * properties or into a font's sub-properties, while the Items/Lines routines treat combo, list and
 * text-edit contents as string lists. A dynamic property marks sub-components.
 */
#include "LibRTTI.h"

#include "platform/CodePage.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QMenu>
#include <QTextEdit>
#include <QWidget>

namespace zentar {
namespace {

// The Qt property that shows what the original's property of that name showed.
const char* Alias(const QObject* c, std::string_view name)
{
    // Caption depends on the class: group boxes and menus use title; buttons, labels and actions
    // use text; any other top-level widget uses windowTitle. A child widget of another kind gets
    // no alias.
    if (SameTextAscii(name, "Caption")) {
        if (qobject_cast<const QGroupBox*>(c) || qobject_cast<const QMenu*>(c))
            return "title";
        if (qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QLabel*>(c) || qobject_cast<const QAction*>(c))
            return "text";
        if (auto* w = qobject_cast<const QWidget*>(c); w && w->isWindow())
            return "windowTitle";
        return nullptr;
    }
    // Hint, Name and Checked map for every class; whether the Qt property really exists is left to
    // the indexOfProperty check in Find.
    if (SameTextAscii(name, "Hint"))
        return "toolTip";
    if (SameTextAscii(name, "Name"))
        return "objectName";
    if (SameTextAscii(name, "ItemIndex") && qobject_cast<const QComboBox*>(c))
        return "currentIndex";
    // Text on a plain or rich text edit means its plain text, and on a combo its current text;
    // other classes get no alias and are answered only by a Qt property that itself matches the
    // name.
    if (SameTextAscii(name, "Text")) {
        if (qobject_cast<const QPlainTextEdit*>(c) || qobject_cast<const QTextEdit*>(c))
            return "plainText";
        if (qobject_cast<const QComboBox*>(c))
            return "currentText";
    }
    if (SameTextAscii(name, "Checked"))
        return "checked";
    return nullptr;
}

QMetaProperty Find(const QObject* c, std::string_view name)
{
    // A null object or empty name gives an invalid QMetaProperty, which every caller treats as no
    // such property.
    if (!c || name.empty())
        return {};
    const QMetaObject* mo = c->metaObject();
    // The component's own published name first, then the mapped standard one.
    // The most derived class's property wins: a control that publishes
    // "Width" as a writable property is not answered with Qt's read-only
    // "width" of the widget base.
    for (int i = mo->propertyCount() - 1; i >= 0; --i) {
        QMetaProperty p = mo->property(i);
        if (SameTextAscii(name, p.name()))
            return p;
    }
    // The alias applies only when no Qt property matches by name, so a control publishing its own
    // Caption keeps it. Example: a QGroupBox asked for "caption" has no such property, Alias gives
    // "title", and indexOfProperty finds it.
    if (const char* alias = Alias(c, name)) {
        int i = mo->indexOfProperty(alias);
        if (i >= 0)
            return mo->property(i);
    }
    return {};
}

// An invalid property is tkUnknown; the result is a TTypeKind code from the header.
int KindOf(const QMetaProperty& p)
{
    if (!p.isValid())
        return tkUnknown;
    // Enum properties are tested before the metatype switch because their metatype id is the
    // enum's own type, not Int; flag enums count as sets.
    if (p.isEnumType())
        return p.isFlagType() ? tkSet : tkEnumeration;
    switch (p.metaType().id()) {
    // Bool counts as an enumeration, matching GetOrdPropByName, which reads it as 0 or 1.
    case QMetaType::Bool: return tkEnumeration;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: return tkInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong: return tkInt64;
    case QMetaType::Double: case QMetaType::Float: return tkFloat;
    case QMetaType::QString: return tkWString;
    case QMetaType::QByteArray: return tkLString;
    case QMetaType::QChar: return tkWChar;
    // Fonts and string lists count as classes, the same kind GetPropKind gives for Items/Lines
    // lists.
    case QMetaType::QFont: case QMetaType::QStringList: return tkClass;
    default: break;
    }
    // QObject pointer properties are classes; any other type falls through to tkVariant.
    if (p.metaType().flags() & QMetaType::PointerToQObject)
        return tkClass;
    return tkVariant;
}

// Writes a text into a property as the original's generic setter does.
bool WriteText(QObject* c, const QMetaProperty& p, const QString& raw)
{
    // Writes nothing and returns false for an invalid or read-only property or a text that cannot
    // be converted; otherwise returns what QMetaProperty::write returns.
    if (!p.isValid() || !p.isWritable())
        return false;
    QString text = raw;
    if (p.isEnumType()) {
        QMetaEnum e = p.enumerator();
        QByteArray key = text.trimmed().toUtf8();
        bool ok = false;
        // Flag enums accept several keys joined by '|' through keysToValue, plain enums one key;
        // when the key lookup fails, a numeric text such as " 4 " is taken as the raw value.
        int v = p.isFlagType() ? e.keysToValue(key.constData(), &ok) : e.keyToValue(key.constData(), &ok);
        if (!ok) {
            v = text.trimmed().toInt(&ok);
            if (!ok)
                return false;
        }
        return p.write(c, v);
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: {
        QString t = text.trimmed();
        // Accepts True and False in any case, 1 and 0, and -1 as true; any other text refuses the
        // write.
        if (t.compare("True", Qt::CaseInsensitive) == 0 || t == "1" || t == "-1")
            return p.write(c, true);
        if (t.compare("False", Qt::CaseInsensitive) == 0 || t == "0")
            return p.write(c, false);
        return false;
    }
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::LongLong: case QMetaType::ULongLong: {
        bool ok = false;
        // Every integer type is parsed as 64-bit after trimming, and the write converts it to the
        // property's own type.
        qlonglong v = text.trimmed().toLongLong(&ok);
        return ok && p.write(c, v);
    }
    case QMetaType::Double: case QMetaType::Float: {
        bool ok = false;
        double v = text.trimmed().toDouble(&ok);
        return ok && p.write(c, v);
    }
    case QMetaType::QString: return p.write(c, text);
    // Byte arrays receive the UTF-8 bytes of the text.
    case QMetaType::QByteArray: return p.write(c, text.toUtf8());
    // Other types get the text and depend on QVariant conversion, whose refusal makes write return
    // false.
    default: return p.write(c, text);
    }
}

// String variants and every type not listed go through their UTF-8 text; currency becomes a
// double.
QVariant ToQVariant(const Variant& v)
{
    switch (v.Type()) {
    case varBoolean: return v.AsBoolean();
    case varSmallint: case varInteger: case varByte: return v.AsInteger();
    case varInt64: return static_cast<qlonglong>(v.AsInt64());
    case varDouble: case varCurrency: return v.AsDouble();
    default: return QString::fromStdString(v.AsUtf8());
    }
}

}  // namespace

bool HasProperty(const QObject* c, std::string_view name)
{
    // Also true for Items/Lines lists that exist only as widget contents, with no Qt property
    // behind them.
    return Find(c, name).isValid() || HasStringsProperty(c, name);
}

int GetPropKind(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    if (p.isValid())
        return KindOf(p);
    // Such content-only lists report tkClass, like QStringList properties.
    return HasStringsProperty(c, name) ? tkClass : tkUnknown;
}

std::string GetStrPropByName(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    // An unknown name gives an empty string, indistinguishable from an empty value; FromQString
    // does the narrow conversion.
    return p.isValid() ? FromQString(p.read(c).toString()) : std::string();
}

void SetStrPropByName(QObject* c, std::string_view name, const std::string& value)
{
    QMetaProperty p = Find(c, name);
    // A missing or read-only property is ignored without any report.
    if (p.isValid() && p.isWritable())
        p.write(c, ToQString(value));
}

int PropertyIndex(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    // Two names resolving to one Qt property, such as a label's Caption through the alias and Text
    // directly, give the same index.
    return p.isValid() ? p.propertyIndex() : -1;
}

QString GetTextPropByName(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    return p.isValid() ? p.read(c).toString() : QString();
}

bool SetTextPropByName(QObject* c, std::string_view name, const QString& value)
{
    QMetaProperty p = Find(c, name);
    return p.isValid() && p.isWritable() && p.write(c, value);
}

int64_t GetOrdPropByName(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    if (!p.isValid())
        return 0;
    QVariant v = p.read(c);
    // Booleans give 0 or 1 and QObject pointer properties give the pointer as a number; other
    // values use toLongLong, which yields 0 when the value does not convert.
    if (p.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (p.metaType().flags() & QMetaType::PointerToQObject)
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v.value<QObject*>()));
    return v.toLongLong();
}

void SetOrdPropByName(QObject* c, std::string_view name, int64_t value)
{
    QMetaProperty p = Find(c, name);
    // QMetaProperty::write converts the 64-bit value to the property's type; a refused write is
    // not reported.
    if (p.isValid() && p.isWritable())
        p.write(c, static_cast<qlonglong>(value));
}

QObject* GetObjectPropByName(const QObject* c, std::string_view name)
{
    QMetaProperty p = Find(c, name);
    // A QObject pointer property wins over a child of the same name.
    if (p.isValid() && (p.metaType().flags() & QMetaType::PointerToQObject))
        return p.read(c).value<QObject*>();
    if (!c)
        return nullptr;
    // A sub-component the component owns under that name (a grid's title, a bar's panels).
    for (QObject* child : c->children())
        if (SameTextAscii(name, child->objectName().toUtf8().constData()))
            return child;
    return nullptr;
}

bool SetFontPropertyByName(QObject* c, std::string_view fontProperty, std::string_view sub, const QString& value)
{
    QMetaProperty p = Find(c, fontProperty);
    if (!p.isValid() || p.metaType().id() != QMetaType::QFont || !p.isWritable())
        return false;
    // The font is changed as a copy and written back whole at the end, since reading a QFont
    // property gives a value, not the font itself.
    QFont f = p.read(c).value<QFont>();
    QString v = value.trimmed();
    bool ok = true;
    if (SameTextAscii(sub, "Name")) {
        f.setFamily(v);
    } else if (SameTextAscii(sub, "Size")) {
        // Size is in points and must be positive; zero or a negative size leaves the font
        // unchanged yet still writes it back and returns true.
        int n = v.toInt(&ok);
        if (ok && n > 0)
            f.setPointSize(n);
    } else if (SameTextAscii(sub, "Height")) {
        int n = v.toInt(&ok);  // negative: character height in pixels
        // Any nonzero height sets the pixel size to its magnitude: -12 and 12 both give 12 pixels.
        if (ok && n != 0)
            f.setPixelSize(std::abs(n));
    } else if (SameTextAscii(sub, "Style")) {
        // The style text is searched for each identifier, so "[fsBold,fsItalic]" sets bold and
        // italic and clears underline and strike-out; an empty text clears all four.
        f.setBold(v.contains("fsBold", Qt::CaseInsensitive));
        f.setItalic(v.contains("fsItalic", Qt::CaseInsensitive));
        f.setUnderline(v.contains("fsUnderline", Qt::CaseInsensitive));
        f.setStrikeOut(v.contains("fsStrikeOut", Qt::CaseInsensitive));
    } else if (SameTextAscii(sub, "Charset")) {
        // Qt fonts hold every script; the character set only chose glyphs on the old platform.
        v.toInt(&ok);
        // Only checks that the value is a number; the font is not written.
        return ok;
    } else if (SameTextAscii(sub, "Color")) {
        // Colour goes to the widget's palette rather than the font, so a non-widget or a text
        // QColor cannot parse returns false, and the font property is never written.
        auto* w = qobject_cast<QWidget*>(c);
        QColor color(v);
        if (!w || !color.isValid())
            return false;
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, color);
        pal.setColor(QPalette::Text, color);
        pal.setColor(QPalette::ButtonText, color);
        w->setPalette(pal);
        return true;
    } else {
        // An unknown sub-property returns false without writing.
        return false;
    }
    return ok && p.write(c, f);
}

bool SetPropertyByPath(QObject* c, std::string_view path, const Variant& value)
{
    if (!c)
        return false;
    try {
        // Only the first dot splits. "Font.Name" on a font property with nothing after the
        // sub-name goes to SetFontPropertyByName; otherwise the head must lead to an object (a
        // QObject property or a named child) and the rest is resolved on it recursively, e.g.
        // "Title.Caption" finds child Title, then sets its Caption.
        size_t dot = path.find('.');
        if (dot != std::string_view::npos) {
            std::string_view head = path.substr(0, dot), rest = path.substr(dot + 1);
            QMetaProperty p = Find(c, head);
            if (p.isValid() && p.metaType().id() == QMetaType::QFont && rest.find('.') == std::string_view::npos)
                return SetFontPropertyByName(c, head, rest, QString::fromStdString(value.AsUtf8()));
            QObject* next = GetObjectPropByName(c, head);
            return next && SetPropertyByPath(next, rest, value);
        }
        // Content-only lists take the value's text split at line feeds; a Qt property of the same
        // name takes precedence and is written below.
        if (HasStringsProperty(c, path) && !Find(c, path).isValid())
            return SetStringsProperty(c, path, QString::fromStdString(value.AsUtf8()).split('\n'));
        QMetaProperty p = Find(c, path);
        if (!p.isValid() || !p.isWritable())
            return false;
        // Integral and boolean variants are written as QVariants directly unless the property is
        // an enum; anything else, and every value for an enum, goes through WriteText so
        // identifiers and trimmed numbers convert.
        bool integral = value.Type() == varSmallint || value.Type() == varInteger || value.Type() == varInt64 ||
                        value.Type() == varByte || value.Type() == varBoolean;
        if (p.isEnumType() || !integral)
            return WriteText(c, p, QString::fromStdString(value.AsUtf8()));
        return p.write(c, ToQVariant(value));
    } catch (const std::exception&) {
        return false;
    }
}

bool HasStringsProperty(const QObject* c, std::string_view name)
{
    if (!c)
        return false;
    // Items and Lines are recognised by class before any property lookup, so they count even
    // without a Qt property.
    if (SameTextAscii(name, "Items") && (qobject_cast<const QComboBox*>(c) || qobject_cast<const QListWidget*>(c)))
        return true;
    if (SameTextAscii(name, "Lines") && (qobject_cast<const QPlainTextEdit*>(c) || qobject_cast<const QTextEdit*>(c)))
        return true;
    QMetaProperty p = Find(c, name);
    return p.isValid() && p.metaType().id() == QMetaType::QStringList;
}

bool GetStringsProperty(const QObject* c, std::string_view name, QStringList& lines)
{
    // The list is cleared first, so it is empty whenever false is returned.
    lines.clear();
    if (!HasStringsProperty(c, name))
        return false;
    // A control that publishes its own list ("display<TAB>value" items of a
    // mapped combo box) answers through it.
    if (QMetaProperty own = Find(c, name); own.isValid() && own.metaType().id() == QMetaType::QStringList) {
        lines = own.read(c).toStringList();
    } else if (auto* combo = qobject_cast<const QComboBox*>(c); combo && SameTextAscii(name, "Items")) {
        for (int i = 0; i < combo->count(); ++i)
            lines << combo->itemText(i);
    } else if (auto* list = qobject_cast<const QListWidget*>(c); list && SameTextAscii(name, "Items")) {
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
    } else if (auto* memo = qobject_cast<const QPlainTextEdit*>(c); memo && SameTextAscii(name, "Lines")) {
        // Splits at line feeds; an empty memo gives one empty line, not an empty list.
        lines = memo->toPlainText().split('\n');
    } else if (auto* text = qobject_cast<const QTextEdit*>(c); text && SameTextAscii(name, "Lines")) {
        lines = text->toPlainText().split('\n');
    }
    return true;
}

bool SetStringsProperty(QObject* c, std::string_view name, const QStringList& lines)
{
    if (!HasStringsProperty(c, name))
        return false;
    // A published list of the control's own first, as when reading.
    if (QMetaProperty own = Find(c, name); own.isValid() && own.metaType().id() == QMetaType::QStringList) {
        // A read-only QStringList property returns false rather than falling back to the widget
        // contents.
        return own.isWritable() && own.write(c, lines);
    } else if (auto* combo = qobject_cast<QComboBox*>(c); combo && SameTextAscii(name, "Items")) {
        // Replacing the texts keeps the selection where it was.
        int index = combo->currentIndex();
        for (int i = 0; i < lines.size(); ++i)
            i < combo->count() ? combo->setItemText(i, lines[i]) : combo->addItem(lines[i]);
        while (combo->count() > lines.size())
            combo->removeItem(combo->count() - 1);
        combo->setCurrentIndex(std::min(index, combo->count() - 1));
    } else if (auto* list = qobject_cast<QListWidget*>(c); list && SameTextAscii(name, "Items")) {
        for (int i = 0; i < lines.size(); ++i)
            i < list->count() ? list->item(i)->setText(lines[i]) : list->addItem(lines[i]);
        while (list->count() > lines.size())
            delete list->takeItem(list->count() - 1);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(c); memo && SameTextAscii(name, "Lines")) {
        // Lines are joined with line feeds, the inverse of the split used when reading.
        memo->setPlainText(lines.join('\n'));
    } else if (auto* text = qobject_cast<QTextEdit*>(c); text && SameTextAscii(name, "Lines")) {
        text->setPlainText(lines.join('\n'));
    }
    return true;
}

// A null object gives an empty name.
std::string ComponentName(const QObject* c) { return c ? FromQString(c->objectName()) : std::string(); }

namespace {
// Name of the dynamic property that marks a sub-component; only a true value counts.
constexpr const char* kSubComponent = "zentarSubComponent";
}

void SetSubComponent(QObject* c, bool on)
{
    // Clearing stores an invalid QVariant, which removes the dynamic property rather than setting
    // it to false.
    if (c)
        c->setProperty(kSubComponent, on ? QVariant(true) : QVariant());
}

// A missing property reads as false.
bool IsSubComponent(const QObject* c) { return c && c->property(kSubComponent).toBool(); }

}  // namespace zentar
