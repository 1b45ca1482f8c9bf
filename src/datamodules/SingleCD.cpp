#include "datamodules/SingleCD.h"

#include "broker/Brokers.h"
#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "dialogs/ShowStatusCF.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/MT_Doc.h"

#include <QScopeGuard>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace zentar {

namespace {

Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// Element [0] of an array variant, whatever its lower bound.
bool FirstElement(const Variant& v, Variant& out)
{
    if (!v.IsArray() || v.Array().DimCount() != 1 || v.Array().ElementCount() == 0)
        return false;
    out = v.Array().Get(0);
    return true;
}

bool IsPlainDataField(const TField& f)
{
    return f.FieldKind() == fkData && f.DataType() != ftDataSet && f.DataType() != ftMemo &&
           f.DataType() != ftUnknown;
}

}  // namespace

// ====================================================================== user-defined fields

TUDFRelatedField& TUDFRelatedFields::Add()
{
    items_.push_back(std::make_unique<TUDFRelatedField>());
    return *items_.back();
}

TUDFRelatedField* TUDFRelatedFields::FindByField(const TField* field)
{
    if (!field)
        return nullptr;
    for (auto& i : items_)
        if (i->Field == field)
            return i.get();
    return nullptr;
}

TUDFField& TUDFFields::Add()
{
    items_.push_back(std::make_unique<TUDFField>());
    return *items_.back();
}

// ====================================================================== creation

TdmSingle::TdmSingle(QObject* owner) : TdmBase(owner)
{
    cdsMain->OnReconcileError = [this](TClientDataSet& ds, EReconcileError& e, TUpdateKind kind) {
        return cdsMainReconcileError(ds, e, kind);
    };
}

TdmSingle::~TdmSingle() = default;

void TdmSingle::DataModuleCreate(QObject* sender)
{
    TdmBase::DataModuleCreate(sender);
    CarryFields.Clear();
}

void TdmSingle::DataModuleDestroy(QObject* sender)
{
    CarryFields.Clear();
    TdmBase::DataModuleDestroy(sender);
}

// ====================================================================== keys

void TdmSingle::SetAutoKey(bool enabled)
{
    if (enabled == AutoKey)
        return;
    AutoKey = enabled;
    AutoKeyField.clear();
    if (enabled && !TrimText(KeyFields).empty()) {
        std::vector<std::string> keys = SplitList(KeyFields, ',');
        if (!keys.empty())
            AutoKeyField = keys.back();
        if (TField* f = cdsMain->FindField(AutoKeyField))
            f->SetRequired(false);
    }
}

void TdmSingle::SetKeyFields(const std::string& keys)
{
    TdmBase::SetKeyFields(keys);
    std::vector<std::string> list = SplitList(KeyFields, ',');
    KeyCount = static_cast<int>(list.size());
    if (AutoKey && AutoKeyField.empty() && !list.empty()) {
        AutoKeyField = list.back();
        if (TField* f = cdsMain->FindField(AutoKeyField))
            f->SetRequired(false);
    }
}

void TdmSingle::GetAutoKeyField(std::string& name) { name = AutoKeyField; }

void TdmSingle::SaveKeyValues()
{
    std::vector<std::string> keys = SplitList(KeyFields, ',');
    int n = std::min<int>(KeyCount, kMaxKeyFields);
    for (int i = 1; i <= n && i <= static_cast<int>(keys.size()); ++i)
        KeyValues[static_cast<size_t>(i)] = Variant(cdsMain->FieldByName(keys[static_cast<size_t>(i - 1)]).AsString());
}

bool TdmSingle::GetKeyCondition(std::string& condition)
{
    condition.clear();
    if (cdsMain->State() != dsBrowse)
        return false;
    IDataModuleOwner* form = OwnerForm();
    bool inserting = form && form->CurrentFormState() == fmInsert;
    for (const std::string& name : SplitList(KeyFields, ',')) {
        TField* f = cdsMain->FindField(name);
        if (!f)
            continue;
        std::string value;
        if (inserting && AutoKey && SameTextAscii(name, AutoKeyField))
            value = QuotedStr(form->InsertedSequenceNumber());
        else if (IsTextType(f->DataType()))
            value = QuotedStr(f->AsString());
        else
            value = f->AsString();
        condition += (condition.empty() ? "" : " and ") + (TableName.empty() ? "" : TableName + ".") +
                     f->FieldName() + " = " + value;
    }
    return !condition.empty();
}

// ====================================================================== new documents

