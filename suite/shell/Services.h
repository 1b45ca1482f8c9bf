// The shell's work center "CorvinWorkCenter.Manager" and the three services
// it hands out (validator, lookup window, counter). Every member answers the
// calls of the program libraries by name, over the application server's
// database.
#pragma once

#include "ShellDb.h"
#include "platform/DLLBaseCtrller.h"
#include "platform/Dispatch.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QUrl;
class QWidget;

namespace zentar::shell {

// A text in the language of the process code page: 936 Simplified Chinese,
// 950 Traditional Chinese, otherwise English.
QString Tr(const char* chs, const char* cht, const char* eng);
const char* TrUtf8(const char* chs, const char* cht, const char* eng);

// Opens a URL (help pages, printed documents). Tests replace it.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);
bool OpenUrl(const QUrl& url);

// A task item's link "velt://Zentar/company/program/query/condition": the
// program to open on the documents of the condition. None when the text is
// not such a link (or names a company or program that cannot be one).
struct TaskLink {
    QString company, program, condition;
};
std::optional<TaskLink> ParseTaskLink(const QString& link);

// Adds a work item to a user's task list (ZTTASK): its kind and its link
// markup in the database's code page, numbered after the user's last one (the
// caller holds the transaction). Raises when the link is empty or longer than
// 2000 bytes.
void StoreTaskItem(ShellDatabase& db, const std::string& user, const std::string& company, const std::string& kind,
                   const std::string& link);

// The password digest stored in QVRMA.MA005.
std::string PasswordDigest(const std::string& user, const std::string& password);

// Base of the shell's objects: database refusals and errors reach the caller
// as automation errors that name the member.
class TShellObject : public AutoObject {
public:
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

protected:
    // Registers a table of member name → member function of `self`.
    template <class T>
    using MethodOf = Variant (T::*)(VariantArgs& args);
    template <class T>
    void Methods(T* self, std::initializer_list<std::pair<const char*, MethodOf<T>>> table)
    {
        for (const auto& [name, method] : table)
            Member(name, [self, method](VariantArgs& args) { return (self->*method)(args); });
    }
};

class TWorkCenterManager : public TShellObject {
public:
    static constexpr int32_t kDependencyVersion = 8000;
    // The database of the server configuration (ConfiguredDatabase()).
    TWorkCenterManager();
    explicit TWorkCenterManager(DbConfig config);
    ~TWorkCenterManager() override;

    ShellDatabase& Database() { return *db_; }
    // The folder of the program libraries: ../lib next to the executable,
    // unless the "LibraryDir" of the work center's registry key says otherwise.
    std::string LibraryDir() const;
    void SetLibraryDir(std::string dir) { libraryDir_ = std::move(dir); }

private:
    // The members, in the order of the table in the constructor.
    Variant DependencyVersion(VariantArgs& args);
    Variant Connect(VariantArgs& args);
    Variant ComValidator(VariantArgs& args);
    Variant ComF2Window(VariantArgs& args);
    Variant ComCounter(VariantArgs& args);
    Variant ProductID(VariantArgs& args);
    Variant GetMessage(VariantArgs& args);
    Variant CallHelp(VariantArgs& args);
    Variant ExecWork(VariantArgs& args);
    Variant SignOn(VariantArgs& args);
    Variant Programs(VariantArgs& args);
    Variant ProgramWindow(VariantArgs& args);
    Variant CloseAll(VariantArgs& args);
    Variant DecideApproval(VariantArgs& args);
    Variant ReceiveMessage(VariantArgs& args);
    Variant OpenTaskLink(VariantArgs& args);

    int32_t ExecWorkCode(VariantArgs& args);
    int32_t AddTaskItem(const std::string& user, const std::string& company, const Variant& parameters);
    int32_t RunProgram(const std::vector<Variant>& header, const Variant& parameters, const std::vector<Variant>& options);
    int32_t RunPrintJob(const std::vector<Variant>& header, const std::vector<Variant>& options, Variant& result);

    ShellDbPtr db_;
    Variant validator_, f2Window_, counter_;
    std::string libraryDir_;
    uint32_t formRights_ = 511;
    bool verbose_ = false;  // print the notification codes of the programs it runs
    std::string signedUser_, signedCompany_, signedDatabase_;
    struct Running;
    std::list<std::unique_ptr<Running>> running_;
};

class TValidator : public TShellObject {
public:
    explicit TValidator(ShellDbPtr db);

private:
    Variant Check(const std::string& table, const std::string& kind, const std::vector<Variant>& p, bool many);
    ShellDbPtr db_;
    int32_t productId_ = 3;
    std::string baseLimited_;
};

class TCounter : public TShellObject {
public:
    explicit TCounter(ShellDbPtr db);

private:
    Variant Run(const std::string& name, const Variant& params, const std::string& company, const std::string& database);
    Variant GetUserDefine(const std::vector<Variant>& p);
    Variant SetUserDefine(const std::vector<Variant>& p, const std::string& company);
    Variant QueryUDFData(const std::vector<Variant>& p);
    Variant GetVLApprove(const std::vector<Variant>& p, const std::string& company);
    Variant CallWebService(const std::vector<Variant>& p);
    Variant InsertVLJob(const std::vector<Variant>& p, const std::string& company);
    ShellDbPtr db_;
};

class TF2Window : public TShellObject {
public:
    explicit TF2Window(ShellDbPtr db);

private:
    Variant F2GetData(VariantArgs& args);
    Variant ShowInputDay(VariantArgs& args);
    Variant GetPhrase2(VariantArgs& args);
    Variant ShowCharaters(VariantArgs& args);
    Variant GetCalcValue(VariantArgs& args);

    ShellDbPtr db_;
};

}  // namespace zentar::shell
