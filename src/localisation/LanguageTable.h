// The GB/Big5 conversion table of the "Language" file: one entry per GB
// character with a linear index (its Big5 code) and one per Big5 character
// (its GB code). Characters the table does not know go through Unicode with
// the process conversion functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TLanguageTable {
public:
    static constexpr int kBig5Size = 89 * 157;     // lead bytes A1–F9
    static constexpr int kGBSize = 22535 + 2 * 97; // up to the A8/A9 extension rows

    // Linear indexes; −1 when the pair has none.
    static int GBIndex(uint8_t lead, uint8_t trail);
    static int Big5Index(uint8_t lead, uint8_t trail);
    // The pair of a linear index (inverse of the above); false when there is none.
    static bool GBPair(int index, uint8_t& lead, uint8_t& trail);
    static bool Big5Pair(int index, uint8_t& lead, uint8_t& trail);

    // Reads a table file. Raises EConvertError for a malformed value and
    // EInOutError when the file cannot be read.
    void LoadFromFile(const std::string& fileName);
    void LoadFromText(std::string_view text);
    bool Loaded() const { return loaded_; }
    void Clear();

    // The conversions (usable unloaded: everything then goes through Unicode).
    std::string GBToBig5(std::string_view text) const;
    std::string Big5ToGB(std::string_view text) const;

    // The table entries (0 = no entry).
    const std::vector<uint16_t>& GBEntries() const { return gb_; }
    const std::vector<uint16_t>& Big5Entries() const { return big5_; }

private:
    std::vector<uint16_t> gb_;    // GB index → Big5 code
    std::vector<uint16_t> big5_;  // Big5 index → GB code
    bool loaded_ = false;
};

// Where the table file is looked for: the client folder of the registry,
// else the folder of the running executable.
std::string LanguageTableFileName();

// Converts one double-byte pair between code pages through Unicode.
std::string ConvertPairThroughUnicode(uint8_t lead, uint8_t trail, unsigned fromCodePage, unsigned toCodePage);

}  // namespace zentar
