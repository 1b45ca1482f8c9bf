/*
 * Implements the platform's exceptions and its small system queries on top of POSIX calls, the
 * dynamic loader and std::filesystem.
 */
#include "SysUtils.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zentar {

Exception::Exception(std::string message) : message_(std::move(message)) {}
Exception::~Exception() = default;

EAbort::EAbort() : Exception("Operation aborted") {}

void Abort() { throw EAbort(); }

std::string GetLoginName()
{
    // The password entry of the effective user comes first, then the LOGNAME and USER variables,
    // then empty text when none of them gives a name.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    for (const char* var : {"LOGNAME", "USER"})
        if (const char* v = std::getenv(var); v && *v)
            return v;
    return {};
}

std::string GetTempFolder()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    if (ec || p.empty())
        return "/tmp";
    std::string s = p.string();
    // Trailing slashes are dropped, but a lone "/" is kept because the loop stops at one
    // character.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string ModuleFileNameOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname) {
        std::error_code ec;
        auto p = std::filesystem::canonical(info.dli_fname, ec);
        // When the path cannot be resolved, the name as the loader reported it is returned; empty
        // when no loaded object holds the address.
        return ec ? std::string(info.dli_fname) : p.string();
    }
    return {};
}

std::string ExecutableFileName()
{
    std::error_code ec;
    // The /proc/self/exe link names the running program; the result is empty when the link cannot
    // be read.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

bool IsLoopbackAddress(std::string_view address) { return address == "127.0.0.1"; }

}  // namespace zentar
