/*
 * Converts between calendar dates and times and TDateTime serials, using std::chrono's proleptic
 * Gregorian calendar counted from kDayZero. Dates and times are encoded separately, and
 * CombineDateTime joins them, subtracting the time on negative days. DecodeDateTime undoes both
 * and serves FormatDateTime and DateTimeToStr. TryStrToDateTime parses the framework's text back
 * through the same encoders.
 */
#include "Dates.h"

#include "SysUtils.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zentar {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The serial's day zero; kMinDay and kMaxDay are the serials of the first and last decodable
// dates, kMinDay being negative.
constexpr sys_days kDayZero = sys_days{std::chrono::year{1899} / 12 / 30};
constexpr int64_t kMinDay = (sys_days{std::chrono::year{1} / 1 / 1} - kDayZero).count();
constexpr int64_t kMaxDay = (sys_days{std::chrono::year{9999} / 12 / 31} - kDayZero).count();
constexpr int64_t kMsPerDay = 86400000;

}  // namespace

bool IsLeapYear(int year) { return std::chrono::year{year}.is_leap(); }

int DaysInMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    auto last = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last;
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // Checking day against 31 only bounds the cast; ymd.ok() then rejects days the month lacks,
    // such as 30 February, or 29 February in a non-leap year.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok())
        return false;
    out = static_cast<double>((sys_days{ymd} - kDayZero).count());
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // Milliseconds since midnight over a day's: 12:30 gives 45,000,000 / 86,400,000 = 0.520833.
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode");
    return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime t;
    if (!TryEncodeTime(hour, minute, second, msec, t))
        throw EConvertError("Invalid argument to time encode");
    return t;
}

// Negative days carry their time as added magnitude: date -1 with time 0.25 gives -1.25, six in
// the morning of the day before day zero.
TDateTime CombineDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
    if (!std::isfinite(value))
        return false;
    double whole = std::trunc(value);
    int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Rounding can reach a whole day: 0.9999999999 rounds to 86,400,000 ms and becomes 0 ms of day
    // 1; for a negative value the carry moves one day further down.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += value < 0 ? -1 : 1;
    }
    if (whole < static_cast<double>(kMinDay) || whole > static_cast<double>(kMaxDay))
        return false;
    year_month_day ymd{kDayZero + days{static_cast<int64_t>(whole)}};
    year = static_cast<int>(ymd.year());
    month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    msec = static_cast<int>(ms % 1000);
    second = static_cast<int>(ms / 1000 % 60);
    minute = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
    return true;
}

TDateTime Now()
{
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    TDateTime date = 0, time = 0;
    TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date);
    // tm_sec can be 60 at a leap second, which TryEncodeTime rejects, so it is held at 59.
    TryEncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), ms, time);
    return CombineDateTime(date, time);
}

std::string FormatDateTime(std::string_view format, TDateTime value)
{
    int y, m, d, hh, nn, ss, zz;
    if (!DecodeDateTime(value, y, m, d, hh, nn, ss, zz))
        return {};
    std::string out;
    char buf[16];
    auto number = [&](const char* fmt, int v) {
        std::snprintf(buf, sizeof buf, fmt, v);
        out += buf;
    };
    // The format is read in runs of one letter with case ignored: "YYYY" is one run of 4, and any
    // run of 2 or more pads, so "mmm" prints a padded month.
    for (size_t i = 0; i < format.size();) {
        char quote = format[i];
        if (quote == '\'' || quote == '"') {
            size_t end = format.find(quote, i + 1);
            out += format.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            i = end == std::string_view::npos ? format.size() : end + 1;
            continue;
        }
        char c = LowerAscii(format.substr(i, 1))[0];
        size_t run = 1;
        while (i + run < format.size() && LowerAscii(format.substr(i + run, 1))[0] == c)
            ++run;
        bool pad = run >= 2;
        switch (c) {
        // Runs of 3 or more give the four-digit year, shorter runs its last two digits.
        case 'y': run >= 3 ? number("%04d", y) : number("%02d", y % 100); break;
        case 'm': number(pad ? "%02d" : "%d", m); break;
        case 'd': number(pad ? "%02d" : "%d", d); break;
        case 'h': number(pad ? "%02d" : "%d", hh); break;
        case 'n': number(pad ? "%02d" : "%d", nn); break;
        case 's': number(pad ? "%02d" : "%d", ss); break;
        case 'z': number(run >= 3 ? "%03d" : "%d", zz); break;
        default: out.append(format.substr(i, run)); break;
        }
        i += run;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value)
{
    int y, m, d, hh, nn, ss, zz;
    if (!DecodeDateTime(value, y, m, d, hh, nn, ss, zz))
        return {};
    // Only hours, minutes and seconds are checked, so a value with milliseconds alone still prints
    // as a bare date.
    return FormatDateTime(hh == 0 && nn == 0 && ss == 0 ? "yyyy/mm/dd" : "yyyy/mm/dd hh:nn:ss", value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& out)
{
    std::string s = TrimText(text);
    int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
    size_t pos = 0;
    auto num = [&](size_t maxDigits, int& v) {
        size_t start = pos;
        v = 0;
        // Reads at most maxDigits digits and reports whether any were read, so one-digit months
        // and days pass in the separated forms.
        while (pos < s.size() && pos - start < maxDigits && s[pos] >= '0' && s[pos] <= '9')
            v = v * 10 + (s[pos++] - '0');
        return pos > start;
    };
    // The compact form needs its first 8 characters all digits and nothing after them but the
    // time's space; 9 digits fall to the separated branch and fail there.
    if (s.size() >= 8 && s.find_first_not_of("0123456789") >= 8 && (s.size() == 8 || s[8] == ' ')) {
        num(4, y);
        num(2, m);
        num(2, d);
    } else {
        if (!num(4, y) || pos >= s.size() || (s[pos] != '/' && s[pos] != '-'))
            return false;
        char sep = s[pos++];
        // Both separators must be the same, so a mix of / and - is refused.
        if (!num(2, m) || pos >= s.size() || s[pos++] != sep || !num(2, d))
            return false;
    }
    if (pos < s.size()) {
        if (s[pos++] != ' ' || !num(2, hh) || pos >= s.size() || s[pos++] != ':' || !num(2, nn))
            return false;
        if (pos < s.size() && (s[pos++] != ':' || !num(2, ss)))
            return false;
        if (pos != s.size())
            return false;
    }
    TDateTime date, time;
    if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(hh, nn, ss, 0, time))
        return false;
    out = CombineDateTime(date, time);
    return true;
}

}  // namespace zentar
