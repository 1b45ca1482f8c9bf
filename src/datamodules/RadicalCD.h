// TdmRadical: the root of the data modules. A non-visual container owned by
// its program form: the connection to the application server (MIDAS) and to
// the lookup server (scLookUpData), the saved query conditions
// (cdsSaveCondition), the date conventions of the signed-on user, and the
// field-event handlers and checks that programs bind to their fields by name:
// dates, year-months, month-days, years, months, days, times, durations and
// percentages with their edit masks, number formats, quick-code entry through
// the lookup window, lookup checks against master tables, the check that a
// new key does not exist, the audit columns, and the code-page conversion of
// text fields.
//
// Stored values are texts: dates "YYYYMMDD", year-months "YYYYMM", month-days
// "MMDD", years "YYYY", months and days two digits, times "hhmm"; durations
// are seconds and percentages fractions (0.125 for 12.50 %).
//
// A handler that refuses an entry shows the coded message through the broker
// and raises the silent abort (EAbort); the field keeps its old value.
#pragma once

#include "datamodules/DataModuleOwner.h"
#include "platform/TSocketConnection.h"
#include "platform/data/DBClient.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TBrokers;

// The application server refused the sign-on. The message names the reason.
class ESignOnRefused : public Exception {
public:
    ESignOnRefused(int32_t code, std::string message) : Exception(std::move(message)), code_(code) {}
    int32_t Code() const { return code_; }

private:
    int32_t code_;
};

class TdmRadical : public QObject {
    Q_OBJECT
    // The language controller starts a data module's translation at its root.
    Q_CLASSINFO("DataModule", "TdmRadical")
public:
    // `owner` is the program form (it must implement IDataModuleOwner to
    // give the conversions; without one texts pass unconverted).
    explicit TdmRadical(QObject* owner = nullptr);
    ~TdmRadical() override;

    // Two-phase life, as the forms have it: the creator runs
    // AfterConstruction (the create handler) once the object is whole, and
    // Free runs the destroy handler before the object goes.
    void AfterConstruction();
    void Free();
    virtual void DataModuleCreate(QObject* sender);
    virtual void DataModuleDestroy(QObject* sender);

    // ---- components
    TSocketConnection MIDAS;
    TClientDataSet* cdsSaveCondition = nullptr;  // provider "pvdConSave", index "Index1"
    TSocketConnection scLookUpData;               // the lookup server "F2WindowS.Class1"
    // The providers of MIDAS's server for the module's client data sets
    // (their RemoteServer); a data set opened while MIDAS is closed fails.
    TProviderSource* Providers() const { return providers_.get(); }

    // ---- run-time state
    int DateType = 1;            // 1..5, system parameter "SYS001"
    std::string DateSeparator;   // system parameter "SYS002"
    bool ClientFlag = false;
    std::string Today;           // "YYYYMMDD" as the server reports it
    Variant AppServer;
    QPointer<TField> BarCodeKindField;
    TBrokers* Broker = nullptr;

    // The owning form's services; null when the owner is not a form.
    IDataModuleOwner* OwnerForm() const;
    void SetOwnerForm(IDataModuleOwner* form) { ownerForm_ = form; }

    // ---- virtual operations, in slot order
    // Fills defaults of a new main record (the document modules extend it).
    virtual void SetDefaultValues();
    // Stamps the audit columns of the current record by the data set's state.
    virtual void StampAuditFields(TDataSet& dataSet);
    // True when the application server runs in this process.
    virtual bool IsLocalServer() = 0;

    // ---- dynamic operations
    virtual bool LoadTableDefinitions();
    // Connects MIDAS and signs on. Raises ESignOnRefused when the server
    // refuses the user, company or program; connection errors pass on.
    virtual bool ConnectServer();
    // Connects scLookUpData to the same address and signs it on as the
    // user (its members serve signed-on sessions only).
    virtual bool ConnectLookUpServer();
    // Saves a data set's pending changes; true when the server took them all.
    virtual bool ApplyDataSet(TClientDataSet& dataSet);
    virtual void OpenDataSets();

    // ---- edit masks and number formats
    std::string DateFieldEditMask() const;
    std::string YMFieldEditMask() const;
    std::string MDFieldEditMask() const;
    std::string YearFieldEditMask() const;
    std::string MonthFieldEditMask() const;
    std::string DayFieldEditMask() const;
    std::string TimeFieldEditMask() const;
    std::string SecondFieldEditMask() const;
    std::string PercentFieldEditMask() const;
    std::string NumberFieldEditFormat() const;
    // Negative decimals leave the field's own format (`current`) as it is.
    std::string NumberFieldDisplayFormat(int decimals, const std::string& current = {}) const;

