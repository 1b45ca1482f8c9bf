/*
 * Drives a single-table document program on top of TdmBase. It works out the main record's key
 * fields, the automatic key and a key condition, and fills a new document's defaults from carried
 * values, preset values and user-defined fields queried from the server. Saving keeps the carried
 * values and refreshes the list colours. A failed save is shown and logged. It adds a permission
 * check on detail data sets, a selection column and click-to-sort on the main list, and helpers
 * for decimals and combo texts. RunExport writes the list, or a header with its lines, to a
 * workbook through automation or to an xls file, then asks whether to open it.
 */
#include "datamodules/SingleCD.h"

#include "broker/Brokers.h"
#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "dialogs/ShowStatusCF.h"
#include "export/ExportFiles.h"
#include "export/OLEExcel.h"
#include "export/XlsWriter.h"
#include "controls/FDBGrid.h"
#include "platform/DesktopService.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/MT_Doc.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace zentar {

namespace {

// Wraps an ANSI text as a wide-string variant, the form in which the server calls here take their
// arguments.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// Element [0] of an array variant, whatever its lower bound.
bool FirstElement(const Variant& v, Variant& out)
{
    // Only a non-empty one-dimension array answers; a scalar, a null or a matrix gives false and
    // leaves `out` untouched.
    if (!v.IsArray() || v.Array().DimCount() != 1 || v.Array().ElementCount() == 0)
        return false;
    out = v.Array().Get(0);
    return true;
}

// A stored column that a sort index can take: it must be neither calculated nor looked up, and its
// type must not be nested data set, memo or unknown.
bool IsPlainDataField(const TField& f)
{
    return f.FieldKind() == fkData && f.DataType() != ftDataSet && f.DataType() != ftMemo &&
           f.DataType() != ftUnknown;
}

}  // namespace

// ====================================================================== user-defined fields

TUDFRelatedField& TUDFRelatedFields::Add()
{
    // Items are held through unique_ptr, so the reference returned stays valid while the vector
    // grows.
    items_.push_back(std::make_unique<TUDFRelatedField>());
    return *items_.back();
}

TUDFRelatedField* TUDFRelatedFields::FindByField(const TField* field)
{
    // A null field never matches; otherwise the first item linked to that field is returned, so
    // later duplicates are never found.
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
    // A record the server refuses on the main data set goes to cdsMainReconcileError, which shows
    // the reason and skips that record.
    cdsMain->OnReconcileError = [this](TClientDataSet& ds, EReconcileError& e, TUpdateKind kind) {
        return cdsMainReconcileError(ds, e, kind);
    };
}

TdmSingle::~TdmSingle() = default;

void TdmSingle::DataModuleCreate(QObject* sender)
{
    TdmBase::DataModuleCreate(sender);
    // Each module starts with no carried values; on destroy they are dropped before the base
    // handler runs.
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
    // Setting the same value again does nothing, so the auto-key name found earlier is kept.
    if (enabled == AutoKey)
        return;
    AutoKey = enabled;
    AutoKeyField.clear();
    // The last comma-separated key becomes the auto key, e.g. KeyFields "CO,DOCNO" gives "DOCNO".
    // It is made not required so that a new record can be posted without it.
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
    // KeyCount follows the new list; when AutoKey is already on but no auto-key field is named
    // yet, the last key takes that role.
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
    // KeyValues is filled from index 1, for at most kMaxKeyFields keys and never more than the
    // names listed. With "CO,DOCNO" and KeyCount 2, CO's text goes to [1] and DOCNO's to [2]; [0]
    // is never written.
    int n = std::min<int>(KeyCount, kMaxKeyFields);
    for (int i = 1; i <= n && i <= static_cast<int>(keys.size()); ++i)
        KeyValues[static_cast<size_t>(i)] = Variant(cdsMain->FieldByName(keys[static_cast<size_t>(i - 1)]).AsString());
}

