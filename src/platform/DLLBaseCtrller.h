// The contract between the client shell and a program library: the abstract
// controller. Field order and the order of the virtual operations are the
// contract; the host and every library share this one declaration (it lives
// in the platform library so both sides see the same type information).
#pragma once

#include "Variant.h"

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace zentar {

// Notification codes sent to the host.
enum : int32_t {
    ncFormCreated = 256,
    ncFormShow = 272,
    ncFormHide = 288,
    ncFormDestroy = 304,
    ncFormClose = 320,
};

// What a form does when it is asked to close.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TDLLBaseController;
using TNotifyEvent = std::function<void(QObject* sender)>;
using TCloseEvent = std::function<void(QObject* sender, TCloseAction& action)>;
// The host's notification callback: (code, sender = the controller).
using TControllerNotify = std::function<void(int32_t code, TDLLBaseController* sender)>;

// A window handle as the host sees it.
using THandle = uintptr_t;

class ZENTAR_API TDLLBaseController {
public:
    // Fields, in contract order; the host writes and reads them directly.
    Variant WorkCenter;        // the host's work-center object
    int32_t ReturnCode = 0;    // copied from the form when it is destroyed
    Variant ReturnValue;       // copied from the form when it is destroyed
    TControllerNotify OnNotify;

    TDLLBaseController();
    virtual ~TDLLBaseController();

    TDLLBaseController(const TDLLBaseController&) = delete;
    TDLLBaseController& operator=(const TDLLBaseController&) = delete;

    // Slots 0–10: implemented by the library's controller.
    virtual void GetVersion(std::u16string& version) = 0;
    virtual bool GetVisible() = 0;
    virtual void SetVisible(bool value) = 0;
    virtual THandle GetHandle() = 0;
    virtual int32_t CreateForm(const Variant& params) = 0;
    virtual int32_t SetParams(const Variant& value) = 0;
    virtual int32_t SetOpenMode(int32_t mode, uint32_t rights, const Variant& data) = 0;
    virtual void ShowFormModal(Variant& result) = 0;
    virtual void CloseForm(bool silent) = 0;
    virtual int32_t GetInfo(Variant& info) = 0;
    virtual bool IsFormFree() = 0;
    // Slots 11–17: implemented here.
    virtual void DoFormCreated();
    virtual void DoFormShow(QObject* sender);
    virtual void DoFormHide(QObject* sender);
    virtual void DoFormDestroy(QObject* sender);
    virtual void DoFormClose(QObject* sender, TCloseAction& action);
    virtual void Notify(int32_t code, TDLLBaseController* sender);
    virtual void ExtraHook();
};

// The library's exported entry: returns a new controller the caller owns.
using GetControllerFn = TDLLBaseController* (*)();

}  // namespace zentar
