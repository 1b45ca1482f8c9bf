/*
 * Keeps voucher default formats and grid layouts in INI files, and adds helpers for client data
 * sets. TUserDefIni caches one section of its file as "key=value" lines, answers default-format
 * lookups from that cache, and reloads the cache after each write. The grid-view functions map a
 * data set to a section of a .ugs file under a configured folder, write each field as index;width
 * (plus a display format for numeric fields), and apply such entries back to the fields. The other
 * routines reopen a client data set with a condition, find the first empty required field, delete
 * a document's rows together with their nested rows, and fetch further packets with controls and
 * state-change handlers held off. Every rewrite goes through LoadForRewrite, so a file that exists
 * but cannot be read raises an exception instead of being overwritten.
 */
#include "UserDefINI.h"

#include "controls/WaitCursor.h"

#include "controls/LibVCLs.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QCursor>
#include <QGuiApplication>

#include <charconv>
#include <filesystem>
#include <memory>
#include <system_error>

namespace zentar {
namespace {

// The tag ReopenDataSet passes to WriteAlertLog when a reopen fails.
constexpr const char* kReopenLogTag = "knlBase-103";

// Reads an INI file that is about to be rewritten: a missing file is an
// empty document, but one that exists and cannot be read must not be
// replaced by what little we know.
void LoadForRewrite(TIniDocument& ini, const std::string& fileName)
{
    // A successful load, or a file that does not exist, returns normally. Only an existing file
    // that fails to load throws, quoting the first diagnostic when there is one.
    if (ini.LoadFromFile(fileName) || !FileExists(fileName))
        return;
    std::string why = ini.Diagnostics().empty() ? std::string("unreadable") : ini.Diagnostics().front();
    throw EInOutError("Cannot read " + fileName + ": " + why);
}

// A failed write becomes an exception, so no caller carries on as if the file had been saved.
void Save(const TIniDocument& ini, const std::string& fileName)
{
    if (!ini.SaveToFile(fileName))
        throw EInOutError("Cannot write " + fileName);
}

// Accepts only a whole trimmed decimal int. Example: " 12 " gives 12, while "12px", an empty text,
// "+12" (from_chars takes no plus sign) and out-of-range values all give false.
bool ParseInt(std::string_view text, int& value)
{
    std::string t = TrimText(text);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// Only numeric fields carry a display format in the grid-view files.
bool IsNumeric(const TField* f) { return qobject_cast<const TNumericField*>(f) != nullptr; }


}  // namespace

// ====================================================================== voucher formats

TUserDefIni::TUserDefIni() : TUserDefIni(TMarshalIniC().ClientPath + "UserDef.ini") {}

// The file is read at construction, so lookups need no earlier call.
TUserDefIni::TUserDefIni(std::string fileName) : fileName_(std::move(fileName)) { Reload(); }

// Example: report "R" with document key "a=b" gives "R_a$EQUAL$b", so no '=' inside the key can
// split the INI line.
std::string TUserDefIni::FormatKey(const std::string& report, const std::string& documentKey)
{
    // The report name is escaped as well: it is part of the same key.
    return ReplaceAll(report + "_" + documentKey, "=", "$EQUAL$", false);
}

// A file that fails to load leaves the cache empty, and every lookup then answers kNoDefault.
void TUserDefIni::Reload()
{
    lines_.clear();
    TIniDocument ini;
    if (!ini.LoadFromFile(fileName_))
        return;
    for (const auto& [key, value] : ini.ReadSectionValues(kSection))
        lines_.push_back(key + "=" + value);
}

std::string TUserDefIni::GetDefaultFormat(const std::string& report, const std::string& documentKey) const
{
    std::string key = FormatKey(report, documentKey);
    for (const std::string& line : lines_) {
        // Splits at the first '=', so a value may itself contain '='. The key cannot, because
        // FormatKey escapes it. An empty value is answered as kNoDefault, the same as a missing
        // entry.
        size_t eq = line.find('=');
        if (eq == std::string::npos || CompareAnsi(std::string_view(line).substr(0, eq), key, true) != 0)
            continue;
        std::string value = line.substr(eq + 1);
        return value.empty() ? kNoDefault : value;
    }
    return kNoDefault;
}

// The whole file is loaded before one key changes, so other sections and keys survive the save; a
// null value deletes the key.
void TUserDefIni::Write(const std::string& key, const std::string* value)
{
    TIniDocument ini;
    LoadForRewrite(ini, fileName_);
    if (value)
        ini.WriteString(kSection, key, *value);
    else
        ini.DeleteKey(kSection, key);
    Save(ini, fileName_);
}

void TUserDefIni::SetDefaultFormat(const std::string& report, const std::string& documentKey,
                                   const std::string& format)
{
    std::string key = FormatKey(report, documentKey);
    // A format of "<NEW>", in any letter case, deletes the entry instead of storing it.
    Write(key, UpperAnsi(format) != "<NEW>" ? &format : nullptr);
    // The reload keeps lines_ in step with the file after every change.
    Reload();
}

void TUserDefIni::DeleteDefaultFormat(const std::string& report, const std::string& documentKey)
{
    Write(FormatKey(report, documentKey), nullptr);
    Reload();
}

// ====================================================================== grid views

std::string SafePathPart(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Maps '/', '\\', ':' and control bytes to '_', while a double-byte pair is copied whole so
    // its second byte is never replaced. Example: "a/b:c" becomes "a_b_c".
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (IsDoubleByteLead(b) && i + 1 < text.size()) {
            out += text.substr(i, 2);
            ++i;
        } else if (b == '/' || b == '\\' || b == ':' || b < 0x20 || b == 0x7F) {
            out += '_';
        } else {
            out += static_cast<char>(b);
        }
    }
    // ".." is replaced after the byte mapping, so a part can never name a parent folder; "..."
    // becomes "__.". An empty result or "." becomes "_".
    out = ReplaceAll(out, "..", "__", false);
    if (out.empty() || out == ".")
        out = "_";
    return out;
}

std::string GridViewFolder()
{
    TMarshalIniC client;
    TIniDocument ini;
    ini.LoadFromFile(client.IniFileName);
    // A blank GridViewDataPath gives c_Data/ under the client path; any other value is made
    // absolute against the client path.
    std::string configured = TrimText(ini.ReadString("Client Components", "GridViewDataPath", ""));
    if (configured.empty())
        return client.ClientPath + "c_Data/";
    return MakeAbsoluteFolder(configured, client.ClientPath);
}

std::string GridViewSection(const TDataSet& dataSet, int detailIndex)
{
    std::string name = FromQString(dataSet.objectName());
    // A data set whose name contains CDSBODY in any case, given an index that is not negative,
    // gets "_" and the index appended. Example: cdsBody with index 2 uses section cdsBody_2, so
    // several details each keep their own section.
    if (detailIndex >= 0 && UpperAscii(name).find("CDSBODY") != std::string::npos)
        name += "_" + std::to_string(detailIndex);
    return name;
}

std::string GridViewFileFor(const std::string& subFolder, const std::string& baseName)
{
    std::string folder = GridViewFolder();
    std::string file = SafePathPart(baseName) + ".ugs";
    // The file in the sub-folder is used only when it exists; otherwise the shared file in the
    // folder itself is returned, which may not exist either.
    if (!subFolder.empty()) {
        std::string own = folder + SafePathPart(subFolder) + "/" + file;
        if (FileExists(own))
            return own;
    }
    return folder + file;
}

void LoadGridView(const std::string& subFolder, const std::string& baseName, TDataSet* dataSet, int detailIndex)
{
    // Unnamed data sets are skipped, since their section name would be empty.
    if (!dataSet || dataSet->objectName().isEmpty())
        return;
    std::string file = GridViewFileFor(subFolder, baseName);
    if (FileExists(file))
        ApplyGridView(file, dataSet, detailIndex);
}

void ApplyGridView(const std::string& fileName, TDataSet* dataSet, int detailIndex)
{
    if (!dataSet)
        return;
    TIniDocument ini;
    if (!ini.LoadFromFile(fileName))
        return;
    for (const auto& [key, value] : ini.ReadSectionValues(GridViewSection(*dataSet, detailIndex))) {
        if (value.empty())
            continue;
        TField* field = dataSet->FindField(key);
        if (!field)
            continue;
        // "index;width;rest": the rest is a display format, which may hold ";" itself.
        std::string rest = value;
        // Example: "3;80;#,##0.00" gives index text "3", width text "80", and "#,##0.00" left in
        // rest.
        std::string indexText = SplitFirst(rest, ";");
        std::string widthText = SplitFirst(rest, ";");
        int index = 0, width = 0;
        // An entry with a non-numeric index or width, or a negative width, is skipped whole.
        if (!ParseInt(indexText, index) || !ParseInt(widthText, width) || width < 0)
            continue;
        try {
            field->SetDisplayWidth(width);
            // An empty or blank format leaves the field's current display format in place.
            if (IsNumeric(field) && !TrimText(rest).empty())
                field->SetDisplayFormat(rest);
            field->SetIndex(index);
        } catch (const std::exception&) {
            // One entry that does not fit leaves the others standing.
        }
    }
}

void SaveGridView(const std::string& subFolder, const std::string& baseName, TDataSet* dataSet, int detailIndex)
{
    if (!dataSet || dataSet->objectName().isEmpty())
        return;
    std::string folder = GridViewFolder();
    // Saving always targets the sub-folder when one is given, while GridViewFileFor reads from
    // there only when the file exists.
    if (!subFolder.empty())
        folder += SafePathPart(subFolder) + "/";
    std::error_code ec;
    std::filesystem::create_directories(ToFileSystemPath(folder), ec);
    // A creation error is ignored when the folder exists anyway.
    if (ec && !std::filesystem::is_directory(ToFileSystemPath(folder)))
        throw EInOutError("Cannot create " + folder + ": " + ec.message());
    WriteGridView(folder + SafePathPart(baseName) + ".ugs", dataSet, detailIndex);
}

void WriteGridView(const std::string& fileName, TDataSet* dataSet, int detailIndex)
{
    if (!dataSet)
        return;
    TIniDocument ini;
    LoadForRewrite(ini, fileName);
    std::string section = GridViewSection(*dataSet, detailIndex);
    // The section is erased first, so fields no longer in the data set do not linger; the file's
    // other sections are kept.
    ini.EraseSection(section);
    for (TField* f : dataSet->Fields()) {
        // Written as index;width, plus ;format for numeric fields, which is the layout
        // ApplyGridView parses.
        std::string value = std::to_string(f->Index()) + ";" + std::to_string(f->DisplayWidth());
        if (IsNumeric(f))
            value += ";" + f->DisplayFormat();
        ini.WriteString(section, f->FieldName(), value);
    }
    Save(ini, fileName);
}

// ====================================================================== data-set routines

void ReopenDataSet(TClientDataSet* dataSet, const std::string& condition, const std::string& order)
{
    if (!dataSet)
        return;
    TWaitCursor wait;
    try {
        dataSet->Close();
        // A condition of "All", trimmed and compared ignoring ASCII case, is sent as an empty
        // condition.
        std::string where = SameTextAscii(TrimText(condition), "All") ? std::string() : condition;
        // The condition goes through ConvertVariantFromCodePage before it is sent; the order is
        // sent unchanged.
        dataSet->DataRequest(VarArrayOf({ConvertVariantFromCodePage(Variant(where), 936), Variant(order)}));
        dataSet->Open();
    } catch (const EAbort&) {
        dataSet->Close();
        throw;
    } catch (const std::exception& e) {
        try {
            WriteAlertLog(kReopenLogTag, e.what(), "D");
        } catch (const std::exception&) {
        }
        try {
            dataSet->Close();
        } catch (const std::exception&) {
        }
        throw;
    }
}

bool FindEmptyRequired(TDataSet* dataSet, const std::string& requiredList, TField*& field)
{
    // The out-parameter is cleared first, so it is null whenever false is returned.
    field = nullptr;
    if (!dataSet)
        return false;
    std::string name = FromQString(dataSet->objectName());
    // Entries look like "owner:field,field" and are separated by ';'. Only the first entry whose
    // owner matches the set's name is checked; the return after its loop means later entries for
    // the same owner are never read.
    for (const std::string& entry : SplitText(requiredList, ';')) {
        std::string fields = entry;
        std::string owner = TrimText(SplitFirst(fields, ":"));
        if (owner.empty() || CompareAnsi(owner, name, true) != 0)
            continue;
        for (const std::string& fieldName : SplitList(fields, ',')) {
            TField* f = dataSet->FindField(fieldName);
            // Missing, read-only, hidden and non-data fields are skipped; the first remaining
            // field whose text is blank is returned.
            if (!f || f->ReadOnly() || !f->Visible() || f->FieldKind() != fkData)
                continue;
            if (TrimText(f->Text()).empty()) {
                field = f;
                return true;
            }
        }
        return false;
    }
    return false;
}

namespace {

// The client data set that shows a nested field's rows: one the field's
// owner already has (so that grids on it follow), else a cursor made for the
// occasion.
TClientDataSet* NestedDataSetOf(TDataSetField* field, std::unique_ptr<TClientDataSet>& made)
{
    // Searches every client data set under the topmost parent, so an existing detail set anywhere
    // in that tree is found. A cursor made here is owned by the caller's unique_ptr and is freed
    // with it.
    QObject* top = &field->DataSet();
    while (top->parent())
        top = top->parent();
    for (TClientDataSet* d : top->findChildren<TClientDataSet*>())
        if (d->DataSetField() == field)
            return d;
    made = std::make_unique<TClientDataSet>();
    made->setObjectName(QString::fromStdString(field->FieldName()));
    made->SetDataSetField(field);
    return made.get();
}

// Handlers that would react to every single delete of a document's rows.
const std::vector<std::string> kQuietEvents = {"AfterDelete", "AfterScroll", "BeforeDelete", "BeforeScroll"};

void DeleteNested(TDataSet& dataSet, bool quiet)
{
    // Collects the nested fields first, then empties each nested set with DeleteDocument in whole
    // mode, which recurses through any deeper nesting.
    std::vector<TDataSetField*> nested;
    for (TField* f : dataSet.Fields())
        if (auto* n = qobject_cast<TDataSetField*>(f))
            nested.push_back(n);
    for (TDataSetField* n : nested) {
        std::unique_ptr<TClientDataSet> made;
        TClientDataSet* detail = NestedDataSetOf(n, made);
        // A closed detail set is opened so that its rows can be deleted.
        if (!detail->Active())
            detail->Open();
        DeleteDocument(detail, true, quiet);
    }
}

}  // namespace

bool DeleteDocument(TDataSet* dataSet, bool whole, bool quiet)
{
    if (!dataSet)
        return true;
    TNamedEvents kept;
    // The handlers named in kQuietEvents are taken off here and put back by Restore's destructor,
    // also when a delete throws.
    if (quiet)
        SaveNamedEvents(dataSet, kQuietEvents, kept);
    struct Restore {
        TDataSet* ds;
        TNamedEvents& kept;
        bool on;
        ~Restore()
        {
            if (on)
                RestoreNamedEvents(ds, kept);
        }
    } restore{dataSet, kept, quiet};

    auto* client = qobject_cast<TClientDataSet*>(dataSet);
    // Only a client set bound to a nested field is emptied whole; any other set loses just its
    // current record, together with that record's nested rows.
    if (whole && client && client->DataSetField()) {
        dataSet->DisableControls();
        struct Enable {
            TDataSet* ds;
            ~Enable() { ds->EnableControls(); }
        } enable{dataSet};
        // Deletes from the last row backwards, removing each row's nested rows first, until the
        // set is empty; Enable's destructor re-enables the controls even on an exception.
        dataSet->Last();
        while (!dataSet->IsEmpty()) {
            DeleteNested(*dataSet, quiet);
            dataSet->Delete();
            if (!dataSet->IsEmpty())
                dataSet->Last();
        }
    } else {
        DeleteNested(*dataSet, quiet);
        dataSet->Delete();
    }
    // Returns true on every path that does not throw.
    return true;
}

void LastOrNextPacket(TClientDataSet* dataSet)
{
    if (!dataSet)
        return;
    // At the end of the data, the next packet is fetched instead of moving.
    if (dataSet->Eof()) {
        dataSet->GetNextPacket();
        return;
    }
    // The last record fetched so far, not the last of the whole result.
    bool onDemand = dataSet->FetchOnDemand;
    // Restore's destructor puts FetchOnDemand back, also when Last throws.
    dataSet->FetchOnDemand = false;
    struct Restore {
        TClientDataSet* ds;
        bool v;
        ~Restore() { ds->FetchOnDemand = v; }
    } restore{dataSet, onDemand};
    dataSet->Last();
}

void FetchNextPacketQuietly(TClientDataSet* dataSet, TDataSource* source)
{
    // Fetches only when the set is open, browsing and not yet fully fetched.
    if (!dataSet || !dataSet->Active() || dataSet->State() != dsBrowse || dataSet->AllFetched())
        return;
    // The position counts as the end at Eof, on an empty set, or on the record whose RecNo equals
    // RecordCount.
    bool atEnd = dataSet->Eof() || dataSet->IsEmpty() || dataSet->RecNo() == dataSet->RecordCount();
    if (!atEnd)
        return;
    dataSet->DisableControls();
    std::function<void(TDataSource&)> stateChange;
    if (source)
        std::swap(stateChange, source->OnStateChange);
    struct Restore {
        TClientDataSet* ds;
        TDataSource* src;
        std::function<void(TDataSource&)>& handler;
        ~Restore()
        {
            if (src)
                std::swap(handler, src->OnStateChange);
            // Controls are re-enabled after the handler is back in place, in the destructor, so
            // this also happens on an exception.
            ds->EnableControls();
        }
    } restore{dataSet, source, stateChange};
    dataSet->GetNextPacket();
}

}  // namespace zentar
