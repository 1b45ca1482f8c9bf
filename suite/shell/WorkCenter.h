// The work center as a host holds it: "CorvinWorkCenter.Manager" created by
// name through the registry (libCorvinWorkCenter.so), every call passed on.
#pragma once

#include "platform/Dispatch.h"

namespace zentar::shell {

class TWorkCenter : public Dispatch {
public:
    static constexpr int32_t kDependencyVersion = 8000;
    TWorkCenter();
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

private:
    DispatchPtr inner_;
};

}  // namespace zentar::shell
