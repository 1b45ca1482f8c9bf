/*
 * TIniDocument keeps every line of the text as a Line with its raw text, so a write changes only
 * the lines it touches, and ToText reproduces everything else byte for byte. LoadFromText
 * classifies each line as a section header, an entry or anything else, records diagnostics, and
 * links each entry to its header by index into lines_. Lookups compare names with SameName and
 * take the first match in file order. Edits rebuild raw text through FormatEntry, and Renumber
 * recomputes the header indexes after lines are inserted or erased. The byte-order marker and the
 * line-break style are remembered on load and written back by ToText.
 */
#include "IniFile.h"

#include "CodePage.h"
#include "SysUtils.h"
#include "Text.h"
#include "Variant.h"

#include <QSaveFile>

#include <climits>
#include <fstream>
#include <sstream>

namespace zentar {
namespace {

// Marker at the start of the text: LoadFromText strips it and notes that it was there, and ToText
// puts it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A value of " a" is written key=" a" and one of "'x'" is written key="'x'", so that Unquoted on
// reload strips only the added pair. The test <= ' ' also catches control characters.
std::string FormatEntry(std::string_view key, std::string_view value)
{
    // Quotes keep blanks at either end, and a value that is itself quoted.
    bool quote = !value.empty() &&
                 (static_cast<unsigned char>(value.front()) <= ' ' || static_cast<unsigned char>(value.back()) <= ' ' ||
                  (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')));
    std::string out(key);
    out += '=';
    if (quote)
        out.append("\"").append(value).append("\"");
    else
        out.append(value);
    return out;
}

}  // namespace

bool TIniDocument::SameName(std::string_view a, std::string_view b) const
{
    // Names count as equal only when their byte lengths match and CompareAnsi reports 0 in the
    // document's code page (UTF-8 or the process code page).
    return a.size() == b.size() && CompareAnsi(a, b, true, syntax_.utf8 ? CP_UTF8 : CP_ACP) == 0;
}

std::string_view TIniDocument::Unquoted(std::string_view text)
{
    // Strips exactly one pair of matching outer quotes: "\"a\"" gives a, while "\"a'" stays as it
    // is.
    if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\''))
        return text.substr(1, text.size() - 2);
    return text;
}

bool TIniDocument::LoadFromFile(std::string_view fileName)
{
    // State is reset first, so a failed load leaves an empty document rather than the previous
    // one. A missing file returns false and adds no diagnostic.
    lines_.clear();
    diagnostics_.clear();
    syntax_ = {};
    bom_ = false;
    std::error_code ec;
    std::filesystem::path path = ToFileSystemPath(fileName);
    if (!std::filesystem::exists(path, ec))
        return false;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        diagnostics_.push_back(std::string(fileName) + ": cannot be read (" + ec.message() + ")");
        return false;
    }
    if (size > MaxFileSize) {
        diagnostics_.push_back(std::string(fileName) + ": larger than 16 MB, not read");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()) || in.bad()) {
        // An empty file leaves the stream failed without being unreadable.
        if (size == 0)
            return true;
        diagnostics_.push_back(std::string(fileName) + ": cannot be read");
        return false;
    }
    // Called without a syntax argument, so the document is parsed with LoadFromText's default
    // syntax.
    LoadFromText(text.str());
    return true;
}

