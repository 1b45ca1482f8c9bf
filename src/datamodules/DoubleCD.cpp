/*
 * Runs a header-and-lines document: the line data set cdsBody1 is bound to a nested data-set field
 * of the header cdsMain and opened once the header's table definitions have loaded. Line keys pair
 * with header keys by position, and the last item of BodyKeyFields is the line's own key. A clone
 * cursor of the lines (cloneSet_) is used for next-sequence numbering, duplicate-key checks and
 * repeating the last line's values, so the lines' own cursor never moves for them. A line added
 * while the header is being inserted gets placeholder keys, which PropagateKeys later overwrites
 * from the header row by row, raising when any line keeps one. Line posts and deletes put the
 * header into edit, the status bar shows header or line counters depending on the form's page, and
 * CanModify adds line and nested-line permission checks to the header's.
 */
#include "datamodules/DoubleCD.h"

#include "broker/Brokers.h"
#include "controls/LibVCLs.h"
#include "dialogs/ShowStatusCF.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/MT_Doc.h"

namespace zentar {

namespace {

// True in both edit and insert state; a browsing data set counts as not being edited.
bool Editing(const TDataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// A key list item as a field name: trimmed and cut at its first space.
std::string KeyName(const std::string& item)
{
    // Strips an ordering suffix from a key item, e.g. " TB003 DESC" gives "TB003".
    std::string t = TrimText(item);
    size_t space = t.find(' ');
    return space == std::string::npos ? t : t.substr(0, space);
}

// Splits on commas into bare field names, e.g. "TB001, TB002,TB003" gives {TB001, TB002, TB003};
// when the split yields a single empty item (an empty or blank list), the result is empty, so
// callers can test for no keys.
std::vector<std::string> KeyItems(const std::string& list)
{
    std::vector<std::string> items;
    for (const std::string& i : SplitText(list, ','))
        items.push_back(KeyName(i));
    if (items.size() == 1 && items[0].empty())
        items.clear();
    return items;
}

}  // namespace

// ====================================================================== creation

TdmDouble::TdmDouble(QObject* owner) : TdmSingle(owner)
{
    // Routes every line data-set event to the member handlers below; the reconcile handler's
    // return value decides what happens to a failed line change.
    cdsBody1 = new TClientDataSet(this);
    cdsBody1->setObjectName("cdsBody1");
    cdsBody1->AfterOpen = [this](TDataSet& ds) { cdsBody1AfterOpen(ds); };
    cdsBody1->AfterEdit = [this](TDataSet& ds) { cdsBody1AfterEdit(ds); };
    cdsBody1->BeforePost = [this](TDataSet& ds) { cdsBody1BeforePost(ds); };
    cdsBody1->AfterPost = [this](TDataSet& ds) { cdsBody1AfterPost(ds); };
    cdsBody1->AfterDelete = [this](TDataSet& ds) { cdsBody1AfterDelete(ds); };
    cdsBody1->AfterScroll = [this](TDataSet& ds) { cdsBody1AfterScroll(ds); };
    cdsBody1->OnNewRecord = [this](TDataSet& ds) { cdsBody1NewRecord(ds); };
    cdsBody1->OnReconcileError = [this](TClientDataSet& ds, EReconcileError& e, TUpdateKind kind) {
        return cdsBody1ReconcileError(ds, e, kind);
    };
    dsBody1 = new TDataSource(this);
    dsBody1->setObjectName("dsBody1");
    dsBody1->SetDataSet(cdsBody1);
    dsBody1->OnDataChange = [this](TDataSource& s, TField* f) { dsBody1DataChange(s, f); };

    cdsBodyColor = new TClientDataSet(this);
    cdsBodyColor->setObjectName("cdsBodyColor");
    dsBodyColor = new TDataSource(this);
    dsBodyColor->setObjectName("dsBodyColor");

    // The header's AfterPost is wired here so that cdsMainAfterPost can hand it to the form.
    cdsMain->AfterPost = [this](TDataSet& ds) { cdsMainAfterPost(ds); };
    // The clone has no QObject parent, so the unique_ptr owns it; DataModuleDestroy releases it
    // after the base teardown.
    cloneSet_ = std::make_unique<TClientDataSet>();
    cloneSet_->setObjectName("CloneSet");
}

TdmDouble::~TdmDouble() = default;

void TdmDouble::DataModuleCreate(QObject* sender)
{
    // Set before the base create runs. BodyKeyFields may still be empty here, in which case no
    // auto-key field is picked until SetBodyKeyFields receives the keys.
    TouchMainOnBodyChange = true;
    SetBodyAutoKey(true);
    // Records the design-time ordering as "IndexName=..." or "IndexFieldNames=..." so that
    // RestoreBodyIndex can return to it after column sorts.
    if (!cdsBody1->IndexName().empty())
        DesignBodyIndex = "IndexName=" + cdsBody1->IndexName();
    else if (!cdsBody1->IndexFieldNames().empty())
        DesignBodyIndex = "IndexFieldNames=" + cdsBody1->IndexFieldNames();
    else
        DesignBodyIndex.clear();
    TdmSingle::DataModuleCreate(sender);
}

void TdmDouble::DataModuleDestroy(QObject* sender)
{
    TdmSingle::DataModuleDestroy(sender);
    cloneSet_.reset();
}

bool TdmDouble::LoadTableDefinitions()
{
    // Header definitions come first; without them the lines are neither bound nor opened.
    bool loaded = TdmSingle::LoadTableDefinitions();
    if (!loaded)
        return false;
    SetBodyKeyFields(Broker ? TrimText(Broker->ServerData.Value("D11_KEY")) : std::string());
    BodyTableName = Broker ? TrimText(Broker->ServerData.Value("D11_TABLE")) : std::string();
    // A nested field set at design time is kept. Otherwise the first nested field named
    // BodyDataSetFieldName is used, or the first nested field of all when that name is empty.
    if (!cdsBody1->DataSetField()) {
        // The program bound none: the header's nested field of that name, or
        // the first one.
        for (TField* f : cdsMain->Fields()) {
            auto* nested = qobject_cast<TDataSetField*>(f);
            if (nested && (BodyDataSetFieldName.empty() || SameTextAscii(f->FieldName(), BodyDataSetFieldName))) {
                cdsBody1->SetDataSetField(nested);
                break;
            }
        }
    }
    cdsBody1->Open();
    // The line colours come with the colour query (not in this build).
    SetAuditLabels(*cdsBody1);
    // The result is whether the lines opened, not only whether the definitions were read.
    return cdsBody1->Active();
}

void TdmDouble::ShowManageFields(bool show)
{
    TdmSingle::ShowManageFields(show);
    ShowAuditFields(*cdsBody1, show);
}

// ====================================================================== line keys

void TdmDouble::SetBodyKeyFields(const std::string& keys)
{
    // Unchanged keys return early. The auto-key field is only chosen when none is set yet, e.g.
    // "TB001,TB002,TB003" gives "TB003".
    if (keys == BodyKeyFields)
        return;
    BodyKeyFields = keys;
    if (BodyAutoKey && BodyAutoKeyField.empty()) {
        std::vector<std::string> items = KeyItems(BodyKeyFields);
        if (!items.empty())
            BodyAutoKeyField = items.back();
    }
}

void TdmDouble::SetBodyAutoKey(bool enabled)
{
    // Switching the setting always drops the previous choice; enabling it re-picks the last key
    // item when keys are known.
    if (enabled == BodyAutoKey)
        return;
    BodyAutoKey = enabled;
    BodyAutoKeyField.clear();
    if (enabled && !BodyKeyFields.empty()) {
        std::vector<std::string> items = KeyItems(BodyKeyFields);
        if (!items.empty())
            BodyAutoKeyField = items.back();
    }
}

void TdmDouble::GetAutoKeyField(std::string& name)
{
    // Pairs the header's auto-key field with the line key at the same position. With KeyFields
    // "TA001,TA002", BodyKeyFields "TB001,TB002,TB003" and AutoKeyField "TA002", the name is
    // "TA002,TB002". When there is no match, the part after the comma is empty.
    std::vector<std::string> heads = KeyItems(KeyFields), lines = KeyItems(BodyKeyFields);
    std::string line;
    for (size_t i = 0; i < heads.size(); ++i)
        if (!AutoKeyField.empty() && SameTextAscii(heads[i], AutoKeyField)) {
            if (i < lines.size())
                line = lines[i];
            break;
        }
    name = AutoKeyField + "," + line;
}

void TdmDouble::GetNextSequence(TDataSet& dataSet, const std::string& fieldName, std::string& value)
{
    // Scans every row of dataSet and leaves its cursor at Eof. Values that are not integers are
    // ignored, so an empty set yields 1. A string field gets the next number padded to the field's
    // size by ZeroPad; other types get plain digits. A missing field or closed set gives an empty
    // value.
    value.clear();
    TField* f = dataSet.FindField(fieldName);
    if (!f || !dataSet.Active())
        return;
    int64_t highest = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        int64_t n = 0;
        if (TryStrToInt(TrimText(f->AsString()), n) && n > highest)
            highest = n;
    }
    value = f->DataType() == ftString ? ZeroPad(f->Size(), highest + 1) : std::to_string(highest + 1);
}

void TdmDouble::CopyKeysFromHead()
{
    // Copies header keys into line keys pair by pair, stopping at the shorter list; a pair with a
    // missing field is skipped. A browsing line is put into edit first.
    std::vector<std::string> heads = KeyItems(KeyFields), lines = KeyItems(BodyKeyFields);
    for (size_t i = 0; i < heads.size() && i < lines.size(); ++i) {
        TField* head = cdsMain->FindField(heads[i]);
        TField* line = cdsBody1->FindField(lines[i]);
        if (!head || !line)
            continue;
        if (cdsBody1->State() == dsBrowse)
            cdsBody1->Edit();
        SetFieldText(line, head->AsString());
    }
}

void TdmDouble::PlaceholderKeys()
{
    // Every line key except the last (the line's own key) gets kPlaceholderKey, string fields
    // only, because the header's key values are not final while it is being inserted.
    std::vector<std::string> lines = KeyItems(BodyKeyFields);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        TField* f = cdsBody1->FindField(lines[i]);
        if (f && f->DataType() == ftString)
            SetFieldText(f, kPlaceholderKey);
    }
}

