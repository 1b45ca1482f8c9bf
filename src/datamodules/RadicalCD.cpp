/*
 * Connects to the application server and a second lookup server with the same sign-on, keeps the
 * audit columns and FLAG update counter of each row, and supplies the text handlers that convert,
 * check and store dates, year-months, times, durations, percentages and quick codes. Handlers are
 * found by name and bound to fields through BindFieldEvent; every refusal goes through Refuse,
 * which shows a coded message and aborts. StampAuditFields leaves FLAG negative in a changed row
 * and NormalizeFlags makes it positive again, nested lines first, before ApplyDataSet sends the
 * updates.
 */
#include "RadicalCD.h"

#include "broker/Brokers.h"
#include "controls/LibVCLs.h"
#include "platform/AppServerProvider.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"
#include "runtime/ZTERPGeneratorU.h"

#include <cmath>
#include <cstdio>

namespace zentar {

namespace {

// The providers of the server MIDAS is connected to, looked up when a data
// set opens (so that the data sets can be set up before the connection).
class ConnectionProviders : public TProviderSource {
public:
    // The connection is held by reference, so it must outlive this provider source.
    explicit ConnectionProviders(const TSocketConnection& c) : connection_(c) {}
    std::shared_ptr<TProvider> FindProvider(const std::string& name) override
    {
        // A provider list is built from the connection's current AppServer at each lookup, so a
        // data set opened after a reconnect meets the new server.
        return TAppServerProviders(connection_.AppServer()).FindProvider(name);
    }

private:
    const TSocketConnection& connection_;
};

// The server name scLookUpData is given in the constructor; ConnectLookUpServer quotes it in its
// errors.
constexpr const char* kLookupServer = "F2WindowS.Class1";
// Compared without regard to case by IsAuditField, shown or hidden together by ShowAuditFields and
// labelled by SetAuditLabels.
constexpr const char* kAuditFields[] = {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE",
                                        "FLAG"};

// Insert and edit both count; the validators and the name filling of the lookup checks do nothing
// in other states.
bool Editing(const TDataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// A whole trimmed text as an integer; false for the empty text.
bool ReadInt(std::string_view text, int64_t& out)
{
    // Trimmed first, so " 42 " reads as 42; callers set their own default for an unreadable text.
    std::string t = TrimText(text);
    return !t.empty() && TryStrToInt(t, out);
}

// True when nothing but blanks and the given mask literals was typed: the
// edit control hands over an untouched mask ("    /  /  ") for a cleared entry.
bool BlankEntry(std::string_view text, std::initializer_list<std::string_view> literals)
{
    // Each non-empty literal becomes a blank: "    /  /  " with "/" leaves only blanks and counts
    // as cleared, while "  /03/  " keeps "03" and does not.
    std::string rest(text);
    for (std::string_view lit : literals)
        if (!lit.empty())
            rest = ReplaceAll(rest, lit, " ", false);
    return TrimText(rest).empty();
}

// The part before and the part after the first separator (trimmed); without
// the separator the whole text is the first part.
void SplitAt(std::string_view text, std::string_view sep, std::string& first, std::string& second)
{
    // An empty separator counts as absent. Example: "12 / 1950" with "/" gives "12" and "1950";
    // "1950" gives "1950" and an empty second part.
    size_t at = sep.empty() ? std::string::npos : FindText(text, sep);
    if (at == std::string::npos) {
        first = TrimText(text);
        second.clear();
        return;
    }
    first = TrimText(text.substr(0, at));
    second = TrimText(text.substr(at + sep.size()));
}

// Text comparison "greater than '0'", as the entry rules put it.
bool AboveZeroText(const std::string& s) { return CompareAnsi(s, "0", false) > 0; }

std::string YearMask(int dateType)
{
    // Type 4 gives two year digits, type 5 three, any other type four; the date, year-month and
    // year masks put this in their year position.
    return dateType == 4 ? "99" : dateType == 5 ? "999" : "9999";
}

// The kind read as a number plus one, as text.
std::string KindPlusOne(const std::string& kind)
{
    int64_t k = 0;
    // Example: "63" gives "64"; an empty or non-numeric kind throws EConvertError, which the
    // quick-code handlers let pass to their caller.
    if (!ReadInt(kind, k))
        throw EConvertError("'" + kind + "' is not a valid integer value");
    return std::to_string(k + 1);
}

// A list of names, positions kept, each trimmed.
std::vector<std::string> NameList(const std::string& names)
{
    // "A, B,,C" gives "A", "B", "", "C": empty positions stay so that names line up by index with
    // the cells of a lookup row.
    std::vector<std::string> list = SplitText(names, ',');
    for (std::string& n : list)
        n = TrimText(n);
    // An empty text splits into one empty entry, so it is turned into no names at all.
    if (list.size() == 1 && list[0].empty())
        list.clear();
    return list;
}

// The first element of the first row of a lookup answer.
bool FirstCell(const Variant& answer, Variant& cell)
{
    // A non-array answer or an array with no elements means nothing was chosen.
    if (!answer.IsArray() || answer.Array().ElementCount() == 0)
        return false;
    if (VarArrayDimCount(answer) == 2) {
        // A two-dimensional answer is read at its lowest row and column bounds.
        cell = answer.At(VarArrayLowBound(answer, 1), VarArrayLowBound(answer, 2));
        return true;
    }
    // Otherwise the first element is a row, which may itself be an array (its first element is
    // taken) or a plain value.
    Variant row = answer[VarArrayLowBound(answer, 1)];
    if (row.IsArray()) {
        if (row.Array().ElementCount() == 0)
            return false;
        cell = row[VarArrayLowBound(row, 1)];
    } else {
        cell = row;
    }
    return true;
}

// The elements of a one-dimensional array (a scalar is one element).
std::vector<Variant> Elements(const Variant& v)
{
    std::vector<Variant> out;
    if (!v.IsArray()) {
        out.push_back(v);
        return out;
    }
    // The array's own bounds are used, so a non-zero low bound is honoured.
    for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i)
        out.push_back(v[i]);
    return out;
}

// The update counter as an integer: empty counts 0, an unreadable one too.
int64_t FlagOf(const TField* flag)
{
    // A missing FLAG field and a null value both read 0, the same as a fresh counter.
    if (!flag || flag->IsNull())
        return 0;
    int64_t v = 0;
    return ReadInt(flag->AsString(), v) ? v : 0;
}

}  // namespace

// ================================================================ life

TdmRadical::TdmRadical(QObject* owner) : QObject(owner), providers_(std::make_unique<ConnectionProviders>(MIDAS))
{
    setObjectName("dmRadical");
    // Only the server name is set here; ConnectLookUpServer copies address and port from MIDAS at
    // connect time.
    scLookUpData.ServerName = kLookupServer;
    // Made a child of the module, so ClientDataSets lists it and the destructor deletes it.
    cdsSaveCondition = new TClientDataSet(this);
    cdsSaveCondition->setObjectName("cdsSaveCondition");
    cdsSaveCondition->ProviderName = "pvdConSave";
    // It reaches pvdConSave through providers_, which looks the provider up only when the data set
    // opens.
    cdsSaveCondition->RemoteServer = providers_.get();
    // Saved conditions are ordered by NCONDITION, then CREATOR, then PROGRAMME, and this index is
    // made current at once.
    cdsSaveCondition->IndexDefs.Add("Index1", "NCONDITION;CREATOR;PROGRAMME");
    cdsSaveCondition->SetIndexName("Index1");
}

TdmRadical::~TdmRadical()
{
    // The data sets go before the connection their provider source reads.
    for (TClientDataSet* ds : ClientDataSets())
        delete ds;
}

void TdmRadical::AfterConstruction()
{
    // created_ makes DataModuleCreate run at most once, however often AfterConstruction is called.
    if (created_)
        return;
    created_ = true;
    DataModuleCreate(this);
}

void TdmRadical::Free()
{
    // DataModuleDestroy runs at most once, but the object is deleted on every call, so the
    // caller's pointer is dangling after Free.
    if (!destroyed_) {
        destroyed_ = true;
        DataModuleDestroy(this);
    }
    delete this;
}

// SignOnParams sends ClientFlag as its fifth value, "True" once this has run.
void TdmRadical::DataModuleCreate(QObject*) { ClientFlag = true; }

void TdmRadical::DataModuleDestroy(QObject*) {}

IDataModuleOwner* TdmRadical::OwnerForm() const
{
    // An explicitly set ownerForm_ wins; otherwise the parent serves only if it implements
    // IDataModuleOwner. With no form, text conversions pass text through unchanged and messages
    // use built-in texts.
    return ownerForm_ ? ownerForm_ : dynamic_cast<IDataModuleOwner*>(parent());
}

std::vector<TClientDataSet*> TdmRadical::ClientDataSets() const
{
    std::vector<TClientDataSet*> out;
    // Only direct children are listed, in child order.
    for (QObject* child : children())
        if (auto* cds = qobject_cast<TClientDataSet*>(child))
            out.push_back(cds);
    return out;
}

std::string TdmRadical::ConvertFromUI(const std::string& text) const
{
    IDataModuleOwner* form = OwnerForm();
    return form ? VarToStr(form->FromUI(Variant(text))) : text;
}

std::string TdmRadical::ConvertToUI(const std::string& text) const
{
    IDataModuleOwner* form = OwnerForm();
    return form ? VarToStr(form->ToUI(Variant(text))) : text;
}

void TdmRadical::Refuse(const std::string& kind, const std::string& code, const std::vector<Variant>& args)
{
    // Without a broker nothing is shown, but Abort still ends the operation, so code after a
    // Refuse call runs only when its condition did not hold.
    if (Broker)
        Broker->ShowCodeMessage(kind, code, mbOK, true, 936, args);
    Abort();
}

// ================================================================ virtual and dynamic operations

void TdmRadical::SetDefaultValues() {}

// The base module loads nothing; ConnectServer calls the override and ignores its result.
bool TdmRadical::LoadTableDefinitions() { return false; }

void TdmRadical::StampAuditFields(TDataSet& ds)
{
    TField* flag = ds.FindField("FLAG");
    // A negative counter marks a row stamped since its last normalisation; StampAuditFields and
    // NormalizeRecord both read it through FlagOf.
    int64_t counter = FlagOf(flag);
    if (counter < 0)
        return;  // stamped already: the row has unsaved changes
    auto put = [&](const char* name, const std::string& value) { SetFieldText(ds.FindField(name), value); };
    // Inserts get company, creator, date and group with FLAG -1; edits get modifier and date; a
    // row in any other state is left as it is.
    if (ds.State() == dsInsert) {
        put("COMPANY", Broker ? Broker->CompanyID : std::string());
        put("CREATOR", Broker ? Broker->UserID : std::string());
        // Today is the date text kept by RefreshToday.
        put("CREATE_DATE", Today);
        put("USR_GROUP", Broker ? Broker->UserGroup : std::string());
        put("FLAG", "-1");
    } else if (ds.State() == dsEdit) {
        put("MODIFIER", Broker ? Broker->UserID : std::string());
        put("MODI_DATE", Today);
        // The negative of the next value: 0 -> -1, 998 -> -999, 999 -> 0.
        put("FLAG", std::to_string(-((counter + 1) % 1000)));
    }
}

// Returns true only when the application server answered with an object and accepted the sign-on;
// without an object the lookup server and nested data sets are still set up.
bool TdmRadical::ConnectServer()
{
    // 1. The first server of the client configuration.
    TClientServer server = ConfiguredClientServer();

    // 2., 3. Connect (in this process for the loopback address).
    MIDAS.Close();
    MIDAS.Address = server.address;
    MIDAS.Port = server.port;
    if (!MIDAS.Connected())
        MIDAS.Open();
    // Later server calls (Connect, SvrData, Whatis) go through this dispatch interface.
    AppServer = MIDAS.AppServer();

    // 4. Sign on and load the program's server data.
    bool signedOn = false;
    if (AppServer.IsObject()) {
        // Zero accepts the sign-on; RefusalReason turns 1, 2 and 3 into texts and shows any other
        // answer as its number.
        int32_t answer = OleCall(AppServer, "Connect", {SignOnParams()}).AsInteger();
        if (answer != 0) {
            // A refused sign-on leaves nothing that looks connected.
            AppServer = Variant();
            MIDAS.Close();
            throw ESignOnRefused(answer, "The application server refused the sign-on: " + RefusalReason(answer));
        }
        signedOn = true;
        // The server data text becomes the broker's ServerData when there is a broker.
        Variant data = OleCall(AppServer, "SvrData");
        if (Broker)
            Broker->ServerData.SetText(VarToStr(data));
    }

    // 5. The lookup server, the table definitions, the nested data sets.
    ConnectLookUpServer();
    LoadTableDefinitions();
    OpenDataSets();
    return signedOn;
}

Variant TdmRadical::SignOnParams() const
{
    // Each value goes out as a wide string converted from ANSI.
    auto w = [](const std::string& s) { return Variant(AnsiToWide(s)); };
    // Without a broker the identity values are empty and the program flag is "False".
    if (!Broker)
        return VarArrayOf({w(""), w(""), w(""), w(""), w(ClientFlag ? "True" : "False"), w("False")});
    // Order: program, user, company, database name, client flag, program flag; the lookup server
    // is sent the same array.
    return VarArrayOf({w(Broker->ProgramID), w(Broker->UserID), w(Broker->CompanyID), w(Broker->DBName),
                       w(ClientFlag ? "True" : "False"), w(Broker->ProgramFlag ? "True" : "False")});
}

std::string TdmRadical::RefusalReason(int32_t answer) const
{
    std::string user = Broker ? Broker->UserID : std::string(), company = Broker ? Broker->CompanyID : std::string(),
                program = Broker ? Broker->ProgramID : std::string();
    // Example: answer 2 with company "C01" gives "the company C01 is unknown"; answer 7 gives
    // "refusal code 7".
    return answer == 1   ? "the user " + user + " is unknown or not active"
           : answer == 2 ? "the company " + company + " is unknown"
           : answer == 3 ? "the program " + program + " is not registered"
                         : "refusal code " + std::to_string(answer);
}

bool TdmRadical::ConnectLookUpServer()
{
    // Closed and reopened on the main connection's address and port, so after ConnectServer both
    // connections use the same host and port.
    scLookUpData.Close();
    scLookUpData.Address = MIDAS.Address;
    scLookUpData.Port = MIDAS.Port;
    if (!scLookUpData.Connected()) {
        try {
            scLookUpData.Open();
        } catch (const EOleError& e) {
            throw EOleError("the lookup server \"" + scLookUpData.ServerName + "\" cannot be reached: " + e.what());
        }
    }
    // The lookup server answers signed-on sessions only: without the
    // sign-on the second connection would be open but of no use.
    int32_t answer = OleCall(scLookUpData.AppServer(), "Connect", {SignOnParams()}).AsInteger();
    if (answer != 0) {
        // Closed again so a refused lookup connection does not stay open.
        scLookUpData.Close();
        throw ESignOnRefused(answer, "The lookup server \"" + scLookUpData.ServerName +
                                         "\" refused the sign-on: " + RefusalReason(answer));
    }
    return true;
}

void TdmRadical::OpenDataSets()
{
    // Only nested data sets, those bound to a DataSetField, are opened here; top-level data sets
    // are not touched.
    for (TClientDataSet* ds : ClientDataSets())
        if (ds->DataSetField() && !ds->Active())
            ds->Open();
}

// Returns true only when ApplyUpdates reports zero errors; its argument 0 allows no error before
// it stops.
bool TdmRadical::ApplyDataSet(TClientDataSet& ds)
{
    try {
        // Normalising first makes every stamped FLAG positive in all rows, nested lines included;
        // the Post below stores a row still being edited.
        NormalizeFlags(ds, true);
        if (Editing(ds))
            ds.Post();
        return ds.ApplyUpdates(0) == 0;
    } catch (const std::exception& e) {
        // The error is logged and rethrown, so the caller still sees it.
        WriteAlertLog("Class knlRadical-311", e.what(), "D");
        throw;
    }
}

void TdmRadical::RefreshToday()
{
    // Without an application server Today keeps whatever it held.
    if (!AppServer.IsObject())
        return;
    try {
        Today = VarToStr(OleCall(AppServer, "Whatis", {Variant("TODAY")}));
    } catch (const std::exception&) {
        // Any failure of the server call falls back to the local clock, in the same eight-digit
        // yyyymmdd form.
        Today = FormatDateTime("yyyymmdd", Now());
    }
}

// ================================================================ masks and formats

std::string TdmRadical::DateFieldEditMask() const
{
    std::string year = YearMask(DateType);
    // Types 2 and 3 put day and month before the year, other types the year first; ";1; " keeps
    // the literals in the text and uses a blank for empty positions. With "/" type 2 gives
    // "99/99/9999;1; " and type 5 "999/99/99;1; ".
    if (DateType == 2 || DateType == 3)
        return "99" + DateSeparator + "99" + DateSeparator + year + ";1; ";
    return year + DateSeparator + "99" + DateSeparator + "99;1; ";
}

std::string TdmRadical::YMFieldEditMask() const
{
    std::string year = YearMask(DateType);
    // The same order as the date mask: month first for types 2 and 3, year first otherwise.
    if (DateType == 2 || DateType == 3)
        return "99" + DateSeparator + year + ";1; ";
    return year + DateSeparator + "99;1; ";
}

std::string TdmRadical::MDFieldEditMask() const { return "99" + DateSeparator + "99;1; "; }
std::string TdmRadical::YearFieldEditMask() const { return YearMask(DateType) + ";1; "; }
std::string TdmRadical::MonthFieldEditMask() const { return "99;1; "; }
std::string TdmRadical::DayFieldEditMask() const { return "99;1; "; }
std::string TdmRadical::TimeFieldEditMask() const { return "99:99;1; "; }
std::string TdmRadical::SecondFieldEditMask() const { return "9999:99:99;1; "; }
std::string TdmRadical::PercentFieldEditMask() const { return "###.##%;1; "; }
std::string TdmRadical::NumberFieldEditFormat() const { return "##0.#######"; }

std::string TdmRadical::NumberFieldDisplayFormat(int decimals, const std::string& current) const
{
    // Below zero keeps the current format; 0 shows up to seven optional decimals; above zero fixes
    // the digits, capped at 11: 2 gives "#,##0.00", 20 gives eleven zeros.
    if (decimals < 0)
        return current;
    if (decimals == 0)
        return "#,##0.#######";
    return "#,##0." + std::string(static_cast<size_t>(std::min(decimals, 11)), '0');
}

// ================================================================ dates

void TdmRadical::DateFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    // Date-time fields are formatted from their value; text fields hold a stored date text that
    // ParseStoredDate reads after trimming.
    TDateTime d = f.DataType() == ftDateTime ? f.AsDateTime() : ParseStoredDate(TrimText(f.AsString()));
    text = FormatDateByType(DateType, DateSeparator, d);
}

