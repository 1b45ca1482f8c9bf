// A host for the program library: the shell's real work center with a
// version that tests can change, a scripted message service, and a record
// of every notification the controller sends.
#pragma once

#include "platform/DLLBaseCtrller.h"
#include "platform/Dispatch.h"
#include "support/ScriptedMessageService.h"
#include "PrivateServer.h"

#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zentar::test {

class TestWorkCenter : public Dispatch {
public:
    TestWorkCenter();
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

    Variant version = Variant(8000);  // Empty: DependencyVersion is not answered
    std::vector<std::string> calls;
    // Members of the work center, and named server functions of its counter
    // ("SetUserDefine"), that fail as a server that cannot do them does:
    // EOleError. The server's own checks still run for everything else.
    std::set<std::string, std::less<>> refuse;
    // The named server functions refused so far, in order.
    std::vector<std::string> refused;

    // Raises EOleError when `name` is to be refused (names compared
    // without regard to case).
    void RefuseIfAsked(const std::string& name);

private:
    DispatchPtr inner_;
};

class Host {
public:
    // With an interface code page the host's client configuration names it.
    explicit Host(const char* library, const QString& uiCodePage = {});
    // With an installation of its own: another server, database or code page.
    Host(const char* library, const ServerSetup& setup);
    ~Host();

    std::unique_ptr<TDLLBaseController> NewController();
    // The five host parameters: user, company, database, window, extra.
    static Variant Params(int count = 5);
    // The program form of a controller, found through its window handle.
    static QWidget* FormOf(TDLLBaseController& c);
    // Texts of the messages shown so far (UTF-8).
    std::vector<std::string> MessageTexts() const;

    std::shared_ptr<TestWorkCenter> workCenter;
    std::shared_ptr<ScriptedMessageService> messages;
    std::vector<int> notifications;
    // The folder of the host's server and its demo database.
    QString ServerPath() const { return server_.ServerPath(); }
    // The host's client folder (its alert logs are under it).
    QString ClientPath() const { return server_.ClientPath(); }

private:
    PrivateServer server_;  // a fresh demo database per host
    GetControllerFn getController_ = nullptr;
    std::shared_ptr<MessageService> previous_;
};

}  // namespace zentar::test
