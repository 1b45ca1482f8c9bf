/*
 * Connects a program form, seen only through IBrokerOwner, to the host's service objects.
 * ConnectServices fetches the validator, lookup window and counter from WorkCenter as ServiceMask
 * selects, then loads the program's row through the validator. LoadSysParams fills SysParams from
 * the counter. Each call turns the broker's ANSI fields into wide text and goes through OleCall,
 * and answers come back in Variants, often through by-reference arguments. Messages pass through
 * HostMessage, ScreenText (per the form's conversion mode), FormatMessageText and
 * ShowMessageDialog, then the owner's AfterMessage. Most failures are logged and turned into a
 * quiet answer; QueryMaxSeq, SendDocument and Calculate pass EAbort on.
 */
#include "Brokers.h"

#include "localisation/LanguageController.h"
#include "localisation/TranslatorU.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QApplication>

#include <cctype>
#include <cstring>

namespace zentar {
namespace {

// The broker answers quietly where its callers expect it to (false, "unKnow",
// a beep); the error behind such an answer goes to the alert log so that it is
// not lost. A log that cannot be written must not turn the quiet answer into
// an error of its own.
void LogProblem(const char* where, const std::string& what)
{
    // Any exception from the log write is dropped, so the caller still gives its quiet answer.
    try {
        WriteAlertLog("Brokers", std::string(where) + ": " + what, "D");
    } catch (...) {
    }
}

void LogSwallowed(const char* where, const std::exception& e) { LogProblem(where, e.what()); }

}  // namespace

// ---------------------------------------------------------------- TNameValueList

std::string TNameValueList::Value(const std::string& name) const
{
    // Names match case-insensitively and the first match wins; a missing name gives an empty
    // string, the same as an empty value, so Contains tells them apart.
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
    // An existing entry keeps its original spelling of the name and only takes the new value;
    // otherwise the pair is appended.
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
    // Lines may end in CRLF; empty lines are skipped, a line without '=' becomes a name with an
    // empty value, and only the first '=' splits, so "A=b=c" gives A with "b=c". Duplicate names
    // are kept.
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
    // %s, %S, %d and %D take the arguments in order and %% gives one %; other pairs such as %x,
    // and a % at the very end, are copied as they are. With "%d of %s" and {5, "x"} the result is
    // "5 of x"; placeholders past the last argument give nothing.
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

TBrokers::TBrokers(QObject* parent, IBrokerOwner* owner) : QObject(parent), form_(owner) { setObjectName("Broker"); }

TBrokers::~TBrokers()
{
    // The services fetched from WorkCenter are released before WorkCenter itself.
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
        // Runs even without a WorkCenter object; it needs only the validator.
        LoadProgramInfo();
        return true;
    } catch (const std::exception& e) {
        LogSwallowed("ConnectServices", e);
        for (int i = 0; i < 3; ++i)
            QApplication::beep();
        return false;
    }
}

void TBrokers::LoadProgramInfo()
{
    // Cleared first, so a failed lookup leaves the name empty while the other program fields keep
    // their earlier values.
    ProgramName.clear();
    Variant result;
    if (!CheckValue("ADMMB", "06", result, VarArrayOf({Variant(ProgramID), Variant(DBName)})))
        return;
    if (!result.IsArray() || result.Array().ElementCount() == 0)
        return;
    const VarArray& a = result.Array();
    // Columns beyond the answer's length read as empty strings.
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
    // "W" gives 1, "E" 2, "Z" 3 and anything else 0.
    ProgramKind = kind == "W" ? 1 : kind == "E" ? 2 : kind == "Z" ? 3 : 0;
    // With interface code page 437 and a tenth column, that column replaces the name.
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
    // Names in the first row, values in the second. Anything else is a fault
    // of the counter's; the form starts with the parameters it has.
    if (info.Array().DimCount() != 2 || VarArrayHighBound(info, 1) - VarArrayLowBound(info, 1) < 1) {
        LogProblem("LoadSysParams", "GetSysInfo answered an array that is not [0..1, 0..n]; "
                                    "the system parameters keep their values");
        return true;
    }
    try {
        // All pairs are read before any is stored, so a conversion failure part way through leaves
        // SysParams unchanged.
        std::vector<std::pair<std::string, std::string>> read;
        int32_t rowLo = VarArrayLowBound(info, 1);
        for (int32_t col = VarArrayLowBound(info, 2); col <= VarArrayHighBound(info, 2); ++col)
            read.emplace_back(VarToStr(info.At(rowLo, col)), VarToStr(info.At(rowLo + 1, col)));
        for (const auto& [name, value] : read)
            SetSysParam(name, value);
    } catch (const std::exception& e) {
        LogSwallowed("LoadSysParams", e);
    }
    return true;
}

Variant TBrokers::CallServer(const std::string& functionName, const Variant& parameters)
{
    // No counter gives an Empty Variant, which callers such as SendDocument take as no answer.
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
        // Product code 3 when there is no owner form.
        OlePut(Validator, "ProductID", Variant(form_ ? form_->CurrentProductCode() : 3));
        OlePut(Validator, "BaseLimited", Variant(AnsiToWide(ServerData.Value("BaseLimited"))));
    } catch (const std::exception& e) {
        // Advisory: the check still runs without them.
        LogSwallowed("PutValidatorContext", e);
    }
}

