/*
 * Base data module for document forms. The constructor builds the main client data set cdsMain
 * with its data source and a colour data set, and routes cdsMain's record events to member
 * handlers. LoadTableDefinitions then reads packet size, table, keys and select texts from the
 * broker's server data and opens cdsMain; after the open, currency display formats are applied to
 * the fields. Decimal places for quantity and money fields are resolved from a system parameter,
 * from DecimalFields and CurrencyFields, and from a cache of currency rows. Those decimals drive
 * the get-text and set-text handlers, which format, validate and range-check numbers. The
 * remaining code checks base-data permission against the application server and shows messages and
 * log lines.
 */
#include "datamodules/BaseCD.h"

#include "broker/Brokers.h"
#include "controls/LibVCLs.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/UserDefINI.h"
#include "settings/UserDefine.h"


#include <algorithm>
#include <cmath>
#include <set>

namespace zentar {

namespace {

// Wraps an ANSI string as a wide-string Variant, the form every server-call argument takes here.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The four digit types, in the order DigitTypeOf tries them and ApplyCurrencyFormats applies them.
constexpr TCurrencyDigitType kDigitTypes[] = {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount};

// Characters that separate field names in a field list; ContainsFieldWord needs one of them, or
// the string's end, on each side of a match.
bool IsFieldDelimiter(char c) { return c == ' ' || c == ',' || c == ':' || c == ';' || c == '\r' || c == '\n'; }

// "component||digit type" of a CurrencyFields line.
bool SplitCurrencyName(const std::string& name, std::string& component, std::string& digitType)
{
    // Splits at the first "||": "MA003||cdtMoney" gives component "MA003" and digit type
    // "cdtMoney", both trimmed. With no "||" it returns false and leaves both outputs untouched.
    size_t bars = name.find("||");
    if (bars == std::string::npos)
        return false;
    component = TrimText(name.substr(0, bars));
    digitType = TrimText(name.substr(bars + 2));
    return true;
}

// Matches case-insensitively against the names CurrencyDigitTypeName gives, so "CDTMONEY" yields
// cdtMoney. When nothing matches, type is left unset and the result is false.
bool DigitTypeOf(const std::string& name, TCurrencyDigitType& type)
{
    for (TCurrencyDigitType t : kDigitTypes)
        if (SameTextAscii(name, CurrencyDigitTypeName(t))) {
            type = t;
            return true;
        }
    return false;
}

// Blank or non-numeric values give 0, and a number beyond int range is narrowed by the cast.
int IntOf(const Variant& v)
{
    int64_t n = 0;
    return TryStrToInt(TrimText(VarToStr(v)), n) ? static_cast<int>(n) : 0;
}

}  // namespace

// ====================================================================== small types

void TNamedLines::Add(std::string name, std::string value, std::optional<int> object)
{
    // Appends without a duplicate check; Find returns the first match, so a later line with the
    // same name is never found.
    lines_.push_back({std::move(name), std::move(value), object});
}

// Changes the first line whose name matches case-insensitively, or appends a new line with no
// object number.
void TNamedLines::SetValue(const std::string& name, const std::string& value)
{
    if (TListLine* l = Find(name))
        l->value = value;
    else
        Add(name, value);
}

const TListLine* TNamedLines::Find(std::string_view name) const
{
    for (const TListLine& l : lines_)
        if (SameTextAscii(l.name, name))
            return &l;
    return nullptr;
}

TListLine* TNamedLines::Find(std::string_view name)
{
    for (TListLine& l : lines_)
        if (SameTextAscii(l.name, name))
            return &l;
    return nullptr;
}

// A missing name and a line with an empty value both give an empty string.
std::string TNamedLines::Value(std::string_view name) const
{
    const TListLine* l = Find(name);
    return l ? l->value : std::string();
}

// These are the exact names that follow "||" in CurrencyFields line names; any other value gives
// an empty string.
const char* CurrencyDigitTypeName(TCurrencyDigitType type)
{
    switch (type) {
    case cdtPrice: return "cdtPrice";
    case cdtMoney: return "cdtMoney";
    case cdtUnitCost: return "cdtUnitCost";
    case cdtCostsAmount: return "cdtCostsAmount";
    }
    return "";
}

// Maps a digit type to its stored count; any other value gives 0.
int TCurrencySetting::Decimals(TCurrencyDigitType type) const
{
    switch (type) {
    case cdtPrice: return PriceDecimals;
    case cdtMoney: return MoneyDecimals;
    case cdtUnitCost: return UnitCostDecimals;
    case cdtCostsAmount: return CostsAmountDecimals;
    }
    return 0;
}

// Case-insensitive whole-word search. For text "QTY,PRICE": the word "PRICE" is found at 4, with
// ',' before it and the end after it, so true. The word "RICE" is found at 5 with 'P' before it,
// so the search goes on and finally gives false. An empty word is never found.
bool ContainsFieldWord(std::string_view text, std::string_view word)
{
    if (word.empty())
        return false;
    std::string up = UpperAscii(text), w = UpperAscii(word);
    // Resuming at at + 1 rather than past the match lets an occurrence that starts inside a
    // rejected one still be tried.
    for (size_t at = FindText(up, w); at != std::string::npos; at = FindText(up, w, at + 1)) {
        bool before = at == 0 || IsFieldDelimiter(up[at - 1]);
        size_t end = at + w.size();
        bool after = end == up.size() || IsFieldDelimiter(up[end]);
        if (before && after)
            return true;
    }
    return false;
}

// ====================================================================== creation

TdmBase::TdmBase(QObject* owner) : TdmRadical(owner)
{
    // Each data set and source is parented to the module, so Qt deletes it with the module. Each
    // event lambda captures this and forwards to a member handler.
    cdsMain = new TClientDataSet(this);
    cdsMain->setObjectName("cdsMain");
    // The default packet size holds until LoadTableDefinitions reads the server's MAX_RECORD.
    cdsMain->PacketRecords = kDefaultPacketRecords;
    cdsMain->FetchOnDemand = false;
    cdsMain->RemoteServer = Providers();
    cdsMain->BeforeOpen = [this](TDataSet& ds) { cdsMainBeforeOpen(ds); };
    cdsMain->AfterOpen = [this](TDataSet& ds) { cdsMainAfterOpen(ds); };
    cdsMain->AfterEdit = [this](TDataSet& ds) { cdsMainAfterEdit(ds); };
    cdsMain->BeforePost = [this](TDataSet& ds) { cdsMainBeforePost(ds); };
    cdsMain->BeforeScroll = [this](TDataSet& ds) { cdsMainBeforeScroll(ds); };
    cdsMain->AfterScroll = [this](TDataSet& ds) { cdsMainAfterScroll(ds); };
    cdsMain->OnNewRecord = [this](TDataSet& ds) { cdsMainNewRecord(ds); };

    dsMain = new TDataSource(this);
    dsMain->setObjectName("dsMain");
    dsMain->SetDataSet(cdsMain);

    // The colour set gets the same packet settings but no event handlers, and dsMainColor is not
    // bound to any data set here.
    cdsMainColor = new TClientDataSet(this);
    cdsMainColor->setObjectName("cdsMainColor");
    cdsMainColor->PacketRecords = kDefaultPacketRecords;
    cdsMainColor->FetchOnDemand = false;
    cdsMainColor->RemoteServer = Providers();
    dsMainColor = new TDataSource(this);
    dsMainColor->setObjectName("dsMainColor");
}

TdmBase::~TdmBase() = default;

void TdmBase::DataModuleCreate(QObject* sender)
{
    // The base class runs first, then every field list and the currency cache is emptied, so a
    // reused module starts without old settings.
    TdmRadical::DataModuleCreate(sender);
    ScrollFetch = true;
    NumberDefinitions.Clear();
    DecimalFields.Clear();
    CurrencyFields.Clear();
    CurrencySettings.clear();
    // All four display flags default to true until LoadNumberSettings reads the user's own
    // choices.
    MoneyAutoZero = MoneyThousand = QuantityAutoZero = QuantityThousand = true;
}

void TdmBase::DataModuleDestroy(QObject* sender)
{
    NumberDefinitions.Clear();
    DecimalFields.Clear();
    CurrencyFields.Clear();
    CurrencySettings.clear();
    // Nested data sets close with their masters; the rest one by one.
    for (TClientDataSet* ds : ClientDataSets()) {
        try {
            ds->Close();
        } catch (const std::exception& e) {
            LogProgram(std::string("BaseCD: closing ") + ds->objectName().toStdString() + ": " + e.what());
        }
    }
    if (MIDAS.Connected())
        MIDAS.Close();
    TdmRadical::DataModuleDestroy(sender);
}

bool TdmBase::IsLocalServer() { return IsLoopback(MIDAS.Address); }

// ====================================================================== table definitions

int TdmBase::PacketRecordsFromServer() const
{
    // A MAX_RECORD that is missing, non-numeric, zero or negative gives the default. A larger
    // value is capped at kMaxPacketRecords, so "500" yields 500 only when that is within the cap.
    int64_t n = 0;
    if (!Broker || !TryStrToInt(TrimText(Broker->ServerData.Value("MAX_RECORD")), n) || n <= 0)
        return kDefaultPacketRecords;
    return static_cast<int>(std::min<int64_t>(n, kMaxPacketRecords));
}

// The steps run in a fixed order. The packet size is set before Open, because Open fetches the
// first packet, and a cleared remote server is put back. Audit labels are set after Open, once the
// fields exist. Without a broker nothing is opened and the result is false.
bool TdmBase::LoadTableDefinitions()
{
    if (!Broker)
        return false;
    cdsMain->PacketRecords = PacketRecordsFromServer();
    if (!cdsMain->RemoteServer)
        cdsMain->RemoteServer = Providers();
    // The colours come in the documents' packets.
    cdsMainColor->PacketRecords = cdsMain->PacketRecords;
    if (!cdsMainColor->RemoteServer)
        cdsMainColor->RemoteServer = Providers();
    TableName = TrimText(Broker->ServerData.Value("M11_TABLE"));
    SetKeyFields(TrimText(Broker->ServerData.Value("M11_KEY")));
    std::string parse = Broker->GetSysParam("SYS150");
    // Only an uppercase 'Y' as the first character turns select parsing on; otherwise both select
    // lists keep their earlier values.
    if (!parse.empty() && parse[0] == 'Y') {
        ParseMainSelect(Broker->ServerData.Value("M11_SELECT"));
        ParseBodySelect(Broker->ServerData.Value("D11_SELECT"));
    }
    cdsMain->Open();
    SetAuditLabels(*cdsMain);
    OpenColorDataSets();
    return cdsMain->Active();
}

void TdmBase::OpenColorDataSets()
{
    // Colour conditions come with the colour query; until then cdsMainColor
    // stays closed, which every user of it reads as "no colours".
}

// Assigns only when the text differs ignoring case, so a change of case alone keeps the old
// spelling.
void TdmBase::SetKeyFields(const std::string& keys)
{
    if (!SameTextAscii(keys, KeyFields))
        KeyFields = keys;
}

// Drops the first column and stops at the first FROM. "select MA001, MA002 as X from T" becomes "
// MA002 AS X FROM T", then "MA002 AS X" after the cut and trim, then "MA002 X" once " AS " is
// removed. A statement with no comma clears the list.
void TdmBase::ParseMainSelect(const std::string& text)
{
    std::string up = UpperAnsi(text);
    size_t comma = FindText(up, ",");
    if (comma == std::string::npos) {
        MainSelectList.clear();
        return;
    }
    up.erase(0, comma + 1);
    size_t from = FindText(up, "FROM");
    if (from != std::string::npos)
        up.erase(from);
    MainSelectList = ReplaceAll(TrimText(up), " AS ", " ", false);
}

void TdmBase::ParseBodySelect(const std::string& text)
{
    // Finds the statement's own FROM by tracking bracket depth, so a FROM inside a sub-query
    // column is passed over.
    std::string up = UpperAnsi(text);
    // The FROM of the statement itself, not one of a sub-query.
    size_t from = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < up.size();) {
        unsigned char c = static_cast<unsigned char>(up[i]);
        // Both bytes of a double-byte character are skipped together, so a trail byte is never
        // read as '(' or ')'.
        if (IsDoubleByteLead(c) && i + 1 < up.size()) {
            i += 2;
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (depth == 0 && up.compare(i, 4, "FROM") == 0) {
            from = i;
            break;
        }
        ++i;
    }
    // With no FROM at depth zero, for example when brackets do not balance, the first FROM
    // anywhere is used.
    if (from == std::string::npos)
        from = FindText(up, "FROM");
    std::string head = from == std::string::npos ? up : up.substr(0, from);
    head = ReplaceAll(TrimText(head), " AS ", " ", false);
    size_t comma = FindText(head, ",");
    // As in ParseMainSelect, the first column is dropped; a single-column select leaves the list
    // empty.
    BodySelectList = comma == std::string::npos ? std::string() : head.substr(comma + 1);

    BodyJoin.clear();
    if (from == std::string::npos)
        return;
    // A join keyword is a word of its own followed by a blank: LEFT(...) the
    // function and a column such as LEFTQTY are no joins.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t join = std::string::npos;
    // Each keyword's first standalone occurrence after FROM is found, and the earliest of the
    // three is kept. Reading up[at - 1] stays in range because every search starts at from + 4.
    for (std::string_view word : {"LEFT", "RIGHT", "INNER"}) {
        for (size_t at = FindText(up, word, from + 4); at != std::string::npos; at = FindText(up, word, at + 1)) {
            size_t end = at + word.size();
            if ((isBlank(up[at - 1]) || up[at - 1] == ')') && end < up.size() && isBlank(up[end])) {
                if (join == std::string::npos || at < join)
                    join = at;
                break;
            }
        }
    }
    if (join == std::string::npos)
        return;
    // The offsets found in the uppercased copy are applied to the original text, so the join keeps
    // its case; this needs UpperAnsi to keep every byte where it was. From "... FROM T a LEFT JOIN
    // U b ON a.K=b.K WHERE x" the result is " LEFT JOIN U b ON a.K=b.K ".
    size_t where = FindText(up, "WHERE", join);
    BodyJoin = " " + text.substr(join, (where == std::string::npos ? text.size() : where) - join);
}

// Empty hook for derived modules.
void TdmBase::AfterBind() {}

void TdmBase::ShowManageFields(bool show) { ShowAuditFields(*cdsMain, show); }

// ====================================================================== record events

void TdmBase::cdsMainBeforeOpen(TDataSet&) {}

// Formats are applied first because the fields exist only once the set is open. Without an
// application server object the total stays 0. If the count call fails, the total falls back to
// the records fetched so far.
void TdmBase::cdsMainAfterOpen(TDataSet&)
{
    ApplyAllCurrencyFormats();
    TotalRecordCount = 0;
    if (!AppServer.IsObject())
        return;
    try {
        TotalRecordCount = OleCall(AppServer, "GetRecCount").AsInteger();
    } catch (const std::exception& e) {
        // The documents are open; only the "n/total" counter lacks its total.
        LogProgram(std::string("BaseCD GetRecCount: ") + e.what());
        TotalRecordCount = cdsMain->RecordCount();
    }
}

// Audit fields are stamped only while the owning form is in its edit state, not during an insert
// or a programmatic edit.
void TdmBase::cdsMainAfterEdit(TDataSet& dataSet)
{
    IDataModuleOwner* form = OwnerForm();
    if (form && form->CurrentFormState() == fmEdit)
        StampAuditFields(dataSet);
}

void TdmBase::cdsMainBeforePost(TDataSet& dataSet)
{
    IDataModuleOwner* form = OwnerForm();
    // Abort cancels the post when the form's required-field check fails; with no owning form, no
    // check is made.
    if (form && !form->CheckRequired(dataSet))
        Abort();
}

void TdmBase::cdsMainBeforeScroll(TDataSet& dataSet)
{
    // Reaching the end of the fetched records while browsing pulls the next packet before the
    // scroll, as long as ScrollFetch is on.
    if (ScrollFetch && dataSet.State() == dsBrowse && dataSet.Eof())
        FetchNextPacketQuietly(cdsMain, dsMain);
}

void TdmBase::cdsMainAfterScroll(TDataSet& dataSet)
{
    IDataModuleOwner* form = OwnerForm();
    if (!form)
        return;
    try {
        form->RecordMoved(dataSet);
    } catch (...) {
        // The rights and counters catch up on the next move; a scroll is
        // never refused for them.
    }
}

// Audit fields come first, then the module's defaults, and null defaults only fill what those two
// left empty.
void TdmBase::cdsMainNewRecord(TDataSet& dataSet)
{
    StampAuditFields(dataSet);
    SetDefaultValues();
    SetNullDefaults(dataSet);
}

// ====================================================================== decimals

int TdmBase::SysQuantityDecimals()
{
    // sys068 is read at most once per module, even when it comes back empty or there is no broker;
    // a value that does not parse gives 3 places.
    if (!quantityRead_) {
        QuantityDecimals = Broker ? TrimText(Broker->GetSysParam("sys068")) : std::string();
        quantityRead_ = true;
    }
    int64_t n = 0;
    return TryStrToInt(QuantityDecimals, n) ? static_cast<int>(n) : 3;
}

// QuantityFields wins and gives the system's quantity decimals. Otherwise the first DecimalFields
// line listing the field gives its object number, or else its name read as a number. A line with
// neither is passed over, and -1 means no rule applies.
int TdmBase::QuantityDecimalsOf(const std::string& fieldName)
{
    if (fieldName.empty())
        return -1;
    if (ContainsFieldWord(QuantityFields, fieldName))
        return SysQuantityDecimals();
    for (const TListLine& line : DecimalFields) {
        if (!ContainsFieldWord(line.value, fieldName))
            continue;
        if (line.object)
            return *line.object;
        int64_t n = 0;
        if (TryStrToInt(TrimText(line.name), n))
            return static_cast<int>(n);
    }
    return -1;
}

int TdmBase::MoneyDecimalsOf(const std::string& fieldName)
{
    if (fieldName.empty())
        return -1;
    // Only the first line listing the field decides. A malformed name, an unknown digit type or an
    // unfound component gives -1 at once, without trying later lines.
    for (const TListLine& line : CurrencyFields) {
        if (!ContainsFieldWord(line.value, fieldName))
            continue;
        std::string component, digitName;
        TCurrencyDigitType type;
        if (!SplitCurrencyName(line.name, component, digitName) || !DigitTypeOf(digitName, type))
            return -1;
        std::string code;
        // SYS003 names the system currency parameter; any other component is a field whose current
        // value is the currency code.
        if (SameTextAscii(component, "SYS003"))
            code = Broker ? TrimText(Broker->GetSysParam("SYS003")) : std::string();
        else if (TField* f = FindFieldComponent(component))
            code = TrimText(f->AsString());
        else
            return -1;
        return GetCurrencyDecimals(code, type);
    }
    return -1;
}

int TdmBase::GetFieldDecimals(const std::string& fieldName)
{
    if (fieldName.empty())
        return -1;
    int d = QuantityDecimalsOf(fieldName);
    // Quantity rules take precedence, so a field listed both ways is shown as a quantity.
    return d >= 0 ? d : MoneyDecimalsOf(fieldName);
}

// Returns -1 for a blank code or no broker. Otherwise it answers from the cache, which is filled
// per code by one server query; a failed query is logged and left uncached, so the next display
// asks again.
int TdmBase::GetCurrencyDecimals(const std::string& codeIn, TCurrencyDigitType type)
{
    std::string code = TrimText(codeIn);
    if (code.empty() || !Broker)
        return -1;
    auto it = CurrencySettings.find(code);
    if (it == CurrencySettings.end()) {
        Variant rows;
        try {
            rows = Broker->CallServer(
                "SimpleSql",
                VarArrayOf({W("select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001=" +
                              QuotedStr(code)),
                            W("MF001,MF003,MF004,MF005,MF006"), W(Broker->DBName), W("N")}));
        } catch (const std::exception& e) {
            // Not cached: the next display asks again.
            LogProgram(std::string("BaseCD currency ") + code + ": " + e.what());
            return -1;
        }
        if (rows.IsArray()) {
            for (const Variant& row : rows.Array().Items()) {
                // Rows with fewer than five columns are ignored rather than read out of range.
                if (!row.IsArray() || row.Array().ElementCount() < 5)
                    continue;
                const std::vector<Variant>& v = row.Array().Items();
                TCurrencySetting s;
                s.Code = TrimText(VarToStr(v[0]));
                s.PriceDecimals = IntOf(v[1]);
                s.MoneyDecimals = IntOf(v[2]);
                s.UnitCostDecimals = IntOf(v[3]);
                s.CostsAmountDecimals = IntOf(v[4]);
                CurrencySettings[s.Code] = s;
            }
        }
        // The lookup is repeated by the requested code. If no row was stored under exactly that
        // code, a placeholder holding only the code is cached, so a code the table lacks is not
        // queried again.
        it = CurrencySettings.find(code);
        if (it == CurrencySettings.end())
            it = CurrencySettings.emplace(code, TCurrencySetting{code}).first;
    }
    return it->second.Decimals(type);
}

// ====================================================================== number formats

void TdmBase::SetNumberFormats(const std::string& fieldList, int decimals, bool isMoney)
{
    // Entries look like "cdsMain:MA001,MA002;cdsBody1:MB003". An entry without a colon or naming
    // an unknown data set is skipped, and so is any field that is missing or not numeric.
    for (const std::string& entry : SplitList(fieldList, ';')) {
        size_t colon = entry.find(':');
        if (colon == std::string::npos)
            continue;
        TClientDataSet* ds = FindDataSet(TrimText(entry.substr(0, colon)));
        if (!ds)
            continue;
        // The data set's events are restored on both the normal and the exception path.
        TDataSetEventsRecord saved;
        SaveDataSetEvents(ds, saved);
        try {
            for (const std::string& name : SplitList(entry.substr(colon + 1), ',')) {
                TField* f = ds->FindField(name);
                if (!f || !qobject_cast<TNumericField*>(f))
                    continue;
                // An existing handler is never replaced, so whichever call installs it first fixes
                // whether the field is shown as money or as a quantity.
                if (!f->OnGetText) {
                    if (isMoney)
                        f->OnGetText = [this](TField& s, std::string& t, bool d) { MoneyFieldGetText(s, t, d); };
                    else
                        f->OnGetText = [this](TField& s, std::string& t, bool d) { QuantityFieldGetText(s, t, d); };
                }
                // Decimals of -1 give "##0.#######", seven optional places; 2 gives "##0.##".
                f->SetEditFormat(decimals < 0 ? std::string("##0.#######")
                                              : "##0." + std::string(static_cast<size_t>(decimals), '#'));
                if (!f->OnSetText)
                    f->OnSetText = [this](TField& s, const std::string& t) { NumberFieldSetText(s, t); };
            }
        } catch (...) {
            RestoreDataSetEvents(ds, saved);
            throw;
        }
        RestoreDataSetEvents(ds, saved);
    }
}

// A null field shows empty. Edit text follows EditFormat. Display text uses the kind's decimals,
// or the raw string when they are -1. Money is rounded to at most 18 places before formatting, so
// 2.675 with 2 places is rounded by RoundTo, not by the format.
void TdmBase::DisplayNumber(TField& sender, std::string& text, bool displayText, bool money)
{
    if (sender.IsNull()) {
        text.clear();
        return;
    }
    if (!displayText) {
        text = sender.EditFormat().empty() ? sender.AsString()
                                           : TNumericField::FormatNumber(sender.EditFormat(), sender.AsFloat());
        return;
    }
    int d = money ? MoneyDecimalsOf(sender.FieldName()) : QuantityDecimalsOf(sender.FieldName());
    if (d < 0) {
        text = sender.AsString();
        return;
    }
    bool thousand = money ? MoneyThousand : QuantityThousand;
    bool autoZero = money ? MoneyAutoZero : QuantityAutoZero;
    std::string format = NumberDisplayFormat(thousand, autoZero, d);
    double v = sender.AsFloat();
    if (money)
        v = RoundTo(std::min(d, 18), v);
    text = TNumericField::FormatNumber(format, v);
}

void TdmBase::MoneyFieldGetText(TField& sender, std::string& text, bool displayText)
{
    DisplayNumber(sender, text, displayText, true);
}

void TdmBase::QuantityFieldGetText(TField& sender, std::string& text, bool displayText)
{
    DisplayNumber(sender, text, displayText, false);
}

void TdmBase::NumberFieldSetText(TField& sender, const std::string& text)
{
    // Fields that are not numeric store the text unchanged.
    if (!qobject_cast<TNumericField*>(&sender)) {
        sender.SetAsString(text);
        return;
    }
    // Thousands commas are stripped, so "1,234.5" is read as 1234.5. An empty entry stores 0, not
    // null.
    std::string typed = TrimText(ReplaceAll(text, ",", "", false));
    double value = 0;
    if (!typed.empty() && (!TryStrToFloat(typed, value) || !std::isfinite(value))) {
        // Refused, not turned into 0: the field keeps what it had.
        std::string message = FrameworkText("TdmBase", "sInvalidNumber", "“%s”不是有效的数值");
        ShowErrorText(FormatMessageText(message, {Variant(text)}));
        Abort();
    }
    int d = GetFieldDecimals(sender.FieldName());
    if (d >= 0)
        value = RoundTo(std::min(d, 18), value);
    if (const TListLine* def = NumberDefinitions.Find(sender.FieldName())) {
        int64_t p = 0, s = 0;
        size_t dot = def->value.find('.');
        bool ok = TryStrToInt(TrimText(def->value.substr(0, dot)), p) &&
                  (dot == std::string::npos || TryStrToInt(TrimText(def->value.substr(dot + 1)), s));
        // Definitions are "precision.scale". For "10.2" with 2 field decimals the limit is
        // "99999999.99", and anything beyond plus or minus that is refused. When the integer
        // digits come to 0 or 300 and more, no limit is checked.
        if (ok && p - s > 0 && p - s < 300) {
            std::string limit(static_cast<size_t>(p - s), '9');
            // With decimals of -1 places is negative, so the limit has no fraction part.
            int64_t places = std::min<int64_t>(d, s);
            if (places > 0)
                limit += "." + std::string(static_cast<size_t>(places), '9');
            double l = 0;
            TryStrToFloat(limit, l);
            const std::string label = sender.DisplayLabel();
            if (value > l || value < -l) {
                bool above = value > l;
                if (Broker)
                    Broker->ShowCodeMessage("E", above ? "100280" : "100288", mbOK, false, 936,
                                            {Variant(label), Variant(above ? limit : "-" + limit)});
                Abort();
            }
        }
    }
    // Integer fields get the value rounded half away from zero by llround.
    if (IsIntegerType(sender.DataType()))
        sender.SetAsLargeInt(std::llround(value));
    else
        sender.SetAsFloat(value);
}

// Each NUMFD row gives name, precision and scale, stored as "p.s". The first row for a name is
// kept, and short rows or blank names are skipped. A failed query leaves the list as it was.
void TdmBase::LoadNumberDefinitions(const std::string& table)
{
    if (table.empty() || !Broker)
        return;
    Variant rows;
    if (!Broker->QueryData("NUMFD", "01", rows, VarArrayOf({W(table)})) || !rows.IsArray())
        return;
    for (const Variant& row : rows.Array().Items()) {
        if (!row.IsArray() || row.Array().ElementCount() < 3)
            continue;
        const std::vector<Variant>& v = row.Array().Items();
        std::string name = TrimText(VarToStr(v[0]));
        if (name.empty() || NumberDefinitions.Contains(name))
            continue;
        NumberDefinitions.Add(name, std::to_string(IntOf(v[1])) + "." + std::to_string(IntOf(v[2])));
    }
}

// Case-insensitive lookup among every client data set beneath the module.
TClientDataSet* TdmBase::FindDataSet(std::string_view name) const
{
    for (TClientDataSet* ds : findChildren<TClientDataSet*>())
        if (SameTextAscii(ds->objectName().toStdString(), name))
            return ds;
    return nullptr;
}

// The first hit wins, in this order: a field component by object name; a data-set-name prefix plus
// field name, where "cdsMainMA003" gives cdsMain's MA003; then cdsMain by field name; then each
// data set in turn.
TField* TdmBase::FindFieldComponent(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    for (TField* f : findChildren<TField*>())
        if (SameTextAscii(f->objectName().toStdString(), name))
            return f;
    const std::vector<TClientDataSet*> sets = ClientDataSets();
    for (TClientDataSet* ds : sets) {
        std::string dsName = ds->objectName().toStdString();
        if (!dsName.empty() && name.size() > dsName.size() && SameTextAscii(name.substr(0, dsName.size()), dsName))
            if (TField* f = ds->FindField(name.substr(dsName.size())))
                return f;
    }
    if (TField* f = cdsMain->FindField(name))
        return f;
    for (TClientDataSet* ds : sets)
        if (TField* f = ds->FindField(name))
            return f;
    return nullptr;
}

// Collects each currency component once, skipping SYS003 and keeping only those that match the
// optional field and data set. For each component the code is the one passed in, or else the
// component's current value, and the field list of every digit type is then formatted with that
// currency's decimals.
void TdmBase::ApplyCurrencyFormats(TDataSet* dataSet, TField* currencyField, const std::string& code)
{
    std::vector<std::pair<std::string, TField*>> targets;
    for (const TListLine& line : CurrencyFields) {
        std::string component, digit;
        if (!SplitCurrencyName(line.name, component, digit) || SameTextAscii(component, "SYS003"))
            continue;
        TField* f = FindFieldComponent(component);
        if (!f || (currencyField && f != currencyField) || (dataSet && &f->DataSet() != dataSet))
            continue;
        bool seen = std::any_of(targets.begin(), targets.end(), [&](auto& t) { return t.second == f; });
        if (!seen)
            targets.emplace_back(component, f);
    }
    for (auto& [component, field] : targets) {
        std::string currency = code.empty() ? TrimText(field->AsString()) : code;
        for (TCurrencyDigitType type : kDigitTypes) {
            // Lines are looked up by the component spelling first seen, joined to the digit type
            // name as in "MA003||cdtPrice".
            std::string fieldList = CurrencyFields.Value(component + "||" + CurrencyDigitTypeName(type));
            if (!TrimText(fieldList).empty())
                SetNumberFormats(fieldList, GetCurrencyDecimals(currency, type), true);
        }
    }
}

void TdmBase::HookCurrencyField(TField& field)
{
    // An existing OnChange handler is left alone; otherwise a change of currency code reformats
    // that field's own data set at once.
    if (field.OnChange)
        return;
    field.OnChange = [this](TField& f) { ApplyCurrencyFormats(&f.DataSet(), &f, TrimText(f.AsString())); };
}

void TdmBase::ApplyAllCurrencyFormats() { ApplyCurrencyFormats(nullptr, nullptr, std::string()); }

// Reads the four display flags from the user's saved XML, each keeping its current value as the
// default. If the call fails, any flag not yet read keeps its value.
void TdmBase::LoadNumberSettings()
{
    if (!Broker)
        return;
    try {
        Variant answer = Broker->CallServer("GetUserDefine", VarArrayOf({W(Broker->CompanyID), W(Broker->UserID),
                                                                         W(Broker->ProgramID),
                                                                         W("NumberFieldsSetting")}));
        const std::string xml = UserDefineText(answer);
        auto read = [&](const char* name, bool& flag) { flag = ReadUserDefineFlag(xml, name, flag); };
        read("QuantityFieldAutoZero", QuantityAutoZero);
        read("QuantityFieldThousand", QuantityThousand);
        read("MoneyFieldAutoZero", MoneyAutoZero);
        read("MoneyFieldThousand", MoneyThousand);
    } catch (const std::exception& e) {
        // The defaults stay; the numbers still show.
        LogProgram(std::string("BaseCD number settings: ") + e.what());
    }
}

// ====================================================================== permission

bool TdmBase::CheckBaseLimit(TDataSet* dataSet, const std::string& prefixIn, std::string& denied)
{
    // True means permitted. An absent, closed or empty data set needs no check. The prefix is
    // normalised to end with '_', so "F1" becomes "F1_"; a prefix starting with F filters on
    // cdsBody1's keys, any other on cdsMain's.
    denied.clear();
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return true;
    std::string prefix = TrimText(prefixIn);
    if (prefix.empty() || prefix.back() != '_')
        prefix += '_';
    auto data = [this](const std::string& key) { return Broker ? TrimText(Broker->ServerData.Value(key)) : ""; };
    std::string aliases = data(prefix + "KEY");
    std::string condition;
    if (prefix[0] == 'F' || prefix[0] == 'f') {
        if (TClientDataSet* body = FindDataSet("cdsBody1"))
            BuildKeyFilter(*body, data("D11_KEY"), condition, data("D11_TABLE"), aliases);
    } else {
        BuildKeyFilter(*cdsMain, KeyFields, condition, data(prefix + "TABLE"), aliases);
    }
    const int count = dataSet->RecordCount();

    Variant answer;
    try {
        // A failing call returns false with denied left empty, so callers treat it as a refusal
        // rather than as "ALL".
        answer = OleCall(AppServer, "GetBaseLimitedRecs", {W(prefix), W(condition), Variant(int32_t{count})});
    } catch (const std::exception& e) {
        // Fails closed: a server that cannot say is no permission.
        std::string text = Utf8ToAnsi("BaseCD-876(对单身或子单身加基础数据权限时出错):") + e.what();
        LogProgram(text);
        ShowErrorText(FrameworkText("TdmBase", "sBaseLimitFailed", "无法检查基础数据权限：") + e.what());
        return false;
    }
    // A null, empty or blank answer means no restriction applies.
    if (answer.IsEmptyOrNull() || (answer.IsString() && TrimText(VarToStr(answer)).empty()))
        return true;

    try {
        if (!answer.IsArray() || answer.Array().ElementCount() < 1)
            throw EConvertError("the answer is not [count, keys]");
        const std::vector<Variant>& a = answer.Array().Items();
        int64_t permittedCount = 0;
        if (!TryStrToInt(TrimText(VarToStr(a[0])), permittedCount))
            throw EConvertError("the count '" + VarToStr(a[0]) + "' is not a number");
        // A permitted count of 0 refuses everything, reported as "ALL". A negative count, or one
        // equal to the records shown, permits everything.
        if (permittedCount == 0) {
            denied = "ALL";
            return false;
        }
        if (permittedCount < 0 || permittedCount == count)
            return true;

        std::set<std::string> permitted;
        if (a.size() > 1 && a[1].IsArray())
            for (const Variant& k : a[1].Array().Items())
                permitted.insert(TrimText(VarToStr(k)));
        std::vector<std::string> keyNames;
        for (const std::string& alias : SplitList(aliases, ',')) {
            size_t dot = alias.find('.');
            keyNames.push_back(dot == std::string::npos ? alias : alias.substr(dot + 1));
        }
        std::vector<std::string> refused;
        bool more = false;
        TBookmark firstRefused;
        // Controls are disabled for the walk and enabled again on both exit paths, so the grid
        // does not repaint every record.
        dataSet->DisableControls();
        TBookmark start = dataSet->GetBookmark();
        try {
            for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                std::string key;
                bool any = false;
                for (const std::string& name : keyNames) {
                    TField* f = dataSet->FindField(name);
                    if (!f)
                        continue;
                    // Each key part is padded to its field size and joined by '-', and only the
                    // whole key is trimmed afterwards. Sizes 4 and 3 holding "A1" and "B" give "A1
                    // -B", and the server's keys must match that.
                    key += (any ? "-" : "") + PadRight(f->AsString(), f->Size());
                    any = true;
                }
                if (permitted.count(TrimText(key)))
                    continue;
                // At most four refused keys are collected; a fifth adds ";...", so denied reads
                // like "A001;A002;A003;A004;...".
                if (refused.size() == 4) {
                    more = true;
                    break;
                }
                if (!firstRefused.IsValid())
                    firstRefused = dataSet->GetBookmark();
                refused.push_back(key);
            }
            // The cursor comes to rest on the first refused record, or returns to where it started
            // when none was found.
            TBookmark back = firstRefused.IsValid() ? firstRefused : start;
            if (back.IsValid() && dataSet->BookmarkValid(back))
                dataSet->GotoBookmark(back);
        } catch (...) {
            dataSet->EnableControls();
            throw;
        }
        dataSet->EnableControls();
        for (size_t i = 0; i < refused.size(); ++i)
            denied += (i ? ";" : "") + refused[i];
        if (more)
            denied += ";...";
        return false;
    } catch (const std::exception& e) {
        std::string text = Utf8ToAnsi("BaseCD-876(解读对单身或子单身加基础数据权限的结果时出错):") + e.what();
        LogProgram(text);
        ShowErrorText(FrameworkText("TdmBase", "sBaseLimitFailed", "无法检查基础数据权限：") + e.what());
        // An answer that cannot be read also fails closed, with denied emptied.
        denied.clear();
        return false;
    }
}

