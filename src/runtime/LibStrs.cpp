/*
 * Date, duration, number, code-page and path routines for the framework, built as stateless free
 * functions over platform text, calendar and conversion calls. Display dates flow through
 * DateParts or fixed-position slicing into year, month and day, reordered by date type, and back
 * out through Format. Stored "YYYYMMDD" texts are checked by TryParseStoredDate. RoundTo and
 * CompareNumbers both start from ReadBack. The variant conversions share ConvertStrings, which
 * walks arrays and hands each matching string to a strict or lenient converter.
 */
#include "runtime/LibStrs.h"

#include "runtime/ZTERPGeneratorU.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zentar {
namespace {

// Reads a whole text as a 32-bit integer (surrounding blanks allowed).
bool ReadInt32(std::string_view text, int& out)
{
    // Reading into 64 bits first lets an out-of-range text such as "3000000000" be rejected by the
    // range test instead of wrapping.
    std::string t = TrimText(text);
    int64_t v = 0;
    if (t.empty() || !TryStrToInt(t, v) || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool AllDigits(std::string_view text)
{
    // The empty text passes, so every caller checks the length itself.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Digits only, at most 12 of them (callers multiply the result).
bool ReadDigits(std::string_view text, int64_t& out)
{
    // Twelve digits keep h * 3600 below about 3.6e15, well inside int64_t.
    if (text.empty() || text.size() > 12 || !AllDigits(text))
        return false;
    int64_t v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    out = v;
    return true;
}

std::string Format(const char* fmt, int a, std::string_view sep, int b, int c)
{
    char buf[64];
    // The separator is passed twice with its length because it is a view, not a terminated string.
    // For example, fmt "%.4d%.*s%.2d%.*s%.2d" with 2003, "/", 5, 12 gives "2003/05/12". %.2d pads
    // to at least two digits and never truncates.
    std::snprintf(buf, sizeof buf, fmt, a, static_cast<int>(sep.size()), sep.data(), b,
                  static_cast<int>(sep.size()), sep.data(), c);
    return buf;
}

constexpr double kMaxDate = 2958465;  // 9999-12-31

// The three parts of a typed date; -1 for a missing part or one that is not a number.
void DateParts(std::string_view text, std::string_view separator, int parts[3])
{
    for (int i = 0; i < 3; ++i) {
        parts[i] = -1;
        // With no separator only part 0 is read, as the whole text, so parts 1 and 2 stay -1 and
        // ParseDateByType rejects the text.
        if (i > 0 && separator.empty())
            continue;
        std::string token = separator.empty() ? std::string(text) : GetToken(text, separator, i + 1);
        int v;
        if (!TrimText(token).empty() && ReadInt32(token, v))
            parts[i] = v;
    }
}

bool TryParseStoredDate(std::string_view text, TDateTime& out)
{
    if (text.size() != 8 || !AllDigits(text))
        return false;
    int y = std::atoi(std::string(text.substr(0, 4)).c_str());
    int m = std::atoi(std::string(text.substr(4, 2)).c_str());
    int d = std::atoi(std::string(text.substr(6, 2)).c_str());
    // Zero parts are refused here rather than left to TryEncodeDate.
    return y != 0 && m != 0 && d != 0 && TryEncodeDate(y, m, d, out);
}

// The value read back from its 15-digit text, in extended precision.
long double ReadBack(double value)
{
    std::string text = FloatToStr(value);
    if (!std::isfinite(value))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    // Reading the 15-digit text back means 2.345 is taken as its decimal text and not as the
    // slightly smaller binary value.
    return std::strtold(text.c_str(), nullptr);
}

// ----------------------------------------------------------- strict conversions

std::string StrictWideToAnsi(std::u16string_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    unsigned cp = IsValidCodePage(ResolveCodePage(codePage)) ? codePage : CP_ACP;
    int len = static_cast<int>(text.size());
    bool usedDefault = false;
    // This first call only measures. usedDefault is ignored until the real conversion.
    int n = WideCharToMultiByte(cp, 0, text.data(), len, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 && cp != CP_ACP) {
        cp = CP_ACP;  // the conversion reported nothing: the default conversion
        n = WideCharToMultiByte(cp, 0, text.data(), len, nullptr, 0, nullptr, &usedDefault);
    }
    if (n <= 0)
        throw EConvertError("Text cannot be converted to code page " + std::to_string(ResolveCodePage(cp)));
    std::string out(static_cast<size_t>(n), '\0');
    usedDefault = false;
    // usedDefault set means some character was replaced by the default character, which the strict
    // form treats as an error.
    n = WideCharToMultiByte(cp, 0, text.data(), len, out.data(), n, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        throw EConvertError("Text has characters that code page " + std::to_string(ResolveCodePage(cp)) +
                            " cannot represent");
    out.resize(static_cast<size_t>(n));
    return out;
}

std::u16string StrictAnsiToWide(std::string_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    unsigned cp = IsValidCodePage(ResolveCodePage(codePage)) ? codePage : CP_ACP;
    int len = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes an invalid byte sequence fail the call instead of becoming
    // U+FFFD.
    int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
    if (n <= 0)
        throw EConvertError("Text is not valid in code page " + std::to_string(ResolveCodePage(cp)));
    std::u16string out(static_cast<size_t>(n), u'\0');
    n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), len, out.data(), n);
    if (n <= 0)
        throw EConvertError("Text is not valid in code page " + std::to_string(ResolveCodePage(cp)));
    out.resize(static_cast<size_t>(n));
    return out;
}

template <typename Fn>
Variant ConvertStrings(const Variant& value, VarType from, Fn convert)
{
    if (value.IsArray()) {
        // Only arrays of variants are walked. A typed array comes back unchanged.
        if (value.Array().ElementType() != varVariant)
            return value;
        Variant result = value;
        // result is a copy of value, so the items are converted in the copy and the caller's array
        // is left untouched.
        for (Variant& item : result.Array().Items())
            item = ConvertStrings(item, from, convert);
        return result;
    }
    if (value.Type() == from)
        return convert(value);
    return value;
}

}  // namespace

// ------------------------------------------------------------------ text and values

std::string ZeroPad(int width, int64_t number)
{
    // Negating in unsigned arithmetic handles INT64_MIN. For example, ZeroPad(3, -5) gives "5",
    // padded to "005", then "-005".
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    std::string digits = std::to_string(magnitude);
    std::string padded = PadLeft(digits, width, '0');
    return number < 0 ? "-" + padded : padded;
}

Variant IfThen(bool condition, const Variant& a, const Variant& b) { return condition ? a : b; }

bool IsEmptyOrNull(const Variant& value) { return value.IsEmptyOrNull(); }

// ------------------------------------------------------------------ dates

std::string FormatDateByType(int type, std::string_view separator, TDateTime date)
{
    int y, m, d, h, n, s, ms;
    // A date whose whole-day part is 0 counts as no date and gives "".
    if (std::trunc(date) == 0 || !DecodeDateTime(date, y, m, d, h, n, s, ms))
        return {};
    // The first character of the separator (two bytes for a double-byte one).
    std::string_view sep = separator.substr(
        0, separator.empty() ? 0 : IsDoubleByteLead(static_cast<unsigned char>(separator[0])) ? 2 : 1);
    switch (type) {
    case 1: return Format("%.4d%.*s%.2d%.*s%.2d", y, sep, m, d);
    case 2: return Format("%.2d%.*s%.2d%.*s%.4d", m, sep, d, y);
    case 3: return Format("%.2d%.*s%.2d%.*s%.4d", d, sep, m, y);
    case 4: return Format("%.2d%.*s%.2d%.*s%.2d", y - 1911, sep, m, d);
    case 5: return Format("%.3d%.*s%.2d%.*s%.2d", y - 1911, sep, m, d);
    default: return {};
    }
}

std::string FormatDateTimeByType(int type, std::string_view separator, TDateTime dateTime)
{
    std::string time = FormatDateTime(" hh:nn:ss:zzz", dateTime);
    // A zero date still yields the time part, with its leading space.
    return time.empty() ? time : FormatDateByType(type, separator, dateTime) + time;
}

std::string DisplayToStoredDate(std::string_view text, int type, std::string_view separator)
{
    std::string t = TrimText(text);
    if (t.empty())
        return "0";
    std::string parts[3];
    // Without a separator, "20030512" is sliced into "2003", "05" and "12". A short text leaves
    // empty parts, which read as 0 and give "0".
    if (!separator.empty() && FindText(t, separator) != std::string::npos) {
        for (int i = 0; i < 3; ++i)
            parts[i] = GetToken(t, separator, i + 1);
    } else {
        parts[0] = t.substr(0, 4);
        parts[1] = t.size() > 4 ? t.substr(4, 2) : std::string();
        parts[2] = t.size() > 6 ? t.substr(6, 2) : std::string();
    }
    int p[3];
    for (int i = 0; i < 3; ++i)
        if (!ReadInt32(parts[i], p[i]))
            p[i] = 0;
    if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0)
        return "0";
    int64_t year, month, day;
    switch (type) {
    case 2: year = p[2], month = p[0], day = p[1]; break;
    case 3: year = p[2], month = p[1], day = p[0]; break;
    // For example, type 4 with "92/05/12" gives year 2003 and "20030512". Widening to int64_t
    // keeps the addition from overflowing int.
    case 4: case 5: year = int64_t{p[0]} + 1911, month = p[1], day = p[2]; break;
    default: year = p[0], month = p[1], day = p[2]; break;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4lld%.2lld%.2lld", static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day));
    return buf;
}

TDateTime ParseStoredDate(std::string_view text)
{
    TDateTime d;
    return TryParseStoredDate(text, d) ? d : 0;
}

TDateTime ParseDateByType(std::string_view text, int type, std::string_view separator)
{
    int p[3];
    DateParts(text, separator, p);
    if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0)
        return 0;
    int year, month, day;
    switch (type) {
    case 1: year = p[0], month = p[1], day = p[2]; break;
    case 2: year = p[2], month = p[0], day = p[1]; break;
    case 3: year = p[2], month = p[1], day = p[0]; break;
    case 4: case 5:
        // Capping the year first keeps p[0] + 1911 inside int.
        if (p[0] > 9999)
            return 0;
        year = p[0] + 1911, month = p[1], day = p[2];
        break;
    default: return 0;
    }
    TDateTime first;
    if (!TryEncodeDate(year, month, 1, first))
        return 0;
    // For example, "2003/02/30" gives 1 February plus 29 days, which is 2 March.
    double result = first + (static_cast<double>(day) - 1);
    return result > kMaxDate ? 0 : result;
}

TDateTime ParseTimeStamp(std::string_view text)
{
    // For example, "20030512134501250" is 2003-05-12 13:45:01.250.
    if (text.size() != 17 || !AllDigits(text))
        return 0;
    auto num = [&](size_t pos, size_t len) { return std::atoi(std::string(text.substr(pos, len)).c_str()); };
    int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    TDateTime time;
    if (!TryEncodeTime(num(8, 2), num(10, 2), num(12, 2), num(14, 3), time))
        return 0;
    if (y == 0 || m == 0 || d == 0)
        return time;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date))
        return 0;
    return CombineDateTime(date, time);
}