bool TBrokers::Validate(const char* member, const std::string& table, const std::string& kind, Variant& result,
                        const Variant& parameters)
{
    // Cleared on every call, so it describes only the latest failure.
    LastValidatorError.clear();
    if (!Validator.IsObject()) {
        LastValidatorError = "the validator service is not available";
        return false;
    }
    try {
        PutValidatorContext();
        Variant db(AnsiToWide(DBName));
        Variant params = parameters;
        return OleCall(Validator, member,
                       {Variant(AnsiToWide(table)), Variant(AnsiToWide(kind)), ByRef(db), ByRef(params), ByRef(result)})
            .AsBoolean();
    } catch (const EAbort&) {
        // An abandoned check is not logged; only its text is kept.
        LastValidatorError = "the validator check was abandoned";
        return false;
    } catch (const std::exception& e) {
        LogSwallowed(member, e);
        LastValidatorError = e.what();
        // Exceptions without a message still leave a non-empty error text.
        if (LastValidatorError.empty())
            LastValidatorError = "the validator failed";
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
    // "unKnow" is also the result when there is no validator or data set, when the validator
    // answers false, and on any error other than EAbort.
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
    } catch (const std::exception& e) {
        LogSwallowed("QueryMaxSeq", e);
        highest = "unKnow";
    }
}

// Errors from OleGet pass to the caller; OpenLookupWindow catches them and uses product 3.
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

unsigned TBrokers::CodePageOfMode(int mode) const
{
    // Mode 2 gives 950; mode 1 or 4, or interface code page "936", gives 936; otherwise the system
    // code page, so mode 0 with interface "950" gives GetACP().
    if (mode == 2)
        return 950;
    if (mode == 1 || mode == 4 || (form_ && form_->UICodePage() == "936"))
        return 936;
    return GetACP();
}

unsigned TBrokers::ScreenCodePage() const { return CodePageOfMode(form_ ? form_->UIConvertMode() : 0); }

std::string TBrokers::ScreenText(const std::u16string& text) const
{
    int mode = form_ ? form_->UIConvertMode() : 0;
    // Mode 2 goes through GB text and the table into Big5, and mode 1 through Big5 into GB; other
    // modes convert straight to the screen code page.
    if (mode == 2)
        return TableGBToBig5(WideToAnsi(text, 936));
    if (mode == 1)
        return TableBig5ToGB(WideToAnsi(text, 950));
    return WideToAnsi(text, ScreenCodePage());
}

