// TBrokers: the program form's single gateway to the host's work center, its
// three services (validator, lookup window, counter) and the server's named
// functions, plus the login context, the program's registration data, the
// system parameters and the per-user server data.
#pragma once

#include "broker/BrokerOwner.h"
#include "platform/MessageService.h"
#include "platform/Variant.h"

#include <QObject>

#include <map>
#include <string>
#include <vector>

namespace zentar {

class TDataSet;

// An ordered list of name=value texts (the original's string list).
class TNameValueList {
public:
    std::string Value(const std::string& name) const;  // empty when missing
    void SetValue(const std::string& name, const std::string& value);
    bool Contains(const std::string& name) const;
    void Clear() { items_.clear(); }
    size_t Count() const { return items_.size(); }
    // Replaces the list with "name=value" lines.
    void SetText(const std::string& text);

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

class TBrokers : public QObject {
    Q_OBJECT
public:
    // `parent` owns the broker as a QObject; `owner` is the form it serves
    // (both are the program form; either may be null in tests).
    TBrokers(QObject* parent, IBrokerOwner* owner);
    ~TBrokers() override;

    // Fields, in order.
    std::string ProgramID;
    std::string UserID;
    std::string UserGroup;
    std::string CompanyID;
    std::string DBName;
    std::string ProgramInfo4;
    std::string FlowKey;
    std::string FlowOptions;
    std::string ProgramName;
    std::string PrintDefinition;
    std::string TxnHookClass;
    std::string TxnHookProgram;
    TNameValueList SysParams;
    uint32_t ServiceMask = 15;
    Variant WorkCenter;
    Variant F2Window;
    Variant Validator;
    Variant Counter;
    TNameValueList ServerData;
    bool ProgramFlag = false;
    uint8_t ProgramKind = 0;
    // Why the last CheckValue or QueryData got no answer (the validator is
    // missing or raised); empty when it answered.
    std::string LastValidatorError;

    // Obtains the services the mask asks for and loads the registration data.
    bool ConnectServices();
    void LoadProgramInfo();
    // The system parameters from the counter. An answer that is not the
    // expected [0..1, 0..n] array is logged and leaves the parameters as
    // they are.
    bool LoadSysParams();

    Variant CallServer(const std::string& functionName, const Variant& parameters);
    std::string GetProgramName(const std::string& programID);
    int32_t MaxRecord() const;
    int32_t RunProgram(const std::string& programID, const Variant& parameters, bool showErrors, Variant& result,
                       const Variant& options = Variant());
    // Starts a work item; nothing happens without a work center.
    void RunWork(const Variant& header, const Variant& data);
    // 1 an approval job (false unless the counter answers that it was
    // queued), 2 a page to the pager, 3 a link to the task centre.
    bool SendDocument(int kind, const Variant& data);

    // Lookup windows and pickers of the host.
    void OpenLookupWindow(const Variant& table, const Variant& kind, Variant& result, const std::string& text1,
                          const std::string& text2, const std::string& text3, intptr_t handle,
                          const std::string& ignored, bool flagB, bool flagA, const std::string& currentText,
                          const Variant& extra);
    void KeepLookupParams(const Variant& table, const Variant& kind, const Variant& extra,
                          const std::string& currentText, const std::string& text1, const std::string& text2,
                          const std::string& text3);
    std::string PickDate(bool rocYear, const std::string& date);
    std::string PickPhrase(const std::string& current);
    void PickCharacters(int kind, bool flag, Variant& result, intptr_t handle = 0, const std::string& user = {},
                        const std::string& company = {});
    std::string Calculate(const std::string& expression);
    // False both for "not found" and for a validator that could not answer;
    // LastValidatorError tells them apart (empty: the validator answered).
    bool CheckValue(const std::string& table, const std::string& kind, Variant& result, const Variant& parameters);
    bool QueryData(const std::string& table, const std::string& kind, Variant& result, const Variant& parameters);
    int32_t ProductID();
    // The highest sequence of a table for the current record's key values;
    // "unKnow" when it cannot be found out.
    void QueryMaxSeq(TDataSet* dataSet, const std::string& table, std::string& highest, const std::string& fourth,
                     const std::string& keyFields);

    std::string GetSysParam(const std::string& name) const;
    void SetSysParam(const std::string& name, const std::string& value);

    std::string GetMessageText(const std::string& kind, const std::string& code);
    // Shows a coded message; kind "W" answered with anything but OK abandons
    // the caller's operation (EAbort) when abortOnCancel is set.
    int ShowCodeMessage(const std::string& kind, const std::string& code, int defaultButton = mbOK,
                        bool abortOnCancel = true, int codePage = 936, const std::vector<Variant>& args = {});
    int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int mode,
                          int defaultButton = mbOK);

    // A framework text for the screen: Chinese source text converted as the
    // interface conversion mode asks (GB to Big5 for a Big5 screen), in the
    // screen's code page (ScreenCodePage), which need not be the process's.
    std::string ScreenText(const std::u16string& text) const;
    // The code page the screen shows texts in: 950 for a Big5 screen, 936 for
    // a GB screen (also on a Big5 system), otherwise the process code page.
    unsigned ScreenCodePage() const;

private:
    intptr_t FormHandle() const;
    unsigned CodePageOfMode(int mode) const;
    Variant HostMessage(const std::string& kind, const std::string& code);
    // The product code and base limits the validator wants before each check.
    void PutValidatorContext();
    bool Validate(const char* member, const std::string& table, const std::string& kind, Variant& result,
                  const Variant& parameters);
    IBrokerOwner* form_;
};

// Formats a message template with "%s" and "%d" (and "%%"); a template whose
// placeholders do not match its arguments never fails: missing arguments are
// left out and extra ones are ignored.
std::string FormatMessageText(const std::string& templ, const std::vector<Variant>& args);

}  // namespace zentar
