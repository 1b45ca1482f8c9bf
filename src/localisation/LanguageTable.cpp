/*
 * Converts double-byte text between GB and Big5 using two tables read from the "Language" file.
 * The tables are indexed by dense linear indexes computed from byte pairs. GBIndex and Big5Index
 * map a pair to its index, and GBPair and Big5Pair map an index back to its pair. LoadFromText
 * fills the tables in the order of the file's lines. The converters look each pair up there, and a
 * pair with no entry or a zero entry goes through Unicode with the process code pages instead.
 */
#include "LanguageTable.h"

#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zentar {

int TLanguageTable::GBIndex(uint8_t l, uint8_t t)
{
    // Rows AA–AF are skipped, but their indexes are still counted, so the area spans 0–8177. For
    // example, B0 A1 gives (0xB0−0xA1)·94 = 1410.
    if (((l >= 0xA1 && l <= 0xA9) || (l >= 0xB0 && l <= 0xF7)) && t >= 0xA1 && t <= 0xFE)
        return (l - 0xA1) * 94 + (t - 0xA1);
    // 32 leads times 191 trails (40–FE, 7F included) gives 8178–14289.
    if (l >= 0x81 && l <= 0xA0 && t >= 0x40 && t <= 0xFE)
        return 8178 + (l - 0x81) * 191 + (t - 0x40);
    // 85 leads times 97 trails gives 14290–22534.
    if (l >= 0xAA && l <= 0xFE && t >= 0x40 && t <= 0xA0)
        return 14290 + (l - 0xAA) * 97 + (t - 0x40);
    // Reached only for trails 40–A0, because trails A1 and above on A8/A9 fall in the first area.
    if ((l == 0xA8 || l == 0xA9) && t >= 0x40 && t <= 0xA0)
        return 22535 + (l - 0xA8) * 97 + (t - 0x40);
    return -1;
}

int TLanguageTable::Big5Index(uint8_t l, uint8_t t)
{
    // No upper bound is put on the lead byte, so callers must compare the index with the table
    // size themselves.
    if (l < 0xA1)
        return -1;
    if (t >= 0x40 && t <= 0x7E)
        return (l - 0xA1) * 157 + (t - 0x40);
    // The two trail ranges together give 157 columns: 40–7E map to 0–62 and A1–FE map to 63–156.
    // For example, A4 A1 gives 3·157 + 63 = 534.
    if (t >= 0xA1 && t <= 0xFE)
        return (l - 0xA1) * 157 + (t - 0x62);
    return -1;
}

bool TLanguageTable::GBPair(int index, uint8_t& l, uint8_t& t)
{
    // The areas of GBIndex, tried in the order of their index ranges.
    auto check = [&](int lead, int trail) {
        if (lead < 0 || lead > 0xFF || trail < 0 || trail > 0xFF)
            return false;
        l = static_cast<uint8_t>(lead);
        t = static_cast<uint8_t>(trail);
        // The recomputed index rejects gaps. For example, index 846 gives the pair AA A1, which
        // GBIndex answers with −1, so the result is false.
        return GBIndex(l, t) == index;
    };
    if (index < 0)
        return false;
    if (index < 8178)
        return check(0xA1 + index / 94, 0xA1 + index % 94);
    if (index < 14290)
        return check(0x81 + (index - 8178) / 191, 0x40 + (index - 8178) % 191);
    if (index < 22535)
        return check(0xAA + (index - 14290) / 97, 0x40 + (index - 14290) % 97);
    if (index < kGBSize)
        return check(0xA8 + (index - 22535) / 97, 0x40 + (index - 22535) % 97);
    return false;
}

bool TLanguageTable::Big5Pair(int index, uint8_t& l, uint8_t& t)
{
    if (index < 0 || index >= kBig5Size)
        return false;
    int r = index % 157;
    l = static_cast<uint8_t>(0xA1 + index / 157);
    // Always succeeds inside the range. Leads run from A1 to F9, and the remainder 63 maps to
    // trail A1.
    t = static_cast<uint8_t>(r < 63 ? 0x40 + r : 0x62 + r);
    return true;
}

void TLanguageTable::Clear()
{
    gb_.clear();
    big5_.clear();
    loaded_ = false;
}

void TLanguageTable::LoadFromFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EInOutError("Cannot read the conversion table " + fileName);
    std::ostringstream ss;
    ss << in.rdbuf();
    LoadFromText(ss.str());
}

