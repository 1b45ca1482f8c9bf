// TfrmRadical: the root of every program form. It owns the broker, receives
// the host's login context through Startup, loads the system parameters and
// rights, titles itself, and keeps what the controller hands over (open mode,
// rights, open data) and what it hands back (return code and value).
#pragma once

#include "broker/BrokerOwner.h"
#include "datamodules/DataModuleOwner.h"
#include "forms/QVForm.h"
#include "platform/VariantMeta.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zentar {

class TBrokers;
class TdmRadical;

// Open modes as the form keeps them.
using TOpenMode = uint8_t;

// Form rights.
enum TFormRight : uint16_t {
    frAdd = 1, frEdit = 2, frQuery = 4, frDelete = 8, frPrint = 16, frConfirm = 32, frUnconfirm = 64,
    frInvalidate = 128, frNinth = 256,
};
using TFormRights = uint16_t;

class TfrmRadical : public TQVForm, public IBrokerOwner, public IDataModuleOwner {
    Q_OBJECT
    // Published state the host and tools can read by name.
    Q_PROPERTY(int Rights READ RightsValue)
    Q_PROPERTY(int OpenMode READ OpenModeValue)
    Q_PROPERTY(QString QueryCondition READ QueryConditionText)
    Q_PROPERTY(QString Version READ VersionText)
    Q_PROPERTY(int ReturnCode MEMBER ReturnCode)
    Q_PROPERTY(zentar::Variant ReturnValue MEMBER ReturnValue)
    Q_PROPERTY(zentar::Variant OpenData MEMBER OpenData)
    Q_PROPERTY(zentar::Variant ExtraParam MEMBER ExtraParam)
    Q_PROPERTY(zentar::Variant HostValue MEMBER HostValue)
public:
    explicit TfrmRadical(QWidget* owner = nullptr);
    ~TfrmRadical() override;

    // Fields, in order.
    int DateType = 1;
    std::string DateSeparator;
    std::string Version;
    TDataRights DataRights;
    TFormRights Rights = 511;
    TdmRadical* DataModule = nullptr;
    uint8_t SQLType = 0;
    Variant HostValue;
    int32_t ProductCode = 3;
    std::string QueryCondition;
    Variant ExtraParam;
    TOpenMode OpenMode = 0;
    std::string PrintDefinition;
    intptr_t HostWindow = 0;
    std::string GroupList;
    std::string ExPower;
    TBrokers* Broker = nullptr;
    Variant OpenData;
    Variant ReturnValue;
    int32_t ReturnCode = 0;
    std::string DBNameCopy;
    std::string ConfigDir;
    std::string IniFileName;
    std::string CreateGifBeforeSendVL;
    std::string ModuleFileName;
    uint8_t LookupMode = 0;
    bool FastInput = false;
    bool CloseOnPaint = false;
    Variant LookupParams;
    Variant ReturnedLookup;

    // Virtual operations, in slot order.
    virtual void InitOnShow();
    virtual void ExtraHook1();
    virtual void InitControls();
    virtual void InitData();
    virtual void InitSettings();
    virtual bool Startup(const Variant& params);
    virtual void UpdateCommands();

    void SetModuleFileName(const std::string& fileName) { ModuleFileName = fileName; }
    bool IsHosted();
    std::string GetProgramCode() const;
    void AfterMessage() override;

    // What the broker reads from its form.
    std::string UICodePage() const override { return TQVForm::UICodePage(); }
    uint8_t UIConvertMode() const override { return TQVForm::UIConvertMode(); }
    std::string Caption() const override { return TQVForm::Caption(); }
    intptr_t WindowHandle() const override;
    int32_t CurrentProductCode() const override { return ProductCode; }
    TDataRights CurrentDataRights() const override { return DataRights; }
    TLookupMode CurrentLookupMode() const override { return static_cast<TLookupMode>(LookupMode); }
    void KeepLookupParams(const Variant& params) override { LookupParams = params; }
    Variant HostLookupAnswer() const override { return ReturnedLookup; }

    // What the data module reads from its form.
    Variant ToUI(const Variant& value) const override;
    Variant FromUI(const Variant& value) const override;
    std::string LangText(const std::string& section, const std::string& key, bool convertDefault,
                         const std::string& defaultText) const override
    {
        return TQVForm::LangText(section, key, convertDefault, defaultText);
    }
    int ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        return TQVForm::ShowMessageDlg(text, type, buttons);
    }
    bool HoldsHostQueryCondition() const override { return !QueryCondition.empty(); }

    // Data rights from the server data (power data, group list, extra power).
    void ApplyDataRights(const std::string& powerData, const std::string& groupList, const std::string& exPower);

    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;
    virtual void FormClose(QObject* sender, TCloseAction& action);

    int RightsValue() const { return Rights; }
    int OpenModeValue() const { return OpenMode; }
    QString QueryConditionText() const { return ToQString(QueryCondition); }
    QString VersionText() const { return ToQString(Version); }

    // Set by a controller while it constructs a form: the form is hosted.
    static bool CreatingForHost;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void StandAloneStart();
};

// The form class the controller creates (set by the library's main block).
using TfrmRadicalFactory = TfrmRadical* (*)();
extern TfrmRadicalFactory frmRadicalClass;

// Constructs a form of class T and runs its create handler. A create handler
// that raises leaves no form behind: the half-made form is destroyed and the
// error passes on.
template <class T>
TfrmRadical* CreateRadicalForm()
{
    std::unique_ptr<T> form(new T());
    form->AfterConstruction();
    return form.release();
}

}  // namespace zentar