void TdmRadical::DateFieldSetText(TField& f, const std::string& text)
{
    // A cleared mask or a lone "0" empties the field: null for a date-time field, an empty string
    // for a text field.
    if (BlankEntry(text, {DateSeparator}) || TrimText(text) == "0") {
        if (f.DataType() == ftDateTime)
            f.Clear();
        else
            f.SetAsString(std::string());
        return;
    }
    // The typed text is turned into the stored form by DateType and separator; "0" is the answer
    // for text that is no date.
    std::string stored = DisplayToStoredDate(text, DateType, DateSeparator);
    // Something typed that is no date is refused, never stored as "no date".
    if (stored == "0")
        Refuse("E", "000005");
    if (f.DataType() == ftDateTime) {
        // A date-time field also needs a stored date that IsValidStoredDate accepts before it is
        // parsed.
        if (!IsValidStoredDate(stored))
            Refuse("E", "000005");
        f.SetAsDateTime(ParseStoredDate(stored));
        return;
    }
    f.SetAsString(stored);
}

void TdmRadical::DateFieldValidate(TField& f)
{
    // Checked only during insert or edit and only for a value present.
    if (!Editing(f.DataSet()) || f.IsNull())
        return;
    if (f.DataType() == ftDateTime) {
        int y, m, d, h, n, s, ms;
        // A date-time value must decode and have a year of at least 1753.
        if (!DecodeDateTime(f.AsDateTime(), y, m, d, h, n, s, ms) || y < 1753)
            Refuse("E", "000005");
        return;
    }
    std::string v = TrimText(f.AsString());
    // A text value must be empty after trimming, or eight characters forming a valid stored date.
    if (!v.empty() && (v.size() != 8 || !IsValidStoredDate(v)))
        Refuse("E", "000005");
}

