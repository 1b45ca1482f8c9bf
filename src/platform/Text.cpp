/*
 * Implements the shared byte-text helpers: searching, trimming, case folding, comparing,
 * splitting, replacing, padding and SQL quoting of code-page strings. A routine that must respect
 * double-byte characters resolves the code page with ResolveCodePage. For GBK and Big5 it then
 * walks the text a lead byte plus its trail byte at a time, so a trail byte is never matched at or
 * folded. FindText is the search primitive under CountTokens, SplitFirst, GetToken and ReplaceAll,
 * so they share its character-boundary rule and its npos answer for an empty separator. The *Ascii
 * variants pass CP_UTF8, which has no lead bytes here, so only ASCII letters fold.
 */
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace zentar {
namespace {

// These two are the only double-byte code pages recognised; every other code page, UTF-8 included,
// is walked one byte per character.
bool IsDoubleByteCodePage(unsigned codePage) { return codePage == 936 || codePage == 950; }

// Only ASCII letters change; bytes 0x80 and above pass through untouched, so accented letters of
// single-byte code pages keep their case.
unsigned char FoldUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }
unsigned char FoldLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Every ASCII letter that is a whole character folded; `codePage` already resolved.
std::string Fold(std::string_view text, unsigned codePage, unsigned char (*fold)(unsigned char))
{
    std::string out(text);
    bool doubleByte = IsDoubleByteCodePage(codePage);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // In GBK or Big5 a lead byte skips itself and its trail byte, so neither is folded; a lead
        // byte as the very last byte just ends the loop.
        if (doubleByte && c >= 0x81 && c <= 0xFE)
            ++i;  // the trail byte is part of the character
        else
            out[i] = static_cast<char>(fold(c));
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------------ characters

bool IsDoubleByteLead(unsigned char byte, unsigned codePage)
{
    // The default CP_ACP is resolved first, so the answer follows the process code page unless the
    // caller names one.
    return IsDoubleByteCodePage(ResolveCodePage(codePage)) && byte >= 0x81 && byte <= 0xFE;
}

size_t FindText(std::string_view text, std::string_view sub, size_t from, unsigned codePage)
{
    // An empty `sub` yields npos rather than `from`, which is why the splitting routines treat an
    // empty separator as no separator at all.
    if (sub.empty() || from >= text.size())
        return std::string_view::npos;
    unsigned cp = ResolveCodePage(codePage);
    if (!IsDoubleByteCodePage(cp))
        return text.find(sub, from);
    // The walk starts at 0, not at `from`, because only a walk from the start knows which bytes
    // are trail bytes; earlier positions are stepped over but never reported. In GBK, for the
    // bytes 0x81 'A' 'A', searching for "A" steps 0 then 2 and returns 2, never 1.
    for (size_t i = 0; i + sub.size() <= text.size();) {
        if (i >= from && text.compare(i, sub.size(), sub) == 0)
            return i;
        // A lead byte in the last position advances by one, so the loop still ends.
        i += IsDoubleByteLead(static_cast<unsigned char>(text[i]), cp) && i + 1 < text.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string TrimText(std::string_view text)
{
    size_t b = 0, e = text.size();
    // Every byte up to 0x20 counts as blank, so tabs, CR and LF are trimmed as well as spaces.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string_view TrimRightText(std::string_view text)
{
    size_t e = text.size();
    while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    // The result views the caller's storage and is valid only while that storage lives.
    return text.substr(0, e);
}

// ------------------------------------------------------------------ case

std::string UpperAnsi(std::string_view text, unsigned codePage)
{
    return Fold(text, ResolveCodePage(codePage), FoldUpper);
}

std::string LowerAnsi(std::string_view text, unsigned codePage)
{
    return Fold(text, ResolveCodePage(codePage), FoldLower);
}

int CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase, unsigned codePage)
{
    size_t n = std::min(a.size(), b.size());
    if (!ignoreCase) {
        // memcmp is skipped for a zero length; its result is reduced to -1 or 1.
        int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
    } else {
        unsigned cp = ResolveCodePage(codePage);
        // Both texts are in step: every earlier byte compared equal, so a lead byte in one is a
        // lead byte in the other.
        bool trail = false;  // the previous byte of both was a lead byte
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (!trail) {
                x = FoldUpper(x);
                y = FoldUpper(y);
            }
            if (x != y)
                return x < y ? -1 : 1;
            // The lead test is made on the folded byte; folding never changes bytes 0x81 and
            // above, so it matches the raw byte. A lead byte sets `trail` for the next byte only.
            trail = !trail && IsDoubleByteLead(x, cp);
        }
    }
    // Equal over the common length: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string UpperAscii(std::string_view text) { return Fold(text, CP_UTF8, FoldUpper); }
std::string LowerAscii(std::string_view text) { return Fold(text, CP_UTF8, FoldLower); }
int CompareTextAscii(std::string_view a, std::string_view b) { return CompareAnsi(a, b, true, CP_UTF8); }
bool SameTextAscii(std::string_view a, std::string_view b)
{
    // Folding keeps lengths, so different sizes can answer false before any byte is compared.
    return a.size() == b.size() && CompareAnsi(a, b, true, CP_UTF8) == 0;
}

// ------------------------------------------------------------------ tokens

int CountTokens(std::string_view text, std::string_view separator)
{
    if (text.empty())
        return 0;
    // Counts every match, a trailing one too: "a,b," gives 3. With an empty separator FindText
    // finds nothing, so any non-empty text counts 1.
    int count = 1;
    for (size_t p = FindText(text, separator); p != std::string_view::npos;
         p = FindText(text, separator, p + separator.size()))
        ++count;
    return count;
}

std::string SplitFirst(std::string& text, std::string_view separator)
{
    size_t p = FindText(text, separator);
    std::string token;
    if (p == std::string::npos) {
        // Swapping moves the whole text into the token without a copy; the clear makes sure `text`
        // is left empty.
        token.swap(text);
        text.clear();
        return token;
    }
    token = text.substr(0, p);
    // The separator itself is erased along with the token.
    text.erase(0, p + separator.size());
    return token;
}

std::vector<std::string> SplitText(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        // A plain byte search, with no code-page walk. "a,,b" gives "a", "", "b"; an empty text
        // gives one empty part.
        size_t next = text.find(separator, pos);
        parts.emplace_back(text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
        if (next == std::string_view::npos)
            return parts;
        pos = next + 1;
    }
}

std::vector<std::string> SplitList(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    // Each part is trimmed before the emptiness test, so a part made only of blanks is dropped.
    for (const std::string& part : SplitText(text, separator))
        if (std::string t = TrimText(part); !t.empty())
            parts.push_back(std::move(t));
    return parts;
}

std::string GetToken(std::string_view text, std::string_view separator, int n)
{
    if (n < 1 || text.empty())
        return {};
    size_t start = 0;
    // Skips n-1 separators: GetToken("a;b;c", ";", 2) moves `start` to 2, finds the next ";" at 3
    // and returns "b".
    for (int i = 1; i < n; ++i) {
        size_t p = FindText(text, separator, start);
        if (p == std::string_view::npos)
            return {};
        start = p + separator.size();
    }
    size_t end = FindText(text, separator, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText, bool trim)
{
    std::string out;
    // The test uses UpperAnsi in the process code page, so replacing "abc" by "ABC" returns the
    // text unchanged.
    if (oldText.empty() || UpperAnsi(oldText) == UpperAnsi(newText)) {
        out = text;
    } else {
        size_t start = 0;
        for (size_t p = FindText(text, oldText); p != std::string_view::npos;
             p = FindText(text, oldText, start)) {
            out.append(text.substr(start, p - start)).append(newText);
            start = p + oldText.size();
        }
        out.append(text.substr(start));
    }
    return trim ? TrimText(out) : out;
}

std::string PadLeft(std::string_view text, int width, char pad)
{
    // A zero or negative width also returns the text unchanged.
    if (width <= static_cast<int>(text.size()))
        return std::string(text);
    return std::string(static_cast<size_t>(width) - text.size(), pad) + std::string(text);
}

std::string PadRight(std::string_view text, int width, char pad)
{
    if (width <= static_cast<int>(text.size()))
        return std::string(text);
    return std::string(text) + std::string(static_cast<size_t>(width) - text.size(), pad);
}

// ------------------------------------------------------------------ SQL

std::string QuotedStr(std::string_view text)
{
    std::string q;
    q.reserve(text.size() + 2);
    q += '\'';
    // "O'Brien" becomes 'O''Brien'.
    for (char c : text) {
        q += c;
        if (c == '\'')
            q += '\'';
    }
    q += '\'';
    return q;
}

// ------------------------------------------------------------------ file names

std::filesystem::path ToFileSystemPath(std::string_view ansiPath)
{
    // The ANSI text is converted to UTF-8 before it becomes a path.
    return std::filesystem::path(AnsiToUtf8(ansiPath));
}

}  // namespace zentar
