// The factory of libCOPIS01S.so, which CreateOleObject finds through the
// registry. It lives apart from the server object so that other modules can
// link the server's code without exporting a second factory.
#include "AppServer.h"
#include "platform/AppServerProtocol.h"

#include <strings.h>

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, zentar::appserver_protocol::kServerProgId) != 0)
        return nullptr;
    return new zentar::appserver::AppServerObject(zentar::appserver::ConfigFromServerIni());
}
