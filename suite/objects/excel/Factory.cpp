// The factory of libExcelApplication.so, which CreateOleObject finds through
// the registry.
#include "ExcelApplication.h"

#include <strings.h>

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    if (!progId || strcasecmp(progId, "Excel.Application") != 0)
        return nullptr;
    return new zentar::excel::TExcelApplication();
}
