// Generates the "Language" conversion table from real character data:
// every GB code with a linear index is decoded (code page 936), mapped from
// Simplified to Traditional Chinese (OpenCC's character dictionary, then the
// system's GB2312→BIG5 table) and encoded in Big5 (code page 950); every Big5
// code likewise from Traditional to Simplified into GB.
//
//   mklanguage --st STCharacters.txt --ts TSCharacters.txt --out Language
//
// The dictionaries are OpenCC's in text form ("key<TAB>candidate candidate").
#include "localisation/LanguageTable.h"
#include "platform/CodePage.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zentar;

namespace {

using Dict = std::map<char16_t, std::vector<char16_t>>;

// Single BMP characters only: the table maps characters, not phrases.
std::u16string OneChar(const std::string& utf8)
{
    std::u16string w = Utf8ToWide(utf8);
    return w.size() == 1 && (w[0] < 0xD800 || w[0] > 0xDFFF) ? w : std::u16string();
}

Dict ReadDict(const std::string& file, int& badLines)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file);
    Dict dict;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ++badLines;
            continue;
        }
        std::u16string key = OneChar(line.substr(0, tab));
        if (key.empty())
            continue;
        std::istringstream values(line.substr(tab + 1));
        std::string v;
        while (values >> v)
            if (std::u16string c = OneChar(v); !c.empty())
                dict[key[0]].push_back(c[0]);
    }
    return dict;
}

// The character of a pair in a code page; 0 when the pair is not one character.
char16_t Decode(uint8_t l, uint8_t t, unsigned cp)
{
    const char pair[2] = {static_cast<char>(l), static_cast<char>(t)};
    char16_t w[4];
    int n = DirectMultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, pair, 2, w, 4);
    return n == 1 ? w[0] : 0;
}

// The double-byte code of a character in a code page; 0 when it has none.
uint16_t Encode(char16_t c, unsigned cp)
{
    char buf[8];
    bool usedDefault = false;
    int n = DirectWideCharToMultiByte(cp, 0, &c, 1, buf, sizeof buf, nullptr, &usedDefault);
    if (n != 2 || usedDefault)
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(buf[0]) << 8 | static_cast<uint8_t>(buf[1]));
}

// The system's own GB2312→BIG5 table (it maps Simplified to Traditional forms).
uint16_t SystemGB2312ToBig5(uint8_t l, uint8_t t)
{
    static iconv_t cd = iconv_open("BIG5", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1) || l < 0xA1 || t < 0xA1)
        return 0;
    char in[2] = {static_cast<char>(l), static_cast<char>(t)};
    char out[4];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 2)
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
}

struct Stats {
    int entries = 0, dictionary = 0, system = 0, same = 0, none = 0;
};

uint16_t MapChar(char16_t c, const Dict& dict, unsigned toCp, Stats& s)
{
    if (auto it = dict.find(c); it != dict.end())
        for (char16_t cand : it->second)
            if (uint16_t code = Encode(cand, toCp)) {
                ++s.dictionary;
                return code;
            }
    return 0;
}

std::string Hex(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string st, ts, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        (a == "--st" ? st : a == "--ts" ? ts : a == "--out" ? out : a) = argv[i + 1];
    }
    if (st.empty() || ts.empty() || out.empty()) {
        std::fprintf(stderr, "usage: mklanguage --st STCharacters.txt --ts TSCharacters.txt --out Language\n");
        return 2;
    }
    try {
        int bad = 0;
        Dict s2t = ReadDict(st, bad), t2s = ReadDict(ts, bad);
        // A Traditional character without an entry of its own goes back to the
        // Simplified character that maps onto it.
        for (const auto& [simplified, forms] : s2t)
            for (char16_t traditional : forms)
                if (traditional != simplified && !t2s.count(traditional))
                    t2s[traditional].push_back(simplified);

        Stats big5Stats, gbStats;

        // GB → Big5 first: its result also sends Traditional characters
        // without a dictionary entry back to the character they came from.
        std::vector<uint16_t> gbTable(TLanguageTable::kGBSize, 0);
        std::map<uint16_t, uint16_t> backToGB;  // Big5 code → first GB code mapped onto it
        for (int k = 0; k < TLanguageTable::kGBSize; ++k) {
            uint8_t l, t;
            if (!TLanguageTable::GBPair(k, l, t))
                continue;  // an index without a character: stays 0
            uint16_t code = 0;
            if (char16_t c = Decode(l, t, 936)) {
                code = MapChar(c, s2t, 950, gbStats);
                if (!code && (code = SystemGB2312ToBig5(l, t)))
                    ++gbStats.system;
                if (!code && (code = Encode(c, 950)))
                    ++gbStats.same;
            }
            code ? ++gbStats.entries : ++gbStats.none;
            gbTable[static_cast<size_t>(k)] = code;
            if (code)
                backToGB.emplace(code, static_cast<uint16_t>(l << 8 | t));
        }
        std::vector<uint16_t> big5Table(TLanguageTable::kBig5Size, 0);
        for (int k = 0; k < TLanguageTable::kBig5Size; ++k) {
            uint8_t l, t;
            TLanguageTable::Big5Pair(k, l, t);
            uint16_t code = 0;
            if (char16_t c = Decode(l, t, 950)) {
                code = MapChar(c, t2s, 936, big5Stats);
                if (!code) {
                    auto back = backToGB.find(static_cast<uint16_t>(l << 8 | t));
                    if (back != backToGB.end() && Decode(static_cast<uint8_t>(back->second >> 8),
                                                         static_cast<uint8_t>(back->second), 936) != c) {
                        code = back->second;
                        ++big5Stats.system;
                    }
                }
                if (!code && (code = Encode(c, 936)))
                    ++big5Stats.same;
            }
            code ? ++big5Stats.entries : ++big5Stats.none;
            big5Table[static_cast<size_t>(k)] = code;
        }

        std::ostringstream file;
        file << "[BIG5]\n";
        for (int k = 0; k < TLanguageTable::kBig5Size; ++k) {
            uint8_t l, t;
            TLanguageTable::Big5Pair(k, l, t);
            file << "BIG5" << Hex(static_cast<uint16_t>(l << 8 | t)) << "=#" << Hex(big5Table[static_cast<size_t>(k)]) << "\n";
        }
        file << "[GB]\n";
        for (int k = 0; k < TLanguageTable::kGBSize; ++k)
            file << "GB" << k << "=#" << Hex(gbTable[static_cast<size_t>(k)]) << "\n";
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f << file.str();
        if (!f.flush())
            throw std::runtime_error("cannot write " + out);
        std::printf("mklanguage: Big5 %d entries (%d by dictionary, %d back to their GB source, %d unchanged), %d without GB form; "
                    "GB %d entries (%d by dictionary, %d by the system table, %d unchanged), %d without Big5 form; "
                    "%d unreadable dictionary lines\n",
                    big5Stats.entries, big5Stats.dictionary, big5Stats.system, big5Stats.same, big5Stats.none, gbStats.entries,
                    gbStats.dictionary, gbStats.system, gbStats.same, gbStats.none, bad);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mklanguage: %s\n", e.what());
        return 1;
    }
}
