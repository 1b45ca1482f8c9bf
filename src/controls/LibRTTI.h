// Published properties by name. A component's published properties are its
// Qt properties (names compared without regard to case); the original's
// names of the standard controls ("Caption", "Hint", "Items", "Lines",
// "ItemIndex", "Font") are mapped onto the Qt property or item list that shows
// the same thing. None of these routines raises for a missing component or
// property: they do nothing or return the neutral value.
#pragma once

#include "platform/Variant.h"

#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>

class QObject;

namespace zentar {

// Type kinds of the original's run-time type information.
enum TTypeKind : int {
    tkUnknown = 0, tkInteger = 1, tkChar = 2, tkEnumeration = 3, tkFloat = 4, tkString = 5, tkSet = 6,
    tkClass = 7, tkMethod = 8, tkWChar = 9, tkLString = 10, tkWString = 11, tkVariant = 12, tkInt64 = 16,
};

bool HasProperty(const QObject* component, std::string_view name);
int GetPropKind(const QObject* component, std::string_view name);

// Text properties, ANSI in the process code page.
std::string GetStrPropByName(const QObject* component, std::string_view name);
void SetStrPropByName(QObject* component, std::string_view name, const std::string& value);
// The index of the Qt property a published name stands for (-1 when none):
// two names may stand for one property ("Caption" and "Text" of a label).
int PropertyIndex(const QObject* component, std::string_view name);
// Text properties as Unicode (no code page in between).
QString GetTextPropByName(const QObject* component, std::string_view name);
bool SetTextPropByName(QObject* component, std::string_view name, const QString& value);
// Ordinal properties (integers, enumerations, booleans).
int64_t GetOrdPropByName(const QObject* component, std::string_view name);
void SetOrdPropByName(QObject* component, std::string_view name, int64_t value);
// Object-typed properties (a QObject* property, or a named owned child).
QObject* GetObjectPropByName(const QObject* component, std::string_view name);

// A collection held by an object-typed property (a grid's columns, a status
// bar's panels); nullptr when the property is no object.
inline QObject* GetCollectionProp(const QObject* object, std::string_view name)
{
    return GetObjectPropByName(object, name);
}

// Writes a value through a property path ("Caption", "Font.Name"). Enumeration
// identifiers are translated to their numbers, numbers given as text are
// trimmed; false when the path does not lead to a writable property or the
// value is refused.
bool SetPropertyByPath(QObject* component, std::string_view path, const Variant& value);

// String-list properties ("Items" of combo and list boxes, "Lines" of memos,
// or a QStringList property of that name).
bool HasStringsProperty(const QObject* component, std::string_view name);
bool GetStringsProperty(const QObject* component, std::string_view name, QStringList& lines);
bool SetStringsProperty(QObject* component, std::string_view name, const QStringList& lines);

// The sub-properties of a font value ("Name", "Size", "Height", "Color",
// "Style", "Charset"); false for an unknown one.
bool SetFontPropertyByName(QObject* component, std::string_view fontProperty, std::string_view subProperty,
                           const QString& value);

std::string ComponentName(const QObject* component);

// A sub-component: a part another component creates and owns for itself (the
// caption label of a labelled edit, its lookup button). Walks over a form's
// components leave it to its owner, which reaches it through its own
// properties (its caption, its button hint): it is not a component of the form.
void SetSubComponent(QObject* component, bool on);
bool IsSubComponent(const QObject* component);

}  // namespace zentar
