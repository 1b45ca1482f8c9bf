// The factory of libTransManagerC.so, which CreateOleObject finds through
// the registry.
#include "TransManagerC.h"

#include <strings.h>

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, "TransManagerC.Class1") != 0)
        return nullptr;
    return new zentar::transmanager::TTransManager();
}
