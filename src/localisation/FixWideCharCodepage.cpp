/*
 * Wraps the process's two code page conversions so that, for code page 950, a fixed set of byte
 * pairs maps to fixed wide characters and back. Each input is split into runs: the private pairs
 * are converted here by PairToWide or WideToPair, and the text between them goes to the direct
 * conversion, one call per run. Deliver then copies the joined result out. InstallExtendedBig5
 * hooks both wrappers in and sets g_active, RemoveExtendedBig5 unhooks them, and a static object
 * calls them at load and unload.
 */
#include "FixWideCharCodepage.h"

#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <atomic>
#include <cstring>
#include <string>

namespace zentar {
namespace {

// Set only after the hooks are installed; the exchange in RemoveExtendedBig5 makes a second
// removal do nothing.
std::atomic<bool> g_active{false};

// CP_ACP stands for the process code page, so it counts as Big5 when that page is 950.
bool IsBig5(unsigned codePage) { return (codePage == CP_ACP ? GetACP() : codePage) == 950; }

// The private pairs and their wide characters.
bool PairToWide(uint8_t l, uint8_t t, char16_t& w)
{
    // Example: lead 0x81 and trail 0x80 give (0x80+0x20)<<8 | (0x81-0x80) = 0xA001.
    if (l >= 0x81 && t >= 0x80 && t <= 0xA0) {
        w = static_cast<char16_t>((t + 0x20) << 8 | (l - 0x80));
        return true;
    }
    // Example: 0xA3 0xC0 gives 0xC0 + 0xC041 = 0xC101; trail 0xE0 lies outside both ranges.
    if (l == 0xA3 && ((t >= 0xC0 && t <= 0xDF) || (t >= 0xE1 && t <= 0xFE))) {
        w = static_cast<char16_t>(t + 0xC041);
        return true;
    }
    return false;
}

// Inverse of PairToWide: 0xA001 splits into hi 0xA0 and lo 0x01, giving lead 0x81 and trail 0x80.
bool WideToPair(char16_t w, uint8_t& l, uint8_t& t)
{
    unsigned hi = w >> 8, lo = w & 0xFF;
    if (hi >= 0xA0 && hi <= 0xC0 && lo >= 0x01 && lo <= 0x7E) {
        l = static_cast<uint8_t>(lo + 0x80);
        t = static_cast<uint8_t>(hi - 0x20);
        return true;
    }
    if ((w >= 0xC101 && w <= 0xC120) || (w >= 0xC122 && w <= 0xC13F)) {
        l = 0xA3;
        t = static_cast<uint8_t>(lo + 0xBF);
        return true;
    }
    return false;
}

// Appends the direct conversion of a run; false when the run cannot be converted.
bool DecodeRun(unsigned cp, unsigned flags, const char* p, size_t n, std::u16string& out)
{
    if (n == 0)
        return true;
    // The first call only asks for the size; the second writes into the space just appended to
    // out.
    int need = DirectMultiByteToWideChar(cp, flags, p, static_cast<int>(n), nullptr, 0);
    if (need <= 0)
        return false;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    return DirectMultiByteToWideChar(cp, flags, p, static_cast<int>(n), out.data() + at, need) == need;
}

bool EncodeRun(unsigned cp, unsigned flags, const char16_t* p, size_t n, const char* def, bool* usedDefault,
               std::string& out)
{
    if (n == 0)
        return true;
    bool used = false;
    int need = DirectWideCharToMultiByte(cp, flags, p, static_cast<int>(n), nullptr, 0, def, &used);
    if (need <= 0)
        return false;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    bool ok = DirectWideCharToMultiByte(cp, flags, p, static_cast<int>(n), out.data() + at, need, def, &used) == need;
    // A default used in any run is reported, so over one call the flag is an OR of all its runs.
    if (used && usedDefault)
        *usedDefault = true;
    return ok;
}

template <class Out, class T>
int Deliver(const Out& converted, T* dst, int dstLen)
{
    // A zero length asks for the size only, as with the direct functions.
    if (dstLen == 0)
        return static_cast<int>(converted.size());
    if (!dst || converted.size() > static_cast<size_t>(dstLen))
        return 0;  // too small: nothing is cut off
    std::memcpy(dst, converted.data(), converted.size() * sizeof(T));
    return static_cast<int>(converted.size());
}

}  // namespace

int ExtendedMultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                                int dstLen)
{
    if (!IsBig5(codePage) || !src || dstLen < 0)
        return DirectMultiByteToWideChar(codePage, flags, src, srcLen, dst, dstLen);
    // A negative length means a terminated string; the terminator is counted and converted too.
    size_t len = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string out;
    out.reserve(len);
    size_t run = 0, j = 0;
    while (j < len) {
        auto l = static_cast<uint8_t>(src[j]);
        // Any lead byte above 0x80 takes the following byte with it, even when the pair is not
        // private, so a trail byte is never read as a lead. A lead on the last byte stays in the
        // run for the direct conversion.
        if (l > 0x80 && j + 1 < len) {
            char16_t w;
            if (PairToWide(l, static_cast<uint8_t>(src[j + 1]), w)) {
                // The bytes since the last private pair are converted first, so the output keeps
                // the input order.
                if (!DecodeRun(950, flags, src + run, j - run, out))
                    return 0;
                out.push_back(w);
                run = j + 2;
            }
            j += 2;
        } else {
            ++j;
        }
    }
    if (!DecodeRun(950, flags, src + run, len - run, out))
        return 0;
    return Deliver(out, dst, dstLen);
}

int ExtendedWideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst,
                                int dstLen, const char* defaultChar, bool* usedDefault)
{
    if (!IsBig5(codePage) || !src || dstLen < 0)
        return DirectWideCharToMultiByte(codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
    if (usedDefault)
        *usedDefault = false;
    size_t len = srcLen < 0 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    out.reserve(len * 2);
    size_t run = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t l, t;
        if (!WideToPair(src[i], l, t))
            continue;
        if (!EncodeRun(950, flags, src + run, i - run, defaultChar, usedDefault, out))
            return 0;
        out.push_back(static_cast<char>(l));
        out.push_back(static_cast<char>(t));
        run = i + 1;
    }
    if (!EncodeRun(950, flags, src + run, len - run, defaultChar, usedDefault, out))
        return 0;
    return Deliver(out, dst, dstLen);
}

bool InstallExtendedBig5()
{
    if (GetACP() != 950)
        return false;
    RegistryKey key = Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal");
    // Turned off only when the value exists and reads "0"; a missing value leaves the mapping on.
    if (key.ReadUtf8("UseKBIG5") == "0" && key.ValueExists("UseKBIG5"))
        return false;
    InstallConversionHooks(&ExtendedMultiByteToWideChar, &ExtendedWideCharToMultiByte);
    g_active = true;
    return true;
}

void RemoveExtendedBig5()
{
    if (g_active.exchange(false))
        InstallConversionHooks(nullptr, nullptr);
}

bool ExtendedBig5Active() { return g_active; }

namespace {

// Loading the library installs the mapping when the machine asks for it;
// unloading removes it.
struct Installer {
    Installer() { InstallExtendedBig5(); }
    ~Installer() { RemoveExtendedBig5(); }
} g_installer;

}  // namespace

}  // namespace zentar
