/*
 * Default bodies of the controller's form-event slots: each Do* method forwards its fixed nc*
 * code, with the controller as sender, to Notify, which calls OnNotify only when the host has set
 * it.
 */
#include "DLLBaseCtrller.h"

namespace zentar {

TDLLBaseController::TDLLBaseController() = default;
TDLLBaseController::~TDLLBaseController() = default;

void TDLLBaseController::DoFormCreated() { Notify(ncFormCreated, this); }
void TDLLBaseController::DoFormShow(QObject*) { Notify(ncFormShow, this); }
void TDLLBaseController::DoFormHide(QObject*) { Notify(ncFormHide, this); }
void TDLLBaseController::DoFormDestroy(QObject*) { Notify(ncFormDestroy, this); }
void TDLLBaseController::DoFormClose(QObject*, TCloseAction&) { Notify(ncFormClose, this); }

void TDLLBaseController::Notify(int32_t code, TDLLBaseController* sender)
{
    if (OnNotify)
        OnNotify(code, sender);
}

void TDLLBaseController::ExtraHook() {}

}  // namespace zentar
