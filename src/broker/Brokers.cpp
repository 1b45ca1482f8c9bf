#include "Brokers.h"

#include "forms/RadicalCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/TranslatorU.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "runtime/LibStrs.h"

#include <QApplication>

namespace zentar {

// ---------------------------------------------------------------- TNameValueList

std::string TNameValueList::Value(const std::string& name) const
{
    for (const auto& [n, v] : items_)
        if (SameTextAscii(n, name))
            return v;
    return {};
}

bool TNameValueList::Contains(const std::string& name) const
{
    for (const auto& [n, v] : items_)
        if (SameTextAscii(n, name))
            return true;
    return false;
}

void TNameValueList::SetValue(const std::string& name, const std::string& value)
{
    for (auto& [n, v] : items_)
        if (SameTextAscii(n, name)) {
            v = value;
            return;
        }
    items_.emplace_back(name, value);
}

void TNameValueList::SetText(const std::string& text)
{
    items_.clear();
    for (std::string line : SplitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (!line.empty())
            items_.emplace_back(eq == std::string::npos ? line : line.substr(0, eq),
                                eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
}

// ---------------------------------------------------------------- formatting

std::string FormatMessageText(const std::string& templ, const std::vector<Variant>& args)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c != '%' || i + 1 >= templ.size()) {
            out += c;
            continue;
        }
        char f = templ[i + 1];
        if (f == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (f == 's' || f == 'S' || f == 'd' || f == 'D') {
            ++i;
            if (next < args.size()) {
                const Variant& a = args[next++];
                try {
                    out += (f == 'd' || f == 'D') && a.IsNumeric() ? std::to_string(a.AsInt64()) : VarToStr(a);
                } catch (const Exception&) {
                    // An argument that has no text (an object, an array) shows as nothing.
                }
            }
            continue;
        }
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- TBrokers

TBrokers::TBrokers(TfrmRadical* owner) : QObject(owner), form_(owner) { setObjectName("Broker"); }

TBrokers::~TBrokers()
{
    F2Window = Variant();
    Validator = Variant();
    Counter = Variant();
    WorkCenter = Variant();
}

bool TBrokers::ConnectServices()
{
    try {
        if (WorkCenter.IsObject()) {
            struct Service {
                uint32_t bit;
                const char* member;
                Variant* slot;
            } services[] = {{2, "Com_Validator", &Validator}, {4, "Com_F2Window", &F2Window}, {8, "Com_Counter", &Counter}};
            for (auto& s : services)
                if ((ServiceMask & s.bit) && !s.slot->IsObject()) {
                    Variant obj = OleCall(WorkCenter, s.member);
                    if (obj.IsObject())
                        *s.slot = obj;
                }
        }
        LoadProgramInfo();
        return true;
    } catch (const std::exception&) {
        for (int i = 0; i < 3; ++i)
            QApplication::beep();
        return false;
    }
}

void TBrokers::LoadProgramInfo()
{
    ProgramName.clear();
    Variant result;
    if (!CheckValue("ADMMB", "06", result, VarArrayOf({Variant(ProgramID), Variant(DBName)})))
        return;
    if (!result.IsArray() || result.Array().ElementCount() == 0)
        return;
    const VarArray& a = result.Array();
    auto text = [&](int i) -> std::string {
        return static_cast<size_t>(i) < a.ElementCount() ? VarToStr(a.Get(static_cast<size_t>(i))) : std::string();
    };
    ProgramName = text(0);
    PrintDefinition = text(1);
    TxnHookClass = text(2);
    TxnHookProgram = text(3);
    ProgramInfo4 = text(4);
    FlowOptions = text(5);
    FlowKey = text(6);
    ProgramFlag = text(7) == "Y";
    std::string kind = text(8);
    ProgramKind = kind == "W" ? 1 : kind == "E" ? 2 : kind == "Z" ? 3 : 0;
    if (a.ElementCount() > 9 && form_ && form_->UICodePage() == "437")
        ProgramName = text(9);
}

bool TBrokers::LoadSysParams()
{
    if (!Counter.IsObject())
        return false;
    Variant company(AnsiToWide(CompanyID));
    Variant info = OleCall(Counter, "GetSysInfo", {ByRef(company)});
    if (!info.IsArray())
        return false;
    if (info.Array().DimCount() != 2)
        return true;
    int32_t rowLo = VarArrayLowBound(info, 1);
    for (int32_t col = VarArrayLowBound(info, 2); col <= VarArrayHighBound(info, 2); ++col)
        SetSysParam(VarToStr(info.At(rowLo, col)), VarToStr(info.At(rowLo + 1, col)));
    return true;
}

Variant TBrokers::CallServer(const std::string& functionName, const Variant& parameters)
{
    if (!Counter.IsObject())
        return {};
    Variant name(AnsiToWide(functionName));
    Variant params = parameters;
    return OleCall(Counter, "GETCOUNTER",
                   {ByRef(name), ByRef(params), VarArrayOf({Variant(AnsiToWide(CompanyID)), Variant(AnsiToWide(DBName))})});
}

void TBrokers::PutValidatorContext()
{
    try {
        OlePut(Validator, "ProductID", Variant(form_ ? form_->ProductCode : 3));
        OlePut(Validator, "BaseLimited", Variant(AnsiToWide(ServerData.Value("BaseLimited"))));
    } catch (const std::exception&) {
        // Advisory: the check still runs without them.
    }
}

bool TBrokers::Validate(const char* member, const std::string& table, const std::string& kind, Variant& result,
                        const Variant& parameters)
{
    if (!Validator.IsObject())
        return false;
    try {
        PutValidatorContext();
        Variant db(AnsiToWide(DBName));
        Variant params = parameters;
        return OleCall(Validator, member,
                       {Variant(AnsiToWide(table)), Variant(AnsiToWide(kind)), ByRef(db), ByRef(params), ByRef(result)})
            .AsBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

bool TBrokers::CheckValue(const std::string& table, const std::string& kind, Variant& result, const Variant& parameters)
{
    return Validate("CheckValue", table, kind, result, parameters);
}

bool TBrokers::QueryData(const std::string& table, const std::string& kind, Variant& result, const Variant& parameters)
{
    return Validate("QueryData", table, kind, result, parameters);
}

void TBrokers::QueryMaxSeq(TDataSet* dataSet, const std::string& table, std::string& highest,
                           const std::string& fourth, const std::string& keyFields)
{
    highest = "unKnow";
    if (!Validator.IsObject() || !dataSet)
        return;
    try {
        // Every named key field counts, with or without a trailing comma.
        std::vector<Variant> values;
        for (const std::string& name : SplitText(keyFields, ','))
            if (!name.empty())
                values.push_back(Variant(AnsiToWide(dataSet->FieldByName(name).AsString())));
        PutValidatorContext();
        Variant t(AnsiToWide(table)), keys(AnsiToWide(keyFields)), vals = VarArrayOf(values), f(AnsiToWide(fourth)),
            program(AnsiToWide(ProgramID)), db(AnsiToWide(DBName)), answer;
        if (OleCall(Validator, "QueryMaxSeq", {ByRef(t), ByRef(keys), ByRef(vals), ByRef(f), ByRef(program), ByRef(db),
                                               ByRef(answer)})
                .AsBoolean())
            highest = VarToStr(answer);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        highest = "unKnow";
    }
}

int32_t TBrokers::ProductID() { return OleGet(WorkCenter, "ProductID").AsInteger(); }

std::string TBrokers::GetSysParam(const std::string& name) const
{
    return name.empty() ? std::string() : SysParams.Value(name);
}

void TBrokers::SetSysParam(const std::string& name, const std::string& value)
{
    if (!name.empty())
        SysParams.SetValue(name, value);
}

Variant TBrokers::HostMessage(const std::string& kind, const std::string& code)
{
    if (!WorkCenter.IsObject())
        return {};
    return OleCall(WorkCenter, "GetMessage", {Variant(AnsiToWide(kind)), Variant(AnsiToWide(code))});
}

std::string TBrokers::GetMessageText(const std::string& kind, const std::string& code)
{
    return VarToStr(HostMessage(kind, code));
}

std::string TBrokers::ScreenText(const std::u16string& text) const
{
    int mode = form_ ? form_->UIConvertMode() : 0;
    if (mode == 2)
        return TableGBToBig5(WideToAnsi(text, 936));
    if (mode == 1)
        return TableBig5ToGB(WideToAnsi(text, 950));
    return WideToAnsi(text);
}

int TBrokers::ShowCodeMessage(const std::string& kind, const std::string& code, int defaultButton, bool abortOnCancel,
                              int /*codePage*/, const std::vector<Variant>& args)
{
    Variant raw = HostMessage(kind == "T" ? "E" : kind, code);
    std::string text = raw.IsEmptyOrNull() ? std::string() : ScreenText(raw.AsWide());
    if ((form_ && form_->UICodePage() == "950") || GetACP() == 950)
        text += "    ";
    text = FormatMessageText(text + " ", args);
    TMsgDlgType type = TMsgDlgType::mtCustom;
    TMsgDlgButtons buttons = Buttons({mbOK});
    if (kind == "E") {
        type = TMsgDlgType::mtError;
    } else if (kind == "W" || kind == "C") {
        type = TMsgDlgType::mtWarning;
        buttons = Buttons({mbOK, mbCancel});
    } else if (kind == "I") {
        type = TMsgDlgType::mtInformation;
    } else if (kind == "D") {
        type = TMsgDlgType::mtWarning;
        buttons = Buttons({mbYes, mbNo, mbCancel});
    } else if (kind == "Q") {
        type = TMsgDlgType::mtConfirmation;
        buttons = Buttons({mbOK, mbCancel});
    } else if (kind == "T") {
        type = TMsgDlgType::mtError;
        buttons = Buttons({mbYes, mbNo, mbCancel, mbYesToAll});
        std::string more = GetLangMsg(TDesignType::dtClient, "TBrokers", "sContinue", std::string());
        text += "\n" + (more.empty() ? ScreenText(u"是否继续?") : more);
    }
    int result = ShowMessageDialog(text, type, buttons, form_ ? form_->UIConvertMode() : 0, defaultButton);
    if (kind == "W" && result != mrOk && abortOnCancel)
        Abort();
    if (form_)
        form_->AfterMessage();
    return result;
}

int TBrokers::ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int mode,
                                int defaultButton)
{
    MessageRequest r;
    r.text = text;
    if (mode != 0 || GetACP() != 936)
        r.text += "      ";
    r.type = type;
    r.buttons = buttons;
    r.caption = form_ ? form_->Caption() : std::string();
    if (defaultButton >= mbYes && defaultButton <= mbHelp) {
        r.defaultButton = static_cast<TMsgDlgBtn>(defaultButton);
        r.hasDefault = true;
    }
    if (!form_ || form_->UICodePage() != "437") {
        static const char16_t* chinese[] = {u"是(&Y)", u"否(&N)", u"确定", u"取消", u"中断(&A)", u"重试(&R)",
                                            u"忽略(&I)", u"全部(&A)", u"全否(&o)", u"全是(&A)", u"帮助(&H)"};
        for (int b = mbYes; b <= mbHelp; ++b)
            if (buttons & (1u << b))
                r.buttonCaptions.emplace_back(static_cast<TMsgDlgBtn>(b),
                                              mode == 2 ? TableGBToBig5(WideToAnsi(chinese[b], 936))
                                                        : WideToAnsi(chinese[b]));
    }
    r.fontName = "SimSun";
    return Messages().Show(r);
}

// ---------------------------------------------------------------- programs and work items

intptr_t TBrokers::FormHandle() const { return form_ ? static_cast<intptr_t>(form_->winId()) : 0; }

namespace {

// A text between single quotes, inner quotes doubled.
std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        q += c;
        if (c == '\'')
            q += '\'';
    }
    return q + "'";
}

Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

}  // namespace

std::string TBrokers::GetProgramName(const std::string& programID)
{
    Variant rows = CallServer("SimpleSQL", VarArrayOf({W("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=" +
                                                         Quoted(programID)),
                                                       W("MB002,MB011,MB012,MB013"), W(DBName), W("N")}));
    if (rows.IsArray() && rows.Array().ElementCount() > 0) {
        Variant row = rows.Array().Get(0);
        if (row.IsArray() && row.Array().ElementCount() > 1)
            return VarToStr(row.Array().Get(form_ && form_->UICodePage() == "437" ? 1 : 0));
    }
    return programID;
}

int32_t TBrokers::MaxRecord() const
{
    int64_t n = 0;
    if (!TryStrToInt(ServerData.Value("MAX_RECORD"), n))
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(n, 40));
}

int32_t TBrokers::RunProgram(const std::string& programID, const Variant& parameters, bool showErrors, Variant& result,
                             const Variant& options)
{
    if (!WorkCenter.IsObject())
        return -1;
    Variant opts = options.IsEmptyOrNull() ? VarArrayOf({Variant(0), Variant(4), Variant()}) : options;
    Variant header = VarArrayOf({W(UserID), W(CompanyID), W(programID), Variant(static_cast<int64_t>(FormHandle()))});
    int32_t answer = OleCall(WorkCenter, "ExecWork", {header, parameters, opts, Variant(2), ByRef(result)}).AsInteger();
    if (answer < 0 && showErrors) {
        static const char16_t* texts[] = {u"[%s]作业程序文档不存在!", u"[%s]作业程序文档装入失败!",
                                          u"[%s]作业程序启动时无法录入公用元件!", u"[%s]作业程序启动时取作业权限错误!",
                                          u"[%s]作业程序无运行作业权限!", u"[%s]作业程序起始化错误!",
                                          u"[%s]作业程序发生不可预知的错误!"};
        std::string argument;
        if (answer >= -7) {
            std::string name = ScreenText(AnsiToWide(GetProgramName(programID)));
            argument = FormatMessageText(ScreenText(texts[-answer - 1]), {Variant(name)});
        }
        ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(argument)});
    }
    return answer;
}

