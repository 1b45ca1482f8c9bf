// Dates and times as the framework keeps them, and their texts.
//
// A TDateTime counts whole days since 30 December 1899 (day 0); the fraction
// is the time of day. Dates before that day are negative and their time of
// day is the absolute value of the fraction (-1.25 is 29 December 1899,
// 06:00). Calendar dates are proleptic Gregorian from 1 January 0001 to
// 31 December 9999; nothing outside that range decodes.
#pragma once

#include <string>
#include <string_view>

namespace zentar {

using TDateTime = double;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for an invalid month

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date and a time of day together (the time counts away from day 0).
TDateTime CombineDateTime(TDateTime date, TDateTime time);

// Date and time together, the time rounded to the millisecond; false when
// `value` is not finite or lies outside the years 1-9999.
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);

// The local date and time.
TDateTime Now();

// The value written with a format of letter runs (letters in either case):
//   yyyy year, yy two-digit year; m / mm month, d / dd day, h / hh hour,
//   n / nn minute, s / ss second (one letter: no leading zero);
//   z milliseconds, zzz three digits; text in single or double quotes is
//   copied as it is, and so is every other character.
// "" when the value does not decode.
std::string FormatDateTime(std::string_view format, TDateTime value);

// The framework's date text: "YYYY/MM/DD", followed by " hh:nn:ss" when the
// value has a time of day; "" when the value does not decode.
std::string DateTimeToStr(TDateTime value);

// The inverse: "YYYY/MM/DD", "YYYY-MM-DD" or "YYYYMMDD", optionally followed
// by " hh:nn" or " hh:nn:ss"; blanks around the text are ignored. False for
// anything else or a date or time that does not exist.
bool TryStrToDateTime(std::string_view text, TDateTime& out);

}  // namespace zentar
