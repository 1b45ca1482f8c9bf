#include "DLLFunc.h"

#include "platform/SysUtils.h"
#include "runtime/ZTERPGeneratorU.h"

namespace zentar {
namespace {

void LogEntryFailure(const std::string& what) noexcept
{
    try {
        WriteAlertLog("DLLFunc", "GetController: " + what, "D");
    } catch (...) {
        // Nothing may leave the entry point, not even a log that cannot be written.
    }
}

}  // namespace

TDLLControllerFactory DLLControllerClass = nullptr;

std::string LibraryFileName() { return ModuleFileNameOf(reinterpret_cast<const void*>(&GetController)); }

}  // namespace zentar

// No exception may cross the C entry point (the host need not be C++, and an
// exception unwinding through it is undefined): a failure is written to the
// alert log and the host gets no controller.
extern "C" __attribute__((visibility("default"))) zentar::TDLLBaseController* GetController()
{
    try {
        if (!zentar::DLLControllerClass)
            throw zentar::Exception("QVR DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
        return zentar::DLLControllerClass();
    } catch (const std::exception& e) {
        zentar::LogEntryFailure(e.what());
    } catch (...) {
        zentar::LogEntryFailure("unknown error");
    }
    return nullptr;
}
