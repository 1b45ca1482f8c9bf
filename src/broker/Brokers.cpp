#include "Brokers.h"

#include "forms/RadicalCF.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"

#include <QApplication>

namespace zentar {

// ---------------------------------------------------------------- TNameValueList

std::string TNameValueList::Value(const std::string& name) const
{
    for (const auto& [n, v] : items_)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

bool TNameValueList::Contains(const std::string& name) const
{
    for (const auto& [n, v] : items_)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

void TNameValueList::SetValue(const std::string& name, const std::string& value)
{
    for (auto& [n, v] : items_)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            v = value;
            return;
        }
    items_.emplace_back(name, value);
}

void TNameValueList::SetText(const std::string& text)
{
    items_.clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (!line.empty())
            items_.emplace_back(eq == std::string::npos ? line : line.substr(0, eq),
                                eq == std::string::npos ? std::string() : line.substr(eq + 1));
        if (end == std::string::npos)
            break;
        pos = end + 1;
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

bool TBrokers::Validate(const char* member, const std::string& table, const std::string& kind, Variant& result,
                        const Variant& parameters)
{
    if (!Validator.IsObject())
        return false;
    try {
        try {
            OlePut(Validator, "ProductID", Variant(form_ ? form_->ProductCode : 3));
            OlePut(Validator, "BaseLimited", Variant(AnsiToWide(ServerData.Value("BaseLimited"))));
        } catch (const std::exception&) {
            // The two puts are advisory; the check still runs.
        }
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

std::string TBrokers::GetMessageText(const std::string& kind, const std::string& code)
{
    if (!WorkCenter.IsObject())
        return {};
    return VarToStr(OleCall(WorkCenter, "GetMessage", {Variant(AnsiToWide(kind)), Variant(AnsiToWide(code))}));
}

int TBrokers::ShowCodeMessage(const std::string& kind, const std::string& code, int defaultButton, bool abortOnCancel,
                              int /*codePage*/, const std::vector<Variant>& args)
{
    std::string text = GetMessageText(kind == "T" ? "E" : kind, code);
    if (GetACP() == 950)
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
        text += "\n" + Utf8ToAnsi("是否继续?");
    }
    int result = ShowMessageDialog(text, type, buttons, 0, defaultButton);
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
        static const char* chinese[] = {"是(&Y)", "否(&N)", "确定", "取消", "中断(&A)", "重试(&R)", "忽略(&I)",
                                        "全部(&A)", "全否(&o)", "全是(&A)", "帮助(&H)"};
        for (int b = mbYes; b <= mbHelp; ++b)
            if (buttons & (1u << b))
                r.buttonCaptions.emplace_back(static_cast<TMsgDlgBtn>(b), Utf8ToAnsi(chinese[b]));
    }
    r.fontName = "SimSun";
    return Messages().Show(r);
}

}  // namespace zentar
