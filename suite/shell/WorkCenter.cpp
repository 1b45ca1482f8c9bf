/*
 * Wraps the work center object created through its registered ProgID, passing each dispatched call
 * straight on to it.
 */
#include "WorkCenter.h"

namespace zentar::shell {

TWorkCenter::TWorkCenter() : inner_(CreateOleObject("CorvinWorkCenter.Manager").AsDispatch()) {}

Variant TWorkCenter::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    return inner_->Invoke(member, kind, args);
}

}  // namespace zentar::shell