// Always true here.
bool TdmBase::CanModify() { return true; }

// ====================================================================== helpers

std::string TdmBase::FrameworkText(const std::string& section, const std::string& key, const char* utf8Default) const
{
    // The built-in text is passed through the broker's screen text when there is a broker, and the
    // owning form's language file may replace it; with no form the built-in text is used.
    std::string def = Broker ? Broker->ScreenText(Utf8ToWide(utf8Default)) : Utf8ToAnsi(utf8Default);
    if (IDataModuleOwner* form = OwnerForm())
        return form->LangText(section, key, false, def);
    return def;
}

void TdmBase::LogProgram(const std::string& text) const
{
    // Logs under the program ID, or "TdmBase" when there is none, at level "D"; a failed write is
    // swallowed.
    try {
        WriteAlertLog(Broker && !Broker->ProgramID.empty() ? Broker->ProgramID : std::string("TdmBase"), text, "D");
    } catch (...) {
        // A log that cannot be written does not stop the work it reports on.
    }
}

void TdmBase::ShowErrorText(const std::string& text) const
{
    // The message goes through the first route available: the form, then the broker, then a plain
    // dialog. Any failure to show it is swallowed.
    try {
        if (IDataModuleOwner* form = OwnerForm())
            form->ShowMessageDlg(text, TMsgDlgType::mtError, Buttons({mbOK}));
        else if (Broker)
            Broker->ShowMessageDialog(text, TMsgDlgType::mtError, Buttons({mbOK}), 0);
        else
            MessageDlg(text, TMsgDlgType::mtError, Buttons({mbOK}));
    } catch (...) {
    }
}

// Detaches OnDataChange while fn runs and reattaches it afterwards, even when fn throws; with no
// source, fn simply runs.
void TdmBase::WithoutDataChange(TDataSource* source, const std::function<void()>& fn)
{
    if (!source) {
        fn();
        return;
    }
    auto saved = std::move(source->OnDataChange);
    source->OnDataChange = nullptr;
    try {
        fn();
    } catch (...) {
        source->OnDataChange = std::move(saved);
        throw;
    }
    source->OnDataChange = std::move(saved);
}

}  // namespace zentar