void TdmDouble::CopyHeadFields()
{
    // HeadToBodyFields holds pairs such as "TA003->TB010, TA004->TB011". Entries without "->",
    // mapping a name onto itself, or naming a missing field are skipped.
    for (const std::string& pair : SplitList(HeadToBodyFields, ',')) {
        size_t arrow = pair.find("->");
        if (arrow == std::string::npos)
            continue;
        std::string from = TrimText(pair.substr(0, arrow)), to = TrimText(pair.substr(arrow + 2));
        if (from == to)
            continue;
        TField* head = cdsMain->FindField(from);
        TField* line = cdsBody1->FindField(to);
        if (!head || !line)
            continue;
        if (cdsBody1->State() == dsBrowse)
            cdsBody1->Edit();
        SetFieldText(line, head->AsString());
    }
}

void TdmDouble::FillFromLastLine()
{
    IDataModuleOwner* form = OwnerForm();
    std::string repeated = form ? form->RepeatedLineFields() : std::string();
    // Only fields named by the form's repeated-line list that are still null get a value, taken
    // from the last row of the clone. Nothing happens while the clone is closed or empty.
    if (TrimText(repeated).empty() || !cloneSet_->Active() || cloneSet_->IsEmpty())
        return;
    cloneSet_->Last();
    for (const std::string& name : SplitList(repeated, ',')) {
        TField* line = cdsBody1->FindField(name);
        TField* last = cloneSet_->FindField(name);
        if (line && last && line->IsNull() && !last->IsNull())
            SetFieldText(line, last->AsString());
    }
}

