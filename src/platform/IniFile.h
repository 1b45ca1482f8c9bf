// An INI file held in memory, read the way the suite's configuration files
// have always been read:
// - section and key names compare without regard to case (ASCII letters only;
//   the bytes of double-byte characters are compared as they are);
// - names and values are trimmed, and one pair of matching quotes around a
//   value is removed;
// - values are ANSI bytes, returned exactly as stored (GB or Big5 text stays
//   as it is; nothing is cut at any length);
// - lines starting with ";" are comments; CR LF, LF and CR all end a line;
// - the first value of a key wins; a section written twice counts as one;
// - a file starting with a UTF-8 byte order mark is converted to the process
//   code page on reading and written back as UTF-8.
// Malformed lines are skipped and listed in Diagnostics() ("line 7: ...");
// entries below a broken section header belong to no section. Writing keeps
// every other line of the file (comments, order, spelling) as it was.
//
// This is the one INI reader of the suite: the registry stand-in reads its
// file with it too, in the registry's syntax (see TIniSyntax).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentar {

// How a text is read. The defaults are the configuration files' rules above.
struct TIniSyntax {
    // "#" starts a comment as well as ";".
    bool hashComments = false;
    // The text is UTF-8 and stays UTF-8 (a byte order mark is dropped and
    // written back); names then compare as UTF-8 rather than in the process
    // code page.
    bool utf8 = false;
};

class TIniDocument {
public:
    // Files larger than this are not read.
    static constexpr size_t MaxFileSize = 16 * 1024 * 1024;

    TIniDocument() = default;

    // Reads a file (ANSI path). False, with an empty document, when the file
    // does not exist or cannot be read; Diagnostics() says why unless missing.
    bool LoadFromFile(std::string_view fileName);
    void LoadFromText(std::string_view bytes, TIniSyntax syntax = {});

    // One pair of matching quotes ("..." or '...') around a text removed, as
    // values are read (callers with quoted names use it for names too).
    static std::string_view Unquoted(std::string_view text);

    // A section header or an entry as read, with its line number (1-based).
    struct Item {
        int line = 0;
        bool header = false;
        std::string_view section;  // for an entry, the name of its section
        std::string_view key;      // entries only
        std::string_view value;    // entries only
    };
    // Every section header and every entry that belongs to a section, in file
    // order and as spelt there (a section written twice comes twice), for
    // readers that give the names a meaning of their own.
    void ForEachItem(const std::function<void(const Item&)>& visit) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The value as a 32-bit integer (decimal, or hexadecimal with "$" or
    // "0x"); `defaultValue` when missing or not a number.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of a section in file order (each name once).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Keys and values of a section in file order (each key once, first value).
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
    std::vector<std::string> ReadSections() const;

    // Raises EConvertError for a key or value that cannot be stored on one
    // line (line breaks, an empty key, a key starting with "[" or ";" or
    // containing "=").
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // The file's text as it would be written.
    std::string ToText() const;
    // Writes the file whole or not at all (through a temporary file that
    // replaces it); false on an input/output error.
    bool SaveToFile(std::string_view fileName) const;

    const std::vector<std::string>& Diagnostics() const { return diagnostics_; }

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string raw;
        int number = 0;  // line number as read; 0 for a line written here
        Kind kind = Kind::Other;
        std::string name;   // section name or key
        std::string value;  // entries only
        int section = -1;   // index of the section line an entry belongs to; -1 for none
    };

    bool SameName(std::string_view a, std::string_view b) const;
    const Line* FindEntry(std::string_view section, std::string_view key) const;
    template <typename Visit>
    void ForEachEntry(std::string_view section, Visit visit) const;
    void Renumber();

    std::vector<Line> lines_;
    std::vector<std::string> diagnostics_;
    std::string lineBreak_ = "\n";
    TIniSyntax syntax_;
    bool bom_ = false;  // the text started with a UTF-8 byte order mark
};

}  // namespace zentar
