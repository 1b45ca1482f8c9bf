// Free text, date and number routines used throughout the framework: the
// suite's date conventions (five display types, a configurable separator,
// stored dates as "YYYYMMDD" text), durations, number rounding and
// comparison, the strings inside variants between wide and ANSI text, and the
// path handling of configuration values. The byte-text routines (trimming,
// tokens, case) and the calendar are the platform's (platform/Text.h,
// platform/Dates.h); this header brings them along under the names the
// framework has always used.
//
// Texts are ANSI byte strings in the process code page (GetACP()). Every
// search for a separator or a substring respects double-byte characters in
// code pages 936 and 950: a match never starts on the trail byte of a
// character, so "|" or "\" inside a Big5 or GB character is never mistaken for
// a separator.
//
// None of these routines keeps state.
#pragma once

#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/Variant.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

// ------------------------------------------------------------------ text and values

// The number with at least `width` digits, zero-padded ("-005" keeps its sign
// in front of the digits).
std::string ZeroPad(int width, int64_t number);

// `a` when the condition holds, otherwise `b`.
Variant IfThen(bool condition, const Variant& a, const Variant& b);

// Unassigned or null.
bool IsEmptyOrNull(const Variant& value);

// The runtime's name for IsLoopbackAddress: true exactly for the text
// "127.0.0.1", so that scripts and the connection agree on what "this
// machine" means.
inline bool IsLoopback(std::string_view address) { return IsLoopbackAddress(address); }

// ------------------------------------------------------------------ dates

// Display layouts by date type (sep is the first character of `separator`,
// none when it is empty):
//   1 YYYY/MM/DD   2 MM/DD/YYYY   3 DD/MM/YYYY
//   4 ROC year (year - 1911, at least two digits)/MM/DD
//   5 ROC year (at least three digits)/MM/DD
// A zero date, a date outside the years 1-9999 or an unknown type gives "".
std::string FormatDateByType(int type, std::string_view separator, TDateTime date);
// The same followed by " hh:nn:ss:zzz" (24-hour, milliseconds).
std::string FormatDateTimeByType(int type, std::string_view separator, TDateTime dateTime);

// Typed display text to a stored "YYYYMMDD" text; "0" when not a date. The
// text is split at the separator into three numbers when it contains it,
// otherwise taken as characters 1-4, 5-6 and 7-8. No calendar check is made
// ("2003/13/05" gives "20031305"); check the result with IsValidStoredDate.
std::string DisplayToStoredDate(std::string_view text, int type, std::string_view separator);

// "YYYYMMDD" to a date; 0 unless it has 8 digits forming a valid date.
TDateTime ParseStoredDate(std::string_view text);

// Typed display text to a date. The day is added to the first of the month, so
// days beyond the month's end roll into the next month ("2003/02/30" is
// 2 March 2003). 0 for a missing or non-positive part, an invalid month or
// year, an unknown type, or a result beyond 31 December 9999.
TDateTime ParseDateByType(std::string_view text, int type, std::string_view separator);

// A 17-digit time stamp "YYYYMMDDhhnnsszzz" to a date-time; only the time when
// the year, month or day is 0; 0 on any error.
TDateTime ParseTimeStamp(std::string_view text);

// True for the empty text; otherwise true for a valid "YYYYMMDD" date from
// 17530101 to 99991231.
bool IsValidStoredDate(std::string_view text);

// ------------------------------------------------------------------ durations and numbers

struct TDurationSum {
    int64_t Seconds = 0;
    std::string Text = "000:00:00";
};

// a + sign × b for durations "h:mm:ss" (each at least 8 characters of digits
// and ":" in exactly three parts, sign 1 or -1); {0, "000:00:00"} otherwise.
TDurationSum AddDurations(std::string_view a, std::string_view b, int sign);

// "0000:00:00" for 0; otherwise [-]hhhh:mm:ss (at least four hour digits).
std::string SecondsToDuration(int64_t seconds);

// Rounds half away from zero to `decimals` places (0-18), working from the
// value's 15-digit text so that 2.345 gives 2.35 and 1.005 gives 1.01.
// Raises EConvertError for NaN and infinities.
double RoundTo(int decimals, double value);

// -1, 0 or 1; values closer than 1e-10 (after reading both back from their
// 15-digit text) are equal. Raises EConvertError for NaN and infinities.
int CompareNumbers(double a, double b);

// ------------------------------------------------------------------ code pages in variants
//
// The plain text conversions are the platform's WideToAnsi and AnsiToWide
// (CodePage.h). The variant routines below convert strictly: a character the
// code page lacks, or bytes that are not valid in it, raise EConvertError
// instead of becoming "?" or U+FFFD. A code page the platform cannot convert
// falls back to the process code page.

// Every wide string inside the value (a scalar, or the elements of a one- or
// two-dimensional array, recursively) becomes an ANSI string in `codePage`;
// ANSI strings and other values stay as they are.
Variant VariantWideToAnsi(const Variant& value, unsigned codePage);
// Every ANSI string inside the value, read in `codePage`, becomes wide.
Variant VariantAnsiToWide(const Variant& value, unsigned codePage);

// Guarded forms, as the system conversions behave: a character the code page
// lacks, or bytes that are not valid in it, become "?" while the rest of the
// value converts; empty and null pass through; on any other error the error
// is written to the "libstrs" alert log and the value comes back unchanged.
Variant ConvertVariantToCodePage(const Variant& value, unsigned codePage);
Variant ConvertVariantFromCodePage(const Variant& value, unsigned codePage);

// ------------------------------------------------------------------ paths in configuration values
//
// Configuration values accept "\" and "/" as separators; "/" at the start or a
// drive letter ("D:") marks an absolute path. Paths handed on are written with
// "/".

// "\" becomes "/".
std::string NormalizeSeparators(std::string_view path);
// Normalised, with a trailing "/" (the empty text stays empty).
std::string IncludeTrailingSlash(std::string_view path);
bool HasDrive(std::string_view path);
// A folder made absolute against `baseFolder` (which ends in "/"): a path with
// a drive or a leading "/" is kept; a leading "\" is dropped and the rest is
// taken below the base, as is any other path. The result ends in "/".
std::string MakeAbsoluteFolder(std::string_view path, std::string_view baseFolder);
// True when a regular file exists at the ANSI path.
bool FileExists(std::string_view ansiPath);

}  // namespace zentar