// ====================================================================== new lines

void TdmDouble::cdsMainNewRecord(TDataSet& dataSet) { TdmSingle::cdsMainNewRecord(dataSet); }

void TdmDouble::cdsBody1NewRecord(TDataSet& dataSet)
{
    // A line may only be added while the header is in edit or insert; otherwise the new record is
    // cancelled at once.
    if (!Editing(*cdsMain)) {
        // Lines belong to a document being entered or changed.
        dataSet.Cancel();
        return;
    }
    // Audit stamps first, then key and copied values, then defaults for the fields still null.
    StampAuditFields(dataSet);
    SetBodyDefaultValues();
    SetNullDefaults(dataSet);
    if (IDataModuleOwner* form = OwnerForm())
        form->MoveLineGridToFirstColumn();
}

void TdmDouble::SetBodyDefaultValues()
{
    // A header being inserted has no final key yet, so its lines get placeholders; otherwise they
    // get the header's current key values.
    if (cdsMain->State() == dsInsert)
        PlaceholderKeys();
    else
        CopyKeysFromHead();
    // The next sequence is counted on the clone because GetNextSequence walks the cursor, and
    // walking cdsBody1 would move it off the line being inserted. This runs after the key copy, so
    // it sets the auto-key field last.
    if (!BodyAutoKeyField.empty() && cloneSet_->Active())
        if (TField* f = cdsBody1->FindField(BodyAutoKeyField)) {
            std::string next;
            GetNextSequence(*cloneSet_, BodyAutoKeyField, next);
            SetFieldText(f, next);
        }
    CopyHeadFields();
    FillFromLastLine();
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    // User defaults from the settings document, then computed user-defined line fields ("Z01D",
    // all of them), only when the form supplies each.
    if (TMT_Doc* settings = form->UserSettingsDocument())
        settings->ApplyGridComboDefaults("gdBody1", cdsBody1);
    if (const TUDFFields* udf = form->UDFDefinitions("Z01D", "ALL"))
        FillUDFValues(cdsBody1, *udf);
}