void TBrokers::RunWork(const Variant& header, const Variant& data)
{
    Variant result;
    OleCall(WorkCenter, "ExecWork", {header, Variant(), VarArrayOf({Variant(6), Variant(0), data}), Variant(0),
                                     ByRef(result)});
}

bool TBrokers::SendDocument(int kind, const Variant& data)
{
    try {
        if (kind == 1) {
            const VarArray& d = data.Array();
            size_t n = d.ElementCount();
            if (n != 14 && n != 16)
                return false;
            auto at = [&](size_t i) { return d.Get(i); };
            std::vector<Variant> job{W(UserID), W(CompanyID), W(ProgramID), at(1), at(2), at(0)};
            for (size_t i = 3; i <= 11; ++i)
                job.push_back(at(i));
            job.push_back(at(n == 14 ? 12 : 14));
            job.push_back(at(n == 14 ? 13 : 15));
            std::vector<Variant> outer{W(CompanyID), W(ProgramID), at(6), W(UserID), VarArrayOf(job), W("N"), W(""),
                                       Variant::Null(), Variant::Null(), W(""), W("936")};
            if (n == 16) {
                outer.push_back(at(12));
                outer.push_back(at(13));
            }
            outer.push_back(W(FlowOptions.find(Utf8ToAnsi("§")) != std::string::npos ? "SP8" : "SP7"));
            int32_t answer = CallServer("INSERTVLJOB", VarArrayOf({VarArrayOf(outer)})).AsInteger();
            std::vector<Variant> empty{Variant("")};
            switch (answer) {
            case 0: ShowCodeMessage("I", "200007", mbOK, true, 936, empty); return true;
            case 1: ShowCodeMessage("E", "200128", mbOK, true, 936, empty); return false;
            case 2: ShowCodeMessage("E", "200129", mbOK, true, 936, empty); return false;
            default: throw Exception("UnDefined Error from Counter");
            }
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    if (kind == 2) {
        Variant pager = CreateOleObject("QVRPagerC.Class1");
        if (pager.IsObject()) {
            Variant user = W(UserID);
            OleCall(pager, "ShowSendCorvin", {ByRef(user), VarArrayOf({W(CompanyID), W(ProgramID)}), data[0], Variant()});
        }
        return true;
    }
    if (kind == 3) {
        // The link's visible text is the program's name; it is markup, so escape it.
        std::string name = GetProgramName(ProgramID);
        QString escaped = QString::fromStdString(AnsiToUtf8(name)).toHtmlEscaped();
        std::string link = "<A href=\"velt://Zentar/" + CompanyID + "/" + ProgramID + "/query/" + VarToStr(data) +
                           "\">" + Utf8ToAnsi(escaped.toStdString()) + "</A>";
        Variant result;
        OleCall(WorkCenter, "ExecWork",
                {VarArrayOf({W(UserID), W(CompanyID), W("TMCI05")}),
                 VarArrayOf({W("0"), VarArrayOf({W(""), W(""), W(link)})}), VarArrayOf({Variant(0), Variant(4), Variant()}),
                 Variant(2), ByRef(result)});
    }
    return false;
}

// ---------------------------------------------------------------- lookups and pickers

void TBrokers::KeepLookupParams(const Variant& table, const Variant& kind, const Variant& extra,
                                const std::string& currentText, const std::string& text1, const std::string& text2,
                                const std::string& text3)
{
    bool texts = !text1.empty();
    form_->LookupParams = VarArrayOf({table, kind, extra, Variant(1), W(currentText), W(DBName),
                                      Variant(form_->ProductCode), W(texts ? text1 : ""), W(texts ? text2 : ""),
                                      W(texts ? text3 : ""), W(ServerData.Value("BaseLimited")), W(""), W(""), W("9")});
}

void TBrokers::OpenLookupWindow(const Variant& table, const Variant& kind, Variant& result, const std::string& text1,
                                const std::string& text2, const std::string& text3, intptr_t handle,
                                const std::string& /*ignored*/, bool flagB, bool flagA, const std::string& currentText,
                                const Variant& extra)
{
    if (form_ && form_->LookupMode == 1) {
        KeepLookupParams(table, kind, extra, currentText, text1, text2, text3);
        return;
    }
    if (form_ && form_->LookupMode == 2) {
        result = form_->ReturnedLookup;
        return;
    }
    if (!F2Window.IsObject())
        return;
    int32_t product = 3;
    try {
        product = ProductID();
    } catch (const std::exception&) {
    }
    const TDataRights rights = form_ ? form_->DataRights : TDataRights();
    Variant params = VarArrayOf({table, kind, extra, Variant(flagA), W(currentText), W(CompanyID), W(DBName),
                                 Variant(static_cast<int64_t>(handle ? handle : FormHandle())), Variant(1),
                                 Variant(flagB), Variant(product), W(text3), W(text2), W(text1),
                                 W(ServerData.Value("BaseLimited")), Variant(rights.Contains(33) || rights.Contains(35)),
                                 Variant(rights.Contains(32) || rights.Contains(34)), WorkCenter, W(UserID)});
    result = OleCall(F2Window, "F2GetData", {ByRef(params)});
}

std::string TBrokers::PickDate(bool rocYear, const std::string& date)
{
    if (!F2Window.IsObject())
        return {};
    return VarToStr(OleCall(F2Window, "ShowInputDay", {VarArrayOf({Variant(rocYear), W(date), W(DBName)})}));
}

std::string TBrokers::PickPhrase(const std::string& current)
{
    if (!F2Window.IsObject())
        return {};
    Variant phrase = W(current);
    int32_t answer = OleCall(F2Window, "GetPhrase2", {W(UserID), W(CompanyID), Variant(static_cast<int64_t>(FormHandle())),
                                                      ByRef(phrase)})
                         .AsInteger();
    return answer < 0 ? std::string() : VarToStr(phrase);
}

void TBrokers::PickCharacters(int kind, bool flag, Variant& result, intptr_t handle, const std::string& user,
                              const std::string& company)
{
    if (!F2Window.IsObject())
        return;
    Variant u = W(user.empty() ? UserID : user), c = W(company.empty() ? CompanyID : company), k(kind);
    Variant h = W(std::to_string(handle ? handle : FormHandle()));
    result = OleCall(F2Window, "ShowCharaters", {ByRef(u), ByRef(c), ByRef(k), Variant(flag), ByRef(h)});
}

std::string TBrokers::Calculate(const std::string& expression)
{
    if (!F2Window.IsObject())
        return {};
    try {
        Variant expr = W(expression);
        return VarToStr(OleCall(F2Window, "GetCalcValue", {ByRef(expr), Variant(static_cast<int64_t>(FormHandle()))}));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(ScreenText(u"请更新F2WindowC.dll"))});
        return {};
    }
}

}  // namespace zentar
