// TDLLMTCtrller: the controller this library hands to the host. It creates the
// program form from frmRadicalClass, reports the form's life to the host and
// carries the host's open mode, rights and parameters to the form.
#pragma once

#include "platform/DLLBaseCtrller.h"

#include <QPointer>

namespace zentar {

class TfrmRadical;

class TDLLMTCtrller : public TDLLBaseController {
public:
    TfrmRadical* Form = nullptr;
    TNotifyEvent OldOnShow;
    TNotifyEvent OldOnHide;
    TNotifyEvent OldOnDestroy;
    TCloseEvent OldOnClose;

    TDLLMTCtrller();
    ~TDLLMTCtrller() override;

    void GetVersion(std::u16string& version) override;
    bool GetVisible() override;
    void SetVisible(bool value) override;
    THandle GetHandle() override;
    int32_t CreateForm(const Variant& params) override;
    int32_t SetParams(const Variant& value) override;
    int32_t SetOpenMode(int32_t mode, uint32_t rights, const Variant& data) override;
    void ShowFormModal(Variant& result) override;
    void CloseForm(bool silent) override;
    int32_t GetInfo(Variant& info) override;
    bool IsFormFree() override;

    void DoFormShow(QObject* sender) override;
    void DoFormHide(QObject* sender) override;
    void DoFormDestroy(QObject* sender) override;
    void DoFormClose(QObject* sender, TCloseAction& action) override;

private:
    void CheckHostVersion();
    void HookFormEvents();

    TfrmRadical* hookedForm_ = nullptr;  // the form whose handlers are ours
    bool closeNotified_ = false;         // a close was reported during the current modal run
};

// Maps the host's rights bits onto the form's rights (host 2 is delete, host 8 edit).
uint16_t CrossRights(uint16_t formRights, uint32_t hostRights);
// Maps the host's open mode onto the form's; keepsData tells whether the data parameter is kept.
uint8_t MapOpenMode(int32_t hostMode, bool* keepsData = nullptr);

}  // namespace zentar