void TdmRadical::DateTimeFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    if (f.DataType() == ftDateTime) {
        text = FormatDateTimeByType(DateType, DateSeparator, f.AsDateTime());
        return;
    }
    std::string v = TrimText(f.AsString());
    // Seventeen characters are read as a full time stamp; any other length as a date only.
    if (v.size() == 17)
        text = FormatDateTimeByType(DateType, DateSeparator, ParseTimeStamp(v));
    else
        text = FormatDateByType(DateType, DateSeparator, ParseStoredDate(v));
}

// ================================================================ year-months

void TdmRadical::YMFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    std::string v = f.AsString();
    // Stored as year then month: "195003" gives "1950" and "03"; a value of four characters or
    // less has no month part.
    std::string ys = v.substr(0, 4), ms = v.size() > 4 ? v.substr(4, 2) : std::string();
    // An empty part or "0" shows nothing.
    if (!AboveZeroText(ys) || !AboveZeroText(ms))
        return;
    int64_t year = 0, month = 0;
    if (!ReadInt(ys, year) || !ReadInt(ms, month))
        return;
    std::string m = ZeroPad(2, month);
    switch (DateType) {
    case 2:
    case 3: text = m + DateSeparator + ZeroPad(4, year); break;
    // Types 4 and 5 show the year less 1911: 1950 becomes "39" for type 4 and "039" for type 5,
    // then the separator and "03"; types 2 and 3 give "03/1950".
    case 4: text = std::to_string(year - 1911) + DateSeparator + m; break;
    case 5: text = ZeroPad(3, year - 1911) + DateSeparator + m; break;
    default: text = ZeroPad(4, year) + DateSeparator + m; break;
    }
}

