// The factory of libQVRPagerC.so, which CreateOleObject finds through the
// registry. The notices go to the task lists in the database of the server
// configuration (the work center's).
#include "QVRPagerC.h"

#include <strings.h>

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, "QVRPagerC.Class1") != 0)
        return nullptr;
    return new zentar::pager::TPager(zentar::shell::ConfiguredDatabase());
}
