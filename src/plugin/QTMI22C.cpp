// The library's main block: the program form class this library creates, and
// Qt dialogs for its message boxes and file questions, and the desktop for its
// documents, unless the host installs other services.
#include "forms/RadicalCF.h"
#include "platform/widgets/DialogMessages.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/FileDialogs.h"
#include "program/QTMI22CF.h"

namespace zentar {
namespace {

const bool mainBlock = [] {
    frmRadicalClass = &CreateRadicalForm<TfrmQTMi22>;
    UseDialogMessages();
    UseDesktopServices();
    UseFileDialogs();
    return true;
}();

}  // namespace
}  // namespace zentar