bool IsValidStoredDate(std::string_view text)
{
    if (text.empty())
        return true;
    TDateTime d;
    // Comparing the texts works as a date range check because both sides are exactly eight digits.
    return TryParseStoredDate(text, d) && text >= "17530101" && text <= "99991231";
}

// ------------------------------------------------------------------ durations and numbers

TDurationSum AddDurations(std::string_view a, std::string_view b, int sign)
{
    TDurationSum result;
    auto seconds = [](std::string_view d, int64_t& out) {
        if (d.size() < 8 || CountTokens(d, ":") != 3)
            return false;
        for (char c : d)
            if (c != ':' && (c < '0' || c > '9'))
                return false;
        int64_t h, m, s;
        if (!ReadDigits(GetToken(d, ":", 1), h) || !ReadDigits(GetToken(d, ":", 2), m) ||
            !ReadDigits(GetToken(d, ":", 3), s))
            return false;
        // For example, "01:30:00" is 5400. With "00:45:30" and sign -1, the sum is 2670, written
        // "0000:44:30".
        out = h * 3600 + m * 60 + s;
        return true;
    };
    int64_t sa, sb;
    if ((sign != 1 && sign != -1) || !seconds(a, sa) || !seconds(b, sb))
        return result;
    result.Seconds = sa + sign * sb;
    result.Text = SecondsToDuration(result.Seconds);
    return result;
}