bool TdmSingle::GetKeyCondition(std::string& condition)
{
    condition.clear();
    // Only a browsing record yields a condition; while the main set is being edited or inserted
    // the text stays empty and the answer is false.
    if (cdsMain->State() != dsBrowse)
        return false;
    IDataModuleOwner* form = OwnerForm();
    bool inserting = form && form->CurrentFormState() == fmInsert;
    for (const std::string& name : SplitList(KeyFields, ',')) {
        TField* f = cdsMain->FindField(name);
        if (!f)
            continue;
        std::string value;
        // While the form inserts, the auto key takes the form's inserted sequence number, quoted,
        // instead of the field. Otherwise texts are quoted and other types written bare. TableName
        // "ORD", text CO "A1" and numeric NO 5 give "ORD.CO = 'A1' and ORD.NO = 5".
        if (inserting && AutoKey && SameTextAscii(name, AutoKeyField))
            value = QuotedStr(form->InsertedSequenceNumber());
        else if (IsTextType(f->DataType()))
            value = QuotedStr(f->AsString());
        else
            value = f->AsString();
        condition += (condition.empty() ? "" : " and ") + (TableName.empty() ? "" : TableName + ".") +
                     f->FieldName() + " = " + value;
    }
    // False also when no listed key name exists in cdsMain.
    return !condition.empty();
}

// ====================================================================== new documents

void TdmSingle::SetDefaultValues()
{
    TdmBase::SetDefaultValues();
    // AutoKey is cleared directly rather than through SetAutoKey, so AutoKeyField keeps its name.
    AutoKey = false;
    // Names and values are trimmed. The trailing space SaveCarryValues adds is removed, and
    // ClearCarryValues' single space is applied as empty text.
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
    // Preset values come after the carried ones, so a field named in both takes the preset value.
    ApplyPresetValues();
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    // Without an owning form the combo defaults and user-defined fields are skipped; only carried
    // and preset values apply.
    if (TMT_Doc* settings = form->UserSettingsDocument())
        settings->ApplyComboDefaults(qobject_cast<QWidget*>(parent()));
    if (const TUDFFields* udf = form->UDFDefinitions("Z01", "N"))
        FillUDFValues(cdsMain, *udf);
}

void TdmSingle::ApplyPresetValues()
{
    // PresetValues is a two-dimension array: its first row holds field names and the next row the
    // values, one column per field. With fewer than two rows nothing is set, and rows past the
    // second are ignored.
    if (!PresetValues.IsArray() || PresetValues.Array().DimCount() != 2)
        return;
    const VarArray& a = PresetValues.Array();
    const VarArrayBound& rows = a.Bound(1);
    const VarArrayBound& cols = a.Bound(2);
    if (rows.count < 2)
        return;
    for (int32_t i = cols.lowBound; i <= cols.HighBound(); ++i) {
        // A name that cdsMain does not have is skipped without a message.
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
            // A null field carries empty text; any other carries its text plus a space, which the
            // trim in SetDefaultValues removes. A field whose text cannot be read carries empty
            // text.
            line.value = f->IsNull() ? std::string() : f->AsString() + " ";
        } catch (...) {
            line.value.clear();
        }
    }
}

void TdmSingle::ClearCarryValues()
{
    // Every carried value becomes a single space, so the next new document sets those fields to
    // empty text rather than leaving them alone.
    for (TListLine& line : CarryFields)
        line.value = " ";
}

