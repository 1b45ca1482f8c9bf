// The extended Big5 mapping: on a Big5 system (process code page 950) the
// suite stores some characters as Big5 byte pairs the standard table does not
// define. While the mapping is active, the process's two conversion functions
// map those pairs to fixed wide characters and back, so such texts survive a
// round trip through wide text. It is active when the process code page is
// 950 and the registry value "UseKBIG5" is anything but "0".
#pragma once

namespace zentar {

// Installs the mapping when the machine asks for it; returns whether it is active.
bool InstallExtendedBig5();
void RemoveExtendedBig5();
bool ExtendedBig5Active();

// The wrapped conversions (exposed for tests).
int ExtendedMultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                                int dstLen);
int ExtendedWideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst,
                                int dstLen, const char* defaultChar, bool* usedDefault);

}  // namespace zentar
