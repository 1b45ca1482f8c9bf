// The library's entry and its two class variables.
#pragma once

#include "platform/DLLBaseCtrller.h"

#include <string>

namespace zentar {

using TDLLControllerFactory = TDLLBaseController* (*)();
// The controller class GetController constructs (set by the controller unit).
extern TDLLControllerFactory DLLControllerClass;

// Full file name of this library as the system reports it.
std::string LibraryFileName();

}  // namespace zentar

// A new controller of DLLControllerClass, owned by the caller; null (and a
// line in the "DLLFunc" alert log) when none can be made. Never raises.
extern "C" zentar::TDLLBaseController* GetController();
