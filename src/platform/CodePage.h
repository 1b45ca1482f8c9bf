// The process ANSI code page and the two text-conversion functions of the
// platform, built on iconv. Supported code pages: 936 (GBK), 950 (Big5),
// 437 (DOS Latin US), 1252 (Western), plus 65001 (UTF-8) for the suite's files.
// Both functions follow the system functions they stand for: a negative input
// length means zero-terminated input (the terminator is converted and counted),
// an output size of 0 asks for the size needed, and the result is the number
// of units written (or needed), 0 on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QString;

namespace zentar {

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

// MultiByteToWideChar flag: fail on invalid input instead of replacing it.
constexpr unsigned MB_ERR_INVALID_CHARS = 0x08;

// The process ANSI code page: ZENTAR_ACP when set, else derived from the
// locale (zh_CN → 936, zh_TW/zh_HK → 950, otherwise 1252). Tests may set it.
unsigned GetACP();
void SetACP(unsigned codePage);
// The code page itself, or the process code page for CP_ACP.
unsigned ResolveCodePage(unsigned codePage);

// True when the code page is one the platform converts.
bool IsValidCodePage(unsigned codePage);

// The signatures of the two conversion functions. The process-wide extended
// Big5 mapping wraps them (InstallConversionHooks).
using MultiByteToWideCharFn = int (*)(unsigned codePage, unsigned flags, const char* src, int srcLen,
                                      char16_t* dst, int dstLen);
using WideCharToMultiByteFn = int (*)(unsigned codePage, unsigned flags, const char16_t* src, int srcLen,
                                      char* dst, int dstLen, const char* defaultChar, bool* usedDefault);

// The active conversions (hooked when a mapping is installed).
int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar = nullptr, bool* usedDefault = nullptr);

// The direct conversions, never hooked.
int DirectMultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                              int dstLen);
int DirectWideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst,
                              int dstLen, const char* defaultChar, bool* usedDefault);

// Installs replacements for the two active conversions; nullptr restores the
// direct ones. Returns nothing: the replacements call the Direct functions.
void InstallConversionHooks(MultiByteToWideCharFn mbToWide, WideCharToMultiByteFn wideToMb);

// Convenience wrappers over the active conversions. Invalid input bytes become
// U+FFFD; characters the code page lacks become "?".
std::u16string AnsiToWide(std::string_view text, unsigned codePage = CP_ACP);
std::string WideToAnsi(std::u16string_view text, unsigned codePage = CP_ACP);
std::string Utf8ToAnsi(std::string_view utf8, unsigned codePage = CP_ACP);
std::string AnsiToUtf8(std::string_view text, unsigned codePage = CP_ACP);
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view text);

// The bridge between ANSI texts and what Qt shows or returns.
QString ToQString(std::string_view ansi, unsigned codePage = CP_ACP);
std::string FromQString(const QString& text, unsigned codePage = CP_ACP);

}  // namespace zentar