int TBrokers::ShowCodeMessage(const std::string& kind, const std::string& code, int defaultButton, bool abortOnCancel,
                              int /*codePage*/, const std::vector<Variant>& args)
{
    // Taken once for the "T" continuation text below.
    const unsigned screen = ScreenCodePage();
    // Kind "T" takes its text from the "E" messages.
    Variant raw = HostMessage(kind == "T" ? "E" : kind, code);
    std::string text = raw.IsEmptyOrNull() ? std::string() : ScreenText(raw.AsWide());
    // Four blanks are appended when the interface or the system code page is 950.
    if ((form_ && form_->UICodePage() == "950") || GetACP() == 950)
        text += "    ";
    // Wide arguments are shown as the text is; ANSI ones are taken as they
    // are (the callers convert data values for the screen).
    std::vector<Variant> screenArgs;
    screenArgs.reserve(args.size());
    for (const Variant& a : args)
        screenArgs.push_back(a.Type() == varOleStr ? Variant(ScreenText(a.AsWide())) : a);
    text = FormatMessageText(text + " ", screenArgs);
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
        // A translated question is reconverted from ANSI to the screen code page; without one the
        // built-in question is converted for the screen.
        text += "\n" + (more.empty() ? ScreenText(u"是否继续?") : WideToAnsi(AnsiToWide(more), screen));
    }
    int result = ShowMessageDialog(text, type, buttons, form_ ? form_->UIConvertMode() : 0, defaultButton);
    // Only kind W with abortOnCancel calls Abort, and it does so before the owner's AfterMessage
    // runs.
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
    r.codePage = CodePageOfMode(mode);
    // Six blanks are appended unless mode is 0 on a 936 system.
    if (mode != 0 || GetACP() != 936)
        r.text += "      ";
    r.type = type;
    r.buttons = buttons;
    r.caption = form_ ? form_->Caption() : std::string();
    // Values outside mbYes to mbHelp leave the dialog without a default.
    if (defaultButton >= mbYes && defaultButton <= mbHelp) {
        r.defaultButton = static_cast<TMsgDlgBtn>(defaultButton);
        r.hasDefault = true;
    }
    if (!form_ || form_->UICodePage() != "437") {
        // Indexed by the button value b, so the order follows TMsgDlgBtn from mbYes to mbHelp;
        // interface code page 437 gets no captions here.
        static const char16_t* chinese[] = {u"是(&Y)", u"否(&N)", u"确定", u"取消", u"中断(&A)", u"重试(&R)",
                                            u"忽略(&I)", u"全部(&A)", u"全否(&o)", u"全是(&A)", u"帮助(&H)"};
        // Bit b of buttons selects button b; mode 2 builds its captions from GB text through the
        // table, others convert straight to the dialog's code page.
        for (int b = mbYes; b <= mbHelp; ++b)
            if (buttons & (1u << b))
                r.buttonCaptions.emplace_back(static_cast<TMsgDlgBtn>(b),
                                              mode == 2 ? TableGBToBig5(WideToAnsi(chinese[b], 936))
                                                        : WideToAnsi(chinese[b], r.codePage));
    }
    r.fontName = "SimSun";
    return Messages().Show(r);
}

// ---------------------------------------------------------------- programs and work items

intptr_t TBrokers::FormHandle() const { return form_ ? form_->WindowHandle() : 0; }