void TdmRadical::YMFieldSetText(TField& f, const std::string& text)
{
    std::string first, second;
    SplitAt(text, DateSeparator, first, second);
    // A cleared mask, or a part that is empty or "0", stores the empty string rather than
    // refusing.
    if (BlankEntry(text, {DateSeparator}) || !AboveZeroText(first) || !AboveZeroText(second)) {
        f.SetAsString(std::string());
        return;
    }
    // Types 2 and 3 take the month before the year, the order YMFieldGetText shows.
    bool monthFirst = DateType == 2 || DateType == 3;
    const std::string& yearText = monthFirst ? second : first;
    const std::string& monthText = monthFirst ? first : second;
    int64_t year = 0, month = 0;
    // An unreadable part is refused; the field keeps what it held.
    if (!ReadInt(yearText, year))
        Refuse("E", "200820");
    if (!ReadInt(monthText, month))
        Refuse("E", "100002");
    // Types 4 and 5 add 1911 back: "39/03" with type 4 stores "195003".
    if (DateType == 4 || DateType == 5)
        year += 1911;
    f.SetAsString(ZeroPad(4, year) + ZeroPad(2, month));
}

void TdmRadical::YMFieldValidate(TField& f)
{
    if (!Editing(f.DataSet()) || f.IsNull())
        return;
    std::string v = TrimText(f.AsString());
    if (v.empty())
        return;
    int64_t year = 0, month = 0;
    // Only a six-character value is read; any other length leaves year 0 and is refused as a year.
    if (v.size() == 6) {
        if (!ReadInt(v.substr(0, 4), year))
            year = 0;
        if (!ReadInt(v.substr(4, 2), month))
            month = 0;
    }
    // The year (1753 to 9999) is checked before the month, so a value wrong in both reports the
    // year.
    if (v.size() != 6 || year < 1753 || year > 9999)
        Refuse("E", "200820");
    if (month < 1 || month > 12)
        Refuse("E", "100002");
}

// ================================================================ month-days

void TdmRadical::MDFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    std::string v = TrimText(f.AsString());
    // Values other than four characters after trimming show nothing.
    if (v.size() != 4)
        return;
    std::string mm = v.substr(0, 2), dd = v.substr(2, 2);
    // Stored month then day; type 3 shows the day first: "0229" gives "29/02", other types
    // "02/29".
    text = DateType == 3 ? dd + DateSeparator + mm : mm + DateSeparator + dd;
}

void TdmRadical::MDFieldSetText(TField& f, const std::string& text)
{
    if (BlankEntry(text, {DateSeparator})) {
        f.SetAsString(std::string());
        return;
    }
    std::string first, second;
    SplitAt(text, DateSeparator, first, second);
    int64_t a = 0, b = 0;
    // Both parts must read as non-negative integers; the calendar check is left to
    // MDFieldValidate.
    if (!ReadInt(first, a) || !ReadInt(second, b) || a < 0 || b < 0)
        Refuse("E", "000005");
    // A type 3 entry is day first: "29/02" stores "0229"; other types "02/29" store the same.
    int64_t month = DateType == 3 ? b : a, day = DateType == 3 ? a : b;
    f.SetAsString(ZeroPad(2, month) + ZeroPad(2, day));
}

void TdmRadical::MDFieldValidate(TField& f)
{
    if (!Editing(f.DataSet()) || f.IsNull())
        return;
    std::string v = TrimText(f.AsString());
    if (v.empty())
        return;
    // Checked against a leap year, so that 29 February is a month-day
    // whatever year the clock shows.
    int64_t month = 0, day = 0;
    TDateTime d;
    if (v.size() != 4 || !ReadInt(v.substr(0, 2), month) || !ReadInt(v.substr(2, 2), day) ||
        !TryEncodeDate(2000, static_cast<int>(month), static_cast<int>(day), d))
        Refuse("E", "000005");
}

// ================================================================ years, months, days

void TdmRadical::YearFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    std::string v = TrimText(f.AsString());
    int64_t year = 0;
    // An empty value or "0" shows nothing.
    if (!AboveZeroText(v) || !ReadInt(v, year))
        return;
    // 1950 shows as "39" for type 4, "039" for type 5 and "1950" otherwise.
    if (DateType == 4)
        text = std::to_string(year - 1911);
    else if (DateType == 5)
        text = ZeroPad(3, year - 1911);
    else
        text = ZeroPad(4, year);
}

void TdmRadical::YearFieldSetText(TField& f, const std::string& text)
{
    // No literals to remove: blanks alone empty the field.
    if (BlankEntry(text, {})) {
        f.SetAsString(std::string());
        return;
    }
    int64_t year = 0;
    // Unreadable or negative years are refused; with type 4 or 5 an entry "39" stores "1950".
    if (!ReadInt(text, year) || year < 0)
        Refuse("E", "200820");
    if (DateType == 4 || DateType == 5)
        year += 1911;
    f.SetAsString(ZeroPad(4, year));
}

void TdmRadical::MonthFieldSetText(TField& f, const std::string& text)
{
    std::string t = TrimText(text);
    // An empty entry makes the field null, not an empty string; "7" stores "07", and the range is
    // left to MonthFieldValidate.
    if (t.empty()) {
        f.Clear();
        return;
    }
    int64_t month = 0;
    if (!ReadInt(t, month))
        Refuse("E", "100002");
    f.SetAsString(ZeroPad(2, month));
}

void TdmRadical::MonthFieldValidate(TField& f)
{
    if (!Editing(f.DataSet()) || f.IsNull() || TrimText(f.AsString()).empty())
        return;
    int64_t month = 0;
    // Months 1 to 12 pass.
    if (!ReadInt(f.AsString(), month) || month < 1 || month > 12)
        Refuse("E", "100002");
}

void TdmRadical::DayFieldSetText(TField& f, const std::string& text)
{
    std::string t = TrimText(text);
    // As for months: empty means null, "5" stores "05", the range is left to DayFieldValidate.
    if (t.empty()) {
        f.Clear();
        return;
    }
    int64_t day = 0;
    if (!ReadInt(t, day))
        Refuse("E", "000005");
    f.SetAsString(ZeroPad(2, day));
}

void TdmRadical::DayFieldValidate(TField& f)
{
    if (!Editing(f.DataSet()) || f.IsNull() || TrimText(f.AsString()).empty())
        return;
    int64_t day = 0;
    // Days 1 to 31 pass whatever the month, as a day field has no month to check against.
    if (!ReadInt(f.AsString(), day) || day < 1 || day > 31)
        Refuse("E", "000005");
}

// ================================================================ times and durations

