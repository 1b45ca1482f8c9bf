// The factory of libF2WindowS.so, which CreateOleObject finds through the
// registry: the lookup server over the database of the server configuration
// (the application server's).
#include "F2WindowS.h"

#include <strings.h>

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, "F2WindowS.Class1") != 0)
        return nullptr;
    return new zentar::lookupserver::TF2WindowServer(zentar::appserver::ConfigFromServerIni());
}
