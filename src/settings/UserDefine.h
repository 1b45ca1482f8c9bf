// The per-user settings kept by the application server ("GetUserDefine" /
// "SetUserDefine") and the small XML routines every reader of them shares:
// the document forms, their data modules and the options dialog all read the
// same answers, so they read them through the same code.
//
// Text model: the routines take and give UTF-8. A server answer is a wide
// string (or, from older servers, ANSI text in the process code page);
// UserDefineText turns either into UTF-8.
#pragma once

#include "platform/Variant.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace zentar {

// A new, empty document. Nothing is validated while parsing: a settings text
// is read for what it holds, not checked against a schema.
std::unique_ptr<pugi::xml_document> NewXMLDocument();

// A new document with `text` parsed into it. A text that does not parse gives
// a document without a document element (never a half-read tree): the
// caller's next step on that element finds nothing.
std::unique_ptr<pugi::xml_document> LoadXMLText(std::string_view text);

// The text of the first node matching `path` (relative to the document
// element), or of its attribute `attribute` when that is not blank; the
// default when nothing matches or anything fails on the way (a text that does
// not parse, a path that is not a valid selection).
std::string ReadXMLValue(std::string_view xml, std::string_view path, std::string_view attribute,
                         std::string_view defaultValue);

// The text of a node as the readers see it: an attribute's value, or all the
// text under an element without the white space around it (a hand-edited
// "<Key> True </Key>" reads as "True").
std::string XMLNodeText(const pugi::xpath_node& node);

// A server answer as UTF-8 text: empty for Empty/Null.
std::string UserDefineText(const Variant& answer);

// A boolean key of a user-define answer: the child element `key` of the
// document element is true exactly when its text is "True" compared without
// regard to case ("TRUE" is true, "1" is false). A missing key, an empty
// answer or one that does not parse gives `defaultValue`.
bool ReadUserDefineFlag(const std::string& xml, std::string_view key, bool defaultValue);
bool ReadUserDefineFlag(const Variant& answer, std::string_view key, bool defaultValue);

// The program value of a setting that applies to every program.
inline constexpr const char* kAllProgramsScope = "********************";

// The display format of a number: "#,##0.00" — the thousand separator when
// `thousand`, then `decimals` places, as "0" (always shown) when `autoZero`,
// else as "#" (shown when not zero). With no decimals the format ends in the
// decimal point ("#,##0.").
std::string NumberDisplayFormat(bool thousand, bool autoZero, int decimals);

}  // namespace zentar

namespace zentar {

// What the options dialog asks of the document form that opened it: the
// form's own reader of the entry settings (the same one the form starts
// with) and the decimals of money in the local currency as the form's data
// module shows them (-1 when it cannot tell).
class IUserSettingsOwner {
public:
    virtual ~IUserSettingsOwner() = default;
    virtual bool ReadInputSetting(const std::string& section, const std::string& key, bool defaultValue) = 0;
    virtual int LocalMoneyDecimals() = 0;
};

}  // namespace zentar