namespace {

Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// Markup escaping for an attribute value or element text. The characters
// escaped are ASCII below 0x40, never the trail byte of a GB or Big5
// character, so double-byte characters pass unchanged.
std::string HtmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // For example a"b<c becomes a&quot;b&lt;c; single quotes pass unchanged, and the link below
    // puts its attribute in double quotes.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// One path segment of a link: every ASCII character that may not stand in a
// segment as it is ("/", "?", "#", "%", blanks, controls, quotes, angle
// brackets...) is percent-encoded; double-byte characters are kept whole.
std::string LinkSegment(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        // A lead byte and the byte after it are copied whole, so a trail byte that looks like
        // ASCII is never percent-encoded.
        if (IsDoubleByteLead(b) && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else if (b >= 0x80 || std::isalnum(b) || (b != 0 && std::strchr("-._~!$&'()*+,;=:@", b))) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

}  // namespace

std::string TBrokers::GetProgramName(const std::string& programID)
{
    // The program ID enters the SQL only through QuotedStr.
    Variant rows = CallServer("SimpleSQL", VarArrayOf({W("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=" +
                                                         QuotedStr(programID)),
                                                       W("MB002,MB011,MB012,MB013"), W(DBName), W("N")}));
    if (rows.IsArray() && rows.Array().ElementCount() > 0) {
        Variant row = rows.Array().Get(0);
        // Column 1 is the name for interface code page 437, column 0 otherwise; when the first row
        // lacks two columns the program ID itself is returned.
        if (row.IsArray() && row.Array().ElementCount() > 1)
            return VarToStr(row.Array().Get(form_ && form_->UICodePage() == "437" ? 1 : 0));
    }
    return programID;
}

int32_t TBrokers::MaxRecord() const
{
    int64_t n = 0;
    // A missing or non-numeric value gives 0; larger values are capped, so "100" gives 40 and "12"
    // gives 12.
    if (!TryStrToInt(ServerData.Value("MAX_RECORD"), n))
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(n, 40));
}

int32_t TBrokers::RunProgram(const std::string& programID, const Variant& parameters, bool showErrors, Variant& result,
                             const Variant& options)
{
    if (!WorkCenter.IsObject())
        return -1;
    // Without options the call uses [0, 4, Empty].
    Variant opts = options.IsEmptyOrNull() ? VarArrayOf({Variant(0), Variant(4), Variant()}) : options;
    Variant header = VarArrayOf({W(UserID), W(CompanyID), W(programID), Variant(static_cast<int64_t>(FormHandle()))});
    int32_t answer = OleCall(WorkCenter, "ExecWork", {header, parameters, opts, Variant(2), ByRef(result)}).AsInteger();
    if (answer < 0 && showErrors) {
        static const char16_t* texts[] = {u"[%s]作业程序文档不存在!", u"[%s]作业程序文档装入失败!",
                                          u"[%s]作业程序启动时无法录入公用元件!", u"[%s]作业程序启动时取作业权限错误!",
                                          u"[%s]作业程序无运行作业权限!", u"[%s]作业程序起始化错误!",
                                          u"[%s]作业程序发生不可预知的错误!"};
        std::string argument;
        // Answers -1 to -7 select texts[0] to texts[6] (-answer - 1); below -7 the message gets an
        // empty argument.
        if (answer >= -7) {
            std::string name = ScreenText(AnsiToWide(GetProgramName(programID)));
            argument = FormatMessageText(ScreenText(texts[-answer - 1]), {Variant(name)});
        }
        // abortOnCancel has effect only for kind W, so this error dialog never aborts.
        ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(argument)});
    }
    return answer;
}

void TBrokers::RunWork(const Variant& header, const Variant& data)
{
    if (!WorkCenter.IsObject())
        return;
    Variant result;
    // The host's answer and result are not looked at.
    OleCall(WorkCenter, "ExecWork", {header, Variant(), VarArrayOf({Variant(6), Variant(0), data}), Variant(0),
                                     ByRef(result)});
}

