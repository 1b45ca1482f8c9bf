#include "DLLFunc.h"

#include "platform/SysUtils.h"

namespace zentar {

TDLLControllerFactory DLLControllerClass = nullptr;

std::string LibraryFileName() { return ModuleFileNameOf(reinterpret_cast<const void*>(&GetController)); }

}  // namespace zentar

extern "C" __attribute__((visibility("default"))) zentar::TDLLBaseController* GetController()
{
    if (!zentar::DLLControllerClass)
        throw zentar::Exception("QVR DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
    return zentar::DLLControllerClass();
}
