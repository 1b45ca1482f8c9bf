// Byte texts: the text helpers every layer shares.
//
// Texts are ANSI byte strings in a code page (the process code page unless
// one is named). In code pages 936 (GBK) and 950 (Big5) a byte 0x81-0xFE
// starts a double-byte character whose trail byte (0x40-0x7E or 0x80-0xFE)
// can look like an ASCII letter, "|" or "\": searching and case folding step
// over whole characters, so a match never starts on a trail byte and a trail
// byte is never folded. No trail byte is 0x20 or below, so trimming those
// bytes is safe in every code page.
//
// Identifiers (member names, class names, registry paths, file names) are
// ASCII or UTF-8: the *Ascii routines fold ASCII letters only, whatever the
// process code page, and never depend on the C locale.
//
// None of these routines keeps state.
#pragma once

#include "CodePage.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

// ------------------------------------------------------------------ characters

// True when `byte` starts a double-byte character in the code page (GBK and
// Big5 lead bytes 0x81-0xFE; single-byte code pages and UTF-8 have none).
bool IsDoubleByteLead(unsigned char byte, unsigned codePage = CP_ACP);

// Position of the first occurrence of `sub` in `text` at or after `from` that
// starts on a character boundary; npos when there is none (or `sub` is empty).
size_t FindText(std::string_view text, std::string_view sub, size_t from = 0, unsigned codePage = CP_ACP);

// Removes the bytes up to and including the space (control characters and
// blanks) at both ends.
std::string TrimText(std::string_view text);
// The same at the right end only (what a fixed-width column pads with), as a
// view of `text`: the caller decides whether a copy is needed.
std::string_view TrimRightText(std::string_view text);

// ------------------------------------------------------------------ case

// ASCII letters upper- or lower-cased; bytes of double-byte characters unchanged.
std::string UpperAnsi(std::string_view text, unsigned codePage = CP_ACP);
std::string LowerAnsi(std::string_view text, unsigned codePage = CP_ACP);

// -1, 0 or 1, byte-wise; with ignoreCase ASCII letters that are whole
// characters compare without regard to case. A shorter text that is a prefix
// of the other sorts first.
int CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase, unsigned codePage = CP_ACP);

// The same for identifiers: ASCII letters fold, every other byte is compared
// as it is (UTF-8 sequences never contain ASCII bytes).
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
int CompareTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);

// ------------------------------------------------------------------ tokens

// 0 for the empty text, otherwise the number of separators + 1.
int CountTokens(std::string_view text, std::string_view separator);

// The part before the first separator; `text` keeps what follows it. Without a
// separator (or with an empty one) the whole text is the token and `text`
// becomes empty.
std::string SplitFirst(std::string& text, std::string_view separator);

// Every part between separators, empty parts included ("a,,b" gives three).
// The separator is ASCII below 0x40, so it is never the second byte of a
// GB or Big5 character.
std::vector<std::string> SplitText(std::string_view text, char separator);

// The parts between separators, trimmed, empty ones left out
// ("A; B;;C " gives A, B, C): lists of field names and the like.
std::vector<std::string> SplitList(std::string_view text, char separator);

// The n-th token (1-based); empty when there are fewer than n tokens.
std::string GetToken(std::string_view text, std::string_view separator, int n);

// Replaces every occurrence of `oldText` by `newText` in one pass from the left
// (a replacement is never searched again). Nothing is replaced when the two are
// equal ignoring case or `oldText` is empty. Trims the result when asked.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText, bool trim);

// Pad to `width` bytes on the left or right; longer texts come back unchanged.
std::string PadLeft(std::string_view text, int width, char pad = ' ');
std::string PadRight(std::string_view text, int width, char pad = ' ');

// ------------------------------------------------------------------ SQL

// The text as an SQL string literal: between single quotes, every single
// quote inside doubled. Byte-safe in GB and Big5: no trail byte is 0x27, so a
// quote byte is always a quote character.
std::string QuotedStr(std::string_view text);

// ------------------------------------------------------------------ file names

// The file-system path of an ANSI path text (file names on disk are UTF-8).
std::filesystem::path ToFileSystemPath(std::string_view ansiPath);

}  // namespace zentar
