/*
 * Converts text between the supported code pages and UTF-16 through iconv, in the manner of the
 * system conversion functions. The public MultiByteToWideChar and WideCharToMultiByte call an
 * installed hook when one is set, and otherwise the Direct versions. Those resolve CP_ACP and
 * convert the whole input into a temporary string through Decode or Encode. Only then do they
 * check the caller's buffer size and copy. Converters are cached per thread, and the process code
 * page is derived from the environment on first use unless SetACP stored one.
 */
#include "CodePage.h"

#include <QString>

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Decode and Encode read iconv's UTF-16LE bytes directly as host char16_t units, which is correct
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "wide text is converted as UTF-16LE");

namespace zentar {
namespace {

// 0 means not yet derived: GetACP fills it on its first call, and SetACP(0) makes the next call
// derive it again.
std::atomic<unsigned> g_acp{0};
std::atomic<MultiByteToWideCharFn> g_mbToWide{nullptr};
std::atomic<WideCharToMultiByteFn> g_wideToMb{nullptr};

// The one list of supported pages; IsValidCodePage and Converter both rely on it, so a page is
// usable only with a case here and a name iconv knows.
const char* IconvName(unsigned cp)
{
    switch (cp) {
    case 936: return "CP936";
    case 950: return "CP950";
    case 437: return "CP437";
    case 1252: return "CP1252";
    case CP_UTF8: return "UTF-8";
    default: return nullptr;
    }
}

unsigned AcpFromEnvironment()
{
    // Parsed as decimal; text that does not parse gives 0, which is invalid, so the locale
    // decides. UTF-8 is never taken as the ANSI page.
    if (const char* v = std::getenv("ZENTAR_ACP"); v && *v) {
        unsigned cp = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        if (IsValidCodePage(cp) && cp != CP_UTF8)
            return cp;
    }
    std::string locale;
    // The first non-empty variable wins, so LC_ALL overrides LANG. Matching is by prefix:
    // zh_TW.UTF-8 gives 950.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            locale = v;
            break;
        }
    if (locale.rfind("zh_CN", 0) == 0 || locale.rfind("zh_SG", 0) == 0)
        return 936;
    if (locale.rfind("zh_TW", 0) == 0 || locale.rfind("zh_HK", 0) == 0)
        return 950;
    return 1252;
}

// One converter per thread, code page and direction; iconv descriptors are
// expensive to open and must not be shared between threads.
iconv_t Converter(unsigned cp, bool toWide)
{
    struct Cache {
        std::map<std::pair<unsigned, bool>, iconv_t> map;
        ~Cache()
        {
            for (auto& [k, cd] : map)
                iconv_close(cd);
        }
    };
    thread_local Cache cache;
    auto key = std::make_pair(cp, toWide);
    // A reused descriptor may still hold shift state from an earlier call or error, so it is reset
    // before being handed out.
    if (auto it = cache.map.find(key); it != cache.map.end()) {
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset shift state
        return it->second;
    }
    const char* name = IconvName(cp);
    // Unknown pages and failed opens return iconv's error value; a failed open is not cached, so
    // it is tried again on the next call.
    if (!name)
        return reinterpret_cast<iconv_t>(-1);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd != reinterpret_cast<iconv_t>(-1))
        cache.map.emplace(key, cd);
    return cd;
}