void TdmSingle::SetDefaultValues()
{
    TdmBase::SetDefaultValues();
    AutoKey = false;
    for (const TListLine& line : CarryFields) {
        TField* f = cdsMain->FindField(TrimText(line.name));
        if (!f)
            continue;
        try {
            SetFieldText(f, TrimText(line.value));
        } catch (...) {
            // A carried value the field no longer takes is simply not carried.
        }
    }
    ApplyPresetValues();
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    if (TMT_Doc* settings = form->UserSettingsDocument())
        settings->ApplyComboDefaults(qobject_cast<QWidget*>(parent()));
    if (const TUDFFields* udf = form->UDFDefinitions("Z01", "N"))
        FillUDFValues(cdsMain, *udf);
}

void TdmSingle::ApplyPresetValues()
{
    if (!PresetValues.IsArray() || PresetValues.Array().DimCount() != 2)
        return;
    const VarArray& a = PresetValues.Array();
    const VarArrayBound& rows = a.Bound(1);
    const VarArrayBound& cols = a.Bound(2);
    if (rows.count < 2)
        return;
    for (int32_t i = cols.lowBound; i <= cols.HighBound(); ++i) {
        std::string name = TrimText(VarToStr(PresetValues.At(rows.lowBound, i)));
        if (TField* f = cdsMain->FindField(name))
            f->SetValue(PresetValues.At(rows.lowBound + 1, i));
    }
}

void TdmSingle::SaveCarryValues()
{
    for (TListLine& line : CarryFields) {
        TField* f = cdsMain->FindField(TrimText(line.name));
        if (!f)
            continue;
        try {
            line.value = f->IsNull() ? std::string() : f->AsString() + " ";
        } catch (...) {
            line.value.clear();
        }
    }
}

void TdmSingle::ClearCarryValues()
{
    for (TListLine& line : CarryFields)
        line.value = " ";
}

void TdmSingle::FillUDFValues(TDataSet* dataSet, const TUDFFields& udfFields)
{
    if (!dataSet || !Broker)
        return;
    bool reported = false;
    for (int i = 0; i < udfFields.Count(); ++i) {
        const TUDFField& item = udfFields.Items(i);
        TField* target = dataSet->FindField(item.FieldName);
        try {
            std::vector<Variant> sources;
            for (int k = 0; k < item.RelatedFields.Count(); ++k) {
                const TUDFRelatedField& r = item.RelatedFields.Items(k);
                sources.push_back(W(r.Field ? r.Field->AsString() : std::string()));
            }
            Variant answer = Broker->CallServer(
                "QueryUDFData",
                VarArrayOf({W(item.QueryText), W(""), W(Broker->DBName), W("N"), VarArrayOf(sources)}));
            Variant row, value;
            if (target && FirstElement(answer, row) && FirstElement(row, value))
                SetFieldText(target, VarToStr(value));
        } catch (...) {
            // One message per run, however many fields fail.
            if (reported)
                continue;
            reported = true;
            std::string label = target ? target->DisplayLabel() : item.FieldName;
            std::string text = FormatMessageText(
                FrameworkText("TfrmSingle", "sUDFError", "自定义栏位(%s)赋值错误，可能是类型不匹配！！"),
                {Variant(label)});
            Broker->ShowCodeMessage("E", "000032", mbOK, false, 936, {Variant(text)});
        }
    }
}

// ====================================================================== saving

bool TdmSingle::ApplyDataSet(TClientDataSet& dataSet)
{
    bool ok = TdmBase::ApplyDataSet(dataSet);
    IDataModuleOwner* form = OwnerForm();
    bool inserting = form && form->CurrentFormState() == fmInsert;
    if (ok && inserting)
        SaveCarryValues();
    if (form && form->ColorManaged() && cdsMainColor->Active()) {
        if (inserting)
            form->ApplyColorKeyCondition();
        else
            form->ApplyColorCondition(form->LastWhere(), form->LastOrder());
        RefreshColors();
    }
    return ok;
}

void TdmSingle::RefreshColors()
{
    IDataModuleOwner* form = OwnerForm();
    if (!form || !form->ColorManaged())
        return;
    try {
        if (cdsMainColor->Active() && cdsMainColor->RecordCount() < cdsMain->RecordCount())
            cdsMainColor->GetNextPacket();
        form->RestoreOwnColors();
        if (cdsMainColor->Active() &&
            cdsMainColor->Locate(ReplaceAll(KeyFields, ",", ";", false), form->GetKeyValues()))
            form->ApplyColorRow(*cdsMainColor);
    } catch (...) {
        // Colours are decoration: a failure leaves the controls as they are.
    }
}

