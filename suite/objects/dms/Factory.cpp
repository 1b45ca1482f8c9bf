// The factory of libDmsC.so, which CreateOleObject finds through the
// registry. The store answers where the client's application server is: in
// this process over the server configuration's database when the client
// talks to this machine (or has no server configured), otherwise the
// daemon's "DmsC.DMSClass1" over the client's connection.
#include "DmsC.h"

#include "platform/TSocketConnection.h"
#include "runtime/MarshalINI.h"

#include <strings.h>

namespace {

using namespace zentar;

// The daemon's object, with the connection it lives on.
class TRemoteDms : public Dispatch {
public:
    explicit TRemoteDms(const TClientServer& server)
    {
        connection_.ServerName = "DmsC.DMSClass1";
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

}  // namespace

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, "DmsC.DMSClass1") != 0)
        return nullptr;
    TClientServer server;
    bool remote = false;
    try {
        server = ConfiguredClientServer();
        remote = !IsLoopbackAddress(server.address);
    } catch (const EOleError&) {
        remote = false;  // no client configuration: the server's own machine
    }
    if (remote)
        return new TRemoteDms(server);
    return new zentar::dms::TDmsServer(zentar::appserver::ConfigFromServerIni());
}