void TdmRadical::TimeFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    std::string v = f.AsString();
    if (v.empty())
        return;
    // Stored as four digits HHMM: "0930" shows "09:30"; a one-character value is shown unchanged.
    text = v.size() < 2 ? v : v.substr(0, 2) + ":" + v.substr(2);
}

void TdmRadical::TimeFieldSetText(TField& f, const std::string& text)
{
    if (BlankEntry(text, {":"})) {
        f.Clear();
        return;
    }
    std::string first, second;
    SplitAt(text, ":", first, second);
    int64_t hours = 0, minutes = 0;
    // Unreadable parts become 0, so "9:" stores "0900"; ranges are left to TimeFieldValidate.
    if (!ReadInt(first, hours))
        hours = 0;
    if (!ReadInt(second, minutes))
        minutes = 0;
    f.SetAsString(ZeroPad(2, hours) + ZeroPad(2, minutes));
}

void TdmRadical::TimeFieldValidate(TField& f)
{
    if (!Editing(f.DataSet()) || f.IsNull())
        return;
    std::string v = f.AsString();
    if (v.empty())
        return;
    int64_t hours = -1, minutes = -1;
    // Exactly four characters, hours 0 to 23 and minutes 0 to 59.
    if (v.size() != 4 || !ReadInt(v.substr(0, 2), hours) || !ReadInt(v.substr(2, 2), minutes) || hours < 0 ||
        hours > 23 || minutes < 0 || minutes > 59)
        Refuse("E", "100187");
}

void TdmRadical::SecondFldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    // The value is a count of seconds, shown through SecondsToDuration.
    text = SecondsToDuration(f.AsLargeInt());
}

void TdmRadical::SecondFldSetText(TField& f, const std::string& text)
{
    // A lone "0" stores zero seconds before the blank test, since without colons it would be
    // refused as malformed below.
    if (TrimText(text) == "0") {
        f.SetValue(Variant(int32_t{0}));
        return;
    }
    if (BlankEntry(text, {":"})) {
        f.Clear();
        return;
    }
    std::vector<std::string> parts = SplitText(text, ':');
    int64_t h = 0, m = 0, s = 0;
    // Exactly three colon-separated integers are needed.
    if (parts.size() != 3 || !ReadInt(parts[0], h) || !ReadInt(parts[1], m) || !ReadInt(parts[2], s))
        Refuse("E", "100187");
    std::string normal = ZeroPad(4, h) + ":" + ZeroPad(2, m) + ":" + ZeroPad(2, s);
    // The rebuilt text must be ten characters like the mask "9999:99:99", and minutes and seconds
    // must lie in 0 to 59.
    if (normal.size() != 10 || h < 0 || m < 0 || m > 59 || s < 0 || s > 59)
        Refuse("E", "100187");
    // "0001:30:05" stores 1*3600 + 30*60 + 5 = 5405.
    f.SetValue(Variant(int64_t{h * 3600 + m * 60 + s}));
}

// ================================================================ percentages

void TdmRadical::PercentFieldGetText(TField& f, std::string& text, bool)
{
    text.clear();
    if (f.IsNull())
        return;
    char buf[64];
    // Stored as a fraction: 0.125 shows "12.50%".
    std::snprintf(buf, sizeof buf, "%3.2f%%", f.AsFloat() * 100);
    text = buf;
}

void TdmRadical::PercentFieldSetText(TField& f, const std::string& text)
{
    // An entry of only blanks, dots and percent signs stores 0, not null.
    if (BlankEntry(text, {".", "%"})) {
        f.SetValue(Variant(0.0));
        return;
    }
    std::string t = text;
    size_t pct = t.find('%');
    // Everything from the first "%" on is dropped.
    if (pct != std::string::npos)
        t.erase(pct);
    std::string whole, fraction;
    size_t dot = t.find('.');
    if (dot == std::string::npos) {
        whole = TrimText(t);
    } else {
        whole = TrimText(t.substr(0, dot));
        fraction = TrimText(t.substr(dot + 1));
    }
    // A missing whole part or a sign alone gets a 0: ".25" becomes "0.25", "-.5" becomes "-0.5".
    std::string number = (whole.empty() || whole == "-" || whole == "+" ? whole + "0" : whole) +
                         (fraction.empty() ? std::string() : "." + fraction);
    double value = 0;
    // The fraction may hold digits only, and an exponent letter anywhere refuses the entry, so
    // "1e2" is refused even if the float parser reads it.
    bool digitsOnly = fraction.find_first_not_of("0123456789") == std::string::npos;
    // Not a number: refused, the field keeps its value (never silently 0).
    if (!digitsOnly || !TryStrToFloat(number, value) || number.find_first_of("eE") != std::string::npos) {
        IDataModuleOwner* form = OwnerForm();
        // The message text comes from the owner form's language texts with a built-in default, or
        // an English text when there is no form.
        std::string what = form ? form->LangText("TdmRadical", "sInvalidPercent", true, WideToAnsi(u"百分比不正确", 936))
                                : std::string("Invalid percentage");
        Refuse("E", "000032", {Variant(what + ": " + f.DisplayLabel() + " = " + TrimText(text))});
    }
    // The entry is a percentage: "12.5%" stores 0.125.
    f.SetValue(Variant(value / 100));
}

// ================================================================ code-page conversion

void TdmRadical::DOGetText(TField& f, std::string& text, bool)
{
    // Null shows empty; other values go through the owner form's ToUI conversion.
    text = f.IsNull() ? std::string() : ConvertToUI(f.AsString());
}

void TdmRadical::DOSetText(TField& f, const std::string& text) { f.SetAsString(ConvertFromUI(text)); }

// ================================================================ quick codes

bool TdmRadical::QuickLookup(TField& sender, const std::string& table, const std::string& kind,
                             const Variant& keyValues, const std::string& converted, std::string& chosen)
{
    // Without a broker no window opens and the caller keeps the typed text.
    if (!Broker)
        return false;
    Variant keys;
    // Empty, null, an array with no elements or blank text count as no keys.
    bool blankKeys = keyValues.IsEmptyOrNull() ||
                     (keyValues.IsArray() ? keyValues.Array().ElementCount() == 0
                                          : TrimText(VarToStr(keyValues)).empty());
    // With no keys the typed text alone is the key.
    if (blankKeys) {
        keys = VarArrayOf({Variant(converted)});
    } else if (keyValues.IsArray()) {
        std::vector<Variant> items;
        // String keys are converted from the UI like the typed text; other values pass unchanged.
        for (const Variant& v : Elements(keyValues))
            items.push_back(v.IsString() ? Variant(ConvertFromUI(VarToStr(v))) : v);
        keys = VarArrayOf(items);
    } else {
        keys = keyValues.IsString() ? Variant(ConvertFromUI(VarToStr(keyValues))) : keyValues;
    }
    IDataModuleOwner* form = OwnerForm();
    Variant answer;
    // The window gets the table, kind, the owner form's window handle (0 without a form), the
    // typed text and the keys.
    Broker->OpenLookupWindow(Variant(table), Variant(kind), answer, std::string(), std::string(), std::string(),
                             form ? form->WindowHandle() : 0, std::string(), true, false, converted, keys);
    // Focus returns to the field's control whether or not something was chosen.
    sender.FocusControl();
    Variant cell;
    // Nothing chosen gives false, and the caller falls back to the typed text.
    if (!FirstCell(answer, cell))
        return false;
    chosen = VarToStr(cell);
    return true;
}

