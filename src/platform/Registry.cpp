/*
 * Reads the registry file into a cached snapshot that maps lower-case key paths to shared value
 * tables, and answers key lookups from it. Current() rereads the file only when its name, size or
 * modification time changes, and it caches a missing file too. Open normalises the root and path
 * the same way Parse normalises section names, so both meet in one form. Each RegistryKey holds
 * its own reference to a value table, so a key opened before a reload keeps the values it had.
 */
#include "Registry.h"

#include "CodePage.h"
#include "IniFile.h"
#include "Text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zentar {
namespace {

constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

struct Snapshot {
    std::string file;
    time_t mtime = 0;
    long long mtimeNs = 0;
    off_t size = -1;
    std::map<std::string, std::shared_ptr<RegistryKey::Values>> keys;  // lower path → values
    std::vector<std::string> diagnostics;
};

std::mutex g_lock;
std::shared_ptr<Snapshot> g_snapshot;

// "HKEY_LOCAL_MACHINE\Software/QVR\" → "hkey_local_machine\software\qvr"
std::string NormalisePath(std::string_view path)
{
    std::string r;
    for (char c : path) {
        char d = c == '/' ? '\\' : c;
        // Both separators become "\" and runs of them collapse, so leading, doubled and trailing
        // separators vanish.
        if (d == '\\' && (r.empty() || r.back() == '\\'))
            continue;
        r += d;
    }
    while (!r.empty() && r.back() == '\\')
        r.pop_back();
    std::string lower = LowerAscii(r);
    // Short root names.
    static const std::pair<const char*, const char*> roots[] = {
        {"hklm", "hkey_local_machine"}, {"hkcr", "hkey_classes_root"},
        {"hkcu", "hkey_current_user"},  {"hku", "hkey_users"}};
    // A short root is replaced only as the whole path or before a "\": "hklm\software" becomes
    // "hkey_local_machine\software", while "hklmx" stays as it is.
    for (auto [shortName, longName] : roots) {
        std::string s = shortName;
        if (lower == s || lower.rfind(s + "\\", 0) == 0)
            return longName + lower.substr(s.size());
    }
    return lower;
}

const char* RootName(RootKey root)
{
    switch (root) {
    case RootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RootKey::Users: return "HKEY_USERS";
    }
    return "";
}

// The file in the INI reader's registry syntax: UTF-8 kept as it is, "#"
// comments too, names as well as values may be quoted.
void Parse(Snapshot& snap, const std::string& text)
{
    TIniDocument ini;
    ini.LoadFromText(text, TIniSyntax{.hashComments = true, .utf8 = true});
    snap.diagnostics = ini.Diagnostics();
    auto keyOf = [&snap](std::string_view section) {
        std::string path = NormalisePath(section);
        auto& slot = snap.keys[path];
        if (!slot) {
            slot = std::make_shared<RegistryKey::Values>();
            // Parent keys exist too.
            for (size_t p = path.rfind('\\'); p != std::string::npos && p > 0; p = path.rfind('\\', p - 1)) {
                auto& parent = snap.keys[path.substr(0, p)];
                if (!parent)
                    parent = std::make_shared<RegistryKey::Values>();
            }
        }
        return slot;
    };
    ini.ForEachItem([&](const TIniDocument::Item& item) {
        // Every header creates its key, so a section without entries still exists as a key;
        // entries add their values to it.
        auto values = keyOf(item.section);
        if (item.header)
            return;
        std::string name(TIniDocument::Unquoted(item.key));
        std::string value(item.value);
        if (LowerAscii(value.substr(0, 6)) == "dword:") {
            // One to eight hexadecimal digits, nothing else (no sign, no blank).
            std::string hex = value.substr(6);
            if (hex.empty() || hex.size() > 8 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                snap.diagnostics.push_back("line " + std::to_string(item.line) + ": invalid dword value");
                return;
            }
            // At most eight hex digits fit in 32 bits, so "dword:ff" stores the text "255" and
            // "dword:ffffffff" stores "4294967295".
            value = std::to_string(std::stoul(hex, nullptr, 16));
        }
        // The name "@" is stored as the empty name, the key's default value.
        if (name == "@")
            name.clear();
        // The first value of a name wins, as everywhere in INI files.
        values->try_emplace(LowerAscii(name), name, value);
    });
}

std::shared_ptr<Snapshot> Current()
{
    std::string file = Registry::FileName();
    struct stat st {};
    bool exists = ::stat(file.c_str(), &st) == 0;
    std::lock_guard lock(g_lock);
    // A cached snapshot is reused while the file's size and its modification time, to the
    // nanosecond, are unchanged.
    if (g_snapshot && g_snapshot->file == file && exists && g_snapshot->size == st.st_size &&
        g_snapshot->mtime == st.st_mtim.tv_sec && g_snapshot->mtimeNs == st.st_mtim.tv_nsec)
        return g_snapshot;
    // A snapshot of a missing file (size -1) stays valid while the file is still missing, so an
    // absent registry is not rebuilt on every call.
    if (g_snapshot && g_snapshot->file == file && !exists && g_snapshot->size == -1)
        return g_snapshot;
    auto snap = std::make_shared<Snapshot>();
    snap->file = file;
    if (exists) {
        snap->size = st.st_size;
        snap->mtime = st.st_mtim.tv_sec;
        snap->mtimeNs = st.st_mtim.tv_nsec;
        // An oversized file is reported and treated as empty, but its size and time are still
        // recorded, so the warning comes again only after the file changes.
        if (static_cast<size_t>(st.st_size) > kMaxFileSize) {
            snap->diagnostics.push_back("file larger than 4 MB; ignored");
        } else {
            std::ifstream f(file, std::ios::binary);
            std::ostringstream ss;
            ss << f.rdbuf();
            Parse(*snap, ss.str());
        }
        for (const auto& d : snap->diagnostics)
            std::fprintf(stderr, "registry %s: %s\n", file.c_str(), d.c_str());
    }
    g_snapshot = snap;
    return snap;
}

}  // namespace