std::string SecondsToDuration(int64_t seconds)
{
    // INT64_MIN has no positive counterpart to negate, so it is answered like zero.
    if (seconds == 0 || seconds == INT64_MIN)
        return "0000:00:00";
    int64_t a = seconds < 0 ? -seconds : seconds;
    char buf[64];
    // Hours are not wrapped at 24. For example, 90061 seconds gives "0025:01:01".
    std::snprintf(buf, sizeof buf, "%s%.4lld:%.2lld:%.2lld", seconds < 0 ? "-" : "", static_cast<long long>(a / 3600),
                  static_cast<long long>(a / 60 % 60), static_cast<long long>(a % 60));
    return buf;
}

double RoundTo(int decimals, double value)
{
    long double v = ReadBack(value);
    // Nudged away from zero so that a half written as text rounds up in magnitude.
    if (v > 0)
        v += 1e-12L;
    else if (v < 0)
        v -= 1e-12L;
    // snprintf does the rounding on the nudged value. For example, 2.345 becomes 2.345000000001,
    // which prints as "2.35" at two places.
    int places = std::clamp(decimals, 0, 18);
    int n = std::snprintf(nullptr, 0, "%.*Lf", places, v);
    // One extra character holds the terminating null that snprintf writes.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*Lf", places, v);
    return std::strtod(text.c_str(), nullptr) + 0.0;  // + 0.0 turns -0 into 0
}