// ====================================================================== line events

void TdmDouble::cdsBody1AfterOpen(TDataSet&) { RecloneBody(); }

void TdmDouble::cdsBody1AfterEdit(TDataSet& dataSet) { StampAuditFields(dataSet); }

void TdmDouble::cdsBody1BeforePost(TDataSet& dataSet)
{
    IDataModuleOwner* form = OwnerForm();
    // Abort raises the silent EAbort, so the first failing check stops the post: the required
    // fields, then CheckBodyRecord returning true after the BeforeBodyPost hook.
    if (form && !form->CheckRequired(dataSet))
        Abort();
    BeforeBodyPost();
    if (CheckBodyRecord())
        Abort();
}

void TdmDouble::cdsBody1AfterPost(TDataSet&)
{
    // Putting the header into edit marks the document as changed whenever one of its lines was
    // posted or deleted.
    if (TouchMainOnBodyChange)
        TouchMain();
}

void TdmDouble::cdsBody1AfterDelete(TDataSet&)
{
    if (TouchMainOnBodyChange)
        TouchMain();
}

void TdmDouble::cdsBody1AfterScroll(TDataSet&)
{
    IDataModuleOwner* form = OwnerForm();
    // Line counters are shown only while the line grid is visible and the header page is not the
    // active one.
    if (form && form->LineGridShowing() && !form->HeadPageActive())
        ShowCounters(false);
}

void TdmDouble::dsBody1DataChange(TDataSource&, TField*)
{
    if (IDataModuleOwner* form = OwnerForm())
        form->ShowLineIdentity();
}

void TdmDouble::cdsMainAfterPost(TDataSet&)
{
    if (IDataModuleOwner* form = OwnerForm())
        form->AfterMainPost();
}

void TdmDouble::cdsMainAfterScroll(TDataSet& dataSet)
{
    TdmSingle::cdsMainAfterScroll(dataSet);
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    // The header page gets header counters; otherwise the line grid, when visible, gets line
    // counters.
    if (form->HeadPageActive())
        ShowCounters(true);
    else if (form->LineGridShowing())
        ShowCounters(false);
}

void TdmDouble::TouchMain()
{
    // Only a browsing header with rows enters edit; a header already editing or empty is left as
    // it is.
    if (cdsMain->State() == dsBrowse && !cdsMain->IsEmpty())
        cdsMain->Edit();
}

void TdmDouble::BeforeBodyPost() {}

bool TdmDouble::CheckBodyRecord() { return false; }

std::string TdmDouble::Counter(int recNo, int count) const
{
    // E.g. recNo 3 of 12 gives "3/12"; a non-positive value on either side gives "0/0". The form
    // converts the text for the screen.
    std::string text = recNo <= 0 || count <= 0 ? std::string("0/0")
                                                 : std::to_string(recNo) + "/" + std::to_string(count);
    IDataModuleOwner* form = OwnerForm();
    return form ? VarToStr(form->ToUI(Variant(text))) : text;
}