bool TBrokers::SendDocument(int kind, const Variant& data)
{
    try {
        if (kind == 1) {
            const VarArray& d = data.Array();
            size_t n = d.ElementCount();
            // Job array: user, company, program, d[1], d[2], d[0], d[3] to d[11], then d[12] and
            // d[13] for 14 elements or d[14] and d[15] for 16, 17 entries either way. The outer
            // array has 11 fixed entries, d[12] and d[13] again for 16 elements, and the SP8/SP7
            // marker, 12 or 14 in all.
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
            // The marker is converted to the process code page before it is searched for in
            // FlowOptions.
            outer.push_back(W(FlowOptions.find(Utf8ToAnsi("§")) != std::string::npos ? "SP8" : "SP7"));
            // No counter, or a counter that did not answer: the job was not queued.
            Variant answer = CallServer("INSERTVLJOB", VarArrayOf({VarArrayOf(outer)}));
            if (answer.IsEmptyOrNull()) {
                LogProblem("SendDocument", "INSERTVLJOB got no answer");
                return false;
            }
            std::vector<Variant> empty{Variant("")};
            // 0 shows the success message and returns true; 1 and 2 show errors and return false;
            // any other value throws and is logged below, so the result is false.
            switch (answer.AsInteger()) {
            case 0: ShowCodeMessage("I", "200007", mbOK, true, 936, empty); return true;
            case 1: ShowCodeMessage("E", "200128", mbOK, true, 936, empty); return false;
            case 2: ShowCodeMessage("E", "200129", mbOK, true, 936, empty); return false;
            default: throw Exception("UnDefined Error from Counter");
            }
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        LogSwallowed("SendDocument", e);
        return false;
    }
    // Kinds 2 and 3 run outside the try, so their errors reach the caller.
    if (kind == 2) {
        Variant pager = CreateOleObject("QVRPagerC.Class1");
        if (pager.IsObject()) {
            Variant user = W(UserID);
            OleCall(pager, "ShowSendCorvin", {ByRef(user), VarArrayOf({W(CompanyID), W(ProgramID)}), data[0], Variant()});
        }
        // True even when the pager object could not be created.
        return true;
    }
    if (kind == 3) {
        if (!WorkCenter.IsObject())
            return false;
        // The link is markup: each part of the address is a path segment of
        // its own, the visible text is the program's name, and none of them
        // may end the address or the element early.
        std::string name = GetProgramName(ProgramID);
        // Each part is encoded on its own, so a company "A B" appears as A%20B; the whole address
        // is then escaped for the attribute.
        std::string href = "velt://Zentar/" + LinkSegment(CompanyID) + "/" + LinkSegment(ProgramID) + "/query/" +
                           LinkSegment(VarToStr(data));
        std::string link = "<A href=\"" + HtmlEscaped(href) + "\">" + HtmlEscaped(name) + "</A>";
        Variant result;
        OleCall(WorkCenter, "ExecWork",
                {VarArrayOf({W(UserID), W(CompanyID), W("TMCI05")}),
                 VarArrayOf({W("0"), VarArrayOf({W(""), W(""), W(link)})}), VarArrayOf({Variant(0), Variant(4), Variant()}),
                 Variant(2), ByRef(result)});
    }
    // Kind 3 and any unknown kind end here with false.
    return false;
}

// ---------------------------------------------------------------- lookups and pickers

void TBrokers::KeepLookupParams(const Variant& table, const Variant& kind, const Variant& extra,
                                const std::string& currentText, const std::string& text1, const std::string& text2,
                                const std::string& text3)
{
    if (!form_)
        return;
    // text2 and text3 are passed only when text1 is non-empty.
    bool texts = !text1.empty();
    form_->KeepLookupParams(VarArrayOf({table, kind, extra, Variant(1), W(currentText), W(DBName),
                                        Variant(form_->CurrentProductCode()), W(texts ? text1 : ""),
                                        W(texts ? text2 : ""), W(texts ? text3 : ""), W(ServerData.Value("BaseLimited")),
                                        W(""), W(""), W("9")}));
}

void TBrokers::OpenLookupWindow(const Variant& table, const Variant& kind, Variant& result, const std::string& text1,
                                const std::string& text2, const std::string& text3, intptr_t handle,
                                const std::string& /*ignored*/, bool flagB, bool flagA, const std::string& currentText,
                                const Variant& extra)
{
    // Without an owner form the lookup window is always opened.
    TLookupMode mode = form_ ? form_->CurrentLookupMode() : TLookupMode::Open;
    if (mode == TLookupMode::KeepParams) {
        KeepLookupParams(table, kind, extra, currentText, text1, text2, text3);
        return;
    }
    if (mode == TLookupMode::HostAnswers) {
        // form_ is non-null here, since this mode can only come from the form.
        result = form_->HostLookupAnswer();
        return;
    }
    if (!F2Window.IsObject())
        return;
    int32_t product = 3;
    try {
        product = ProductID();
    } catch (const std::exception& e) {
        LogSwallowed("OpenLookupWindow", e);
    }
    const TDataRights rights = form_ ? form_->CurrentDataRights() : TDataRights();
    // A zero handle is replaced by the form's; right 33 or 35 sets one field-group flag and right
    // 32 or 34 the other.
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
    // A negative answer gives an empty string; otherwise the phrase as the window left it in the
    // by-reference argument.
    return answer < 0 ? std::string() : VarToStr(phrase);
}

void TBrokers::PickCharacters(int kind, bool flag, Variant& result, intptr_t handle, const std::string& user,
                              const std::string& company)
{
    if (!F2Window.IsObject())
        return;
    Variant u = W(user.empty() ? UserID : user), c = W(company.empty() ? CompanyID : company), k(kind);
    // The handle goes over as decimal text, the form's own when none is given.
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
        // Any failure other than EAbort shows an error naming the library and returns an empty
        // result.
        ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(ScreenText(u"请更新F2WindowC.dll"))});
        return {};
    }
}

}  // namespace zentar