void TIniDocument::LoadFromText(std::string_view bytes, TIniSyntax syntax)
{
    lines_.clear();
    diagnostics_.clear();
    syntax_ = syntax;
    bom_ = false;
    lineBreak_ = "\n";
    std::string converted;
    if (bytes.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        bytes.remove_prefix(kBom.size());
        // Without UTF-8 syntax, marked text is converted to the process code page, so all later
        // parsing and lookups work on ANSI bytes; ToText converts it back.
        if (!syntax.utf8) {
            converted = Utf8ToAnsi(bytes);
            bytes = converted;
        }
    }
    // The style of the first break is used for every line on output: "a\r\nb\n" is written with
    // "\r\n" throughout.
    if (size_t p = bytes.find_first_of("\r\n"); p != std::string_view::npos)
        lineBreak_ = bytes.compare(p, 2, "\r\n") == 0 ? "\r\n" : bytes[p] == '\r' ? "\r" : "\n";

    // current is the lines_ index of the last valid header, -1 before any header. brokenSection
    // keeps entries under an unclosed header from also being reported as outside a section.
    int current = -1;
    bool brokenSection = false;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", pos);
        std::string_view raw = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A "\r\n" pair counts as one break and a lone "\r" or "\n" as one. A last line without a
        // break is still read, and a break at the very end adds no empty line.
        pos = end == std::string_view::npos ? bytes.size() : end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNo;

        // Every line is kept, including blanks, comments and rejected lines, so that ToText can
        // write it back unchanged.
        Line line;
        line.raw = raw;
        line.number = lineNo;
        std::string t = TrimText(raw);
        auto complain = [&](const char* what) {
            diagnostics_.push_back("line " + std::to_string(lineNo) + ": " + what);
        };
        if (t.empty() || t[0] == ';' || (t[0] == '#' && syntax.hashComments)) {
            // blank line or comment
        } else if (t[0] == '[') {
            size_t close = FindText(t, "]", 0, syntax.utf8 ? CP_UTF8 : CP_ACP);
            if (close == std::string::npos) {
                complain("section header without \"]\"; the entries below it are ignored");
                current = -1;
                brokenSection = true;
            } else {
                line.kind = Kind::Section;
                // Text after "]" is ignored: "[a] x" names the section "a".
                line.name = TrimText(std::string_view(t).substr(1, close - 1));
                current = static_cast<int>(lines_.size());
                brokenSection = false;
            }
        } else if (size_t eq = t.find('='); eq == std::string::npos) {
            complain("expected key=value");
        } else if (eq == 0 || TrimText(std::string_view(t).substr(0, eq)).empty()) {
            complain("entry without a key");
        } else {
            line.kind = Kind::Entry;
            line.name = TrimText(std::string_view(t).substr(0, eq));
            // The value is trimmed before unquoting: key = " v " gives the value " v ".
            line.value = Unquoted(TrimText(std::string_view(t).substr(eq + 1)));
            // An entry before any valid header keeps section -1; ForEachEntry and ForEachItem skip
            // such entries, so lookups never find them.
            line.section = current;
            if (current < 0 && !brokenSection)
                complain("entry outside a section");
        }
        lines_.push_back(std::move(line));
    }
}

void TIniDocument::ForEachItem(const std::function<void(const Item&)>& visit) const
{
    for (const Line& line : lines_) {
        Item item;
        item.line = line.number;
        if (line.kind == Kind::Section) {
            item.header = true;
            item.section = line.name;
        } else if (line.kind == Kind::Entry && line.section >= 0) {
            item.section = lines_[static_cast<size_t>(line.section)].name;
            item.key = line.name;
            item.value = line.value;
        } else {
            continue;
        }
        visit(item);
    }
}

template <typename Visit>
void TIniDocument::ForEachEntry(std::string_view section, Visit visit) const
{
    for (const Line& line : lines_)
        if (line.kind == Kind::Entry && line.section >= 0 &&
            SameName(lines_[static_cast<size_t>(line.section)].name, section))
            visit(line);
}

const TIniDocument::Line* TIniDocument::FindEntry(std::string_view section, std::string_view key) const
{
    const Line* found = nullptr;
    // Sections of one name are searched in file order, and the first matching key wins; later
    // duplicates are shadowed.
    ForEachEntry(section, [&](const Line& line) {
        if (!found && SameName(line.name, key))
            found = &line;
    });
    return found;
}

std::string TIniDocument::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const
{
    const Line* line = FindEntry(section, key);
    return line ? line->value : std::string(defaultValue);
}

int TIniDocument::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const Line* line = FindEntry(section, key);
    int64_t v = 0;
    // The value must parse and fit in int, otherwise the default is returned: "3000000000" gives
    // defaultValue.
    if (!line || !TryStrToInt(line->value, v) || v < INT_MIN || v > INT_MAX)
        return defaultValue;
    return static_cast<int>(v);
}

bool TIniDocument::SectionExists(std::string_view section) const
{
    for (const Line& line : lines_)
        if (line.kind == Kind::Section && SameName(line.name, section))
            return true;
    return false;
}

bool TIniDocument::ValueExists(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) != nullptr;
}