void TdmRadical::BarCodeFieldSetText(TField& sender, const std::string& text, const Variant& keyValues,
                                     const std::string& kind, const std::string& table)
{
    std::string converted = ConvertFromUI(text);
    std::string chosen;
    // A barcode kind "2" looks in the item barcode table first.
    if (BarCodeKindField && !BarCodeKindField->IsNull() && TrimText(BarCodeKindField->AsString()) == "2" &&
        QuickLookup(sender, "INVMH", "01", VarArrayOf({Variant(converted)}), converted, chosen)) {
        sender.SetAsString(chosen);
        return;
    }
    // An empty entry clears the field, but only after the kind "2" attempt.
    if (converted.empty()) {
        sender.Clear();
        return;
    }
    // SYS053 decides: "1" stores the text as typed, "2" looks up with the kind plus one, "3" with
    // the kind itself; without a broker it counts as "1".
    std::string mode = Broker ? TrimText(Broker->GetSysParam("SYS053")) : std::string("1");
    // Defaults kind "63" and table "INVMB"; with setting "2" the kind sent becomes "64".
    std::string useKind = kind.empty() ? std::string("63") : kind;
    std::string useTable = table.empty() ? std::string("INVMB") : table;
    if (mode == "1") {
        sender.SetAsString(converted);
    } else if (mode == "2" || mode == "3") {
        std::string k = mode == "2" ? KindPlusOne(useKind) : useKind;
        // A lookup that yields nothing stores the typed text.
        sender.SetAsString(QuickLookup(sender, useTable, k, keyValues, converted, chosen) ? chosen : converted);
    }
    // Any other setting: the entry is ignored and the field keeps its value.
}

void TdmRadical::CustomerFieldSetText(TField& sender, const std::string& text)
{
    std::string converted = ConvertFromUI(text);
    // SYS054: an empty entry or setting "1" stores the text as typed; "2" looks up with kind "62",
    // every other setting with "61", keeping the typed text when nothing is chosen.
    std::string mode = Broker ? TrimText(Broker->GetSysParam("SYS054")) : std::string("1");
    std::string chosen;
    if (converted.empty() || mode == "1")
        sender.SetAsString(converted);
    else
        sender.SetAsString(QuickLookup(sender, "COPMA", mode == "2" ? "62" : "61", Variant(), converted, chosen)
                               ? chosen
                               : converted);
}

void TdmRadical::ProviderFieldSetText(TField& sender, const std::string& text, const std::string& kind)
{
    std::string converted = ConvertFromUI(text);
    // SYS055 with table PURMA: "2" looks up with the kind plus one, any setting other than "1"
    // with the kind as given.
    std::string mode = Broker ? TrimText(Broker->GetSysParam("SYS055")) : std::string("1");
    std::string chosen;
    if (converted.empty() || mode == "1")
        sender.SetAsString(converted);
    else
        sender.SetAsString(
            QuickLookup(sender, "PURMA", mode == "2" ? KindPlusOne(kind) : kind, Variant(), converted, chosen)
                ? chosen
                : converted);
}

void TdmRadical::CostFieldSetText(TField& sender, const std::string& text, const Variant& keyValues,
                                  const std::string& kind, const std::string& table)
{
    std::string converted = ConvertFromUI(text);
    // SYS056 with default kind "66" and table "ACTMA"; unlike the barcode handler, settings other
    // than "1" and "2" look up with the kind unchanged instead of ignoring the entry.
    std::string mode = Broker ? TrimText(Broker->GetSysParam("SYS056")) : std::string("1");
    std::string useKind = kind.empty() ? std::string("66") : kind;
    std::string useTable = table.empty() ? std::string("ACTMA") : table;
    std::string chosen;
    if (converted.empty() || mode == "1")
        sender.SetAsString(converted);
    else
        sender.SetAsString(QuickLookup(sender, useTable, mode == "2" ? KindPlusOne(useKind) : useKind, keyValues,
                                       converted, chosen)
                               ? chosen
                               : converted);
}

// ================================================================ handlers by name

TFieldGetTextEvent TdmRadical::FindGetTextHandler(std::string_view name)
{
    using M = void (TdmRadical::*)(TField&, std::string&, bool);
    // Names are compared as ASCII without case; the returned function holds the module pointer and
    // the member, so the field calls back into this module.
    static const std::pair<const char*, M> table[] = {
        {"DateFieldGetText", &TdmRadical::DateFieldGetText},
        {"DateTimeFieldGetText", &TdmRadical::DateTimeFieldGetText},
        {"YMFieldGetText", &TdmRadical::YMFieldGetText},
        {"MDFieldGetText", &TdmRadical::MDFieldGetText},
        {"YearFieldGetText", &TdmRadical::YearFieldGetText},
        {"TimeFieldGetText", &TdmRadical::TimeFieldGetText},
        {"SecondFldGetText", &TdmRadical::SecondFldGetText},
        {"PercentFieldGetText", &TdmRadical::PercentFieldGetText},
        {"DOGetText", &TdmRadical::DOGetText},
    };
    for (const auto& [n, m] : table)
        if (SameTextAscii(n, name))
            return [this, m](TField& f, std::string& text, bool display) { (this->*m)(f, text, display); };
    // An unknown name gives an empty function, which BindFieldEvent reports as false.
    return {};
}

TFieldSetTextEvent TdmRadical::FindSetTextHandler(std::string_view name)
{
    using M = void (TdmRadical::*)(TField&, const std::string&);
    // Only handlers taking just a field and a text fit this table.
    static const std::pair<const char*, M> table[] = {
        {"DateFieldSetText", &TdmRadical::DateFieldSetText},
        {"YMFieldSetText", &TdmRadical::YMFieldSetText},
        {"MDFieldSetText", &TdmRadical::MDFieldSetText},
        {"YearFieldSetText", &TdmRadical::YearFieldSetText},
        {"MonthFieldSetText", &TdmRadical::MonthFieldSetText},
        {"DayFieldSetText", &TdmRadical::DayFieldSetText},
        {"TimeFieldSetText", &TdmRadical::TimeFieldSetText},
        {"SecondFldSetText", &TdmRadical::SecondFldSetText},
        {"PercentFieldSetText", &TdmRadical::PercentFieldSetText},
        {"DOSetText", &TdmRadical::DOSetText},
        {"CustomerFieldSetText", &TdmRadical::CustomerFieldSetText},
    };
    for (const auto& [n, m] : table)
        if (SameTextAscii(n, name))
            return [this, m](TField& f, const std::string& text) { (this->*m)(f, text); };
    // The quick codes with their default tables and kinds.
    if (SameTextAscii(name, "BarCodeFieldSetText"))
        return [this](TField& f, const std::string& text) { BarCodeFieldSetText(f, text); };
    if (SameTextAscii(name, "CostFieldSetText"))
        return [this](TField& f, const std::string& text) { CostFieldSetText(f, text); };
    // Unknown names give an empty function.
    return {};
}

