#include "Registry.h"

#include "CodePage.h"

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

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string Trim(std::string_view s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string Unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string r;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            if (s[i] == '\\' && i + 2 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\'))
                ++i;
            r += s[i];
        }
        return r;
    }
    return s;
}

// "HKEY_LOCAL_MACHINE\Software/QVR\" → "hkey_local_machine\software\qvr"
std::string NormalisePath(std::string_view path)
{
    std::string r;
    for (char c : path) {
        char d = c == '/' ? '\\' : c;
        if (d == '\\' && (r.empty() || r.back() == '\\'))
            continue;
        r += d;
    }
    while (!r.empty() && r.back() == '\\')
        r.pop_back();
    std::string lower = Lower(r);
    // Short root names.
    static const std::pair<const char*, const char*> roots[] = {
        {"hklm", "hkey_local_machine"}, {"hkcr", "hkey_classes_root"},
        {"hkcu", "hkey_current_user"},  {"hku", "hkey_users"}};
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

void Parse(Snapshot& snap, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    std::shared_ptr<RegistryKey::Values> current;
    while (std::getline(in, line)) {
        ++lineNo;
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t[0] == '[') {
            if (t.back() != ']' || t.size() < 3) {
                snap.diagnostics.push_back("line " + std::to_string(lineNo) + ": unclosed section header");
                current.reset();
                continue;
            }
            std::string path = NormalisePath(t.substr(1, t.size() - 2));
            auto& slot = snap.keys[path];
            if (!slot)
                slot = std::make_shared<RegistryKey::Values>();
            current = slot;
            // Parent keys exist too.
            for (size_t p = path.rfind('\\'); p != std::string::npos && p > 0; p = path.rfind('\\', p - 1)) {
                auto& parent = snap.keys[path.substr(0, p)];
                if (!parent)
                    parent = std::make_shared<RegistryKey::Values>();
                if (p == 0)
                    break;
            }
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos || eq == 0) {
            snap.diagnostics.push_back("line " + std::to_string(lineNo) + ": expected name=value");
            continue;
        }
        if (!current) {
            snap.diagnostics.push_back("line " + std::to_string(lineNo) + ": value outside a key section");
            continue;
        }
        std::string name = Unquote(Trim(t.substr(0, eq)));
        std::string value = Unquote(Trim(t.substr(eq + 1)));
        if (Lower(value).rfind("dword:", 0) == 0) {
            std::string hex = value.substr(6);
            char* end = nullptr;
            unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (hex.empty() || *end != '\0' || hex.size() > 8) {
                snap.diagnostics.push_back("line " + std::to_string(lineNo) + ": invalid dword value");
                continue;
            }
            value = std::to_string(v);
        }
        if (name == "@")
            name.clear();
        (*current)[Lower(name)] = {name, value};
    }
}

std::shared_ptr<Snapshot> Current()
{
    std::string file = Registry::FileName();
    struct stat st {};
    bool exists = ::stat(file.c_str(), &st) == 0;
    std::lock_guard lock(g_lock);
    if (g_snapshot && g_snapshot->file == file && exists && g_snapshot->size == st.st_size &&
        g_snapshot->mtime == st.st_mtim.tv_sec && g_snapshot->mtimeNs == st.st_mtim.tv_nsec)
        return g_snapshot;
    if (g_snapshot && g_snapshot->file == file && !exists && g_snapshot->size == -1)
        return g_snapshot;
    auto snap = std::make_shared<Snapshot>();
    snap->file = file;
    if (exists) {
        snap->size = st.st_size;
        snap->mtime = st.st_mtim.tv_sec;
        snap->mtimeNs = st.st_mtim.tv_nsec;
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
    return values_ && values_->count(Lower(name)) > 0;
}

std::string RegistryKey::ReadUtf8(std::string_view name) const
{
    if (!values_)
        return {};
    auto it = values_->find(Lower(name));
    return it == values_->end() ? std::string() : it->second.second;
}

std::string RegistryKey::ReadString(std::string_view name) const { return Utf8ToAnsi(ReadUtf8(name)); }

std::vector<std::string> RegistryKey::ValueNames() const
{
    std::vector<std::string> names;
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
    auto it = snap->keys.find(NormalisePath(std::string(RootName(root)) + "\\" + std::string(path)));
    if (it != snap->keys.end())
        key.values_ = it->second;
    return key;
}

std::vector<std::string> Registry::Diagnostics() { return Current()->diagnostics; }

void Registry::Reload()
{
    std::lock_guard lock(g_lock);
    g_snapshot.reset();
}

}  // namespace zentar
