// TfrmRadical: the root of every program form. It owns the broker, receives
// the host's login context through Startup, loads the system parameters and
// rights, titles itself, and keeps what the controller hands over (open mode,
// rights, open data) and what it hands back (return code and value). It
// answers the function keys (F1 help, F2/F3/F4/F11 lookups, Enter as Tab)
// before its controls see them, and offers the operations that program
// forms use to fill fields from the host's lookup window, date picker and
// phrase picker, or that let the host drive a lookup itself.
#pragma once

#include "broker/BrokerOwner.h"
#include "controls/LookupRequest.h"
#include "datamodules/DataModuleOwner.h"
#include "forms/QVForm.h"
#include "forms/ProgramForm.h"
#include "forms/Qvlookupcombocommon.h"
#include "platform/VariantMeta.h"

#include <cstdint>
#include <memory>
#include <string>

class QAbstractItemView;
class QKeyEvent;

namespace zentar {

class TBrokers;
class TDataSet;
class TDataSource;
class TField;
class TFileInfoDialog;
class TdmRadical;

// Open modes as the form keeps them.
using TOpenMode = uint8_t;

// Form rights.
enum TFormRight : uint16_t {
    frAdd = 1, frEdit = 2, frQuery = 4, frDelete = 8, frPrint = 16, frConfirm = 32, frUnconfirm = 64,
    frInvalidate = 128, frNinth = 256,
};
using TFormRights = uint16_t;

class TfrmRadical : public TQVForm, public IBrokerOwner, public IDataModuleOwner, public IProgramForm {
    Q_OBJECT
    // Published state the host and tools can read by name.
    Q_PROPERTY(int Rights READ RightsValue)
    // The data rights as a bit set (bit n: right n), built from the server data.
    Q_PROPERTY(qulonglong DataRightsBits READ DataRightsBits)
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

    // The lookup keys for a control (the active one, or the one a lookup
    // request names). The root behaviour gives the control the focus again
    // unless it sits in a grid; program forms open their lookups here. A key
    // set to 0 goes no further (the control does not see it).
    virtual void F2Pressed(int& key, QWidget* control);
    virtual void F3Pressed(int& key, QWidget* control);
    virtual void F4Pressed(int& key, QWidget* control);
    virtual void F11Pressed(int& key, QWidget* control);
    // Runs another program of the host with a parameter text; the host's
    // answer (negative: it could not, and the user has been told).
    virtual int32_t RunProgramSimple(const std::string& programID, const std::string& text);
    virtual std::string GetProgramName(const std::string& programID);
    // Document forms read their required fields and build their
    // user-defined-field controls here; the root has neither.
    virtual void LoadRequiredFields();
    virtual void InitUDF();

    // What the dialogs it owns read (IProgramForm).
    TQVForm* ProgramWindow() override { return this; }
    TBrokers* ProgramBroker() const override { return Broker; }
    int ProgramDateType() const override { return DateType; }
    std::string ProgramDateSeparator() const override { return DateSeparator; }
    std::string ProgramCode() const override { return GetProgramCode(); }
    void ProgramF2Pressed(int& key, QWidget* control) override { F2Pressed(key, control); }

    void SetModuleFileName(const std::string& fileName) { ModuleFileName = fileName; }
    bool IsHosted();
    std::string GetProgramCode() const;
    void AfterMessage() override;

    // ---- help (F1)
    // The prefix of the program's help contexts: a digit for the program's
    // kind (4th character of the code: I or Q → 1, A → 6, M → 8), 1 for
    // kind I and 4 otherwise, then the code's last two characters
    // ("QTMI22" → "1122"). Empty: the program has no help.
    static std::string HelpPrefix(const std::string& programCode);
    // The help context of the active control: prefix + "1" + characters 3-5
    // of a cdsMain field, prefix + "2" + ... of a grid column, else prefix +
    // "0000". Document forms refine it.
    virtual std::string GetHelpTopic(const std::string& prefix);
    // Asks the work center for the help of the program and the context.
    void ShowHelp();