void TdmDouble::ShowCounters(bool header)
{
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    // Panel 2 holds the caption and panel 3 the counter. The header uses TotalRecordCount from the
    // server, the lines use their own RecordCount.
    if (header) {
        form->ShowStatusPanel(2, FrameworkText("TdmDouble", "sHeadRecCount", "单头笔数"));
        form->ShowStatusPanel(3, Counter(cdsMain->Active() ? cdsMain->RecNo() : 0, TotalRecordCount));
    } else {
        form->ShowStatusPanel(2, FrameworkText("TdmDouble", "sBodyRecCount", "单身笔数"));
        bool open = cdsBody1->Active();
        form->ShowStatusPanel(3, Counter(open ? cdsBody1->RecNo() : 0, open ? cdsBody1->RecordCount() : 0));
    }
}

TReconcileAction TdmDouble::cdsBody1ReconcileError(TClientDataSet&, EReconcileError& error, TUpdateKind)
{
    // Failures of the message box or of the log are swallowed so the reconcile always returns its
    // action.
    try {
        IDataModuleOwner* form = OwnerForm();
        MessageRequest box;
        box.type = TMsgDlgType::mtError;
        box.text = form ? VarToStr(form->ToUI(Variant(error.Message()))) : error.Message();
        box.caption = FrameworkText("TdmDouble", "sSaveError", "保存错误");
        box.buttons = Buttons({mbOK});
        box.codePage = Broker ? Broker->ScreenCodePage() : 0;
        Messages().Show(box);
    } catch (...) {
        // The save reports its failure whether or not the box could show.
    }
    try {
        // The log tag is stored in the non-UTF-8 code page that Utf8ToAnsi converts to.
        std::string tag = Utf8ToAnsi("保存失败");
        WriteAlertLog(tag, "Context :" + error.Context(), "D");
        WriteAlertLog(tag, "PreviousError :" + std::to_string(error.PreviousError()), "D");
    } catch (...) {
    }
    // raSkip leaves the failed line change unapplied and lets the remaining changes go on.
    return raSkip;
}

// ====================================================================== key propagation

std::string TdmDouble::LineName(int lineNumber)
{
    // Names a line for messages by its 1-based number plus its key fields past the header's count.
    // With two header keys and line keys "TB001,TB002,TB003", the result is "3 (TB003=0002)".
    std::string own;
    std::vector<std::string> lines = KeyItems(BodyKeyFields);
    size_t first = KeyItems(KeyFields).size();
    for (size_t i = first; i < lines.size(); ++i)
        if (TField* f = cdsBody1->FindField(lines[i]))
            own += (own.empty() ? "" : ", ") + f->FieldName() + "=" + f->AsString();
    return std::to_string(lineNumber) + (own.empty() ? std::string() : " (" + own + ")");
}