TReconcileAction TdmSingle::cdsMainReconcileError(TClientDataSet&, EReconcileError& error, TUpdateKind)
{
    IDataModuleOwner* form = OwnerForm();
    std::string text = error.Message();
    try {
        if (form)
            text = VarToStr(form->ToUI(Variant(text)));
    } catch (...) {
    }
    ShowErrorText(text);
    try {
        std::string prefix = "Single" + FrameworkText("TdmSingle", "sFailedSave", "保存失败");
        std::string tag = Broker && !Broker->ProgramID.empty() ? Broker->ProgramID : std::string("TdmSingle");
        WriteAlertLog(tag, prefix + "Context :" + error.Context(), "D");
        WriteAlertLog(tag, prefix + "PreviousError :" + std::to_string(error.PreviousError()), "D");
    } catch (...) {
        // The user has seen the reason; the log is a courtesy.
    }
    return raSkip;
}

// ====================================================================== permission

void TdmSingle::ShowDenied(const std::string& codeAll, const std::string& codeList, const std::string& denied)
{
    if (denied.empty() || !Broker)
        return;
    if (denied == "ALL")
        Broker->ShowCodeMessage("E", codeAll, mbOK, false);
    else
        Broker->ShowCodeMessage("E", codeList, mbOK, false, 936,
                                {Variant("\r\n\r\n" + ReplaceAll(denied, ";", "\r\n", false))});
}

bool TdmSingle::CanModify()
{
    bool permitted = TdmBase::CanModify();
    if (!permitted || !Broker || TrimText(Broker->ServerData.Value("H11_KEY")).empty())
        return permitted;
    for (TClientDataSet* ds : ClientDataSets()) {
        if (ds->MasterDataSet() != cdsMain || SameTextAscii(ds->objectName().toStdString(), "cdsBody1"))
            continue;
        std::string denied;
        permitted = CheckBaseLimit(ds, "H11", denied);
        if (!permitted)
            ShowDenied("200570", "200571", denied);
        break;
    }
    return permitted;
}

// ====================================================================== list

void TdmSingle::cdsMainBeforeOpen(TDataSet& dataSet)
{
    TdmBase::cdsMainBeforeOpen(dataSet);
    if (cdsMain->FindField("MultiSelected"))
        return;
    auto* f = new TStringField(*cdsMain, "MultiSelected", 1, fkInternalCalc);
    f->SetIndex(0);
    f->SetReadOnly(true);
    f->SetVisible(ShowSelectColumn);
    IDataModuleOwner* form = OwnerForm();
    std::string cp = form ? form->UICodePage() : std::string();
    f->SetDisplayLabel(cp == "950" || cp == "936" ? (Broker ? Broker->ScreenText(u"选定") : Utf8ToAnsi("选定"))
                                                   : std::string("Selected"));
    // The grid draws the column as a check box with these two values.
    f->setProperty("CheckBoxValues", QStringLiteral("Y;N"));
    f->OnGetText = [this](TField&, std::string& text, bool) {
        IDataModuleOwner* owner = OwnerForm();
        text = owner && owner->IsRecordSelected(*cdsMain) ? "Y" : "N";
    };
    SelectField = f;
}

void TdmSingle::SetShowSelectColumn(bool show)
{
    ShowSelectColumn = show;
    if (SelectField)
        SelectField->SetVisible(show);
}

void TdmSingle::cdsMainAfterScroll(TDataSet& dataSet)
{
    IDataModuleOwner* form = OwnerForm();
    if (!form || !form->HoldsHostQueryCondition())
        RefreshColors();
    TdmBase::cdsMainAfterScroll(dataSet);
}

bool TdmSingle::ReindexBy(TClientDataSet& ds, QPointer<TField>& sortField, std::string& defaultIndexFieldNames,
                          const std::string& fieldName)
{
    if (TrimText(fieldName).empty()) {
        if (!sortField)
            return false;
        sortField = nullptr;
        ds.SetIndexName("");
        ds.SetIndexFieldNames(defaultIndexFieldNames);
        return true;
    }
    TField& field = ds.FieldByName(TrimText(fieldName));
    IDataModuleOwner* form = OwnerForm();
    if (!IsPlainDataField(field) || (form && form->CurrentFormState() != fmBrowse))
        return false;
    const std::string name = field.FieldName();
    if (sortField != &field) {
        sortField = &field;
        ds.SetIndexFieldNames(name);
        return true;
    }
    const TIndexDef* current = ds.IndexName().empty() ? nullptr : ds.IndexDefs.Find(ds.IndexName());
    bool ascending = !ds.IndexFieldNames().empty() || !current || !(current->options & ixDescending);
    if (ascending) {
        TIndexDef* def = ds.IndexDefs.Find(name);
        if (!def)
            def = &ds.IndexDefs.Add(name, name, ixDescending);
        def->fields = name;
        def->descFields = name;
        def->options |= ixDescending;
        ds.SetIndexName(name);
    } else {
        ds.SetIndexFieldNames(name);
    }
    return true;
}

