/*
 * Implements the shared XML readers for per-user settings. LoadXMLText parses UTF-8 into a fresh
 * pugixml document and empties it when parsing fails. ReadXMLValue and ReadUserDefineFlag build on
 * it and fall back to the caller's default whenever anything fails. XMLNodeText gives the text of
 * whatever node they find. UserDefineText turns a server answer into UTF-8 before it is parsed,
 * and NumberDisplayFormat builds a numeric display mask.
 */
#include "UserDefine.h"

#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"

#include <algorithm>

namespace zentar {

std::unique_ptr<pugi::xml_document> NewXMLDocument()
{
    return std::make_unique<pugi::xml_document>();
}

std::unique_ptr<pugi::xml_document> LoadXMLText(std::string_view text)
{
    auto doc = NewXMLDocument();
    // The encoding is given as UTF-8 so that pugixml does not guess one from the bytes; that
    // matches the UTF-8 text model of every caller.
    pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // pugixml keeps what it read up to the error; a broken text must not
    // look like a shorter valid one.
    if (!r)
        doc->reset();
    return doc;
}

namespace {

void AppendText(pugi::xml_node n, std::string& text)
{
    // Collects PCDATA and CDATA in document order and descends into child elements, skipping
    // comments and processing instructions: "<a>x<b>y</b>z</a>" gives "xyz".
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
        else if (c.type() == pugi::node_element)
            AppendText(c, text);
    }
}

}  // namespace

std::string XMLNodeText(const pugi::xpath_node& node)
{
    // An attribute's value is returned untrimmed, while element text is trimmed below.
    if (node.attribute())
        return node.attribute().value();
    pugi::xml_node n = node.node();
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
        return TrimText(n.value());
    std::string text;
    AppendText(n, text);
    return TrimText(text);
}

std::string ReadXMLValue(std::string_view xml, std::string_view path, std::string_view attribute,
                         std::string_view defaultValue)
{
    try {
        auto doc = LoadXMLText(xml);
        pugi::xml_node root = doc->document_element();
        if (!root)
            return std::string(defaultValue);
        std::string query(path);
        std::string attr = TrimText(attribute);
        // A non-blank attribute turns the query into "path/@name", so select_node finds the
        // attribute node itself and XMLNodeText returns its value.
        if (!attr.empty())
            query += "/@" + attr;
        pugi::xpath_node found = root.select_node(query.c_str());
        if (!found)
            return std::string(defaultValue);
        return XMLNodeText(found);
    } catch (...) {
        // an invalid selection included (pugi::xpath_exception)
        return std::string(defaultValue);
    }
}

std::string UserDefineText(const Variant& answer)
{
    if (answer.IsEmptyOrNull())
        return {};
    // A wide string is converted directly; any other type goes through VarToStr and is read as
    // ANSI text of the process code page.
    return answer.Type() == varOleStr ? WideToUtf8(answer.AsWide()) : AnsiToUtf8(VarToStr(answer));
}

bool ReadUserDefineFlag(const std::string& xml, std::string_view key, bool defaultValue)
{
    try {
        if (TrimText(xml).empty() || key.empty())
            return defaultValue;
        auto doc = LoadXMLText(xml);
        pugi::xml_node root = doc->document_element();
        if (!root)
            return defaultValue;
        // Looks only at direct children of the document element and takes the first one with that
        // name. The key is copied into a std::string because a string_view need not be
        // null-terminated.
        pugi::xml_node node = root.child(std::string(key).c_str());
        if (!node || node.type() != pugi::node_element)
            return defaultValue;
        return SameTextAscii(XMLNodeText(pugi::xpath_node(node)), "True");
    } catch (...) {
        return defaultValue;
    }
}

bool ReadUserDefineFlag(const Variant& answer, std::string_view key, bool defaultValue)
{
    try {
        return ReadUserDefineFlag(UserDefineText(answer), key, defaultValue);
    } catch (...) {
        // an answer that is not text at all (an array, an object)
        return defaultValue;
    }
}

std::string NumberDisplayFormat(bool thousand, bool autoZero, int decimals)
{
    // Example: (true, true, 2) gives "#,##0.00", and (false, false, 3) gives "###0.###". A
    // negative count is clamped to 0 and gives a format that ends in ".".
    decimals = std::clamp(decimals, 0, 18);
    return std::string("#") + (thousand ? "," : "") + "##0." +
           std::string(static_cast<size_t>(decimals), autoZero ? '0' : '#');
}

}  // namespace zentar
