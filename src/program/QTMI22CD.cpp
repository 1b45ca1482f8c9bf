#include "QTMI22CD.h"

#include "broker/Brokers.h"
#include "controls/LibVCLs.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"

namespace zentar {

namespace {

// The line columns of the two restriction kinds.
constexpr const char* kCategoryField = "TK003";
constexpr const char* kItemField = "TK004";

// The audit and user-defined columns: kept, never shown on this program's
// screens.
bool IsHiddenColumn(const std::string& name)
{
    return TdmRadical::IsAuditField(name) || UpperAscii(name).rfind("UDF", 0) == 0;
}

// The program's texts are designed in GB.
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

}  // namespace

TdmQTMI22::TdmQTMI22(QObject* owner) : TdmDouble(owner)
{
    setObjectName("dmQTMI22");
    // The design values of the connection; the client configuration gives
    // the real address when it connects.
    MIDAS.ServerName = "CopIS01S.Class1";
    MIDAS.Address = "127.0.0.1";
    BodyDataSetFieldName = "qryBody";
    cdsMain->ProviderName = "pvdMain";
    cdsMainColor->ProviderName = "pvdColor";
}

TdmQTMI22::~TdmQTMI22() = default;

void TdmQTMI22::DataModuleCreate(QObject* sender)
{
    TdmDouble::DataModuleCreate(sender);
    // Lines are numbered 0001, 0002, ... in TK002.
    SetBodyAutoKey(true);
}

// ====================================================================== field set-up

void TdmQTMI22::Describe(TDataSet& ds, const char* name, const char* labelUtf8, int width, bool visible)
{
    TField* f = ds.FindField(name);
    if (!f)
        return;
    // The label of the language files of the interface, else the designed
    // one shown in the interface's code page.
    IDataModuleOwner* form = OwnerForm();
    f->SetDisplayLabel(form ? form->LangText("TdmQTMI22", name, true, Designed(labelUtf8))
                            : ConvertToUI(Designed(labelUtf8)));
    f->SetDisplayWidth(width);
    f->SetVisible(visible);
}

void TdmQTMI22::HideStandardColumns(TDataSet& ds)
{
    for (TField* f : ds.Fields())
        if (IsHiddenColumn(f->FieldName()))
            f->SetVisible(false);
}

void TdmQTMI22::SetupHeaderFields()
{
    TDataSet& ds = *cdsMain;
    struct Column {
        const char* name;
        const char* label;
        int width;
        bool visible;
    };
    static const Column columns[] = {
        {"TJ001", "员工编号", 10, true},    {"TJ001C", "姓名", 10, true},       {"TJ002", "单据日期", 10, true},
        {"TJ003", "限销类别", 10, true},    {"TJ011", "申请者", 10, true},      {"TJ011C", "申请者姓名", 10, true},
        {"TJ010", "申请部门", 6, true},     {"TJ010C", "部门名称", 20, true},   {"TJ004", "限销原因", 30, true},
        {"TJ006", "打印次数", 6, true},     {"TJ007", "审核者", 10, true},      {"TJ007C", "审核者名称", 10, true},
        {"TJ005", "限销日期", 10, true},    {"TJ008", "审核码", 1, true},       {"TJ009", "签核状态码", 1, false},
        {"TJ012", "传送次数", 6, true},     {"qryBody", "qryBody", 10, false},
    };
    for (const Column& c : columns)
        Describe(ds, c.name, c.label, c.width, c.visible);
    HideStandardColumns(ds);
    for (const char* wide : {"MODI_DATE", "CREATE_DATE"})
        if (TField* f = ds.FindField(wide))
            f->SetDisplayWidth(23);

    auto bindDate = [this](TField* f) {
        if (!f)
            return;
        f->OnGetText = [this](TField& fld, std::string& text, bool d) { DateFieldGetText(fld, text, d); };
        f->OnSetText = [this](TField& fld, const std::string& text) { DateFieldSetText(fld, text); };
    };
    bindDate(ds.FindField("TJ002"));
    bindDate(ds.FindField("TJ005"));
    if (TField* f = ds.FindField("TJ005"))
        f->OnValidate = [this](TField& fld) { DateFieldValidate(fld); };

    auto bindValidate = [&ds](const char* name, TFieldNotifyEvent handler) {
        if (TField* f = ds.FindField(name))
            f->OnValidate = std::move(handler);
    };
    bindValidate("TJ001", [this](TField& f) { cdsMainTJ001Validate(f); });
    bindValidate("TJ002", [this](TField& f) { cdsMainTJ002Validate(f); });
    bindValidate("TJ003", [this](TField& f) { cdsMainTJ003Validate(f); });
    bindValidate("TJ010", [this](TField& f) { cdsMainTJ010Validate(f); });
    bindValidate("TJ011", [this](TField& f) { cdsMainTJ011Validate(f); });
    // Names come from the lookups, never from typing.
    for (const char* name : {"TJ001C", "TJ011C", "TJ010C", "TJ007C"})
        if (TField* f = ds.FindField(name))
            f->SetReadOnly(true);
    BindTextConversion(ds);
}

void TdmQTMI22::SetupLineFields()
{
    TDataSet& ds = *cdsBody1;
    Describe(ds, "TK002", "序号", 4);
    Describe(ds, "TK003", "品号类别编号", 8);
    Describe(ds, "TK003C", "类别名称", 12);
    Describe(ds, "TK004", "品号", 20);
    Describe(ds, "TK004C", "品名", 30);
    Describe(ds, "TK001", "员工编号", 10, false);
    Describe(ds, "TK005", "审核码", 1, false);
    HideStandardColumns(ds);
    for (const char* name : {"TK003C", "TK004C"})
        if (TField* f = ds.FindField(name))
            f->SetReadOnly(true);
    if (TField* f = ds.FindField(kCategoryField))
        f->OnValidate = [this](TField& fld) { cdsBody1TK003Validate(fld); };
    if (TField* f = ds.FindField(kItemField)) {
        f->OnSetText = [this](TField& fld, const std::string& text) { cdsBody1TK004SetText(fld, text); };
        f->OnValidate = [this](TField& fld) { cdsBody1TK004Validate(fld); };
    }
    BindTextConversion(ds);
    ApplyKindRule();
}

// The controls showed the first record when the data set opened, before its
// fields had their labels and date handlers: they read it again.
void TdmQTMI22::cdsMainAfterOpen(TDataSet& dataSet)
{
    SetupHeaderFields();
    dataSet.DataEvent(deDataSetChange);
    TdmDouble::cdsMainAfterOpen(dataSet);
}

void TdmQTMI22::cdsBody1AfterOpen(TDataSet& dataSet)
{
    SetupLineFields();
    dataSet.DataEvent(deDataSetChange);
    TdmDouble::cdsBody1AfterOpen(dataSet);
}

// ====================================================================== defaults

void TdmQTMI22::SetDefaultValues()
{
    TdmDouble::SetDefaultValues();
    TDataSet& ds = *cdsMain;
    const std::string today = Today.empty() ? FormatDateTime("yyyymmdd", Now()) : Today;
    // Edit-text semantics: the date goes in as "YYYYMMDD", like a typed one
    // converted by the date handler.
    SetFieldText(ds.FindField("TJ002"), today, true);
    SetFieldText(ds.FindField("TJ003"), kKindCategories, true);
    SetFieldText(ds.FindField("TJ006"), "0", true);
    SetFieldText(ds.FindField("TJ008"), "N", true);
    SetFieldText(ds.FindField("TJ009"), "N", true);
}

void TdmQTMI22::SetBodyDefaultValues()
{
    TdmDouble::SetBodyDefaultValues();
    SetFieldText(cdsBody1->FindField("TK005"), "N", true);
}

// ====================================================================== field rules

void TdmQTMI22::cdsMainTJ001Validate(TField& sender)
{
    // The employee exists, and has no document yet: one document each.
    CheckLookUp(sender, "CMSMV", "E", "TJ001C", "01");
    if (cdsMain->State() == dsInsert)
        CheckNotExists(sender, "GSPTJ", "E", "TJ001", "01");
}

void TdmQTMI22::cdsMainTJ002Validate(TField& sender)
{
    DateFieldValidate(sender);
    // The restriction date follows the document date.
    if (TField* tj005 = cdsMain->FindField("TJ005"))
        tj005->SetValue(sender.Value());
}

void TdmQTMI22::cdsMainTJ003Validate(TField& sender)
{
    // The field's new value is not stored yet while it is validated: read
    // it from the record being changed.
    std::string kind = sender.IsNull() ? std::string() : sender.AsString();
    ItemFieldSpec = kind == kKindCategories ? "cdsBody1:TK003" : "cdsBody1:TK004";
    if (!cdsBody1)
        return;
    if (TField* category = cdsBody1->FindField(kCategoryField))
        category->SetReadOnly(kind != kKindCategories);
    if (TField* item = cdsBody1->FindField(kItemField))
        item->SetReadOnly(kind == kKindCategories);
}

void TdmQTMI22::ApplyKindRule()
{
    if (TField* kind = cdsMain ? cdsMain->FindField("TJ003") : nullptr)
        cdsMainTJ003Validate(*kind);
}

void TdmQTMI22::cdsMainTJ010Validate(TField& sender) { CheckLookUp(sender, "CMSME", "E", "TJ010C", "01"); }

void TdmQTMI22::cdsMainTJ011Validate(TField& sender)
{
    // The applicant's name and department both come from the employee.
    CheckLookUp(sender, "CMSMV", "E", "TJ011C,TJ010", "01");
}

std::string TdmQTMI22::CategoryKind()
{
    Variant row;
    if (Broker && Broker->CheckValue("GSPMA", "01", row, Variant()) && row.IsArray()) {
        int32_t low = VarArrayLowBound(row, 1);
        if (VarArrayHighBound(row, 1) >= low + 1)
            return TrimText(VarToStr(row[low + 1]));
    }
    // Without an answer the category cannot be checked: an outage refuses
    // the entry instead of letting it through unchecked.
    if (!Broker)
        Refuse("E", "000032", {Variant(std::string("no broker"))});
    if (!Broker->LastValidatorError.empty())
        Refuse("E", "000032", {Variant(Broker->LastValidatorError)});
    return {};
}

void TdmQTMI22::cdsBody1TK003Validate(TField& sender)
{
    if (sender.IsNull() || sender.AsString().empty()) {
        CheckLookUp(sender, "INVMA", "E", "TK003C", "01");
        return;
    }
    std::string kind = CategoryKind();
    CheckLookUpValues(sender, "INVMA", "E", VarArrayOf({Variant(kind), Variant(sender.AsString())}), "TK003C", "01");
}

void TdmQTMI22::cdsBody1TK004SetText(TField& sender, const std::string& text)
{
    BarCodeFieldSetText(sender, text);
}

void TdmQTMI22::cdsBody1TK004Validate(TField& sender) { CheckLookUp(sender, "INVMB", "E", "TK004C", "08"); }

// ====================================================================== lines

bool TdmQTMI22::CheckDuplicateLines()
{
    TField* kind = cdsMain->FindField("TJ003");
    bool categories = kind && kind->AsString() == kKindCategories;
    const char* name = categories ? kCategoryField : kItemField;
    TField* field = cdsBody1->FindField(name);
    if (!field || field->IsNull() || field->AsString().empty())
        return false;
    if (!IsDuplicateBodyKey(*field, name))
        return false;
    if (Broker)
        Broker->ShowCodeMessage("E", categories ? "200120" : "200119");
    return true;
}

}  // namespace zentar