int CompareNumbers(double a, double b)
{
    long double x = ReadBack(a);
    long double y = ReadBack(b);
    // For example, 0.1 + 0.2 and 0.3 both read back as 0.3, so they compare equal.
    if (std::fabs(x - y) < 1e-10L)
        return 0;
    return x < y ? -1 : 1;
}

// ------------------------------------------------------------------ code pages in variants

Variant VariantWideToAnsi(const Variant& value, unsigned codePage)
{
    return ConvertStrings(value, varOleStr,
                          [codePage](const Variant& v) { return Variant(StrictWideToAnsi(v.AsWide(), codePage)); });
}

Variant VariantAnsiToWide(const Variant& value, unsigned codePage)
{
    // AsText of an ANSI string is its bytes as they are.
    return ConvertStrings(value, varString,
                          [codePage](const Variant& v) { return Variant(StrictAnsiToWide(v.AsText(), codePage)); });
}

Variant ConvertVariantToCodePage(const Variant& value, unsigned codePage)
{
    if (value.IsEmptyOrNull())
        return value;
    try {
        // As the system's conversion does, a character the code page lacks
        // becomes "?": one such character does not cost the whole value.
        unsigned cp = IsValidCodePage(ResolveCodePage(codePage)) ? codePage : CP_ACP;
        // The lenient WideToAnsi is used here, so unrepresentable characters do not throw. Only
        // other failures reach the handler.
        return ConvertStrings(value, varOleStr, [cp](const Variant& v) { return Variant(WideToAnsi(v.AsWide(), cp)); });
    } catch (const std::exception& e) {
        WriteAlertLog("libstrs", std::string("LINE[2735] ") + e.what(), "D");
        return value;
    }
}

Variant ConvertVariantFromCodePage(const Variant& value, unsigned codePage)
{
    if (value.IsEmptyOrNull())
        return value;
    try {
        // Bytes that are no character of the code page become "?".
        unsigned cp = IsValidCodePage(ResolveCodePage(codePage)) ? codePage : CP_ACP;
        return ConvertStrings(value, varString, [cp](const Variant& v) {
            std::u16string w = AnsiToWide(v.AsText(), cp);
            // A U+FFFD already present in the text also becomes "?".
            std::replace(w.begin(), w.end(), u'\uFFFD', u'?');
            return Variant(w);
        });
    } catch (const std::exception& e) {
        WriteAlertLog("libstrs", std::string("LINE[115] ") + e.what(), "D");
        return value;
    }
}

// ------------------------------------------------------------------ paths

std::string NormalizeSeparators(std::string_view path)
{
    std::string out(path);
    for (size_t i = 0; i < out.size(); ++i) {
        // The byte after a double-byte lead is skipped unexamined.
        if (IsDoubleByteLead(static_cast<unsigned char>(out[i])))
            ++i;  // a "\" trail byte belongs to its character
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}

std::string IncludeTrailingSlash(std::string_view path)
{
    std::string out = NormalizeSeparators(path);
    // The empty text gets no slash, so it stays relative.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string MakeAbsoluteFolder(std::string_view path, std::string_view baseFolder)
{
    // For example, "D:\data" gives "D:/data/", and "/srv" gives "/srv/".
    if (HasDrive(path) || (!path.empty() && path[0] == '/'))
        return IncludeTrailingSlash(path);
    std::string base = IncludeTrailingSlash(baseFolder);
    if (!path.empty() && path[0] == '\\')
        path.remove_prefix(1);
    // For example, path "\logs" with base "C:\app" gives "C:/app/logs/".
    return IncludeTrailingSlash(base + std::string(path));
}

bool FileExists(std::string_view ansiPath)
{
    if (ansiPath.empty())
        return false;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing. A directory
    // gives false.
    return std::filesystem::is_regular_file(ToFileSystemPath(ansiPath), ec);
}

}  // namespace zentar
