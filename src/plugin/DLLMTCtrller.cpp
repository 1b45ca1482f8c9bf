/*
 * Implements the controller the host gets from GetController. Loading the library sets
 * DLLControllerClass. CreateForm builds the program form once from frmRadicalClass, checks the
 * host's version, gives the broker the host's work center and puts its own handlers in front of
 * the form's, which they call first. SetParams and SetOpenMode pass the host's query condition,
 * rights and open mode to the form; ShowFormModal and CloseForm end the form's use. Form is the
 * shared state: nearly every method checks it first, and DoFormDestroy and CloseForm set it and
 * hookedForm_ back to null.
 */
#include "DLLMTCtrller.h"

#include "DLLFunc.h"
#include "broker/Brokers.h"
#include "forms/RadicalCF.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/MessageService.h"

#include <QScopedValueRollback>

namespace zentar {
namespace {

// The only host version accepted: CheckHostVersion requires DependencyVersion to equal it.
constexpr int32_t kHostVersion = 8000;
const char* const kTooNew = "This program's version is too old, please update.";
const char* const kTooOld = "CorvinWorkCenter version too old,please update.";
const char* const kCheckFailed = "CorvinWorkCenter version too old,please update!";

TDLLBaseController* NewMTCtrller() { return new TDLLMTCtrller(); }

// The controller unit's initialisation: this library's controller class.
const bool registered = [] {
    DLLControllerClass = &NewMTCtrller;
    return true;
}();

}  // namespace

uint16_t CrossRights(uint16_t formRights, uint32_t hostRights)
{
    // Each pair is a host bit and the form right it governs. A clear host bit removes that right
    // and a set bit keeps whatever the form had, so rights are only ever taken away. For example,
    // hostRights 5 (bits 1 and 4) leaves at most frAdd and frQuery.
    static const std::pair<uint32_t, uint16_t> table[] = {
        {1, frAdd}, {2, frDelete}, {4, frQuery}, {8, frEdit}, {16, frPrint}, {32, frConfirm}, {64, frUnconfirm},
        {128, frInvalidate}};
    for (auto [hostBit, formBit] : table)
        if ((hostRights & hostBit) == 0)
            formRights = static_cast<uint16_t>(formRights & ~formBit);
    return formRights;
}

uint8_t MapOpenMode(int32_t hostMode, bool* keepsData)
{
    uint8_t mode = 0;
    switch (hostMode) {
    // Modes 1 to 5, 7 and 8 pass through unchanged, while 10, 12 and 13 are renumbered to 9, 10
    // and 11.
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: mode = static_cast<uint8_t>(hostMode); break;
    case 10: mode = 9; break;
    case 12: mode = 10; break;
    case 13: mode = 11; break;
    default: mode = 0; break;  // 0, 6, 9, 11, anything above 13 (and below 0)
    }
    // keepsData follows the mapped mode: host 10 becomes 9 and keeps the data, while host 12
    // becomes 10 and does not.
    if (keepsData)
        *keepsData = mode == 7 || mode == 8 || mode == 9;
    return mode;
}

TDLLMTCtrller::TDLLMTCtrller() = default;

TDLLMTCtrller::~TDLLMTCtrller()
{
    // Destroying the controller with a form open closes it with the host notified, since the
    // hooked handlers capture this.
    if (Form)
        CloseForm(false);
}

void TDLLMTCtrller::GetVersion(std::u16string& version)
{
    // Without a form the version argument is left unchanged.
    if (Form)
        version = AnsiToWide(Form->Version);
}

bool TDLLMTCtrller::GetVisible() { return Form && Form->isVisible(); }

void TDLLMTCtrller::SetVisible(bool value)
{
    if (!Form)
        return;
    if (value) {
        if (Form->isMinimized())
            Form->showNormal();
        Form->Show();
        Form->raise();
        Form->activateWindow();
    } else {
        Form->Hide();
    }
}

// Zero stands for no window.
THandle TDLLMTCtrller::GetHandle() { return Form ? static_cast<THandle>(Form->winId()) : 0; }

// The host must be the version this library was built against. A host that
// is newer is told that this program is too old, an older one that its work
// center is too old; any other failure of the check names its cause.
void TDLLMTCtrller::CheckHostVersion()
{
    int32_t version;
    try {
        // Any failure of the call or of the integer conversion is shown to the user and then
        // rethrown with its text appended.
        version = OleCall(WorkCenter, "DependencyVersion").AsInteger();
    } catch (const std::exception& e) {
        ShowMessage(kCheckFailed);
        throw Exception(std::string(kCheckFailed) + e.what());
    }
    if (version > kHostVersion) {
        ShowMessage(kTooNew);
        throw Exception(kTooNew);
    }
    if (version < kHostVersion) {
        ShowMessage(kTooOld);
        throw Exception(kTooOld);
    }
}

void TDLLMTCtrller::HookFormEvents()
{
    // Without this guard, a second call for the same form would store the lambdas as the Old
    // handlers, and each handler would then call itself.
    if (hookedForm_ == Form)
        return;  // never save our own handlers as the form's
    OldOnShow = Form->OnShow;
    OldOnHide = Form->OnHide;
    OldOnDestroy = Form->OnDestroy;
    OldOnClose = Form->OnClose;
    Form->OnShow = [this](QObject* s) { DoFormShow(s); };
    Form->OnHide = [this](QObject* s) { DoFormHide(s); };
    Form->OnDestroy = [this](QObject* s) { DoFormDestroy(s); };
    Form->OnClose = [this](QObject* s, TCloseAction& a) { DoFormClose(s, a); };
    hookedForm_ = Form;
}

int32_t TDLLMTCtrller::CreateForm(const Variant& params)
{
    // Stays -1 only when Startup fails; a missing form class or a refused host version throws
    // instead.
    int32_t result = -1;
    if (!Form) {
        if (!frmRadicalClass)
            throw Exception("QVR DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
        {
            // CreatingForHost is true only while the form is constructed, and is restored even if
            // construction throws.
            QScopedValueRollback creating(TfrmRadical::CreatingForHost, true);
            Form = frmRadicalClass();
        }
        // The whole path: the program code comes from the file name at its end.
        Form->SetModuleFileName(LibraryFileName());
        CheckHostVersion();
        // The broker gets WorkCenter only after the version check has passed.
        Form->Broker->WorkCenter = WorkCenter;
        DoFormCreated();
        HookFormEvents();
    }
    // Startup runs on every call, so a second CreateForm reuses the existing form with the new
    // params.
    if (Form->Startup(params))
        result = 0;
    return result;
}

int32_t TDLLMTCtrller::SetParams(const Variant& value)
{
    if (!Form || !value.IsArray())
        return -1;
    try {
        // Element 1 holds either the query condition alone, or an array of the condition (index 0)
        // and the extra parameter (index 1).
        Variant element = value[1];
        if (!element.IsArray()) {
            Form->QueryCondition = VarToStr(element);
        } else {
            Form->QueryCondition = VarToStr(element[0]);
            Form->ExtraParam = element[1];
        }
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int32_t TDLLMTCtrller::SetOpenMode(int32_t mode, uint32_t rights, const Variant& data)
{
    if (!Form)
        return -1;
    // The rights are narrowed before UpdateCommands so that the form's commands reflect the host's
    // rights at once.
    Form->Rights = CrossRights(Form->Rights, rights);
    Form->UpdateCommands();
    bool keepsData = false;
    Form->OpenMode = MapOpenMode(mode, &keepsData);
    // For modes that keep no data, the form's previous OpenData stays as it was.
    if (keepsData)
        Form->OpenData = data;
    return 0;
}

void TDLLMTCtrller::ShowFormModal(Variant& result)
{
    if (!Form)
        return;
    // Reset so that only a close reported during this modal run counts.
    closeNotified_ = false;
    // The QPointer becomes null if the form object is deleted during ShowModal, which the raw Form
    // pointer cannot show.
    QPointer<TfrmRadical> form(Form);
    Form->ShowModal();
    if (!form)
        return;  // the form freed itself while closing
    result = Form->ReturnValue;
    // The modal loop ran the form's own close and reported it; the host hears
    // of the close once.
    CloseForm(closeNotified_);
}

void TDLLMTCtrller::CloseForm(bool silent)
{
    // A form that is already being destroyed is left to DoFormDestroy, which clears Form itself.
    if (!Form || Form->IsDestroying())
        return;
    if (!silent) {
        TCloseAction action = TCloseAction::caHide;
        // Goes through the chained handler, so the form's own OnClose runs too, with caHide as the
        // proposed action.
        DoFormClose(Form, action);
    }
    // The close handlers can end in the form's destruction, which sets Form to null, hence the
    // second check.
    if (Form)
        Form->Free();
    Form = nullptr;
    hookedForm_ = nullptr;
}

int32_t TDLLMTCtrller::GetInfo(Variant& info)
{
    if (!Form)
        return -1;
    TBrokers* b = Form->Broker;
    // Four strings in this order: user, company, program ID and program name, each converted from
    // ANSI to wide.
    info = VarArrayOf({Variant(AnsiToWide(b->UserID)), Variant(AnsiToWide(b->CompanyID)),
                       Variant(AnsiToWide(b->ProgramID)), Variant(AnsiToWide(b->ProgramName))});
    return 0;
}

bool TDLLMTCtrller::IsFormFree() { return Form == nullptr; }

void TDLLMTCtrller::DoFormShow(QObject* sender)
{
    // The form's own handler runs before the base class notifies the host.
    if (OldOnShow)
        OldOnShow(sender);
    TDLLBaseController::DoFormShow(sender);
}

void TDLLMTCtrller::DoFormHide(QObject* sender)
{
    if (OldOnHide)
        OldOnHide(sender);
    TDLLBaseController::DoFormHide(sender);
}

void TDLLMTCtrller::DoFormClose(QObject* sender, TCloseAction& action)
{
    if (OldOnClose)
        OldOnClose(sender, action);
    // Set before the host is notified, so ShowFormModal closes silently afterwards.
    closeNotified_ = true;
    TDLLBaseController::DoFormClose(sender, action);
}

void TDLLMTCtrller::DoFormDestroy(QObject* sender)
{
    if (Form) {
        // The return code and value are copied while the form still exists, so the controller
        // keeps them after it is gone.
        ReturnCode = Form->ReturnCode;
        ReturnValue = Form->ReturnValue;
        if (OldOnDestroy)
            OldOnDestroy(sender);
        TDLLBaseController::DoFormDestroy(sender);
    }
    // Cleared even when Form was already null, so the next CreateForm builds and hooks a new form.
    Form = nullptr;
    hookedForm_ = nullptr;
}

}  // namespace zentar