// The number in each key is not read. An entry's position is the count of earlier lines of its
// kind, so the file must list its keys in index order. The new tables are built aside, so a
// malformed value leaves the loaded tables and Loaded() as they were.
void TLanguageTable::LoadFromText(std::string_view text)
{
    std::vector<uint16_t> gb, big5;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '[')
            continue;
        // "BIG5" is tested first. Any other line, such as one starting "BG", is ignored.
        bool isBig5 = line.rfind("BIG5", 0) == 0;
        bool isGB = !isBig5 && line.rfind("GB", 0) == 0;
        if (!isBig5 && !isGB)
            continue;
        size_t eq = line.find('=');
        std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        // The first character of the value is a marker; four upper-case hex digits follow.
        uint16_t code = 0;
        // A missing '=' or a value shorter than five characters fails here. Lower-case hex digits
        // also fail, and characters after the fourth digit are ignored. For example, "#0A1F" gives
        // 0x0A1F.
        bool ok = value.size() >= 5;
        for (size_t i = 1; ok && i <= 4; ++i) {
            char c = value[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            ok = d >= 0;
            code = static_cast<uint16_t>(code * 16 + (ok ? d : 0));
        }
        if (!ok)
            throw EConvertError("'" + std::string(value) + "' is not a valid conversion code (line " +
                                std::to_string(lineNo) + " of the Language table)");
        (isBig5 ? big5 : gb).push_back(code);
    }
    gb_ = std::move(gb);
    big5_ = std::move(big5);
    loaded_ = true;
}

std::string ConvertPairThroughUnicode(uint8_t lead, uint8_t trail, unsigned fromCodePage, unsigned toCodePage)
{
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    return WideToAnsi(AnsiToWide(std::string_view(pair, 2), fromCodePage), toCodePage);
}

std::string TLanguageTable::GBToBig5(std::string_view s) const
{
    // Every byte becomes at most two, so the output is sized once and written
    // through a pointer; the rare pairs the table lacks go through Unicode.
    std::string out(s.size() * 2, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto* end = p + s.size();
    const uint16_t* table = gb_.data();
    const size_t size = gb_.size();
    while (p < end) {
        uint8_t l = *p;
        if (l < 0x80) {
            *o++ = static_cast<char>(l);
            ++p;
        } else if (l == 0x80) {  // the euro sign
            *o++ = '\xA3';
            *o++ = '\xE1';
            ++p;
        } else if (p + 1 < end && p[1] != 0x7F) {
            // A lone last byte, or a lead followed by 0x7F, is copied unchanged.
            uint8_t t = p[1];
            p += 2;
            int idx = GBIndex(l, t);
            uint16_t code = idx >= 0 && static_cast<size_t>(idx) < size ? table[idx] : 0;
            if (code) {
                *o++ = static_cast<char>(code >> 8);
                *o++ = static_cast<char>(code & 0xFF);
            } else {
                std::string c = ConvertPairThroughUnicode(l, t, 936, 950);
                size_t at = static_cast<size_t>(o - out.data());
                // The Unicode result has no fixed length, so the buffer is regrown to keep two
                // bytes for each remaining input byte.
                if (at + c.size() + static_cast<size_t>(end - p) * 2 > out.size())
                    out.resize(at + c.size() + static_cast<size_t>(end - p) * 2);
                // The resize may move the data, so the write pointer is rebuilt from its offset.
                o = out.data() + at;
                for (char ch : c)
                    *o++ = ch;
            }
        } else {
            *o++ = static_cast<char>(l);
            ++p;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string TLanguageTable::Big5ToGB(std::string_view s) const
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        auto l = static_cast<uint8_t>(s[i]);
        if (l >= 0x80 && i + 1 < s.size()) {
            auto t = static_cast<uint8_t>(s[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) {
                ++i;
                // Reverses the 0x80 → A3 E1 step of GBToBig5.
                if (l == 0xA3 && t == 0xE1) {
                    out += '\x80';
                    continue;
                }
                int idx = Big5Index(l, t);
                if (idx >= 0 && static_cast<size_t>(idx) < big5_.size() && big5_[static_cast<size_t>(idx)] != 0) {
                    uint16_t code = big5_[static_cast<size_t>(idx)];
                    out += static_cast<char>(code >> 8);
                    out += static_cast<char>(code & 0xFF);
                } else {
                    out += ConvertPairThroughUnicode(l, t, 950, 936);
                }
                continue;
            }
        }
        // Single bytes, and high bytes without a valid Big5 trail, pass through unchanged.
        out += static_cast<char>(l);
    }
    return out;
}

std::string LanguageTableFileName()
{
    std::string client = Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8("ClientPath");
    for (char& c : client)
        if (c == '\\')
            c = '/';
    if (!client.empty()) {
        if (client.back() != '/')
            client += '/';
        std::error_code ec;
        // The error code keeps a missing or unreadable path from throwing.
        if (std::filesystem::is_regular_file(client + "Language", ec))
            return client + "Language";
    }
    // This fallback path is returned without checking that the file exists, so LoadFromFile
    // reports its absence.
    std::filesystem::path exe = ExecutableFileName();
    return (exe.parent_path() / "Language").string();
}

}  // namespace zentar