void TdmSingle::NudgeCursor(TDataSet& ds)
{
    TBookmark here = ds.GetBookmark();
    if (ds.RecNo() >= ds.RecordCount()) {
        ds.Prior();
        ds.Next();
    } else {
        ds.Next();
        ds.Prior();
    }
    if (here.IsValid() && ds.BookmarkValid(here))
        ds.GotoBookmark(here);
}

void TdmSingle::SortMainBy(const std::string& fieldName)
{
    IDataModuleOwner* form = OwnerForm();
    if (!form || !form->AllowsColumnSort(false) || !cdsMain->Active())
        return;
    int before = cdsMain->RecordCount();
    if (!ReindexBy(*cdsMain, SortField, DefaultIndexFieldNames, fieldName))
        return;
    if (cdsMain->RecordCount() == before)
        return;
    try {
        WithoutDataChange(dsMain, [this] { NudgeCursor(*cdsMain); });
    } catch (const std::exception& e) {
        LogProgram(std::string("Single-763:") + e.what());
    }
}

// ====================================================================== decimals and texts

int TdmSingle::GetDecimalsOrDefault(const std::string& fieldName, int def)
{
    for (int n = 0; n <= 10; ++n) {
        const TListLine* line = DecimalFields.Find(std::to_string(n));
        if (line && ContainsFieldWord(line->value, fieldName))
            return line->object ? *line->object : n;
    }
    return def;
}

void TdmSingle::GetComboText(TDataSet* dataSet, QObject* owner, std::string& text, const std::string& displayText,
                             const std::string& fieldName)
{
    text = displayText;
    if (!dataSet || !owner)
        return;
    // "FIELD;CustomEdit;ComponentName;F" lines, one per field with an editor.
    const QStringList controls = dataSet->property("ControlType").toStringList();
    for (const QString& entry : controls) {
        QStringList parts = entry.split(';');
        if (parts.size() < 3 || !SameTextAscii(FromQString(parts[0]), fieldName))
            continue;
        if (parts[1].compare("CustomEdit", Qt::CaseInsensitive) != 0)
            return;
        QObject* combo = owner->findChild<QObject*>(parts[2]);
        // Exactly that combo class: its items are "display<TAB>stored" lines.
        const std::string cls = combo ? combo->metaObject()->className() : "";
        if (cls != "zentar::TwwDBComboBox" && cls != "TwwDBComboBox")
            return;
        QStringList items;
        if (!GetStringsProperty(combo, "Items", items))
            return;
        for (const QString& item : items) {
            std::string line = FromQString(item);
            if (FindText(line, displayText) == std::string::npos)
                continue;
            size_t tab = line.find('\t');
            text = tab == std::string::npos ? line : line.substr(0, tab);
            return;
        }
        return;
    }
}

void TdmSingle::ApplyLocalCurrency()
{
    std::string local = Broker ? TrimText(Broker->GetSysParam("SYS003")) : std::string();
    for (TCurrencyDigitType type : {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount}) {
        std::string fieldList = CurrencyFields.Value(std::string("SYS003||") + CurrencyDigitTypeName(type));
        if (!TrimText(fieldList).empty())
            SetNumberFormats(fieldList, GetCurrencyDecimals(local, type), true);
    }
}

// ====================================================================== batch work

void TdmSingle::FetchAll(TDataSet* dataSet)
{
    if (!dataSet || !dataSet->Active())
        return;
    auto* ds = qobject_cast<TClientDataSet*>(dataSet);
    if (ds && !ds->AllFetched()) {
        dataSet->DisableControls();
        auto enable = qScopeGuard([dataSet] { dataSet->EnableControls(); });
        // The first packet comes quickly; a longer walk shows the window.
        if (ds->GetNextPacket() > 0 && !ds->AllFetched()) {
            TStatusScope status(StatusOwner(), FrameworkText("TdmSingle", "sFetchAll", "正在读取全部资料..."));
            while (!ds->AllFetched() && ds->GetNextPacket() > 0)
                status.Step();
        }
    }
    dataSet->First();
}

QWidget* TdmSingle::StatusOwner() const { return qobject_cast<QWidget*>(parent()); }

void TdmSingle::PropagateKeys() {}

void TdmSingle::ExportUnavailable() const
{
    throw EExportUnavailable(FrameworkText("TdmSingle", "sExportUnavailable", "本版本不提供资料转 Excel 功能"));
}

bool TdmSingle::ExportToFile(TDataSet*, QObject*) { ExportUnavailable(); }
bool TdmSingle::ExportToExcel(TDataSet*, QObject*, bool) { ExportUnavailable(); }
bool TdmSingle::ExportToExcelText(TDataSet*, QObject*) { ExportUnavailable(); }

}  // namespace zentar