// Decodes bytes into `out`. Returns false only when strict and the input is invalid.
bool Decode(unsigned cp, const char* src, size_t len, bool strict, std::u16string& out)
{
    iconv_t cd = Converter(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    out.reserve(len);
    char* in = const_cast<char*>(src);
    size_t inLeft = len;
    char16_t buf[512];
    // Converts in 512-unit chunks; E2BIG only means the chunk filled, so its output is kept and
    // the loop goes on with the rest of the input.
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, (sizeof buf - oLeft) / sizeof(char16_t));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        if (strict)
            return false;
        // EILSEQ: an invalid byte; EINVAL: a sequence cut at the end.
        out.push_back(u'\uFFFD');
        // A sequence cut off at the end drops all remaining bytes for one U+FFFD and ends the
        // loop; an invalid byte is skipped alone, so three bad bytes give three U+FFFD.
        size_t skip = errno == EINVAL ? inLeft : 1;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

bool Encode(unsigned cp, const char16_t* src, size_t len, const char* defaultChar, bool* usedDefault,
            std::string& out)
{
    iconv_t cd = Converter(cp, false);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Unconvertible input is replaced, not reported, so Encode fails only when no converter opens.
    const char* def = defaultChar ? defaultChar : "?";
    out.clear();
    out.reserve(len * 2);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
    size_t inLeft = len * sizeof(char16_t);
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A character the code page lacks, or a lone surrogate.
        out.append(def);
        if (usedDefault)
            *usedDefault = true;
        size_t skip = sizeof(char16_t);
        // A surrogate pair the page cannot encode is skipped whole, so one default text stands for
        // one character rather than two; otherwise one unit is skipped.
        if (errno == EILSEQ && inLeft >= 4) {
            char16_t c;
            std::memcpy(&c, in, sizeof c);
            char16_t next;
            std::memcpy(&next, in + 2, sizeof next);
            if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
                skip = 4;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

}  // namespace

unsigned ResolveCodePage(unsigned codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

unsigned GetACP()
{
    unsigned cp = g_acp.load();
    if (cp == 0) {
        cp = AcpFromEnvironment();
        g_acp.store(cp);
    }
    return cp;
}

void SetACP(unsigned codePage)
{
    // Unsupported pages are ignored silently; UTF-8 is accepted here although the environment
    // never selects it.
    if (codePage != 0 && !IsValidCodePage(codePage))
        return;
    g_acp.store(codePage);
}

bool IsValidCodePage(unsigned codePage) { return IconvName(codePage) != nullptr; }

int DirectMultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                              int dstLen)
{
    unsigned cp = ResolveCodePage(codePage);
    if (!src || dstLen < 0 || !IsValidCodePage(cp))
        return 0;
    // A negative length counts the terminator: a two-letter input gives 3 units, the last being
    // u'\0'.
    size_t len = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    if (len == 0)
        return 0;
    std::u16string wide;
    if (!Decode(cp, src, len, (flags & MB_ERR_INVALID_CHARS) != 0, wide))
        return 0;
    // With dstLen 0 only the size is returned; a buffer too small gets nothing written and 0,
    // because the whole result is built before any copy.
    if (dstLen == 0)
        return static_cast<int>(wide.size());
    if (!dst || wide.size() > static_cast<size_t>(dstLen))
        return 0;
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    return static_cast<int>(wide.size());
}

int DirectWideCharToMultiByte(unsigned codePage, unsigned /*flags*/, const char16_t* src, int srcLen, char* dst,
                              int dstLen, const char* defaultChar, bool* usedDefault)
{
    unsigned cp = ResolveCodePage(codePage);
    // Cleared first, so it reads false when the call fails before converting.
    if (usedDefault)
        *usedDefault = false;
    if (!src || dstLen < 0 || !IsValidCodePage(cp))
        return 0;
    size_t len = srcLen < 0 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    if (len == 0)
        return 0;
    std::string bytes;
    if (!Encode(cp, src, len, defaultChar, usedDefault, bytes))
        return 0;
    if (dstLen == 0)
        return static_cast<int>(bytes.size());
    if (!dst || bytes.size() > static_cast<size_t>(dstLen))
        return 0;
    std::memcpy(dst, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen)
{
    // A hook receives the code page unresolved, CP_ACP included.
    if (auto hook = g_mbToWide.load())
        return hook(codePage, flags, src, srcLen, dst, dstLen);
    return DirectMultiByteToWideChar(codePage, flags, src, srcLen, dst, dstLen);
}

int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, bool* usedDefault)
{
    if (auto hook = g_wideToMb.load())
        return hook(codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
    return DirectWideCharToMultiByte(codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
}

void InstallConversionHooks(MultiByteToWideCharFn mbToWide, WideCharToMultiByteFn wideToMb)
{
    g_mbToWide.store(mbToWide);
    g_wideToMb.store(wideToMb);
}

std::u16string AnsiToWide(std::string_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    // Two passes: the first asks for the size, the second fills a buffer of exactly that size.
    // Flags are 0, so invalid bytes become U+FFFD; failure gives an empty string, like empty
    // input.
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::string WideToAnsi(std::u16string_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::u16string Utf8ToWide(std::string_view utf8) { return AnsiToWide(utf8, CP_UTF8); }
std::string WideToUtf8(std::u16string_view text) { return WideToAnsi(text, CP_UTF8); }

QString ToQString(std::string_view ansi, unsigned codePage)
{
    std::u16string w = AnsiToWide(ansi, codePage);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

std::string FromQString(const QString& text, unsigned codePage)
{
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())),
                      codePage);
}
// Both pass through UTF-16, so an invalid input byte becomes U+FFFD first, which the second step
// may then write as "?".
std::string Utf8ToAnsi(std::string_view utf8, unsigned codePage) { return WideToAnsi(Utf8ToWide(utf8), codePage); }
std::string AnsiToUtf8(std::string_view text, unsigned codePage) { return WideToUtf8(AnsiToWide(text, codePage)); }

}  // namespace zentar
