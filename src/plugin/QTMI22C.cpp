// The library's main block: the program form class this library creates, and
// Qt dialogs for its message boxes unless the host installs another service.
#include "forms/RadicalCF.h"
#include "platform/widgets/DialogMessages.h"
#include "program/QTMI22CF.h"

namespace zentar {
namespace {

const bool mainBlock = [] {
    frmRadicalClass = &CreateRadicalForm<TfrmQTMi22>;
    UseDialogMessages();
    return true;
}();

}  // namespace
}  // namespace zentar