TFieldNotifyEvent TdmRadical::FindValidateHandler(std::string_view name)
{
    using M = void (TdmRadical::*)(TField&);
    // Year, duration and percent fields have no validator listed here; their set-text handlers do
    // their own refusing.
    static const std::pair<const char*, M> table[] = {
        {"DateFieldValidate", &TdmRadical::DateFieldValidate},
        {"YMFieldValidate", &TdmRadical::YMFieldValidate},
        {"MDFieldValidate", &TdmRadical::MDFieldValidate},
        {"MonthFieldValidate", &TdmRadical::MonthFieldValidate},
        {"DayFieldValidate", &TdmRadical::DayFieldValidate},
        {"TimeFieldValidate", &TdmRadical::TimeFieldValidate},
    };
    for (const auto& [n, m] : table)
        if (SameTextAscii(n, name))
            return [this, m](TField& f) { (this->*m)(f); };
    return {};
}

// Returns true only when both the event name and the handler name are known; otherwise the field
// keeps the handler it had.
bool TdmRadical::BindFieldEvent(TField& field, std::string_view event, std::string_view handler)
{
    if (SameTextAscii(event, "OnGetText")) {
        if (auto h = FindGetTextHandler(handler)) {
            field.OnGetText = std::move(h);
            return true;
        }
    } else if (SameTextAscii(event, "OnSetText")) {
        if (auto h = FindSetTextHandler(handler)) {
            field.OnSetText = std::move(h);
            return true;
        }
    } else if (SameTextAscii(event, "OnValidate")) {
        if (auto h = FindValidateHandler(handler)) {
            field.OnValidate = std::move(h);
            return true;
        }
    }
    return false;
}

// ================================================================ lookup checks

bool TdmRadical::CheckLookUp(TField& field, const std::string& table, const std::string& msgKind,
                             const std::string& nameFields, const std::string& kind)
{
    // With no extra key values the field's own value is the key.
    return CheckLookUpValues(field, table, msgKind, Variant(), nameFields, kind);
}

bool TdmRadical::CheckLookUpValues(TField& field, const std::string& table, const std::string& msgKind,
                                   const Variant& keyValues, const std::string& nameFields, const std::string& kind)
{
    std::string value = field.IsNull() ? std::string() : field.AsString();
    Variant row;
    // An empty value is not looked up and passes; it only clears the name fields below.
    if (!value.empty()) {
        Variant keys;
        // Keys default to the field's value alone; a single value is wrapped in an array, an array
        // is passed as is.
        if (keyValues.IsEmptyOrNull() || (!keyValues.IsArray() && TrimText(VarToStr(keyValues)).empty()))
            keys = VarArrayOf({Variant(value)});
        else if (!keyValues.IsArray())
            keys = VarArrayOf({keyValues});
        else
            keys = keyValues;
        // On success row holds the found values that fill the name fields.
        bool found = Broker && Broker->CheckValue(table, kind, row, keys);
        if (!found) {
            // A validator that cannot answer says nothing about the code: the
            // outage is reported as such and the entry cannot pass unchecked.
            std::string outage = !Broker ? std::string("no broker") : Broker->LastValidatorError;
            if (!outage.empty())
                Refuse("E", "000032", {Variant(outage)});
            std::vector<Variant> label{Variant(field.DisplayLabel())};
            // "E" refuses, "W" warns and returns false, any other kind returns false silently;
            // Broker is not null at the warning, since a missing broker was refused above as an
            // outage.
            if (msgKind == "E")
                Refuse("E", "000001", label);
            if (msgKind == "W")
                Broker->ShowCodeMessage("W", "000004", mbOK, true, 936, label);  // Cancel aborts
            return false;
        }
    }
    // Name fields are written only while editing, so a check made while browsing changes nothing.
    if (Editing(field.DataSet())) {
        TDataSet& ds = field.DataSet();
        std::vector<std::string> names = NameList(nameFields);
        if (value.empty()) {
            for (const std::string& n : names)
                if (TField* target = n.empty() ? nullptr : ds.FindField(n))
                    SetFieldText(target, std::string());
        } else if (row.IsArray()) {
            std::vector<Variant> cells = Elements(row);
            // Names pair with row cells by position: "NAME,,UNIT" writes the first cell to NAME,
            // skips the second and writes the third to UNIT; surplus names or cells are ignored.
            for (size_t i = 0; i < names.size() && i < cells.size(); ++i)
                if (TField* target = names[i].empty() ? nullptr : ds.FindField(names[i]))
                    SetFieldText(target, VarToStr(cells[i]));
        }
    }
    return true;
}

bool TdmRadical::CheckNotExists(TField& field, const std::string& table, const std::string& msgKind,
                                const std::string& keyFields, const std::string& kind)
{
    TDataSet& ds = field.DataSet();
    // Skipped, and passed, outside insert or edit or with an empty value.
    if (!Editing(ds) || field.IsNull() || field.AsString().empty())
        return true;
    // The key defaults to the field alone; other names must be fields of the data set, as
    // FieldByName reads them.
    std::vector<std::string> names = NameList(keyFields.empty() ? field.FieldName() : keyFields);
    std::vector<Variant> values;
    for (const std::string& n : names)
        values.push_back(Variant(ds.FieldByName(n).AsString()));
    Variant row;
    bool exists = Broker && Broker->CheckValue(table, kind, row, VarArrayOf(values));
    // Not found is the good case and returns true, unless the validator reported an outage.
    if (!exists) {
        std::string outage = !Broker ? std::string("no broker") : Broker->LastValidatorError;
        if (!outage.empty())
            Refuse("E", "000032", {Variant(outage)});
        return true;
    }
    // Found: "E" refuses, "W" warns and returns false, other kinds return false silently; Broker
    // is not null here since CheckValue answered through it.
    std::vector<Variant> label{Variant(field.DisplayLabel())};
    if (msgKind == "E")
        Refuse("E", "000002", label);
    if (msgKind == "W")
        Broker->ShowCodeMessage("W", "000005", mbOK, true, 936, label);  // Cancel aborts
    return false;
}

// ================================================================ records and audit columns

void TdmRadical::SetNullDefaults(TDataSet& ds)
{
    for (TField* f : ds.Fields()) {
        // Only stored data fields that are null; calculated and lookup fields and filled values
        // are left alone.
        if (f->FieldKind() != fkData || !f->IsNull())
            continue;
        std::string value;
        // Text and memo get an empty string; small integer, integer and float get "0"; other types
        // stay null.
        switch (f->DataType()) {
        case ftString:
        case ftMemo: value.clear(); break;
        case ftSmallint:
        case ftInteger:
        case ftFloat: value = "0"; break;
        default: continue;
        }
        // The neutral value is no entry of the user's: no checks, no reactions.
        TFieldNotifyEvent validate = std::move(f->OnValidate), change = std::move(f->OnChange);
        f->OnValidate = nullptr;
        f->OnChange = nullptr;
        // Read-only is lifted so the write succeeds; it and both events are put back on success
        // and on exception alike.
        bool readOnly = f->ReadOnly();
        f->SetReadOnly(false);
        try {
            f->SetAsString(value);
        } catch (...) {
            f->SetReadOnly(readOnly);
            f->OnValidate = std::move(validate);
            f->OnChange = std::move(change);
            throw;
        }
        f->SetReadOnly(readOnly);
        f->OnValidate = std::move(validate);
        f->OnChange = std::move(change);
    }
}

bool TdmRadical::IsAuditField(std::string_view name)
{
    for (const char* a : kAuditFields)
        if (SameTextAscii(a, name))
            return true;
    return false;
}

