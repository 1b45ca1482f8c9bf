// The factory of libAttachC.so, which CreateOleObject finds through the
// registry. The window's store answers where the client's application
// server is: in this process over the server configuration's database when
// the client talks to this machine (or has no server configured), otherwise
// the daemon's "AttachC.Store" over the client's connection.
#include "AttachC.h"
#include "AttachStore.h"

#include "platform/TSocketConnection.h"
#include "runtime/MarshalINI.h"

#include <cstdio>
#include <strings.h>

namespace {

using namespace zentar;

class TRemoteStore : public Dispatch {
public:
    explicit TRemoteStore(const TClientServer& server)
    {
        connection_.ServerName = "AttachC.Store";
        connection_.Address = server.address;
        connection_.Port = server.port;
        connection_.Open();
    }
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        return connection_.AppServer().AsDispatch()->Invoke(member, kind, args);
    }

private:
    TSocketConnection connection_;
};

Variant MakeStore()
{
    TClientServer server;
    bool remote = false;
    try {
        server = ConfiguredClientServer();
        remote = !IsLoopbackAddress(server.address);
    } catch (const EOleError&) {
        remote = false;  // no client configuration: the server's own machine
    }
    if (remote)
        return Variant(DispatchPtr(std::make_shared<TRemoteStore>(server)));
    return Variant(DispatchPtr(std::make_shared<attach::TAttachStore>(
        appserver::ConfigFromServerIni(), [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); })));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (progId && strcasecmp(progId, "AttachC.Class1") == 0)
        return new attach::TAttachC(MakeStore);
    return nullptr;
}