    // ---- field-event handlers (bound by name, see FindGetTextHandler)
    void DateFieldGetText(TField& sender, std::string& text, bool displayText);
    void DateFieldSetText(TField& sender, const std::string& text);
    void DateFieldValidate(TField& sender);
    void DateTimeFieldGetText(TField& sender, std::string& text, bool displayText);
    void YMFieldGetText(TField& sender, std::string& text, bool displayText);
    void YMFieldSetText(TField& sender, const std::string& text);
    void YMFieldValidate(TField& sender);
    void MDFieldGetText(TField& sender, std::string& text, bool displayText);
    void MDFieldSetText(TField& sender, const std::string& text);
    void MDFieldValidate(TField& sender);
    void YearFieldGetText(TField& sender, std::string& text, bool displayText);
    void YearFieldSetText(TField& sender, const std::string& text);
    void MonthFieldSetText(TField& sender, const std::string& text);
    void MonthFieldValidate(TField& sender);
    void DayFieldSetText(TField& sender, const std::string& text);
    void DayFieldValidate(TField& sender);
    void TimeFieldGetText(TField& sender, std::string& text, bool displayText);
    void TimeFieldSetText(TField& sender, const std::string& text);
    void TimeFieldValidate(TField& sender);
    void SecondFldGetText(TField& sender, std::string& text, bool displayText);
    void SecondFldSetText(TField& sender, const std::string& text);
    void PercentFieldGetText(TField& sender, std::string& text, bool displayText);
    void PercentFieldSetText(TField& sender, const std::string& text);
    void DOGetText(TField& sender, std::string& text, bool displayText);
    void DOSetText(TField& sender, const std::string& text);

    // Quick-code entry through the lookup window (system parameters "SYS053"
    // to "SYS056" choose between the typed code and a lookup).
    void BarCodeFieldSetText(TField& sender, const std::string& text, const Variant& keyValues = Variant(),
                             const std::string& kind = "63", const std::string& table = "INVMB");
    void CustomerFieldSetText(TField& sender, const std::string& text);
    void ProviderFieldSetText(TField& sender, const std::string& text, const std::string& kind);
    void CostFieldSetText(TField& sender, const std::string& text, const Variant& keyValues = Variant(),
                          const std::string& kind = "66", const std::string& table = "ACTMA");

    // The handlers by their published names ("DateFieldGetText"); empty when
    // there is none of that name. Descendants add their own.
    virtual TFieldGetTextEvent FindGetTextHandler(std::string_view name);
    virtual TFieldSetTextEvent FindSetTextHandler(std::string_view name);
    virtual TFieldNotifyEvent FindValidateHandler(std::string_view name);
    // Binds a handler by name to the field's event "OnGetText", "OnSetText"
    // or "OnValidate"; false when either name is unknown.
    bool BindFieldEvent(TField& field, std::string_view event, std::string_view handler);

    // ---- checks and audit columns
    // Lookup validation of a code field against a master table; the found
    // row fills the name fields (comma separated). A validator that cannot
    // answer is reported as such (E "000032") and the entry is refused.
    bool CheckLookUp(TField& field, const std::string& table, const std::string& msgKind,
                     const std::string& nameFields, const std::string& kind);
    bool CheckLookUpValues(TField& field, const std::string& table, const std::string& msgKind,
                           const Variant& keyValues, const std::string& nameFields, const std::string& kind);
    // Refuses a key that already exists; keyFields defaults to the field.
    bool CheckNotExists(TField& field, const std::string& table, const std::string& msgKind,
                        const std::string& keyFields, const std::string& kind);
    void SetNullDefaults(TDataSet& dataSet);
    static bool IsAuditField(std::string_view name);
    void ShowAuditFields(TDataSet& dataSet, bool show);
    void SetAuditLabels(TDataSet& dataSet);
    void RefreshToday();
    void TranslateLabels();
    // Terms column = value of the current record joined with " and ".
    void BuildKeyFilter(TDataSet& dataSet, const std::string& fieldNames, std::string& filter,
                        const std::string& table, const std::string& aliasNames);

protected:
    // The owned client data sets, in creation order.
    std::vector<TClientDataSet*> ClientDataSets() const;
    // Shows a coded message about an entry and abandons it.
    [[noreturn]] void Refuse(const std::string& kind, const std::string& code, const std::vector<Variant>& args = {});
    std::string ConvertFromUI(const std::string& text) const;
    // Binds the display and storage conversion (DOGetText/DOSetText) to the
    // text fields of a data set that have no text handlers of their own.
    void BindTextConversion(TDataSet& dataSet);
    std::string ConvertToUI(const std::string& text) const;
    // The sign-on array of the connections: program, user, company,
    // database, client flag and program flag as wide texts.
    Variant SignOnParams() const;
    std::string RefusalReason(int32_t answer) const;
    // The lookup window for a quick code; false when it gave no answer.
    bool QuickLookup(TField& sender, const std::string& table, const std::string& kind, const Variant& keyValues,
                     const std::string& converted, std::string& chosen);

private:
    std::unique_ptr<TProviderSource> providers_;
    IDataModuleOwner* ownerForm_ = nullptr;
    bool created_ = false;
    bool destroyed_ = false;
};

// ---- dataset routines (SaveDataSetEvents / RestoreDataSetEvents: controls/LibVCLs.h)

// Before saving: negative update counters (FLAG) become positive; the nested
// data sets of each treated record first. With allRows a nested data set is
// walked from its last record to its first; a top-level data set has only its
// current record treated.
void NormalizeFlags(TClientDataSet& dataSet, bool allRows);

}  // namespace zentar