std::vector<std::string> TIniDocument::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (auto& [key, value] : ReadSectionValues(section))
        keys.push_back(key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> TIniDocument::ReadSectionValues(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> entries;
    ForEachEntry(section, [&](const Line& line) {
        // A key already collected is skipped, so the first occurrence wins, as in FindEntry. The
        // check is a linear scan over the keys gathered so far.
        for (const auto& e : entries)
            if (SameName(e.first, line.name))
                return;
        entries.emplace_back(line.name, line.value);
    });
    return entries;
}

std::vector<std::string> TIniDocument::ReadSections() const
{
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section)
            continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || SameName(n, line.name);
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

// Re-attaches each entry to the nearest header above it. Entries at -1 stay unattached; without
// this pass, the indexes would point at the wrong lines after an insert or erase shifts them.
void TIniDocument::Renumber()
{
    int current = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::Section)
            current = static_cast<int>(i);
        else if (line.kind == Kind::Entry && line.section >= 0)
            line.section = current;
    }
}

void TIniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // A key starting with "[", ";" or a hash comment, or containing "=", would be read back as
    // something else; a section containing "]" would close its header early. Line breaks would
    // split the line.
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    std::string k = TrimText(key);
    if (k.empty() || k[0] == '[' || k[0] == ';' || (k[0] == '#' && syntax_.hashComments) ||
        k.find('=') != std::string::npos || hasBreak(key))
        throw EConvertError("Invalid INI key \"" + std::string(key) + "\"");
    std::string s = TrimText(section);
    if (s.empty() || FindText(s, "]", 0, syntax_.utf8 ? CP_UTF8 : CP_ACP) != std::string::npos || hasBreak(section))
        throw EConvertError("Invalid INI section name \"" + std::string(section) + "\"");
    if (hasBreak(value))
        throw EConvertError("INI values cannot contain line breaks (key \"" + k + "\")");

    if (const Line* found = FindEntry(s, k)) {
        // FindEntry yields a const pointer into lines_; its offset from data() gives the index of
        // the mutable line. The raw text is rebuilt with the key as already spelled in the file.
        Line& line = lines_[static_cast<size_t>(found - lines_.data())];
        line.raw = FormatEntry(line.name, value);
        line.value = value;
        return;
    }
    Line entry;
    entry.kind = Kind::Entry;
    entry.name = k;
    entry.value = value;
    entry.raw = FormatEntry(k, value);
    // After the last entry of the first section of that name.
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !SameName(lines_[i].name, s))
            continue;
        size_t at = i + 1;
        for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Kind::Section; ++j)
            if (lines_[j].kind == Kind::Entry && lines_[j].section == static_cast<int>(i))
                at = j + 1;
        entry.section = static_cast<int>(i);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        Renumber();
        return;
    }
    // When no section of that name exists, a header and the entry are appended at the end of the
    // document.
    Line header;
    header.kind = Kind::Section;
    header.name = s;
    header.raw = "[" + s + "]";
    lines_.push_back(std::move(header));
    entry.section = static_cast<int>(lines_.size() - 1);
    lines_.push_back(std::move(entry));
}

void TIniDocument::DeleteKey(std::string_view section, std::string_view key)
{
    // The loop repeats until FindEntry finds no match; Renumber then restores the entry-to-header
    // indexes shifted by the erasures.
    while (const Line* found = FindEntry(section, key))
        lines_.erase(lines_.begin() + (found - lines_.data()));
    Renumber();
}

void TIniDocument::EraseSection(std::string_view section)
{
    // Drops each header of that name together with every line up to the next header, comments and
    // blanks included. Lines before the first header are always kept, because inside starts false.
    std::vector<Line> kept;
    bool inside = false;
    for (Line& line : lines_) {
        if (line.kind == Kind::Section)
            inside = SameName(line.name, section);
        if (!inside)
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    Renumber();
}

std::string TIniDocument::ToText() const
{
    std::string out;
    for (const Line& line : lines_)
        out.append(line.raw).append(lineBreak_);
    if (!bom_)
        return out;
    return std::string(kBom) + (syntax_.utf8 ? out : AnsiToUtf8(out));
}

bool TIniDocument::SaveToFile(std::string_view fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an early
    // return leaves the target as it was.
    QSaveFile file(QString::fromStdString(ToFileSystemPath(fileName).string()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string text = ToText();
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        return false;  // the file is left as it was
    return file.commit();
}

}  // namespace zentar