void TdmSingle::FillUDFValues(TDataSet* dataSet, const TUDFFields& udfFields)
{
    // The values come from the server through the broker, so without a data set or a broker
    // nothing is filled.
    if (!dataSet || !Broker)
        return;
    bool reported = false;
    for (int i = 0; i < udfFields.Count(); ++i) {
        const TUDFField& item = udfFields.Items(i);
        TField* target = dataSet->FindField(item.FieldName);
        try {
            std::vector<Variant> sources;
            // The related fields' texts are sent in their listed order; a related entry with no
            // field linked sends empty text.
            for (int k = 0; k < item.RelatedFields.Count(); ++k) {
                const TUDFRelatedField& r = item.RelatedFields.Items(k);
                sources.push_back(W(r.Field ? r.Field->AsString() : std::string()));
            }
            // The answer is read as an array of rows, and the first element of the first row is
            // the value. An answer of any other shape, or a definition whose field the data set
            // lacks, leaves nothing written.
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
            // When the data set lacks the field, the message names the definition's field name
            // instead of a label.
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
    // Carried values are saved only when the base apply succeeded while the form was inserting, so
    // the next new document starts from them.
    bool ok = TdmBase::ApplyDataSet(dataSet);
    IDataModuleOwner* form = OwnerForm();
    bool inserting = form && form->CurrentFormState() == fmInsert;
    if (ok && inserting)
        SaveCarryValues();
    // Colours refresh whatever the save's result. After an insert the colour query is keyed to the
    // new record; otherwise it is run again with the form's last where and order.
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
    // Packets are fetched until the colour set holds as many records as the main set, stopping at
    // the first empty packet.
    try {
        // The colours of every document the list holds (a "last" may have
        // brought several packets at once): painting reads them, it never
        // fetches.
        while (cdsMainColor->Active() && cdsMainColor->RecordCount() < cdsMain->RecordCount())
            if (cdsMainColor->GetNextPacket() <= 0)
                break;
        // The form's own colours come back first, so a record with no colour row shows the
        // defaults. Locate wants semicolons, so keys "CO,NO" become "CO;NO" and are matched with
        // the form's key values.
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
    // The server's message is converted for the screen when a form can convert it; if the
    // conversion fails, the unconverted text is shown.
    try {
        if (form)
            text = VarToStr(form->ToUI(Variant(text)));
    } catch (...) {
    }
    ShowErrorText(text);
    try {
        std::string prefix = "Single" + FrameworkText("TdmSingle", "sFailedSave", "保存失败");
        std::string tag = Broker && !Broker->ProgramID.empty() ? Broker->ProgramID : std::string("TdmSingle");
        // Two lines are logged under the program ID, or "TdmSingle" without one: the error's
        // context and its previous error number.
        WriteAlertLog(tag, prefix + "Context :" + error.Context(), "D");
        WriteAlertLog(tag, prefix + "PreviousError :" + std::to_string(error.PreviousError()), "D");
    } catch (...) {
        // The user has seen the reason; the log is a courtesy.
    }
    // raSkip leaves this record's change unapplied and lets the other changes of the same apply go
    // on.
    return raSkip;
}

// ====================================================================== permission

void TdmSingle::ShowDenied(const std::string& codeAll, const std::string& codeList, const std::string& denied)
{
    // An empty list means nothing was denied. "ALL" shows codeAll alone; otherwise the semicolon
    // list is shown one entry per line after a blank line, e.g. "A;B" as "\r\n\r\nA\r\nB".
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
    // The extra check runs only when the base allowed the change, a broker exists and the server
    // data holds a non-empty "H11_KEY".
    if (!permitted || !Broker || TrimText(Broker->ServerData.Value("H11_KEY")).empty())
        return permitted;
    // Only the first owned client data set whose master is cdsMain, other than "cdsBody1", is
    // checked; the loop stops after it whatever the answer. With none, the base answer stands.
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
    // The column is added once; a later open finds the field and keeps it.
    if (cdsMain->FindField("MultiSelected"))
        return;
    // The single-character internal column goes to index 0 so it shows first. It is read-only
    // because its text comes from the form's selection, not from the record.
    auto* f = new TStringField(*cdsMain, "MultiSelected", 1, fkInternalCalc);
    f->SetIndex(0);
    f->SetReadOnly(true);
    f->SetVisible(ShowSelectColumn);
    IDataModuleOwner* form = OwnerForm();
    std::string cp = form ? form->UICodePage() : std::string();
    // The two listed code pages take the screen text of the label; any other code page, or no
    // form, takes the English label.
    f->SetDisplayLabel(cp == "950" || cp == "936" ? (Broker ? Broker->ScreenText(u"选定") : Utf8ToAnsi("选定"))
                                                   : std::string("Selected"));
    // The grid draws the column as a check box with these two values.
    f->setProperty("CheckBoxValues", QStringLiteral("Y;N"));
    // The text is worked out on each read: "Y" when the form counts the current record as
    // selected, else "N", and "N" without a form.
    f->OnGetText = [this](TField&, std::string& text, bool) {
        IDataModuleOwner* owner = OwnerForm();
        text = owner && owner->IsRecordSelected(*cdsMain) ? "Y" : "N";
    };
    // SelectField lets SetShowSelectColumn change the column later; before the first open only the
    // flag is stored, and the column takes it when created.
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
    // Colours are refreshed before the base scroll handler, except while the form holds a host
    // query condition.
    if (!form || !form->HoldsHostQueryCondition())
        RefreshColors();
    TdmBase::cdsMainAfterScroll(dataSet);
}

bool TdmSingle::ReindexBy(TClientDataSet& ds, QPointer<TField>& sortField, std::string& defaultIndexFieldNames,
                          const std::string& fieldName)
{
    // A blank name removes the sort and goes back to the default index fields; it answers false
    // when no sort was active, so the caller does nothing.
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
    // Calculated, nested, memo or unknown-type fields, and any form state but browse, refuse the
    // sort and change nothing.
    if (!IsPlainDataField(field) || (form && form->CurrentFormState() != fmBrowse))
        return false;
    const std::string name = field.FieldName();
    // A new column starts ascending through IndexFieldNames. Clicking the same column again
    // toggles: "QTY" goes ascending, then to the descending index "QTY", then ascending again.
    if (sortField != &field) {
        sortField = &field;
        ds.SetIndexFieldNames(name);
        return true;
    }
    const TIndexDef* current = ds.IndexName().empty() ? nullptr : ds.IndexDefs.Find(ds.IndexName());
    // The order counts as ascending when IndexFieldNames is set, no named index is active, or the
    // active index lacks ixDescending.
    bool ascending = !ds.IndexFieldNames().empty() || !current || !(current->options & ixDescending);
    if (ascending) {
        TIndexDef* def = ds.IndexDefs.Find(name);
        if (!def)
            def = &ds.IndexDefs.Add(name, name, ixDescending);
        // A definition of that name that already exists is rewritten, so the index always ends up
        // descending on that one field.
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
    // Moving one record away and back makes the cursor re-read its neighbourhood. At the last
    // record it goes back then forward, elsewhere forward then back, and the bookmark returns it
    // to the record it started on while that record is still valid.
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
    // Sorting needs a form that allows column sorting and an open main set.
    if (!form || !form->AllowsColumnSort(false) || !cdsMain->Active())
        return;
    int before = cdsMain->RecordCount();
    if (!ReindexBy(*cdsMain, SortField, DefaultIndexFieldNames, fieldName))
        return;
    // The cursor is nudged only when the reindex changed the record count.
    if (cdsMain->RecordCount() == before)
        return;
    try {
        // The nudge runs through WithoutDataChange on dsMain; a failure is logged with a
        // "Single-763:" prefix and otherwise swallowed.
        WithoutDataChange(dsMain, [this] { NudgeCursor(*cdsMain); });
    } catch (const std::exception& e) {
        LogProgram(std::string("Single-763:") + e.what());
    }
}

// ====================================================================== decimals and texts

int TdmSingle::GetDecimalsOrDefault(const std::string& fieldName, int def)
{
    // DecimalFields has lines named "0" to "10", each listing field words. The first line that
    // names the field wins and gives its object's number if set, else the line's own number.
    // "PRICE" in line "4" with no object gives 4; a field in no line gives def.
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
    // The answer starts as the display text, so every early return leaves the text as shown.
    text = displayText;
    if (!dataSet || !owner)
        return;
    // "FIELD;CustomEdit;ComponentName;F" lines, one per field with an editor.
    const QStringList controls = dataSet->property("ControlType").toStringList();
    // Only the first ControlType entry for the field counts. Another editor kind, a missing combo,
    // another class or unreadable items all keep the display text.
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
            // The first item that contains the display text gives its part before the tab, e.g.
            // item "Open\tO" gives "Open"; an item without a tab is taken whole, and no match
            // keeps the display text.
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
    // The local currency is system parameter "SYS003". For each of the four digit types, the
    // CurrencyFields entry "SYS003||<type name>" lists the fields that take that currency's
    // decimals, and an empty entry is skipped.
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
    // A null or closed data set is left where it is, without moving to the first record.
    if (!dataSet || !dataSet->Active())
        return;
    auto* ds = qobject_cast<TClientDataSet*>(dataSet);
    if (ds && !ds->AllFetched()) {
        dataSet->DisableControls();
        // The guard enables the controls again even when fetching raises.
        auto enable = qScopeGuard([dataSet] { dataSet->EnableControls(); });
        // The first packet comes quickly; a longer walk shows the window.
        if (ds->GetNextPacket() > 0 && !ds->AllFetched()) {
            TStatusScope status(StatusOwner(), FrameworkText("TdmSingle", "sFetchAll", "正在读取全部资料..."));
            while (!ds->AllFetched() && ds->GetNextPacket() > 0)
                status.Step();
        }
    }
    // An open data set always ends on its first record, whether it needed fetching or not.
    dataSet->First();
}

// The status window hangs from the parent widget, or from none when the parent is not a widget.
QWidget* TdmSingle::StatusOwner() const { return qobject_cast<QWidget*>(parent()); }

// No key is propagated here; the hook does nothing at this level.
void TdmSingle::PropagateKeys() {}

// ====================================================================== exports

bool TdmSingle::ExportToFile(TDataSet* dataSet, QObject* owner)
{
    // The three list exports differ only in their writer, and none of them has a lines data set.
    return RunExport(dataSet, nullptr, TExportWriter::File, owner);
}

bool TdmSingle::ExportToExcel(TDataSet* dataSet, QObject* owner, bool useNumberFormats)
{
    return RunExport(dataSet, nullptr, useNumberFormats ? TExportWriter::Formatted : TExportWriter::Plain, owner);
}

bool TdmSingle::ExportToExcelText(TDataSet* dataSet, QObject* owner)
{
    return RunExport(dataSet, nullptr, TExportWriter::DisplayText, owner);
}

namespace {

// The edit mask of percentages: such a field is exported as it shows.
constexpr std::string_view kPercentMask = "###.##%;1; ";
// GetDecimalsOrDefault's answer for a field the module names no decimals for.
constexpr int kNoDecimals = std::numeric_limits<int>::min();

std::string WithArgument(std::string text, const std::string& argument)
{
    // Only the first "%s" is replaced; a text without one comes back unchanged.
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

struct ExportColumn {
    TDataSet* dataSet;
    TField* field;
    // Set only for a line export's header columns. Those are written as display text on every line
    // of their header.
    bool headerKey;  // a header key repeated on each line
    // The fonts of the grid showing the field (null: no grid shows it).
    const TCellFont* font = nullptr;
    const TCellFont* titleFont = nullptr;
};

TCellFont CellFont(const QFont& f)
{
    TCellFont c;
    c.Name = FromQString(f.family());
    // A font sized in pixels is converted at 96 per inch, so 16 px gives 12 points; the size is at
    // least 1.
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / 96.0;
    c.Size = std::max(1, int(std::lround(points)));
    c.Bold = f.bold();
    c.Italic = f.italic();
    c.Underline = f.underline();
    c.StrikeOut = f.strikeOut();
    return c;
}

// The fonts of the owner's grid that shows `dataSet`: its cells and titles.
struct GridFonts {
    bool found = false;
    TCellFont cells, titles;
};

GridFonts FontsOfGrid(QObject* owner, TDataSet* dataSet)
{
    GridFonts g;
    // A null owner or data set, which includes a plain export's missing lines, finds no grid;
    // otherwise the first grid bound to that data set answers.
    if (!owner || !dataSet)
        return g;
    for (TFDBGrid* grid : owner->findChildren<TFDBGrid*>()) {
        if (grid->DataSet() != dataSet)
            continue;
        g.found = true;
        g.cells = CellFont(grid->font());
        g.titles = CellFont(grid->horizontalHeader()->font());
        break;
    }
    return g;
}

// A display format the sheet can take as its number format: a percent sign
// would multiply by 100 there, which the grid's formatting does not.
bool SheetTakesFormat(const std::string& format)
{
    // An empty format is refused too, so such a field takes the decimals path.
    return !format.empty() && format.find('%') == std::string::npos;
}

// The cells of one export, whichever writer takes them.
class ExportSheet {
public:
    virtual ~ExportSheet() = default;
    virtual void Label(int column, const ExportColumn& c, const std::string& text) = 0;
    // One cell of data row `row` (from 0).
    virtual void Cell(int row, int column, const ExportColumn& c, const std::string& comboText) = 0;
};

}  // namespace

bool TdmSingle::RunExport(TDataSet* head, TDataSet* lines, TExportWriter writer, QObject* owner)
{
    namespace fs = std::filesystem;
    LastExportFile.clear();
    // LastExportFile is cleared first, so any failed or cancelled export leaves it empty. The head
    // must be open and not empty, and lines, when given, must be open.
    if (!head || !head->Active() || head->IsEmpty())
        return false;
    if (lines && !lines->Active())
        return false;

    IDataModuleOwner* form = OwnerForm();
    // The texts without a language key, shown in the screen's code page.
    const auto fixed = [this](const char* utf8) {
        return Broker ? Broker->ScreenText(Utf8ToWide(utf8)) : Utf8ToAnsi(utf8);
    };
    const auto message = [form](const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
        return form ? form->ShowMessageDlg(text, type, buttons) : MessageDlg(text, type, buttons);
    };
    const auto warn = [&](const std::string& text) { message(text, TMsgDlgType::mtWarning, Buttons({mbOK})); };
    const std::string program = Broker && !Broker->ProgramID.empty() ? Broker->ProgramID : std::string("Export");
    const std::string user = Broker ? Broker->UserID : std::string();
    const fs::path folder =
        ExportFolder(ExportClientPath.empty() ? TMarshalIniC().ClientPath : ExportClientPath, user);
    // Every writer but File drives the workbook. Only Plain and Formatted use the named framework
    // texts; the file export and the display-text export use the fixed texts.
    const bool automation = writer != TExportWriter::File;
    const bool keyed = writer != TExportWriter::DisplayText;  // the named messages, not the fixed ones
    const auto folderError = [&] {
        return keyed && automation ? WithArgument(FrameworkText("TdmSingle", "sCreateDirError", "创建目录%s失败!"),
                                                  folder.string())
                                   : fixed("创建目录：") + folder.string() +
                                         fixed(" 失败!");
    };
    // create_directories reports errors through ec rather than throwing. Success is judged by the
    // folder existing afterwards, so a folder already there passes.
    const auto makeFolder = [&] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        return fs::is_directory(folder, ec);
    };

    // ---- the writer
    TOLEExcel excel;
    std::unique_ptr<TXlsWriter> file;
    // Automation starts a hidden workbook whose sheet is named after the program; any failure
    // there warns and ends the export.
    if (automation) {
        try {
            excel.Connect(true);
            excel.SetVisible(false);
            excel.NewBook();
            excel.SetSheetName(program);
        } catch (const std::exception&) {
            warn(keyed ? FrameworkText("TdmSingle", "sFailedCreateExcell", "创建新的 EXCEL 文件")
                       : fixed("创建新的 EXCEL 文件"));
            return false;
        }
    } else {
        // The file export needs its folder before the writer is made; automation creates it only
        // at save time.
        if (!makeFolder()) {
            warn(folderError());
            return false;
        }
        try {
            file = std::make_unique<TXlsWriter>(folder, program);
        } catch (const std::exception&) {
            MessageDlg("create file: " + (folder / ExportFileName(program, ExportStamp())).string() + "  failed!",
                       TMsgDlgType::mtWarning, Buttons({mbOK}));
            return false;
        }
    }

    // ---- the columns
    std::vector<ExportColumn> columns;
    // A line export first takes the header's key fields, visible or not, then the visible line
    // fields. A plain export takes the visible header fields. Nested data-set fields are never
    // exported.
    if (lines) {
        for (TField* f : head->Fields())
            if (f->DataType() != ftDataSet && ContainsFieldWord(KeyFields, f->FieldName()))
                columns.push_back({head, f, true});
        for (TField* f : lines->Fields())
            if (f->Visible() && f->DataType() != ftDataSet)
                columns.push_back({lines, f, false});
    } else {
        for (TField* f : head->Fields())
            if (f->Visible() && f->DataType() != ftDataSet)
                columns.push_back({head, f, false});
    }
    // The formatted sheet looks like the screen: each column in the font of
    // the grid that shows it.
    const GridFonts headFonts = FontsOfGrid(owner, head), lineFonts = FontsOfGrid(owner, lines);
    // Only automation uses the grid fonts; the file writer ignores them.
    if (automation)
        for (ExportColumn& c : columns) {
            const GridFonts& g = c.dataSet == head ? headFonts : lineFonts;
            if (g.found) {
                c.font = &g.cells;
                c.titleFont = &g.titles;
            }
        }

    // ---- the cells
    TClientDataSet* headCds = qobject_cast<TClientDataSet*>(head);
    const auto comboText = [&](const ExportColumn& c) {
        std::string text;
        GetComboText(c.dataSet, owner, text, c.field->DisplayText(), c.field->FieldName());
        return text;
    };
    struct AutomationSheet : ExportSheet {
        TdmSingle* dm;
        TOLEExcel* excel;
        TExportWriter writer;
        void Label(int column, const ExportColumn& c, const std::string& text) override
        {
            // Labels go to sheet row 1 and data rows start at row 2; sheet columns count from 1.
            excel->WriteText(1, column + 1, c.titleFont, true, text);
        }
        void Cell(int row, int column, const ExportColumn& c, const std::string& combo) override
        {
            const int r = row + 2, col = column + 1;
            TField& f = *c.field;
            try {
                const TFieldType type = f.DataType();
                const TCellFont* font = c.font;
                // The order of the tests decides the format. Strings and memos take the combo
                // text, booleans "Y" or "N", and the display-text writer and date-times the
                // display text. A null writes no cell; integers are truncated from AsFloat to
                // int64; percent-masked fields take their display text.
                if (type == ftString || type == ftMemo) {
                    excel->WriteText(r, col, font, true, combo);
                } else if (type == ftBoolean) {
                    excel->WriteText(r, col, font, true, f.IsNull() || !f.AsBoolean() ? "N" : "Y");
                } else if (writer == TExportWriter::DisplayText || type == ftDateTime) {
                    excel->WriteText(r, col, font, true, f.DisplayText());
                } else if (f.IsNull()) {
                    // no value, no cell
                } else if (IsIntegerType(type)) {
                    excel->Decimals = 0;
                    excel->WriteInteger(r, col, true, int64_t(f.AsFloat()), font);
                } else if (f.EditMask() == kPercentMask) {
                    excel->WriteText(r, col, font, true, f.DisplayText());
                } else if (writer == TExportWriter::Formatted) {
                    // The decimals the module names for the field; else the
                    // format the grid shows it in; else seven decimals.
                    const int named = dm->GetDecimalsOrDefault(f.FieldName(), kNoDecimals);
                    bool written = false;
                    if (named == kNoDecimals && SheetTakesFormat(f.DisplayFormat())) {
                        try {
                            excel->WriteFloatAs(r, col, font, f.DisplayFormat(), f.AsFloat());
                            written = true;
                        } catch (const std::exception&) {
                            // a format the sheet refuses: the decimals below
                        }
                    }
                    if (!written) {
                        const int d = named == kNoDecimals ? 7 : named;
                        if (d >= 0)
                            excel->Decimals = uint16_t(d);
                        excel->WriteFloat(r, col, font, d >= 0, f.AsFloat());
                    }
                } else {
                    excel->WriteText(r, col, font, true, f.DisplayText());
                }
            } catch (const std::exception&) {
                // One cell that cannot be written is marked; the rest go on.
                try {
                    // A cell that failed is marked "Error!" with font colour index 3; a failure
                    // while marking is ignored.
                    Variant cell = OleGet(excel->Sheet(), "Cells", {Variant(int32_t(r)), Variant(int32_t(col))});
                    OlePut(OleGet(cell, "Font"), "ColorIndex", Variant(int32_t(3)));
                    OlePut(cell, "Value", Variant("Error!"));
                } catch (const std::exception&) {
                }
            }
        }
    };
    struct FileSheet : ExportSheet {
        TXlsWriter* file;
        void Label(int column, const ExportColumn&, const std::string& text) override { file->Text(0, column, text); }
        void Cell(int row, int column, const ExportColumn& c, const std::string& combo) override
        {
            TField& f = *c.field;
            const TFieldType type = f.DataType();
            // The file writer's labels take row 0, so data row 0 goes to row 1. Header keys are
            // display text, numbers are numeric cells with nulls left blank, booleans are "Y"/"N"
            // and the rest take the combo text.
            if (c.headerKey) {
                file->Text(row + 1, column, f.DisplayText());
            } else if (IsNumericType(type)) {
                if (!f.IsNull())
                    file->Number(row + 1, column, f.AsFloat());
            } else if (type == ftBoolean) {
                file->Text(row + 1, column, f.IsNull() || !f.AsBoolean() ? "N" : "Y");
            } else {
                file->Text(row + 1, column, combo);
            }
        }
    };
    AutomationSheet viaExcel;
    viaExcel.dm = this;
    viaExcel.excel = &excel;
    viaExcel.writer = writer;
    FileSheet viaFile;
    viaFile.file = file.get();
    // Both sheets exist, but only the one matching the writer receives cells.
    ExportSheet& sheet = automation ? static_cast<ExportSheet&>(viaExcel) : viaFile;

    bool cancelled = false;
    {
        // The header's controls stay on for a line export: its nested lines
        // follow it only while it tells its links where it went.
        const TBookmark headAt = head->GetBookmark();
        TDataSet* quiet = lines ? lines : head;
        const TBookmark linesAt = lines ? lines->GetBookmark() : TBookmark();
        quiet->DisableControls();
        auto restore = qScopeGuard([&] {
            if (head->BookmarkValid(headAt))
                head->GotoBookmark(headAt);
            if (lines && lines->BookmarkValid(linesAt))
                lines->GotoBookmark(linesAt);
            quiet->EnableControls();
        });
        TStatusScope status(StatusOwner(), keyed ? FrameworkText("TdmSingle", "sConvertStat", "查询结果转 Excel 文件进度")
                                                 : fixed("查询结果转 Excel 文件进度"));
        status.Window().EnableCancel();
        // The head is fetched in full first, so the count and the walk cover every record.
        if (headCds)
            while (!headCds->AllFetched() && headCds->GetNextPacket() > 0) {
            }
        int total = 0;
        if (lines) {
            // A line export counts its rows by walking each header and adding its lines' record
            // count.
            for (head->First(); !head->Eof(); head->Next())
                total += lines->RecordCount();
        } else {
            total = head->RecordCount();
        }
        // A negative limit counts as 0, which writes no rows at all. With a limit of 1000 and 1500
        // rows, the user is warned and the first 1000 are written.
        const int limit = std::max(0, ExportRowLimit);
        if (total > limit)
            warn(fixed("记录数超出") + std::to_string(limit) + fixed("条(共：") +
                 std::to_string(total) + fixed("条),系统将只输出前") + std::to_string(limit) +
                 fixed("条记录！"));
        status.Show(keyed ? FrameworkText("TdmSingle", "sConvertStat", "查询结果转 Excel 文件进度")
                          : fixed("查询结果转 Excel 文件进度"),
                    0, std::min(total, limit));

        for (size_t i = 0; i < columns.size(); ++i)
            sheet.Label(int(i), columns[i], columns[i].field->DisplayLabel());
        int row = 0;
        // Cancel is checked before each row, through the status window or the ExportCancelled
        // callback. A false answer, on cancel or on reaching the limit, stops both loops.
        const auto writeRow = [&] {
            if (status.Window().Cancelled() || (ExportCancelled && ExportCancelled())) {
                cancelled = true;
                return false;
            }
            for (size_t i = 0; i < columns.size(); ++i) {
                const ExportColumn& c = columns[i];
                const TFieldType type = c.field->DataType();
                // The combo text is looked up only for non-boolean, non-numeric fields; the others
                // pass empty text, which neither sheet uses for them.
                const bool combo = type != ftBoolean && !IsNumericType(type);
                sheet.Cell(row, int(i), c, combo ? comboText(c) : std::string());
            }
            ++row;
            status.Step();
            return row < limit;
        };
        bool more = row < limit;
        for (head->First(); more && !head->Eof(); head->Next()) {
            if (lines) {
                for (lines->First(); more && !lines->Eof(); lines->Next())
                    more = writeRow();
            } else {
                more = writeRow();
            }
        }
        // A cancelled file export abandons its unfinished file; the guard has already restored the
        // cursors and controls.
        if (cancelled && !automation)
            file->Abandon();
    }
    if (cancelled) {
        // On cancel the workbook connection is dropped and nothing is saved.
        excel.Connect(false);
        return false;
    }

    // ---- the file
    if (automation && !makeFolder()) {
        warn(folderError());
        excel.Connect(false);
        return false;
    }
    // One stamp serves every try, and the names are numbered from 1.
    const std::string stamp = ExportStamp();
    fs::path target;
    try {
        // A name taken meanwhile (another export of the same second) moves
        // on to the next one: no file is ever replaced.
        for (int n = 1;; ++n) {
            target = folder / ExportFileName(program, stamp, n);
            std::error_code ec;
            // symlink_status looks at the name itself, so even a dangling link counts as taken and
            // is skipped.
            if (fs::exists(fs::symlink_status(target, ec)))
                continue;
            if (automation) {
                try {
                    excel.SaveAs(target.string());
                    break;
                } catch (const std::exception&) {
                    // A failed save is forgiven only when the name now exists, taken meanwhile,
                    // and the next number is tried; any other failure goes to the warning below.
                    if (!fs::exists(fs::symlink_status(target, ec)))
                        throw;
                }
            } else if (file->Commit(target)) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A failed save warns with the path tried, abandons the file and drops the connection;
        // LastExportFile stays empty.
        warn(keyed && automation ? WithArgument(FrameworkText("TdmSingle", "sSaveAsError", "保存为----> %s 失败!"),
                                                target.string())
                                 : fixed("保存为---->  ") + target.string() +
                                       fixed(" 失败!"));
        if (file)
            file->Abandon();
        excel.Connect(false);
        return false;
    }
    if (automation) {
        // When the workbook reports the name it saved under, that name replaces the path tried.
        const std::string saved = excel.SavedName();
        if (!saved.empty())
            target = saved;
    }
    LastExportFile = target.string();

    const std::string question =
        keyed && automation
            ? WithArgument(FrameworkText("TdmSingle", "sOpenDoc", "转出文档: \r%s\r\r是否打开文档?"), LastExportFile)
            : fixed("转出文档: \r") + LastExportFile +
                  fixed("\r\r是否打开文档?");
    // Either answer still returns true. For automation, Yes shows the workbook before the
    // connection is dropped; for the file export, Yes hands the file to the desktop.
    const bool open = message(question, TMsgDlgType::mtConfirmation, Buttons({mbYes, mbNo})) == mrYes;
    if (automation) {
        if (open)
            excel.SetVisible(true);  // the user's viewer takes the saved file
        excel.Connect(false);
    } else if (open) {
        Desktop().OpenDocument(LastExportFile);
    }
    return true;
}

}  // namespace zentar
