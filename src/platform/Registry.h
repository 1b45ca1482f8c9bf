// The machine registry stand-in: a read-only INI file. Sections are key paths
// ("[HKEY_LOCAL_MACHINE\Software\QVR\Marshal]"), entries are "name=value"
// (a name or value may be quoted; "@" is the key's default value; "dword:"
// values read as decimal text). Key paths and value names compare without
// regard to case. The file is read with the suite's INI reader (IniFile.h):
// ";" and "#" start comments, the first value of a name wins, and problems
// are reported by line. The file is UTF-8 and is located through ZENTAR_REGISTRY,
// else $XDG_CONFIG_HOME/zentar/registry.ini (~/.config when unset), else
// /etc/zentar/registry.ini. A missing file is an empty registry.
#pragma once

#include "SysUtils.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users };

class ZENTAR_API RegistryKey {
public:
    RegistryKey() = default;
    bool Exists() const { return values_ != nullptr; }
    bool ValueExists(std::string_view name) const;
    // The value as ANSI text in the process code page; empty when missing.
    std::string ReadString(std::string_view name) const;
    // The value as stored (UTF-8); empty when missing.
    std::string ReadUtf8(std::string_view name) const;
    std::vector<std::string> ValueNames() const;

    using Values = std::map<std::string, std::pair<std::string, std::string>>;  // lower name → (name, value)

private:
    friend class Registry;
    std::shared_ptr<const Values> values_;
};

class ZENTAR_API Registry {
public:
    // The file the registry is read from.
    static std::string FileName();
    // Opens a key read-only; the result does not exist when the key is missing.
    static RegistryKey Open(RootKey root, std::string_view path);
    // Problems found in the file the last time it was read ("line 7: ...").
    static std::vector<std::string> Diagnostics();
    // Forgets the cached file (tests that rewrite it call this).
    static void Reload();
};

}  // namespace zentar
