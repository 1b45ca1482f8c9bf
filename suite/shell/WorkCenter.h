// The shell's work center "CorvinWorkCenter.Manager" and the service objects
// it hands out. Texts it answers come from the shell's data folder (the
// message table, the program registrations and the system parameters).
#pragma once

#include "platform/Dispatch.h"

#include <map>
#include <string>
#include <vector>

namespace zentar::shell {

// A tab-separated table file: "#" lines are comments, UTF-8 text.
std::vector<std::vector<std::string>> ReadTable(const std::string& fileName);

// The folder holding messages.tsv, programs.tsv and sysinfo.tsv: the
// "DataDir" value of the work center's registry key (relative to the registry
// file), else ZENTAR_SHELL_DATA.
std::string ShellDataDir();

// The column of the shell's tables for the process code page:
// 936 Simplified Chinese, 950 Traditional Chinese, anything else English.
int LanguageColumn(int simplified, int traditional, int english);

class TWorkCenter : public AutoObject {
public:
    static constexpr int32_t kDependencyVersion = 8000;
    explicit TWorkCenter(std::string dataDir = ShellDataDir());

private:
    std::string dataDir_;
    std::map<std::string, std::vector<std::string>> messages_;  // "E000001" → row
    Variant validator_, f2Window_, counter_;
    bool connected_ = false;
};

class TValidator : public AutoObject {
public:
    explicit TValidator(std::string dataDir);

private:
    std::string dataDir_;
    int32_t productId_ = 3;
    std::string baseLimited_;
};

class TCounter : public AutoObject {
public:
    explicit TCounter(std::string dataDir);

private:
    std::string dataDir_;
};

class TF2Window : public AutoObject {
public:
    TF2Window();
};

}  // namespace zentar::shell