void TdmDouble::PropagateKeys()
{
    if (!cdsBody1->Active() || cdsBody1->IsEmpty())
        return;
    std::vector<std::string> lineKeys = KeyItems(BodyKeyFields);
    // Only the keys copied from the header can hold the placeholder, so the line's own key is left
    // out of the check below.
    if (lineKeys.size() > 0)
        lineKeys.pop_back();  // the line's own key is not the header's

    cdsBody1->DisableControls();
    TBookmark back = cdsBody1->GetBookmark();
    // Row identities, taken before any key changes: an index on the key
    // may reorder the lines as they are written.
    std::vector<TBookmark> rows;
    for (cdsBody1->First(); !cdsBody1->Eof(); cdsBody1->Next())
        rows.push_back(cdsBody1->GetBookmark());

    std::unique_ptr<TStatusScope> status;
    // The progress window appears only for more than kStatusLineThreshold lines; resetting the
    // scope closes it on every path.
    if (static_cast<int>(rows.size()) > kStatusLineThreshold)
        status = std::make_unique<TStatusScope>(StatusOwner(),
                                                FrameworkText("TdmDouble", "sPropagateKeys", "正在更新单身键值..."), 0,
                                                static_cast<int>(rows.size()));
    int failed = 0;
    std::string reason;
    try {
        // The loop stops at the first failing line. failed is that line's 1-based position in
        // rows, and 0 while all lines succeed.
        for (size_t i = 0; i < rows.size() && !failed; ++i) {
            cdsBody1->GotoBookmark(rows[i]);
            try {
                if (cdsBody1->State() == dsBrowse)
                    cdsBody1->Edit();
                CopyKeysFromHead();
                cdsBody1->Post();
            } catch (const EAbort&) {
                failed = static_cast<int>(i) + 1;  // the refusing handler told the user why
            } catch (const std::exception& e) {
                failed = static_cast<int>(i) + 1;
                reason = e.what();
            }
            // The failed line's edit is cancelled so that no half-written keys stay on it.
            if (failed && Editing(*cdsBody1))
                cdsBody1->Cancel();
            // Whatever a handler did, no line may keep the placeholder key.
            if (!failed)
                for (const std::string& name : lineKeys) {
                    TField* f = cdsBody1->FindField(name);
                    // The placeholder is compared after truncation to the field's size, since a
                    // shorter field holds only the cut text.
                    if (f && f->DataType() == ftString &&
                        f->AsString() == std::string(TruncateAnsi(kPlaceholderKey, static_cast<size_t>(f->Size())))) {
                        failed = static_cast<int>(i) + 1;
                        break;
                    }
                }
            if (status)
                status->Step();
        }
    } catch (...) {
        status.reset();
        cdsBody1->EnableControls();
        throw;
    }
    status.reset();
    if (!failed) {
        // The starting line is returned to only when its bookmark is still valid after the
        // rewrites.
        if (back.IsValid() && cdsBody1->BookmarkValid(back))
            cdsBody1->GotoBookmark(back);
        cdsBody1->EnableControls();
        return;
    }
    // The failing line stays current so that the user finds it; the
    // document stays in its edit state and nothing is sent.
    cdsBody1->GotoBookmark(rows[static_cast<size_t>(failed - 1)]);
    cdsBody1->EnableControls();
    std::string text = FormatMessageText(
        FrameworkText("TdmDouble", "sLineKeyNotSet", "第 %s 笔单身无法取得单头的键值，单据未保存。"),
        {Variant(LineName(failed))});
    if (!reason.empty())
        text += "\r\n" + reason;
    ShowErrorText(text);
    // The exception carries the message and the 1-based number of the failing line.
    throw ELineKeyNotSet(text, failed);
}

// ====================================================================== duplicates and sorting

bool TdmDouble::RecloneBody()
{
    // The clone shares the lines' data. False when the lines are closed or cloning raises.
    try {
        if (!cdsBody1->Active())
            return false;
        cloneSet_->CloneCursor(*cdsBody1, true);
        return cloneSet_->Active();
    } catch (...) {
        return false;
    }
}

bool TdmDouble::IsDuplicateBodyKey(TField& field, const std::string& fieldNames)
{
    // fieldNames joins fields with '+', e.g. "TB004+TB005"; when blank, the field's own name is
    // used. Values are tab-terminated so that "A"+"BC" and "AB"+"C" differ.
    std::vector<std::string> names = SplitList(TrimText(fieldNames).empty() ? field.FieldName() : fieldNames, '+');
    std::string key;
    for (const std::string& n : names) {
        TField* f = cdsBody1->FindField(n);
        key += (f ? f->AsString() : std::string()) + "\t";
    }
    if (!cloneSet_->Active() && !RecloneBody())
        return false;
    // The current line is told apart by its row, not by a record number: the
    // clone need not list the lines in the same order, and a line being
    // inserted is not stored at all yet.
    const void* current = cdsBody1->State() == dsInsert ? nullptr : cdsBody1->GetBookmark().row;
    for (cloneSet_->First(); !cloneSet_->Eof(); cloneSet_->Next()) {
        std::string other;
        for (const std::string& n : names) {
            TField* f = cloneSet_->FindField(n);
            other += (f ? f->AsString() : std::string()) + "\t";
        }
        if (other == key && cloneSet_->GetBookmark().row != current)
            return true;
    }
    return false;
}