void TdmRadical::ShowAuditFields(TDataSet& ds, bool show)
{
    // Controls are disabled so bound controls redraw once after all the changes.
    ds.DisableControls();
    for (const char* a : kAuditFields)
        if (TField* f = ds.FindField(a)) {
            // Visibility and read-only go together: true shows the columns read-only, false hides
            // them and makes them writable.
            f->SetVisible(show);
            f->SetReadOnly(show);
        }
    ds.EnableControls();
}

void TdmRadical::SetAuditLabels(TDataSet& ds)
{
    static const struct {
        const char* field;
        const char* key;
        const char16_t* text;
    } labels[] = {
        {"COMPANY", "sCompany", u"公司编号"},    {"CREATOR", "sCreator", u"录入者"},
        {"USR_GROUP", "sGroup", u"组编号"},      {"CREATE_DATE", "sCreateDate", u"录入日期"},
        {"MODIFIER", "sModifier", u"更改者"},    {"MODI_DATE", "sModiDate", u"更改日期"},
        {"FLAG", "sFlag", u"标识"},
    };
    IDataModuleOwner* form = OwnerForm();
    for (const auto& l : labels) {
        // Only the audit columns present in the data set are labelled.
        TField* f = ds.FindField(l.field);
        if (!f)
            continue;
        // The defaults are the framework's GB texts, converted like database texts.
        f->SetDisplayLabel(form ? form->LangText("TdmRadical", l.key, true, WideToAnsi(l.text, 936))
                                : WideToAnsi(l.text));
        // The two date columns get the date-time display, replacing any display handler they had.
        if (SameTextAscii(l.field, "CREATE_DATE") || SameTextAscii(l.field, "MODI_DATE"))
            f->OnGetText = [this](TField& fld, std::string& text, bool d) { DateTimeFieldGetText(fld, text, d); };
    }
}

void TdmRadical::TranslateLabels()
{
    // Every direct child data set: labels go through ConvertToUI, and text fields get conversion
    // handlers.
    for (TClientDataSet* ds : ClientDataSets()) {
        ds->DisableControls();
        for (TField* f : ds->Fields())
            f->SetDisplayLabel(ConvertToUI(f->DisplayLabel()));
        // BindTextConversion fills only empty handlers, so handlers bound before this call are
        // kept.
        BindTextConversion(*ds);
        ds->EnableControls();
    }
}

void TdmRadical::BindTextConversion(TDataSet& dataSet)
{
    for (TField* f : dataSet.Fields()) {
        // Only text and memo fields convert between code pages.
        if (f->DataType() != ftString && f->DataType() != ftMemo)
            continue;
        if (!f->OnGetText)
            f->OnGetText = [this](TField& fld, std::string& text, bool d) { DOGetText(fld, text, d); };
        if (!f->OnSetText)
            f->OnSetText = [this](TField& fld, const std::string& text) { DOSetText(fld, text); };
    }
}

void TdmRadical::BuildKeyFilter(TDataSet& ds, const std::string& fieldNames, std::string& filter,
                                const std::string& table, const std::string& aliasNames)
{
    // Builds "column=value" terms joined by " and "; fields not found are skipped.
    filter.clear();
    std::vector<std::string> names = NameList(fieldNames), aliases = NameList(aliasNames);
    size_t aliasAt = 0;
    for (std::string name : names) {
        size_t dot = name.find('.');
        // A table prefix in the field list is dropped for the lookup: "H.DOC_NO" finds DOC_NO.
        if (dot != std::string::npos)
            name = name.substr(dot + 1);
        TField* f = name.empty() ? nullptr : ds.FindField(name);
        if (!f)
            continue;  // its alias stays for the next field
        // An alias replaces the column name; an empty alias falls back to the field name.
        std::string column = aliasAt < aliases.size() ? aliases[aliasAt++] : name;
        if (column.empty())
            column = name;
        // Unqualified columns get the table prefix: "DOC_NO,LINE_NO" with table "T", DOC_NO text
        // "A1" and LINE_NO integer 3 give "T.DOC_NO='A1' and T.LINE_NO=3".
        if (column.find('.') == std::string::npos && !table.empty())
            column = table + "." + column;
        std::string value = f->IsNull() ? std::string() : f->AsString();
        bool bare = false;
        // Numeric and date-time values go in unquoted, all others through QuotedStr.
        switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDateTime: bare = true; break;
        default: break;
        }
        if (!filter.empty())
            filter += " and ";
        filter += column + "=" + (bare ? value : QuotedStr(value));
    }
}

// ================================================================ dataset routines

namespace {

void NormalizeRecord(TClientDataSet& ds);

// The client data sets showing the nested rows of a field: siblings of the
// data set under the same owner.
std::vector<TClientDataSet*> NestedDataSets(TClientDataSet& ds, TDataSetField* field)
{
    std::vector<TClientDataSet*> out;
    QObject* owner = ds.parent();
    // Without a parent no nested data sets are found.
    if (!owner)
        return out;
    // findChildren searches the whole tree under the owner, so nested sets owned deeper are found
    // too.
    for (TClientDataSet* c : owner->findChildren<TClientDataSet*>())
        if (c != &ds && c->DataSetField() == field)
            out.push_back(c);
    return out;
}

void NormalizeRecord(TClientDataSet& ds)
{
    // Lines in active nested data sets are normalised, all their rows, before this record's own
    // FLAG.
    for (TField* f : ds.Fields())
        if (auto* nestedField = qobject_cast<TDataSetField*>(f))
            for (TClientDataSet* nested : NestedDataSets(ds, nestedField))
                if (nested->Active())
                    NormalizeFlags(*nested, true);
    TField* flag = ds.FindField("FLAG");
    int64_t counter = FlagOf(flag);
    if (counter >= 0)
        return;  // also an empty data set: its FLAG reads null
    // Edit is needed to write FLAG; read-only is lifted for the write and restored whether or not
    // it succeeds.
    ds.Edit();
    bool readOnly = flag->ReadOnly();
    flag->SetReadOnly(false);
    try {
        // A stamped -1 becomes 1, -999 becomes 999.
        flag->SetValue(Variant(int64_t{-counter}));
    } catch (...) {
        flag->SetReadOnly(readOnly);
        throw;
    }
    flag->SetReadOnly(readOnly);
    ds.Post();
}

}  // namespace

void NormalizeFlags(TClientDataSet& ds, bool allRows)
{
    // An inactive data set is left untouched.
    if (!ds.Active())
        return;
    ds.DisableControls();
    // The data set's events are saved here and restored on both exits.
    TDataSetEventsRecord events;
    SaveDataSetEvents(&ds, events);
    try {
        // A nested data set with allRows walks every record; a top-level set, or allRows false,
        // normalises only the current record.
        if (ds.DataSetField() && allRows) {
            // The count is taken before the walk: Last, then count-1 Prior moves, one visit per
            // record; an empty set gets none.
            int count = ds.RecordCount();
            ds.Last();
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    ds.Prior();
                NormalizeRecord(ds);
            }
        } else {
            NormalizeRecord(ds);
        }
    } catch (...) {
        // On exception the events and controls are restored before rethrowing, as on success.
        RestoreDataSetEvents(&ds, events);
        ds.EnableControls();
        throw;
    }
    RestoreDataSetEvents(&ds, events);
    ds.EnableControls();
}

}  // namespace zentar
