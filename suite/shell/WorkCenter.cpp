#include "WorkCenter.h"

#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zentar::shell {

std::vector<std::vector<std::string>> ReadTable(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EInOutError("Cannot open the shell table " + fileName);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        size_t pos = 0;
        while (true) {
            size_t tab = line.find('\t', pos);
            cells.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos)
                break;
            pos = tab + 1;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string ShellDataDir()
{
    RegistryKey key = Registry::Open(RootKey::ClassesRoot, "CorvinWorkCenter.Manager");
    std::string dir = key.ReadUtf8("DataDir");
    if (!dir.empty()) {
        std::filesystem::path p(dir);
        if (p.is_relative())
            p = std::filesystem::path(Registry::FileName()).parent_path() / p;
        return p.string();
    }
    if (const char* env = std::getenv("ZENTAR_SHELL_DATA"); env && *env)
        return env;
    return {};
}

int LanguageColumn(int simplified, int traditional, int english)
{
    switch (GetACP()) {
    case 936: return simplified;
    case 950: return traditional;
    default: return english;
    }
}

namespace {

Variant Wide(const std::string& utf8) { return Variant(Utf8ToWide(utf8)); }

std::string TextArg(const VariantArgs& args, size_t i, std::string_view member)
{
    if (i >= args.size())
        throw EOleError("Member '" + std::string(member) + "': missing argument " + std::to_string(i + 1));
    return AnsiToUtf8(VarToStr(args[i]));
}

}  // namespace

// ---------------------------------------------------------------- work center

TWorkCenter::TWorkCenter(std::string dataDir) : dataDir_(std::move(dataDir))
{
    if (dataDir_.empty())
        throw EOleError("CorvinWorkCenter.Manager: no data folder configured (DataDir in the registry)");
    for (auto& row : ReadTable(dataDir_ + "/messages.tsv"))
        if (row.size() >= 5)
            messages_[row[0] + row[1]] = row;

    Member("DependencyVersion", [](VariantArgs&) { return Variant(kDependencyVersion); });
    Member("Connect", [this](VariantArgs&) {
        connected_ = true;
        return Variant(0);
    });
    Member("ProductID", [](VariantArgs&) { return Variant(1); });
    Member("GetMessage", [this](VariantArgs& args) {
        std::string kind = TextArg(args, 0, "GetMessage");
        std::string code = TextArg(args, 1, "GetMessage");
        auto it = messages_.find(kind + code);
        if (it == messages_.end())
            return Wide("[" + kind + code + "]");
        return Wide(it->second[static_cast<size_t>(LanguageColumn(2, 3, 4))]);
    });
    Member("Com_Validator", [this](VariantArgs&) {
        if (!validator_.IsObject())
            validator_ = Variant(std::make_shared<TValidator>(dataDir_));
        return validator_;
    });
    Member("Com_F2Window", [this](VariantArgs&) {
        if (!f2Window_.IsObject())
            f2Window_ = Variant(std::make_shared<TF2Window>());
        return f2Window_;
    });
    Member("Com_Counter", [this](VariantArgs&) {
        if (!counter_.IsObject())
            counter_ = Variant(std::make_shared<TCounter>(dataDir_));
        return counter_;
    });
}

// ---------------------------------------------------------------- validator

TValidator::TValidator(std::string dataDir) : dataDir_(std::move(dataDir))
{
    PutMember("ProductID", [this](VariantArgs&, const Variant& v) { productId_ = v.AsInteger(); });
    PutMember("BaseLimited", [this](VariantArgs&, const Variant& v) { baseLimited_ = VarToStr(v); });
    Member("ProductID", [this](VariantArgs&) { return Variant(productId_); });
    Member("CheckValue", [this](VariantArgs& args) {
        RequireArgs(args, 5, "CheckValue");
        std::string table = TextArg(args, 0, "CheckValue"), kind = TextArg(args, 1, "CheckValue");
        if (table == "ADMMB" && kind == "06") {
            // The program's registration: [name, print definition, hook class,
            // hook program, info 4, flow options, flow key, flag, kind, English name].
            const Variant& params = args[3];
            std::string program = params.IsArray() ? AnsiToUtf8(VarToStr(params[0])) : std::string();
            for (auto& row : ReadTable(dataDir_ + "/programs.tsv")) {
                if (row.size() < 5 || row[0] != program)
                    continue;
                std::string name = row[static_cast<size_t>(LanguageColumn(1, 2, 3))];
                args[4] = VarArrayOf({Wide(name), Wide(row[4]), Wide(""), Wide(""), Wide(""), Wide(""), Wide(""),
                                      Wide("N"), Wide(""), Wide(row[3])});
                return Variant(true);
            }
            return Variant(false);
        }
        throw EOleError("CheckValue: table " + table + " kind " + kind + " is not served by this shell yet");
    });
}

// ---------------------------------------------------------------- counter

TCounter::TCounter(std::string dataDir) : dataDir_(std::move(dataDir))
{
    Member("GetSysInfo", [this](VariantArgs& args) {
        std::string company = TextArg(args, 0, "GetSysInfo");
        auto rows = ReadTable(dataDir_ + "/sysinfo.tsv");
        Variant info = VarArrayCreate({0, 1, 0, static_cast<int32_t>(rows.size()) - 1});
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string value = rows[i].size() > 1 ? rows[i][1] : std::string();
            if (value == "%s")
                value = company;
            info.Put(0, static_cast<int32_t>(i), Wide(rows[i][0]));
            info.Put(1, static_cast<int32_t>(i), Wide(value));
        }
        return info;
    });
    Member("GETCOUNTER", [](VariantArgs& args) -> Variant {
        std::string name = TextArg(args, 0, "GETCOUNTER");
        throw EOleError("GETCOUNTER: the server function '" + name + "' is not available in this shell");
    });
}

// ---------------------------------------------------------------- lookup window

// The lookup windows, date picker and phrase picker come with the shell's
// lookup service; until then every member is refused by name.
TF2Window::TF2Window() = default;

}  // namespace zentar::shell

// The factory CreateOleObject finds through the registry.
extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (std::string_view(progId) == "CorvinWorkCenter.Manager" ||
        strcasecmp(progId, "CorvinWorkCenter.Manager") == 0)
        return new zentar::shell::TWorkCenter();
    return nullptr;
}