    // ---- keys
    // The form sees every key of its controls before they do (as the
    // original's key preview); false leaves the keys to the controls.
    bool KeyPreview = true;
    // The control that has (or last had) the focus in this form.
    QWidget* ActiveControl() const;
    // The grid the control is, or sits in (an editor of a grid cell); nullptr otherwise.
    QAbstractItemView* GridOf(QWidget* control) const;
    // Key down (Qt key code; set to 0 to stop it) and key press (a character:
    // '\r' for Enter; set to 0 to swallow it).
    virtual void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    virtual void FormKeyPress(QObject* sender, char& key);
    // Shows the name, size, date and version of the program's library.
    void ShowFileInfo();
    TFileInfoDialog* FileInfoWindow() const;

    // ---- lookups into fields
    // The host's date picker for a field: starts at the field's date (today
    // when it has none) and writes the date picked as "YYYYMMDD".
    void PickDateForField(TField* field);
    // The host's phrase picker for a text field.
    void PickPhraseForField(TField* field);
    // The lookup window of a table and kind, its first column into the field.
    void OpenLookupForField(TField* field, const std::string& table, const Variant& extra, const std::string& kind);
    // The lookup window of a table and kind; the columns of each chosen row go
    // into the fields of the comma list (an empty name skips its column) of
    // the field's data set. Several rows fill as many records: the records
    // are posted and appended between rows, never after the last one.
    // Errors are logged ("Class RadicalCF-461") and raised again.
    void OpenLookup(TField* field, std::string returnFields, bool flagB, bool flagA, const Variant& extra,
                    const std::string& kind, const std::string& table);
    // Points every component whose DataSource names a data source of the same
    // name at this one (a data source replaced at run time).
    void RelinkDataSource(TDataSource* source);
    // Lines up the visible buttons of a tool bar from its left edge, in order.
    static void ArrangeToolBar(QWidget* toolBar);

    // ---- conversions of the form's code pages
    Variant ConvertValue(int kind, const Variant& value) const;
    Variant DBToUI(const Variant& value) const;
    void ToUIInPlace(Variant& value) const;
    void DBToUIInPlace(Variant& value) const;

    // ---- the host drives a lookup
    // Collects the parameters the control's F2 lookup would open the window
    // with, instead of opening it, and hands them with the form's settings to
    // the host.
    Q_INVOKABLE void GetBaseClassParam(QObject* sender, zentar::TInteraParam* param);
    // Applies the host's answer to the control's F2 lookup as if the lookup
    // window had given it.
    Q_INVOKABLE void SetReturn(QObject* sender, const zentar::Variant& answer);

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
    // Frees the data module through its destroy handler while the form can
    // still answer it.
    void FormDestroy(QObject* sender) override;
    virtual void FormClose(QObject* sender, TCloseAction& action);

    int RightsValue() const { return Rights; }
    qulonglong DataRightsBits() const { return DataRights.Bits(); }
    int OpenModeValue() const { return OpenMode; }
    QString QueryConditionText() const { return ToQString(QueryCondition); }
    QString VersionText() const { return ToQString(Version); }

    // Set by a controller while it constructs a form: the form is hosted.
    static bool CreatingForHost;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StandAloneStart();
    // Key preview of a key that reached `receiver`: true when the form used it up.
    bool PreviewKey(QObject* receiver, QKeyEvent* event);
    void WatchKeys(QObject* widget);
    void RunLookupRequest(QEvent::Type type, QWidget* control);
    void RepaintHostWindow();

    // The key event previewed last and where it was seen last: a key the
    // form lets through travels up the parent chain, and no parent may
    // preview it again. (Only the pointer cannot tell: events of one key
    // stroke, such as Ctrl, Alt and V, are often made at the same address.)
    const QKeyEvent* previewed_ = nullptr;
    QPointer<QObject> previewedAt_;
    int previewedKey_ = 0;
    Qt::KeyboardModifiers previewedModifiers_;
    QPointer<TFileInfoDialog> fileInfo_;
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