void TdmDouble::SortBodyBy(const std::string& fieldName)
{
    IDataModuleOwner* form = OwnerForm();
    // Sorting needs the form's consent and open lines. After ReindexBy, nothing more is done when
    // the row count is unchanged; otherwise the header cursor is nudged with both change handlers
    // detached, the line identity is refreshed, and errors are only logged.
    if (!form || !form->AllowsColumnSort(true) || !cdsBody1->Active())
        return;
    int before = cdsBody1->RecordCount();
    if (!ReindexBy(*cdsBody1, BodySortField, DefaultBodyIndexFieldNames, fieldName))
        return;
    if (cdsBody1->RecordCount() == before)
        return;
    try {
        WithoutDataChange(dsMain, [this] { WithoutDataChange(dsBody1, [this] { NudgeCursor(*cdsMain); }); });
        form->ShowLineIdentity();
    } catch (const std::exception& e) {
        LogProgram(std::string("DoubleCD-1025:") + e.what());
    }
}

bool TdmDouble::RestoreBodyIndex()
{
    const std::string byName = "IndexName=", byFields = "IndexFieldNames=";
    // Back to the design-time ordering when one was recorded. Otherwise the index is set to the
    // line's first own key: with two header keys and "TB001,TB002,TB003", that is "TB003". In
    // every case the column-sort field is cleared.
    if (DesignBodyIndex.compare(0, byName.size(), byName) == 0)
        cdsBody1->SetIndexName(DesignBodyIndex.substr(byName.size()));
    else if (DesignBodyIndex.compare(0, byFields.size(), byFields) == 0)
        cdsBody1->SetIndexFieldNames(DesignBodyIndex.substr(byFields.size()));
    else {
        std::vector<std::string> lines = KeyItems(BodyKeyFields);
        size_t own = KeyItems(KeyFields).size();
        cdsBody1->SetIndexName("");
        cdsBody1->SetIndexFieldNames(own < lines.size() ? lines[own] : std::string());
    }
    BodySortField = nullptr;
    return true;
}

// ====================================================================== permission

bool TdmDouble::CanModify()
{
    // Three stages, each refusing with its own message pair: the header's check, the lines'
    // base-data check with prefix "D11", then, when "F11_KEY" is defined, the data set nested
    // under the lines checked for every line.
    bool permitted = TdmSingle::CanModify();
    if (!permitted)
        return false;
    std::string denied;
    permitted = CheckBaseLimit(cdsBody1, "D11", denied);
    if (!permitted) {
        ShowDenied("200572", "200573", denied);
        return false;
    }
    // Without "F11_KEY", with closed lines, or with no data set whose master is cdsBody1, the line
    // check decides the result.
    if (!Broker || TrimText(Broker->ServerData.Value("F11_KEY")).empty() || !cdsBody1->Active())
        return permitted;
    TClientDataSet* nested = nullptr;
    for (TClientDataSet* ds : ClientDataSets())
        if (ds->MasterDataSet() == cdsBody1) {
            nested = ds;
            break;
        }
    if (!nested)
        return permitted;
    cdsBody1->DisableControls();
    TBookmark back = cdsBody1->GetBookmark();
    try {
        // Each move along the lines reloads the nested rows of that line; the scan stops at the
        // first refusal.
        for (cdsBody1->First(); !cdsBody1->Eof(); cdsBody1->Next()) {
            permitted = CheckBaseLimit(nested, "F11", denied);
            if (!permitted) {
                ShowDenied("200574", "200575", denied);
                break;
            }
        }
    } catch (...) {
        cdsBody1->EnableControls();
        throw;
    }
    // The cursor goes back to the line that was current before the scan when its bookmark is still
    // valid.
    if (back.IsValid() && cdsBody1->BookmarkValid(back))
        cdsBody1->GotoBookmark(back);
    cdsBody1->EnableControls();
    return permitted;
}

// ====================================================================== exports

bool TdmDouble::ExportLinesToExcel(TDataSet* head, TDataSet* lines, bool useNumberFormats, QObject* owner)
{
    // Both exports return false without a lines data set; the flag chooses between the formatted
    // and the plain writer.
    return lines && RunExport(head, lines, useNumberFormats ? TExportWriter::Formatted : TExportWriter::Plain, owner);
}

bool TdmDouble::ExportLinesToFile(TDataSet* head, TDataSet* lines, QObject* owner)
{
    return lines && RunExport(head, lines, TExportWriter::File, owner);
}

}  // namespace zentar