bool RegistryKey::ValueExists(std::string_view name) const
{
    return values_ && values_->count(LowerAscii(name)) > 0;
}

std::string RegistryKey::ReadUtf8(std::string_view name) const
{
    if (!values_)
        return {};
    auto it = values_->find(LowerAscii(name));
    return it == values_->end() ? std::string() : it->second.second;
}

std::string RegistryKey::ReadString(std::string_view name) const { return Utf8ToAnsi(ReadUtf8(name)); }

std::vector<std::string> RegistryKey::ValueNames() const
{
    std::vector<std::string> names;
    // Names come in the map's order, sorted by lower-case name rather than in file order, spelt as
    // in the entry that was stored.
    if (values_)
        for (const auto& [lower, nv] : *values_)
            names.push_back(nv.first);
    return names;
}

std::string Registry::FileName()
{
    if (const char* p = std::getenv("ZENTAR_REGISTRY"); p && *p)
        return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/zentar/registry.ini";
    // The per-user file under HOME is used only if it exists, while the XDG path is returned
    // whether it exists or not.
    if (const char* h = std::getenv("HOME"); h && *h) {
        std::string user = std::string(h) + "/.config/zentar/registry.ini";
        struct stat st {};
        if (::stat(user.c_str(), &st) == 0)
            return user;
    }
    return "/etc/zentar/registry.ini";
}

RegistryKey Registry::Open(RootKey root, std::string_view path)
{
    auto snap = Current();
    RegistryKey key;
    // The root's long name is joined to the path and normalised, so "Software/QVR" and
    // "software\qvr\" find the same key; a missing key leaves values_ empty and Exists() false.
    auto it = snap->keys.find(NormalisePath(std::string(RootName(root)) + "\\" + std::string(path)));
    if (it != snap->keys.end())
        key.values_ = it->second;
    return key;
}

std::vector<std::string> Registry::Diagnostics() { return Current()->diagnostics; }

// Only drops the cache; the file is read again on the next Open or Diagnostics().
void Registry::Reload()
{
    std::lock_guard lock(g_lock);
    g_snapshot.reset();
}

}  // namespace zentar
