// The root data module: field handlers under the process code pages 936, 950
// and 1252, the audit columns and their update counter, the sign-on against
// the in-process demo server (and its refusal), lookup checks against the
// shell's validator (and its outage), and the root form's data start-up.
#include "PrivateServer.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "datamodules/RadicalCD.h"
#include "forms/RadicalCF.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DBClient.h"


#include <memory>

using namespace zentar;

namespace {

// Converts a Qt string to the process's current ANSI code page by way of UTF-8. Test data can then
// be written as Unicode and still reach the fields in the byte encoding chosen by SetACP. Results
// are read back with AnsiToUtf8 before they are compared.
std::string A(const QString& utf8) { return Utf8ToAnsi(utf8.toStdString()); }

// Data module used by every test. It differs from TdmRadical only in how it decides whether the
// server is local.
class TestDm : public TdmRadical {
public:
    using TdmRadical::TdmRadical;
    // Locality is decided only by whether the MIDAS address is a loopback address. The in-process
    // demo server therefore counts as local, and connectSignsOnAndLoadsServerData asserts
    // MIDAS.IsLocal() on that basis.
    bool IsLocalServer() override { return IsLoopbackAddress(MIDAS.Address); }
};

// A form stand-in whose conversions can be told apart from no conversion.
class MarkingOwner : public IDataModuleOwner {
public:
    // Prefixes "ui:" to every value, so a display conversion shows up in assertions. For example,
    // a stored "abc" displays as "ui:abc".
    Variant ToUI(const Variant& v) const override { return Variant("ui:" + VarToStr(v)); }
    Variant FromUI(const Variant& v) const override
    {
        std::string s = VarToStr(v);
        // rfind at position 0 is a prefix test, so the "ui:" is stripped only from the front.
        // "ui:abc" is stored as "abc", while "abc" and "x:ui:" pass through unchanged.
        return Variant(s.rfind("ui:", 0) == 0 ? s.substr(3) : s);
    }
    // Ignores every argument except the key. The label tests can therefore see which text key was
    // asked for: sGroup comes back as "L:sGroup".
    std::string LangText(const std::string&, const std::string& key, bool, const std::string&) const override
    {
        return "L:" + key;
    }
    intptr_t WindowHandle() const override { return 0; }
    // Reports 936 as the UI code page whatever code page SetACP has chosen for the process.
    std::string UICodePage() const override { return "936"; }
    // Every dialog raised through the owner returns mrOk without being shown. Scripted answers are
    // given through the message service instead (box->Answer).
    int ShowMessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
};

// A work center whose messages show their kind and code: "E000005|<arg>".
class CodeHost : public AutoObject {
public:
    // GetMessage joins its first two arguments, the message kind and the code, and appends "|%s".
    // A message then reads "E000005|" followed by its formatted argument, which ShownMessages
    // splits at the bar.
    CodeHost()
    {
        Member("GetMessage", [](VariantArgs& a) { return Variant(a[0].AsWide() + a[1].AsWide() + u"|%s"); });
    }
};

// Forwards to an object and can be made to fail like a service that went away.
class Switchable : public Dispatch {
public:
    // Keeps the object that ConnectServices produced, so calls that are not failed still reach the
    // real validator.
    explicit Switchable(Variant inner) : inner_(std::move(inner)) {}
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        // Only CheckValue and QueryData are recorded, compared case-insensitively. Tests can then
        // count lookups, for example exactly one per CheckLookUp, without other members adding
        // entries.
        if (SameTextAscii(member, "CheckValue") || SameTextAscii(member, "QueryData"))
            calls.emplace_back(member);
        // The call is recorded before the failure is raised, so a lookup made during an outage
        // still counts as asked.
        if (failing)
            throw EOleError("database is locked");
        return inner_.AsDispatch()->Invoke(member, kind, args);
    }
    // Once set, every later call through Invoke throws, whatever the member.
    bool failing = false;
    std::vector<std::string> calls;

private:
    Variant inner_;
};

// The lookup server as the data module sees it: it only signs on there.
// (An in-process registration wins over the registry's library.)
class LookupServerDouble : public AutoObject {
public:
    // Static so the test can read what Connect received, even though the OLE factory, not the
    // test, creates the instance. UseLookupServer resets it for each fixture.
    static inline Variant signOn;
    // Return value of Connect. It is left at 0 for a normal sign-on; refusedLookupSignOnFails sets
    // it to 3 and expects the connection to fail.
    static inline int32_t answer = 0;
    LookupServerDouble()
    {
        // Keeps the first argument, the sign-on array that connectSignsOnAndLoadsServerData
        // inspects element by element, and answers with the preset code.
        Member("Connect", [](VariantArgs& a) {
            signOn = a.at(0);
            return Variant(answer);
        });
    }
};

// The kind and code of every message shown ("E000005"), and its argument.
struct Shown {
    QStringList codes;
    QStringList args;
};
// Turns each shown message into UTF-8 from the code page it was shown in, then splits it at the
// first bar. The part before the bar is the kind and code, and the trimmed part after it is the
// argument. For example, "E000032|Discount 1x.5%" gives the code "E000032" and an argument
// containing both words.
Shown ShownMessages(const ScriptedMessageService& box)
{
    Shown s;
    for (const MessageRequest& r : box.Shown()) {
        std::string text = AnsiToUtf8(r.text, r.codePage);
        // When there is no bar, find returns npos. substr(0, npos) then takes the whole text as
        // the code, and the argument is left empty.
        size_t bar = text.find('|');
        s.codes << QString::fromStdString(text.substr(0, bar));
        s.args << (bar == std::string::npos ? QString() : QString::fromStdString(text.substr(bar + 1)).trimmed());
    }
    return s;
}

// A data module with a data set holding one field of every stored kind, in
// insert state.
struct FieldFixture {
    TestDm dm;
    MarkingOwner owner;
    // Installed as the broker's work center so that every message the data module shows arrives in
    // the coded "kind+code|argument" form.
    std::shared_ptr<CodeHost> host = std::make_shared<CodeHost>();
    // Created with the data module as its parent, so the data module owns it and the fixture never
    // deletes it.
    TClientDataSet* ds;

    // The order of these steps matters. AfterConstruction runs first, then the owner is attached
    // so conversions pass through MarkingOwner. The broker and its work center come before any
    // handler can show a message.
    FieldFixture()
    {
        dm.AfterConstruction();
        dm.SetOwnerForm(&owner);
        dm.DateSeparator = "/";
        // The broker is parented to the data module and receives the coded work center on the next
        // line.
        dm.Broker = new TBrokers(&dm, nullptr);
        dm.Broker->WorkCenter = Variant(DispatchPtr(host));
        ds = new TClientDataSet(&dm);
        ds->setObjectName("cdsTest");
        // D is 8 wide to hold yyyymmdd. YM, MD, Y, M, DD and T are 6 wide, which is enough for
        // yyyymm and the shorter kinds.
        for (const char* name : {"D", "YM", "MD", "Y", "M", "DD", "T"})
            ds->AddField<TStringField>(name, std::string(name) == "D" ? 8 : 6);
        ds->AddField<TStringField>("NAME", 20);
        ds->AddField<TStringField>("N1", 20);
        ds->AddField<TStringField>("N2", 20);
        ds->AddField<TIntegerField>("SEC");
        ds->AddField<TFloatField>("P");
        ds->AddField<TDateTimeField>("DT");
        // Audit columns are 17 wide. That holds the 17-digit timestamp that auditLabels displays,
        // such as "20240611103000123".
        for (const char* name : {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE"})
            ds->AddField<TStringField>(name, 17);
        ds->AddField<TIntegerField>("FLAG");
        // Append leaves the data set in insert state. Stamping treats that as a new record, and
        // CheckNotExists only checks in insert or edit state (see keyMustNotExist).
        ds->CreateDataSet();
        ds->Append();
    }
};

// Field name and handler names of each kind of entry.
struct Kind {
    const char* field;
    const char* setText;
    // Null means the kind has no handler of that sort, so fieldEntry binds no OnValidate for it.
    const char* validate;  // may be null
    // Null means there is no display handler. The display table therefore never uses month or day.
    const char* getText;   // may be null
};
// Maps a test kind name to its field and handler names. A name not listed here throws, so a
// mistyped kind in a data table fails the row instead of testing the wrong field.
Kind KindOf(const QString& kind)
{
    if (kind == "date") return {"D", "DateFieldSetText", "DateFieldValidate", "DateFieldGetText"};
    if (kind == "ym") return {"YM", "YMFieldSetText", "YMFieldValidate", "YMFieldGetText"};
    if (kind == "md") return {"MD", "MDFieldSetText", "MDFieldValidate", "MDFieldGetText"};
    if (kind == "year") return {"Y", "YearFieldSetText", nullptr, "YearFieldGetText"};
    if (kind == "month") return {"M", "MonthFieldSetText", "MonthFieldValidate", nullptr};
    if (kind == "day") return {"DD", "DayFieldSetText", "DayFieldValidate", nullptr};
    if (kind == "time") return {"T", "TimeFieldSetText", "TimeFieldValidate", "TimeFieldGetText"};
    // Durations are kept as seconds in the integer field SEC. For example, 5400 displays as
    // "0001:30:00".
    if (kind == "duration") return {"SEC", "SecondFldSetText", nullptr, "SecondFldGetText"};
    if (kind == "percent") return {"P", "PercentFieldSetText", nullptr, "PercentFieldGetText"};
    // datetime reuses the date handlers on the TDateTimeField DT. dateTimeFieldEntry checks that
    // they store a date value there rather than text.
    if (kind == "datetime") return {"DT", "DateFieldSetText", "DateFieldValidate", "DateFieldGetText"};
    throw std::runtime_error("unknown kind " + kind.toStdString());
}

// Every entry and display row runs under each of these code pages: two double-byte pages and one
// single-byte page.
const unsigned kCodePages[] = {936, 950, 1252};

// A separator that is a double-byte character where the code page has one.
QString WideSeparator(unsigned cp) { return cp == 1252 ? "." : QString::fromUtf8("年"); }

}  // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every one. The
// server-backed tests are declared here and defined further down.
class TstRadicalDm : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedMessageService> box;

private slots:
    void initTestCase()
    {
        // One scripted message service serves the whole run. It records every message the data
        // module shows, and the tests read those records back through ShownMessages.
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
    }
    void cleanupTestCase() { SetMessageService(nullptr); }
    void init()
    {
        // Every test starts under code page 936 with an empty message record, so message counts
        // and codes belong to that test alone.
        SetACP(936);
        box->Clear();
    }
    // Restored here because several tests switch the code page, and the next test must not inherit
    // that setting.
    void cleanup() { SetACP(936); }

    // ------------------------------------------------------------ entries

    void fieldEntry_data()
    {
        QTest::addColumn<unsigned>("cp");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");   // what the field holds afterwards
        QTest::addColumn<QString>("message");  // the coded message shown, empty for none
        struct Case {
            const char* name;
            const char* kind;
            int type;
            const char* typed;
            const char* stored;
            const char* message;
        };
        // Old values: date 20200101, ym 202001, md 0101, year 2020, month and
        // day 01, time 1200, duration 60, percent 0.5. A refused entry keeps it.
        static const Case cases[] = {
            {"date type 1", "date", 1, "2024/03/05", "20240305", ""},
            {"date type 2", "date", 2, "03/05/2024", "20240305", ""},
            {"date type 3", "date", 3, "05/03/2024", "20240305", ""},
            {"date type 4", "date", 4, "92/04/05", "20030405", ""},
            {"date type 5", "date", 5, "113/03/05", "20240305", ""},
            {"date cleared by the empty mask", "date", 1, "    /  /  ", "", ""},
            {"date cleared by 0", "date", 1, "0", "", ""},
            {"date 30 February refused", "date", 1, "2003/02/30", "20200101", "E000005"},
            {"date before 1753 refused", "date", 1, "1752/12/31", "20200101", "E000005"},
            {"date half typed refused", "date", 1, "2024/03/  ", "20200101", "E000005"},
            {"date unreadable refused", "date", 1, "abcd", "20200101", "E000005"},
            {"year-month type 1", "ym", 1, "2024/3", "202403", ""},
            {"year-month type 2", "ym", 2, "03/2024", "202403", ""},
            {"year-month type 4", "ym", 4, "113/03", "202403", ""},
            {"year-month type 5", "ym", 5, "113/03", "202403", ""},
            {"year-month month 0 empties", "ym", 1, "2024/0", "", ""},
            {"year-month empty mask", "ym", 1, "    /  ", "", ""},
            {"year-month month 13 refused", "ym", 1, "2024/13", "202001", "E100002"},
            {"year-month year 1700 refused", "ym", 1, "1700/05", "202001", "E200820"},
            {"year-month unreadable year refused", "ym", 1, "20x4/03", "202001", "E200820"},
            {"year-month unreadable month refused", "ym", 1, "2024/0x", "202001", "E100002"},
            {"month-day 29 February", "md", 1, "02/29", "0229", ""},
            {"month-day day first", "md", 3, "29/02", "0229", ""},
            {"month-day 30 February refused", "md", 1, "02/30", "0101", "E000005"},
            {"month-day month 13 refused", "md", 1, "13/01", "0101", "E000005"},
            {"month-day empty mask", "md", 1, "  /  ", "", ""},
            {"year type 1", "year", 1, "2024", "2024", ""},
            {"year type 4", "year", 4, "113", "2024", ""},
            {"year type 5", "year", 5, "099", "2010", ""},
            {"year empty", "year", 1, "    ", "", ""},
            {"year unreadable refused", "year", 1, "20x4", "2020", "E200820"},
            {"month", "month", 1, "3", "03", ""},
            {"month 13 refused", "month", 1, "13", "01", "E100002"},
            {"month unreadable refused", "month", 1, "x", "01", "E100002"},
            {"day", "day", 1, "7", "07", ""},
            {"day 32 refused", "day", 1, "32", "01", "E000005"},
            {"time", "time", 1, "08:30", "0830", ""},
            {"time short parts", "time", 1, "8:5", "0805", ""},
            {"time empty mask", "time", 1, "  :  ", "", ""},
            {"time 24:00 refused", "time", 1, "24:00", "1200", "E100187"},
            {"time minute 60 refused", "time", 1, "12:60", "1200", "E100187"},
            {"duration", "duration", 1, "0001:30:00", "5400", ""},
            {"duration short hours", "duration", 1, "2:00:01", "7201", ""},
            {"duration 0", "duration", 1, "0", "0", ""},
            {"duration minute 60 refused", "duration", 1, "0001:60:00", "60", "E100187"},
            {"duration unreadable refused", "duration", 1, "ab:00:00", "60", "E100187"},
            {"duration two parts refused", "duration", 1, "01:30", "60", "E100187"},
            {"percent", "percent", 1, "12.50%", "0.125", ""},
            {"percent in the mask's blanks", "percent", 1, " 12.5 %", "0.125", ""},
            {"percent whole", "percent", 1, "12%", "0.12", ""},
            {"percent empty mask", "percent", 1, "   .  %", "0", ""},
            {"percent unreadable refused", "percent", 1, "abc.de%", "0.5", "E000032"},
            {"percent exponent refused", "percent", 1, "1e2%", "0.5", "E000032"},
        };
        // Value each kind's field holds before the typed entry; a refused entry must leave it in
        // place. datetime has no entry here, and oldOf returns an empty string for any kind not
        // found.
        const char* olds[][2] = {{"date", "20200101"}, {"ym", "202001"}, {"md", "0101"}, {"year", "2020"},
                                 {"month", "01"},      {"day", "01"},     {"time", "1200"}, {"duration", "60"},
                                 {"percent", "0.5"}};
        auto oldOf = [&](const char* kind) {
            for (auto& o : olds)
                if (QString(o[0]) == kind)
                    return QString(o[1]);
            return QString();
        };
        // Every case is added once per code page with "/" as the separator. The name carries the
        // code page, for example "950 date type 1".
        for (unsigned cp : kCodePages) {
            for (const Case& c : cases)
                QTest::addRow("%u %s", cp, c.name) << cp << c.kind << c.type << "/" << oldOf(c.kind) << c.typed
                                                   << c.stored << c.message;
            // The separator as the system parameter gives it, a double-byte
            // character in the Chinese code pages.
            QString sep = WideSeparator(cp);
            // Rows using the separator that WideSeparator gives. Under 936 and 950 this is a
            // double-byte character, so the handlers must split on whole characters rather than
            // single bytes.
            QTest::addRow("%u date with its own separator", cp)
                << cp << "date" << 1 << sep << "20200101" << "2024" + sep + "03" + sep + "05" << "20240305" << "";
            QTest::addRow("%u year-month with its own separator", cp)
                << cp << "ym" << 1 << sep << "202001" << "2024" + sep + "3" << "202403" << "";
            QTest::addRow("%u month-day with its own separator", cp)
                << cp << "md" << 3 << sep << "0101" << "29" + sep + "02" << "0229" << "";
            // Month 13 is refused even with the wide separator, so the split and the range check
            // both still apply. The old 202001 is kept and E100002 is shown.
            QTest::addRow("%u refused year-month with its own separator", cp)
                << cp << "ym" << 1 << sep << "202001" << "2024" + sep + "13" << "202001" << "E100002";
        }
    }
    // Taken together, the cases show the year rule for types 4 and 5: the typed year plus 1911 is
    // stored. "113" stores 2024, "92" stores 2003, and "099" stores 2010.
    void fieldEntry()
    {
        QFETCH(unsigned, cp);
        QFETCH(QString, kind);
        QFETCH(int, dateType);
        QFETCH(QString, sep);
        QFETCH(QString, old);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // The code page is switched before the fixture is built, so the data set's strings and the
        // separator conversion both use it.
        SetACP(cp);
        FieldFixture f;
        f.dm.DateType = dateType;
        f.dm.DateSeparator = A(sep);
        Kind k = KindOf(kind);
        TField& field = f.ds->FieldByName(k.field);
        // The old value is set before any handler is bound, so it goes in as raw storage and is
        // not parsed as an entry.
        field.SetAsString(A(old));
        // BindFieldEvent returns false for an unknown handler name, so a wrong name in KindOf
        // fails here instead of silently testing nothing.
        QVERIFY(f.dm.BindFieldEvent(field, "OnSetText", k.setText));
        if (k.validate)
            QVERIFY(f.dm.BindFieldEvent(field, "OnValidate", k.validate));
        // A refused entry is signalled by EAbort. It is caught so the test can go on to check that
        // the field kept its old value.
        bool aborted = false;
        try {
            field.SetText(A(typed));
        } catch (const EAbort&) {
            aborted = true;
        }
        // Compared in UTF-8 so one expected string serves all three code pages. The empty mask,
        // for example, must leave "".
        QCOMPARE(QString::fromStdString(AnsiToUtf8(field.AsString())), stored);
        Shown shown = ShownMessages(*box);
        QCOMPARE(shown.codes.join(','), message);
        // An abort is expected exactly when a message is expected. A refusal is never silent, and
        // an accepted entry shows nothing.
        QCOMPARE(aborted, !message.isEmpty());
    }

    void percentRefusalNamesTheEntry()
    {
        FieldFixture f;
        TField& p = f.ds->FieldByName("P");
        p.SetDisplayLabel("Discount");
        f.dm.BindFieldEvent(p, "OnSetText", "PercentFieldSetText");
        // "1x.5%" cannot be read as a number, so the percent handler refuses it. The refusal must
        // name both the display label and the typed text.
        QVERIFY_THROWS_EXCEPTION(EAbort, p.SetText("1x.5%"));
        Shown shown = ShownMessages(*box);
        QCOMPARE(shown.codes, QStringList{"E000032"});
        QVERIFY2(shown.args[0].contains("Discount") && shown.args[0].contains("1x.5%"), qPrintable(shown.args[0]));
    }

    // A date/time field takes the date, and a refused one keeps its value.
    void dateTimeFieldEntry()
    {
        FieldFixture f;
        f.dm.DateSeparator = "/";
        TField& dt = f.ds->FieldByName("DT");
        f.dm.BindFieldEvent(dt, "OnSetText", "DateFieldSetText");
        f.dm.BindFieldEvent(dt, "OnValidate", "DateFieldValidate");
        // 2024 is a leap year, so 29 February is accepted and stored as a date/time value.
        dt.SetText("2024/02/29");
        QCOMPARE(dt.AsDateTime(), EncodeDate(2024, 2, 29));
        // The refused entry leaves the earlier date in place rather than normalising the day into
        // the following month.
        QVERIFY_THROWS_EXCEPTION(EAbort, dt.SetText("2023/02/29"));  // no rolling into March
        QCOMPARE(dt.AsDateTime(), EncodeDate(2024, 2, 29));
        // A date left as the blank mask empties the field, making it null.
        dt.SetText("    /  /  ");
        QVERIFY(dt.IsNull());
    }

    // ------------------------------------------------------------ display

    void fieldDisplay_data()
    {
        QTest::addColumn<unsigned>("cp");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        struct Case {
            const char* name;
            const char* kind;
            int type;
            const char* stored;
            const char* shown;
        };
        // Worked values in this table: -3661 seconds is minus one hour, one minute and one second,
        // which shows as "-0001:01:01". 0.125 shows as "12.50%". A stored value that cannot be
        // read as a date, and a year-month without its month, both show an empty string.
        static const Case cases[] = {
            {"date type 1", "date", 1, "20240305", "2024/03/05"},
            {"date type 2", "date", 2, "20240305", "03/05/2024"},
            {"date type 3", "date", 3, "20240305", "05/03/2024"},
            {"date type 4", "date", 4, "20240305", "113/03/05"},
            {"date type 5", "date", 5, "20100305", "099/03/05"},
            {"date unreadable", "date", 1, "2024x305", ""},
            {"date empty", "date", 1, "", ""},
            {"year-month type 1", "ym", 1, "202403", "2024/03"},
            {"year-month type 3", "ym", 3, "202403", "03/2024"},
            {"year-month type 4", "ym", 4, "202403", "113/03"},
            {"year-month type 5", "ym", 5, "201003", "099/03"},
            {"year-month without month", "ym", 1, "2024", ""},
            {"month-day", "md", 1, "0229", "02/29"},
            {"month-day day first", "md", 3, "0229", "29/02"},
            {"year type 1", "year", 1, "2024", "2024"},
            {"year type 4", "year", 4, "2024", "113"},
            {"year type 5", "year", 5, "2010", "099"},
            {"time", "time", 1, "0830", "08:30"},
            {"duration", "duration", 1, "5400", "0001:30:00"},
            {"duration zero", "duration", 1, "0", "0000:00:00"},
            {"duration negative", "duration", 1, "-3661", "-0001:01:01"},
            {"percent", "percent", 1, "0.125", "12.50%"},
            {"small percent", "percent", 1, "0.05", "5.00%"},
        };
        for (unsigned cp : kCodePages) {
            for (const Case& c : cases)
                QTest::addRow("%u %s", cp, c.name) << cp << c.kind << c.type << "/" << c.stored << c.shown;
            // Under 936 and 950 the display must put the double-byte separator between whole
            // parts, in the order the date type sets: month-day-year for type 2.
            QString sep = WideSeparator(cp);
            QTest::addRow("%u year-month with its own separator", cp)
                << cp << "ym" << 1 << sep << "202403" << "2024" + sep + "03";
            QTest::addRow("%u date with its own separator", cp)
                << cp << "date" << 2 << sep << "20240305" << "03" + sep + "05" + sep + "2024";
        }
    }
    void fieldDisplay()
    {
        QFETCH(unsigned, cp);
        QFETCH(QString, kind);
        QFETCH(int, dateType);
        QFETCH(QString, sep);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        SetACP(cp);
        FieldFixture f;
        f.dm.DateType = dateType;
        f.dm.DateSeparator = A(sep);
        Kind k = KindOf(kind);
        TField& field = f.ds->FieldByName(k.field);
        // An empty stored value leaves the field null, as Append created it, rather than setting
        // an empty string.
        if (!stored.isEmpty())
            field.SetAsString(A(stored));
        // Every kind used in the display table has a getText handler, so this binding must
        // succeed.
        QVERIFY(f.dm.BindFieldEvent(field, "OnGetText", k.getText));
        QCOMPARE(QString::fromStdString(AnsiToUtf8(field.DisplayText())), shown);
        field.Clear();
        // Once the field is cleared, the handler must show nothing whatever the kind. The
        // comparison needs no conversion because empty text is the same in every code page.
        QCOMPARE(QString::fromStdString(field.DisplayText()), QString());
    }

    // Masks have three parts separated by semicolons: the digit pattern with the separator, the
    // flag 1, and a blank as the fill character. The year part has four digits for types 1 to 3,
    // two for type 4 and three for type 5.
    void masksAndFormats_data()
    {
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("yearMonth");
        QTest::addColumn<QString>("year");
        QTest::newRow("1") << 1 << "9999-99-99;1; " << "9999-99;1; " << "9999;1; ";
        QTest::newRow("2") << 2 << "99-99-9999;1; " << "99-9999;1; " << "9999;1; ";
        QTest::newRow("3") << 3 << "99-99-9999;1; " << "99-9999;1; " << "9999;1; ";
        QTest::newRow("4") << 4 << "99-99-99;1; " << "99-99;1; " << "99;1; ";
        QTest::newRow("5") << 5 << "999-99-99;1; " << "999-99;1; " << "999;1; ";
    }
    void masksAndFormats()
    {
        QFETCH(int, dateType);
        QFETCH(QString, date);
        QFETCH(QString, yearMonth);
        QFETCH(QString, year);
        // No fixture is needed here: the masks depend only on DateType and DateSeparator.
        TestDm dm;
        dm.DateType = dateType;
        dm.DateSeparator = "-";
        QCOMPARE(QString::fromStdString(dm.DateFieldEditMask()), date);
        QCOMPARE(QString::fromStdString(dm.YMFieldEditMask()), yearMonth);
        QCOMPARE(QString::fromStdString(dm.YearFieldEditMask()), year);
        // The month-day mask is the same for every date type, even type 3, which reads the day
        // first.
        QCOMPARE(dm.MDFieldEditMask(), std::string("99-99;1; "));
        // Zero decimals still allows up to seven optional decimals. Two decimals gives two fixed
        // places. -1 with an explicit format returns that format unchanged.
        QCOMPARE(dm.NumberFieldDisplayFormat(0), std::string("#,##0.#######"));
        QCOMPARE(dm.NumberFieldDisplayFormat(2), std::string("#,##0.00"));
        QCOMPARE(dm.NumberFieldDisplayFormat(-1, "#0.0"), std::string("#0.0"));
    }

    void handlersByName()
    {
        FieldFixture f;
        TField& name = f.ds->FieldByName("NAME");
        // An unknown handler name is refused, and so is a known handler bound to an event it does
        // not belong to.
        QVERIFY(!f.dm.BindFieldEvent(name, "OnGetText", "NoSuchHandler"));
        QVERIFY(!f.dm.BindFieldEvent(name, "OnClick", "DOGetText"));
        // Both the event name and the handler name are matched without regard to case.
        QVERIFY(f.dm.BindFieldEvent(name, "ongettext", "dogettext"));
        QVERIFY(f.dm.BindFieldEvent(name, "OnSetText", "DOSetText"));
        // DOSetText stores the text through the owner's FromUI and DOGetText displays it through
        // ToUI. The "ui:" prefix therefore disappears on storage and comes back on display.
        name.SetText("ui:abc");  // the form's storage conversion
        QCOMPARE(name.AsString(), std::string("abc"));
        QCOMPARE(name.DisplayText(), std::string("ui:abc"));  // and its display conversion
    }

    // Labels and text handlers of every owned data set go through the form.
    void translateLabels()
    {
        FieldFixture f;
        TField& name = f.ds->FieldByName("NAME");
        TField& date = f.ds->FieldByName("D");
        name.SetDisplayLabel("Name");
        f.dm.BindFieldEvent(date, "OnGetText", "DateFieldGetText");
        // Each label passes through the owner's ToUI. A field with no label set, such as SEC, is
        // labelled by its field name, giving "ui:SEC".
        f.dm.TranslateLabels();
        QCOMPARE(name.DisplayLabel(), std::string("ui:Name"));
        QCOMPARE(f.ds->FieldByName("SEC").DisplayLabel(), std::string("ui:SEC"));
        // The NAME string field was given the owner's text conversion during translation, so the
        // "ui:" prefix is stripped when it is stored.
        name.SetText("ui:x");
        QCOMPARE(name.AsString(), std::string("x"));
        date.SetAsString("20240305");
        // A field that already has a display handler keeps it. The date handler still formats
        // yyyymmdd with "/".
        QCOMPARE(date.DisplayText(), std::string("2024/03/05"));  // its own handler stays
        QVERIFY(!f.ds->FieldByName("SEC").OnGetText);              // numbers are no texts
    }

    // ------------------------------------------------------------ audit columns

    void stampsNewRecord()
    {
        // In insert state, stamping fills company, creator, group, creation date and a FLAG of -1.
        // Modifier and modification date are left untouched.
        FieldFixture f;
        f.dm.Broker->CompanyID = "DEMO";
        f.dm.Broker->UserID = "U001";
        f.dm.Broker->UserGroup = "G01";
        f.dm.Today = "20240611";
        // Stamping lifts read-only only for its own assignment. CREATOR is filled and is read-only
        // again afterwards.
        f.ds->FieldByName("CREATOR").SetReadOnly(true);  // stamps lift read-only
        f.dm.StampAuditFields(*f.ds);
        auto text = [&](const char* n) { return f.ds->FieldByName(n).AsString(); };
        QCOMPARE(text("COMPANY"), std::string("DEMO"));
        QCOMPARE(text("CREATOR"), std::string("U001"));
        QCOMPARE(text("USR_GROUP"), std::string("G01"));
        QCOMPARE(text("CREATE_DATE"), std::string("20240611"));
        QCOMPARE(text("FLAG"), std::string("-1"));
        QVERIFY(f.ds->FieldByName("CREATOR").ReadOnly());
        QVERIFY(f.ds->FieldByName("MODIFIER").IsNull());
    }

    void stampsChangedRecord_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("stamped");
        // A saved counter n is stamped as -(n+1): 0 becomes -1 and 5 becomes -6. At 999 it wraps
        // to 0 instead of -1000.
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("5") << 5 << -6;
        QTest::newRow("998") << 998 << -999;
        QTest::newRow("999 wraps to 0") << 999 << 0;
    }
    void stampsChangedRecord()
    {
        QFETCH(int, saved);
        QFETCH(int, stamped);
        FieldFixture f;
        f.dm.Broker->UserID = "U002";
        f.dm.Today = "20240611";
        f.ds->FieldByName("FLAG").SetAsInteger(saved);
        f.ds->FieldByName("CREATOR").SetAsString("DS");
        // Post and then Edit put the record in edit state, so stamping treats it as a change
        // rather than a new record.
        f.ds->Post();
        f.ds->Edit();
        f.dm.StampAuditFields(*f.ds);
        QCOMPARE(f.ds->FieldByName("FLAG").AsInteger(), stamped);
        QCOMPARE(f.ds->FieldByName("MODIFIER").AsString(), std::string("U002"));
        QCOMPARE(f.ds->FieldByName("MODI_DATE").AsString(), std::string("20240611"));
        // A change stamps only the modifier, the modification date and the counter. The creator,
        // "DS", must stay.
        QCOMPARE(f.ds->FieldByName("CREATOR").AsString(), std::string("DS"));
    }

    // A row already stamped in this change is not stamped again.
    void negativeCounterIsNotRestamped()
    {
        // A negative counter marks a row already stamped in the current change. A second stamp
        // must change nothing, even with another user and date.
        FieldFixture f;
        f.ds->FieldByName("FLAG").SetAsInteger(-6);
        f.ds->FieldByName("MODIFIER").SetAsString("U001");
        f.ds->Post();
        f.ds->Edit();
        f.dm.Broker->UserID = "U002";
        f.dm.Today = "20250101";
        f.dm.StampAuditFields(*f.ds);
        QCOMPARE(f.ds->FieldByName("FLAG").AsInteger(), -6);
        QCOMPARE(f.ds->FieldByName("MODIFIER").AsString(), std::string("U001"));
        QVERIFY(f.ds->FieldByName("MODI_DATE").IsNull());
    }

    void auditFields()
    {
        // The audit column names match case-insensitively but must match the whole name, so
        // "FLAGS" is not an audit column.
        QVERIFY(TdmRadical::IsAuditField("flag"));
        QVERIFY(TdmRadical::IsAuditField("Modi_Date"));
        QVERIFY(!TdmRadical::IsAuditField("FLAGS"));
        QVERIFY(!TdmRadical::IsAuditField("NAME"));
        FieldFixture f;
        // Hiding makes the audit columns invisible and leaves them editable. Other columns are
        // left as they were.
        f.dm.ShowAuditFields(*f.ds, false);
        QVERIFY(!f.ds->FieldByName("CREATOR").Visible());
        QVERIFY(!f.ds->FieldByName("FLAG").ReadOnly());
        QVERIFY(f.ds->FieldByName("NAME").Visible());
        // Showing makes the audit columns visible and read-only. Non-audit columns are not made
        // read-only.
        f.dm.ShowAuditFields(*f.ds, true);
        QVERIFY(f.ds->FieldByName("CREATOR").Visible() && f.ds->FieldByName("CREATOR").ReadOnly());
        QVERIFY(!f.ds->FieldByName("NAME").ReadOnly());
        // The data set's controls are enabled again after ShowAuditFields has changed the columns.
        QVERIFY(!f.ds->ControlsDisabled());
    }

    void auditLabels()
    {
        FieldFixture f;
        // Each audit label comes from the owner's LangText by key, which MarkingOwner returns as
        // "L:" plus the key.
        f.dm.SetAuditLabels(*f.ds);
        QCOMPARE(f.ds->FieldByName("USR_GROUP").DisplayLabel(), std::string("L:sGroup"));
        QCOMPARE(f.ds->FieldByName("FLAG").DisplayLabel(), std::string("L:sFlag"));
        TField& created = f.ds->FieldByName("CREATE_DATE");
        // A 17-digit stamp displays as date, time and milliseconds: "20240611103000123" becomes
        // "2024/06/11 10:30:00:123". An 8-digit stamp shows the date only.
        created.SetAsString("20240611103000123");
        QCOMPARE(created.DisplayText(), std::string("2024/06/11 10:30:00:123"));
        created.SetAsString("20240611");
        QCOMPARE(created.DisplayText(), std::string("2024/06/11"));
    }

    // Without a form the default labels are the framework's own texts.
    void auditLabelDefaults()
    {
        FieldFixture f;
        // With no owner form, the labels come from the framework's built-in texts. The comparison
        // is in UTF-8 under code page 936, which init set.
        f.dm.SetOwnerForm(nullptr);
        f.dm.SetAuditLabels(*f.ds);
        QCOMPARE(AnsiToUtf8(f.ds->FieldByName("CREATOR").DisplayLabel()), std::string("录入者"));
    }

    void nullDefaults()
    {
        FieldFixture f;
        TField& sec = f.ds->FieldByName("SEC");
        bool validated = false;
        // Watches the validate handler so the test can tell whether filling in the defaults
        // triggers validation.
        sec.OnValidate = [&](TField&) { validated = true; };
        f.ds->FieldByName("NAME").SetAsString("kept");
        f.ds->FieldByName("FLAG").SetReadOnly(true);
        // Null fields receive neutral values: 0 for numbers, and a non-null value for strings such
        // as D. Fields that already hold a value, such as NAME, are kept. Read-only fields are
        // filled as well and stay read-only.
        f.dm.SetNullDefaults(*f.ds);
        QCOMPARE(sec.AsString(), std::string("0"));
        QVERIFY(!sec.IsNull());
        QCOMPARE(f.ds->FieldByName("P").AsFloat(), 0.0);
        QCOMPARE(f.ds->FieldByName("FLAG").AsInteger(), 0);
        QVERIFY(f.ds->FieldByName("FLAG").ReadOnly());
        QCOMPARE(f.ds->FieldByName("NAME").AsString(), std::string("kept"));
        QVERIFY(!f.ds->FieldByName("D").IsNull());
        QVERIFY(f.ds->FieldByName("DT").IsNull());  // no neutral value for dates
        QVERIFY(!validated);
        QVERIFY(sec.OnValidate);  // detached for the assignment only
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("aliases");
        QTest::addColumn<QString>("filter");
        // Each field is qualified with the table prefix. String values are quoted, with any
        // embedded quote doubled, and integers are written bare. The conditions are joined with "
        // and ".
        QTest::newRow("table prefix") << "NAME,SEC" << "GSPTJ" << "" << "GSPTJ.NAME='O''Brien' and GSPTJ.SEC=42";
        // Aliases replace the field names in order. An alias that already has a prefix, such as
        // "X.TJ006", keeps it; one without gets the table prefix.
        QTest::newRow("aliases in step") << "NAME,SEC" << "T" << "TJ004,X.TJ006" << "T.TJ004='O''Brien' and X.TJ006=42";
        // A field that is not in the data set contributes nothing and uses up no alias, so SEC
        // takes the first alias A1, giving "A1=42".
        QTest::newRow("missing field keeps its alias")
            << "NOPE,SEC" << "" << "A1" << "A1=42";
        // Only the part of a qualified name after the dot is looked up and written out.
        QTest::newRow("qualified field name") << "cdsMain.NAME" << "" << "" << "NAME='O''Brien'";
    }
    void keyFilter()
    {
        QFETCH(QString, fields);
        QFETCH(QString, table);
        QFETCH(QString, aliases);
        QFETCH(QString, filter);
        FieldFixture f;
        f.ds->FieldByName("NAME").SetAsString("O'Brien");
        f.ds->FieldByName("SEC").SetAsInteger(42);
        // The output is preset to "stale" to show that BuildKeyFilter replaces the text rather
        // than appending to it.
        std::string out = "stale";
        f.dm.BuildKeyFilter(*f.ds, fields.toStdString(), out, table.toStdString(), aliases.toStdString());
        QCOMPARE(QString::fromStdString(out), filter);
    }

    // A quote byte inside a double-byte text is a quote: GB and Big5 have no
    // trail byte 0x27, so doubling never splits a character.
    void keyFilterQuotesDoubleByteTexts_data()
    {
        QTest::addColumn<unsigned>("cp");
        for (unsigned cp : {936u, 950u})
            QTest::addRow("%u", cp) << cp;
    }
    // The value is converted in the code page under test. The expected filter contains the quote
    // doubled exactly once, with the characters around it intact.
    void keyFilterQuotesDoubleByteTexts()
    {
        QFETCH(unsigned, cp);
        SetACP(cp);
        FieldFixture f;
        std::string value = Utf8ToAnsi("許'功");  // Big5 許 ends in the byte of "\\"
        f.ds->FieldByName("NAME").SetAsString(value);
        std::string out;
        f.dm.BuildKeyFilter(*f.ds, "NAME", out, "", "");
        QCOMPARE(AnsiToUtf8(out), std::string("NAME='許''功'"));
    }

    // ------------------------------------------------------------ quick codes

    void quickCodes_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("table");   // looked up, empty for none
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stored");
        // SYS053 to SYS056 all take the row's parameter, and each handler reads its own. The rows
        // show that "1" stores the typed text without a lookup and that an unknown value such as
        // "9" leaves the field unchanged.
        QTest::newRow("barcode typed") << "BarCode" << "1" << "A1" << "" << "" << "A1";
        // For barcodes, "2" looks up with kind 64 and "3" with kind 63. In either case the chosen
        // row's first column, ITEM-00001, is stored.
        QTest::newRow("barcode kind + 1") << "BarCode" << "2" << "A1" << "INVMB" << "64" << "ITEM-00001";
        QTest::newRow("barcode kind") << "BarCode" << "3" << "A1" << "INVMB" << "63" << "ITEM-00001";
        QTest::newRow("barcode ignored") << "BarCode" << "9" << "A1" << "" << "" << "old";
        QTest::newRow("customer typed") << "Customer" << "1" << "K1" << "" << "" << "K1";
        QTest::newRow("customer 62") << "Customer" << "2" << "K1" << "COPMA" << "62" << "ITEM-00001";
        QTest::newRow("customer 61") << "Customer" << "0" << "K1" << "COPMA" << "61" << "ITEM-00001";
        // The provider handler is given its base kind, "71". Parameter "2" asks for 72 and "3" for
        // 71.
        QTest::newRow("provider kind + 1") << "Provider" << "2" << "S1" << "PURMA" << "72" << "ITEM-00001";
        QTest::newRow("provider kind") << "Provider" << "3" << "S1" << "PURMA" << "71" << "ITEM-00001";
        QTest::newRow("cost kind + 1") << "Cost" << "2" << "C1" << "ACTMA" << "67" << "ITEM-00001";
        QTest::newRow("cost kind") << "Cost" << "1" << "C1" << "" << "" << "C1";
    }
    void quickCodes()
    {
        QFETCH(QString, handler);
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, table);
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        FieldFixture f;
        // The lookup window double answers with one row, and the handlers store that row's first
        // column.
        auto f2 = std::make_shared<LookupWindowDouble>();
        f.dm.Broker->F2Window = Variant(DispatchPtr(f2));
        const char* params[] = {"SYS053", "SYS054", "SYS055", "SYS056"};
        for (const char* p : params)
            f.dm.Broker->SetSysParam(p, param.toStdString());
        TField& name = f.ds->FieldByName("NAME");
        name.SetAsString("old");
        // The typed text carries "ui:", so the request shows whether the handler converted it for
        // storage before the lookup.
        std::string typed = "ui:" + value.toStdString();
        if (handler == "BarCode")
            f.dm.BarCodeFieldSetText(name, typed);
        else if (handler == "Customer")
            f.dm.CustomerFieldSetText(name, typed);
        else if (handler == "Provider")
            f.dm.ProviderFieldSetText(name, typed, "71");
        else
            f.dm.CostFieldSetText(name, typed);
        QCOMPARE(QString::fromStdString(name.AsString()), stored);
        if (table.isEmpty()) {
            // When no table is expected, no F2GetData call may have been made at all.
            QVERIFY(f2->requests.empty());
        } else {
            QCOMPARE(f2->requests.size(), size_t(1));
            const Variant& r = f2->requests[0];
            QCOMPARE(QString::fromStdU16String(r[0].AsWide()), table);
            QCOMPARE(QString::fromStdU16String(r[1].AsWide()), kind);
            // In the request, element 0 is the table and element 1 the kind. Element 2 is the key
            // array and element 4 the converted text; both must be free of the "ui:" prefix.
            QCOMPARE(VarToStr(r[4]), value.toStdString());           // converted for storage
            QCOMPARE(VarToStr(r[2][0]), value.toStdString());        // the key: the converted text
        }
    }

    // A barcode kind field of "2" looks in the item barcode table first.
    void barcodeKindField()
    {
        FieldFixture f;
        auto f2 = std::make_shared<LookupWindowDouble>();
        f.dm.Broker->F2Window = Variant(DispatchPtr(f2));
        f.dm.Broker->SetSysParam("SYS053", "1");
        // With a barcode kind field that holds "2", the barcode handler asks the window for the
        // INVMH table first, even though SYS053 is "1".
        f.dm.BarCodeKindField = &f.ds->FieldByName("M");
        f.ds->FieldByName("M").SetAsString("2");
        TField& name = f.ds->FieldByName("NAME");
        f.dm.BarCodeFieldSetText(name, "6901234");
        QCOMPARE(name.AsString(), std::string("ITEM-00001"));
        QCOMPARE(f2->requests.size(), size_t(1));
        QCOMPARE(VarToStr(f2->requests[0][0]), std::string("INVMH"));
        // Nothing chosen: the normal rules follow ("SYS053" = 1 stores the text).
        f2->answer = Variant();
        // After the window answers with an empty variant, the handler falls back to the SYS053
        // rule and stores the typed text.
        f.dm.BarCodeFieldSetText(name, "6901235");
        QCOMPARE(name.AsString(), std::string("6901235"));
    }

    // ------------------------------------------------------------ server, validator, form
    void connectSignsOnAndLoadsServerData();
    void refusedSignOnLeavesNothingLive();
    void refusedLookupSignOnFails();
    void absentLookupServerIsNamed();
    void applyNormalizesCountersThroughTheLines();
    void applySavesNewDocumentWithCounterOne();
    void lookupChecksAgainstTheShellValidator_data();
    void lookupChecksAgainstTheShellValidator();
    void lookupFillsAndClearsNames();
    void validatorOutageIsNotNotFound_data();
    void validatorOutageIsNotNotFound();
    void keyMustNotExist();
    void rootFormStartsItsDataModule();
    void rootFormFailsOnRefusedSignOn();

private:
    // The answers of the lookup window: one row whose first column is a code.
    class LookupWindowDouble : public AutoObject {
    public:
        // F2GetData records its first argument, the request array, and returns whatever answer
        // currently holds.
        LookupWindowDouble()
        {
            Member("F2GetData", [this](VariantArgs& a) {
                requests.push_back(a[0]);
                return answer;
            });
        }
        std::vector<Variant> requests;
        // One row whose first column is the code the handlers must store. barcodeKindField
        // replaces it with an empty variant to mean nothing was chosen.
        Variant answer = VarArrayOf({VarArrayOf({Variant("ITEM-00001"), Variant("name")})});
    };
};

// ================================================================ against the demo server and the shell

namespace {

// The in-process demo server and the shell's work center over one fresh
// database, a data module signed on as `user`, and cdsMain/cdsBody1 as the
// document modules hold them (owned by the data module).
struct ServerFixture {
    // Declared first, so the server is built before the data module and destroyed after it.
    test::PrivateServer server;
    TestDm dm;
    std::shared_ptr<Switchable> validator;
    // Both data sets are parented to the data module. OpenDocuments deletes and recreates them;
    // otherwise the data module frees them.
    TClientDataSet* main = nullptr;
    TClientDataSet* body = nullptr;

    explicit ServerFixture(const char* user = "U001")
    {
        // The lookup server factory is registered before anything connects, so the lookup server's
        // class name resolves to LookupServerDouble.
        UseLookupServer();
        dm.AfterConstruction();
        dm.Broker = new TBrokers(&dm, nullptr);
        TBrokers& b = *dm.Broker;
        b.ProgramID = "QTMI22";
        b.UserID = user;
        b.CompanyID = "DEMO";
        b.DBName = "DEMO";
        b.WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        // ConnectServices fills Validator. It is then wrapped in Switchable, so the tests can
        // count lookups and force an outage while calls still reach the real validator.
        b.ConnectServices();
        validator = std::make_shared<Switchable>(b.Validator);
        b.Validator = Variant(DispatchPtr(validator));
    }
    // Unregisters the factory, so the next fixture registers its own with fresh static values.
    ~ServerFixture() { UnregisterOleFactory("F2WindowS.Class1"); }

    // Clears the recorded sign-on and restores the accepting answer 0 before registering. A new
    // double is made each time the class name is created.
    static void UseLookupServer()
    {
        LookupServerDouble::signOn = Variant();
        LookupServerDouble::answer = 0;
        RegisterOleFactory("F2WindowS.Class1", [](const std::string&) { return std::make_shared<LookupServerDouble>(); });
    }

    // (Again:) cdsMain on all documents in key order, with cdsBody1.
    void OpenDocuments(const char16_t* condition = u"")
    {
        // The nested body set is deleted before its master, and deleting the null pointers on the
        // first call does nothing.
        delete body;
        delete main;
        main = new TClientDataSet(&dm);
        main->setObjectName("cdsMain");
        main->RemoteServer = dm.Providers();
        main->ProviderName = "pvdMain";
        // The request carries the condition and the key field TJ001, which sets the key order. An
        // empty condition selects every document.
        main->DataRequest(VarArrayOf({Variant(condition), Variant(u"TJ001")}));
        main->Open();
        body = new TClientDataSet(&dm);
        body->setObjectName("cdsBody1");
        // The body set is main's nested qryBody field, so it holds the lines of main's current
        // record and follows main as it scrolls.
        body->SetDataSetField(static_cast<TDataSetField*>(&main->FieldByName("qryBody")));
        body->Open();
    }
};

}  // namespace

void TstRadicalDm::connectSignsOnAndLoadsServerData()
{
    ServerFixture f;
    // ConnectServer must connect MIDAS, connect the lookup connection and obtain the application
    // server in a single call.
    QVERIFY(f.dm.ConnectServer());
    QVERIFY(f.dm.MIDAS.Connected() && f.dm.MIDAS.IsLocal());
    QVERIFY(f.dm.scLookUpData.Connected());
    QVERIFY(f.dm.AppServer.IsObject());
    // The lookup server is signed on as the user.
    const Variant& who = LookupServerDouble::signOn;
    QVERIFY(who.IsArray());
    QCOMPARE(VarToStr(who[0]), std::string("QTMI22"));
    QCOMPARE(VarToStr(who[1]), std::string("U001"));
    QCOMPARE(VarToStr(who[2]), std::string("DEMO"));
    QCOMPARE(VarToStr(who[4]), std::string("True"));  // the client flag DataModuleCreate set
    // The server data loaded at sign-on gives the user's group, the table name and the power data
    // string.
    QCOMPARE(f.dm.Broker->ServerData.Value("USER_GROUP"), std::string("G01"));
    QCOMPARE(f.dm.Broker->ServerData.Value("M11_TABLE"), std::string("GSPTJ"));
    QCOMPARE(f.dm.Broker->ServerData.Value("POWER_DATA"), std::string("A,Y,N,NYYYYYYYYYYY,YYYYYYY,YYYYYYY"));
    f.dm.RefreshToday();
    // RefreshToday sets Today to the current date as yyyymmdd.
    QCOMPARE(f.dm.Today, FormatDateTime("yyyymmdd", Now()));
    // The saved query conditions come through the same connection.
    OleCall(f.dm.AppServer, "LoadTable", {VarArrayOf({Variant(u"U001"), Variant(u"QTMI22")})});
    f.dm.cdsSaveCondition->Open();
    QVERIFY(f.dm.cdsSaveCondition->FindField("NCONDITION"));
}

void TstRadicalDm::refusedSignOnLeavesNothingLive()
{
    ServerFixture f("NOBODY");
    try {
        // The user NOBODY is refused. ConnectServer must throw ESignOnRefused with code 1 and the
        // user's name in its text.
        f.dm.ConnectServer();
        QFAIL("a refused sign-on must fail");
    } catch (const ESignOnRefused& e) {
        QCOMPARE(e.Code(), 1);
        QVERIFY2(std::string(e.what()).find("NOBODY") != std::string::npos, e.what());
    }
    // After a refusal, nothing may be left half open: MIDAS is not connected, there is no
    // application server object and the server data is empty.
    QVERIFY(!f.dm.MIDAS.Connected());
    QVERIFY(!f.dm.AppServer.IsObject());
    QCOMPARE(f.dm.Broker->ServerData.Count(), size_t(0));
}

void TstRadicalDm::refusedLookupSignOnFails()
{
    ServerFixture f;
    // Any nonzero Connect answer counts as a refusal. The error must name the lookup server and
    // the program.
    LookupServerDouble::answer = 3;
    try {
        f.dm.ConnectServer();
        QFAIL("a lookup server that refuses must fail the connection");
    } catch (const ESignOnRefused& e) {
        std::string what = e.what();
        QVERIFY2(what.find("lookup server") != std::string::npos && what.find("QTMI22") != std::string::npos,
                 e.what());
    }
    QVERIFY(!f.dm.scLookUpData.Connected());
}

void TstRadicalDm::absentLookupServerIsNamed()
{
    ServerFixture f;
    // A class name with no registered factory makes creation fail. ConnectServer must throw an
    // EOleError that names the lookup server and the missing name.
    f.dm.scLookUpData.ServerName = "F2WindowS.Missing";
    try {
        f.dm.ConnectServer();
        QFAIL("a missing lookup server must fail the connection");
    } catch (const EOleError& e) {
        std::string what = e.what();
        QVERIFY2(what.find("lookup server") != std::string::npos && what.find("F2WindowS.Missing") != std::string::npos,
                 e.what());
    }
}

// A change stamps header and lines negative; saving turns them positive and
// the server keeps them: a row changed once from n carries n + 1.
void TstRadicalDm::applyNormalizesCountersThroughTheLines()
{
    ServerFixture f;
    QVERIFY(f.dm.ConnectServer());
    f.dm.RefreshToday();
    f.OpenDocuments();
    // Moves to the first document that has at least two lines, so the per-line counters are tested
    // on more than one line.
    while (!f.main->Eof() && f.body->RecordCount() < 2)
        f.main->Next();
    QVERIFY(f.body->RecordCount() >= 2);
    std::string key = f.main->FieldByName("TJ001").AsString();
    int headFlag = f.main->FieldByName("FLAG").AsInteger();
    std::vector<int> lineFlags;
    for (f.body->First(); !f.body->Eof(); f.body->Next())
        lineFlags.push_back(f.body->FieldByName("FLAG").AsInteger());
    int afterScroll = 0;
    // Counts AfterScroll calls, so the test can show that ApplyDataSet walks the lines with the
    // data set's events switched off.
    f.body->AfterScroll = [&](TDataSet&) { ++afterScroll; };

    f.main->Edit();
    // Stamping in edit state turns the header's counter n into -(n+1). Each line is stamped the
    // same way in the loop below.
    f.dm.StampAuditFields(*f.main);
    f.main->FieldByName("TJ004").SetAsString("changed");
    for (f.body->First(); !f.body->Eof(); f.body->Next()) {
        f.body->Edit();
        f.dm.StampAuditFields(*f.body);
        f.body->Post();
    }
    QVERIFY(f.main->FieldByName("FLAG").AsInteger() < 0);
    afterScroll = 0;
    // ApplyDataSet must turn the negative counters positive on header and lines, and then save. No
    // scroll event may fire, and the handler must be in place again afterwards.
    QVERIFY(f.dm.ApplyDataSet(*f.main));
    QCOMPARE(afterScroll, 0);  // the walk ran with the data set's events off
    QVERIFY(f.body->AfterScroll);

    // What the server kept, read afresh.
    ServerFixture& again = f;
    again.OpenDocuments();
    QVERIFY(again.main->Locate("TJ001", Variant(key)));
    // Worked example: a header saved with 4 is stamped -5 and then saved as 5, so it is read back
    // as headFlag + 1. Each line follows the same rule.
    QCOMPARE(again.main->FieldByName("FLAG").AsInteger(), headFlag + 1);
    QCOMPARE(again.main->FieldByName("MODIFIER").AsString(), std::string("U001"));
    QCOMPARE(again.main->FieldByName("TJ004").AsString(), std::string("changed"));
    std::vector<int> saved;
    for (again.body->First(); !again.body->Eof(); again.body->Next())
        saved.push_back(again.body->FieldByName("FLAG").AsInteger());
    QCOMPARE(saved.size(), lineFlags.size());
    for (size_t i = 0; i < saved.size(); ++i)
        QCOMPARE(saved[i], lineFlags[i] + 1);
}

// A new document and its new lines are saved with the counter 1.
void TstRadicalDm::applySavesNewDocumentWithCounterOne()
{
    ServerFixture f;
    QVERIFY(f.dm.ConnectServer());
    f.dm.RefreshToday();
    // The group is taken from the server data so the new header is stamped with G01.
    f.dm.Broker->UserGroup = f.dm.Broker->ServerData.Value("USER_GROUP");
    f.OpenDocuments();
    f.main->Append();
    f.main->FieldByName("TJ001").SetAsString("ZZ0001");
    f.main->FieldByName("TJ003").SetAsString("1");
    f.main->FieldByName("TJ004").SetAsString("new");
    f.dm.StampAuditFields(*f.main);
    // The header is posted and then edited, so new lines can be appended under it. Each line is
    // stamped -1 as a new record.
    f.main->Post();
    f.main->Edit();
    for (const char* seq : {"0001", "0002"}) {
        f.body->Append();
        f.body->FieldByName("TK001").SetAsString("ZZ0001");
        f.body->FieldByName("TK002").SetAsString(seq);
        f.dm.StampAuditFields(*f.body);
        f.body->Post();
    }
    // Before the apply, the new header carries -1. Afterwards it and both lines must be read back
    // as 1.
    QCOMPARE(f.main->FieldByName("FLAG").AsInteger(), -1);
    QVERIFY(f.dm.ApplyDataSet(*f.main));

    f.OpenDocuments();
    QVERIFY(f.main->Locate("TJ001", Variant("ZZ0001")));
    QCOMPARE(f.main->FieldByName("FLAG").AsInteger(), 1);
    QCOMPARE(f.main->FieldByName("CREATOR").AsString(), std::string("U001"));
    QCOMPARE(f.main->FieldByName("USR_GROUP").AsString(), std::string("G01"));
    QCOMPARE(f.body->RecordCount(), 2);
    for (f.body->First(); !f.body->Eof(); f.body->Next())
        QCOMPARE(f.body->FieldByName("FLAG").AsInteger(), 1);

    // A document added to an empty list (the add starts on "1=2") and saved
    // while still being inserted.
    f.OpenDocuments(u"1=2");
    // The "1=2" condition matches no document, so the list opens empty.
    QVERIFY(f.main->IsEmpty());
    f.main->Append();
    f.main->FieldByName("TJ001").SetAsString("ZZ0002");
    f.main->FieldByName("TJ003").SetAsString("1");
    f.dm.StampAuditFields(*f.main);
    // The header is applied while still in insert state, without a Post, and must still be saved
    // with counter 1.
    QVERIFY(f.dm.ApplyDataSet(*f.main));
    f.OpenDocuments();
    QVERIFY(f.main->Locate("TJ001", Variant("ZZ0002")));
    QCOMPARE(f.main->FieldByName("FLAG").AsInteger(), 1);
}

void TstRadicalDm::lookupChecksAgainstTheShellValidator_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msgKind");
    QTest::addColumn<int>("answer");     // the user's answer to a warning
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("message");
    // E0001 exists. E9999 does not: the E kind aborts with E000001, and the W kind shows W000004.
    // OK returns false, cancel aborts, and an empty kind returns false silently.
    QTest::newRow("found") << "E0001" << "E" << 0 << true << false << "";
    QTest::newRow("not found, error") << "E9999" << "E" << 0 << false << true << "E000001";
    QTest::newRow("not found, warning confirmed") << "E9999" << "W" << int(mrOk) << false << false << "W000004";
    QTest::newRow("not found, warning cancelled") << "E9999" << "W" << int(mrCancel) << false << true << "W000004";
    QTest::newRow("not found, quiet") << "E9999" << "" << 0 << false << false << "";
}

void TstRadicalDm::lookupChecksAgainstTheShellValidator()
{
    QFETCH(QString, code);
    QFETCH(QString, msgKind);
    QFETCH(int, answer);
    QFETCH(bool, result);
    QFETCH(bool, aborted);
    QFETCH(QString, message);
    ServerFixture f;
    // The coded work center replaces the real one, so message codes and arguments can be read.
    f.dm.Broker->WorkCenter = Variant(DispatchPtr(std::make_shared<CodeHost>()));
    // Only the fixture's data set is used. Its own data module is never asked anything.
    FieldFixture data;  // only for its data set
    TField& field = data.ds->FieldByName("NAME");
    // The label is set in ANSI. The test expects it back in UTF-8 as the message argument, which
    // checks the conversion.
    field.SetDisplayLabel(Utf8ToAnsi("员工"));
    field.SetAsString(code.toStdString());
    // The scripted answer is queued before the check, to be returned by the warning dialog.
    if (answer)
        box->Answer(answer);
    bool got = false, abortedNow = false;
    try {
        got = f.dm.CheckLookUp(field, "CMSMV", msgKind.toStdString(), "N1", "01");
    } catch (const EAbort&) {
        abortedNow = true;
    }
    QCOMPARE(abortedNow, aborted);
    if (!aborted)
        QCOMPARE(got, result);
    Shown shown = ShownMessages(*box);
    QCOMPARE(shown.codes.join(','), message);
    if (!message.isEmpty())
        QCOMPARE(shown.args[0], QString::fromUtf8("员工"));
    // Each case asks the validator exactly once, whether the code is found or not.
    QCOMPARE(f.validator->calls.size(), size_t(1));
}

void TstRadicalDm::lookupFillsAndClearsNames()
{
    ServerFixture f;
    FieldFixture data;
    TClientDataSet& ds = *data.ds;
    TField& employee = ds.FieldByName("NAME");
    employee.SetAsString("E0001");
    // Name columns are filled in order from the found row. The blank second entry skips that row's
    // second column, so N2 receives the third.
    QVERIFY(f.dm.CheckLookUp(employee, "CMSMV", "E", "N1, ,N2", "01"));
    // Name first, department name third: the blank name skips the second column.
    Variant row;
    QVERIFY(f.dm.Broker->CheckValue("CMSMV", "01", row, VarArrayOf({Variant("E0001")})));
    // The row's lower bound is read instead of being assumed zero, so the indices low and low + 2
    // match the variant array.
    int32_t low = VarArrayLowBound(row, 1);
    QVERIFY(!VarToStr(row[low]).empty() && !VarToStr(row[low + 2]).empty());
    QCOMPARE(ds.FieldByName("N1").AsString(), VarToStr(row[low]));
    QCOMPARE(ds.FieldByName("N2").AsString(), VarToStr(row[low + 2]));

    // An empty code clears the names and asks no one.
    f.validator->calls.clear();
    employee.SetAsString("");
    // An empty code empties every listed name field and returns true without asking the validator.
    QVERIFY(f.dm.CheckLookUp(employee, "CMSMV", "E", "N1,N2", "01"));
    QCOMPARE(ds.FieldByName("N1").AsString(), std::string());
    QCOMPARE(ds.FieldByName("N2").AsString(), std::string());
    QVERIFY(f.validator->calls.empty());

    // Two key values for a category.
    TField& category = ds.FieldByName("T");
    category.SetAsString("C001");
    // Two key values, kind and code, are passed as one array. A found category fills N1, and an
    // unknown one aborts under the E kind.
    QVERIFY(f.dm.CheckLookUpValues(category, "INVMA", "E", VarArrayOf({Variant("1"), Variant("C001")}), "N1", "01"));
    QVERIFY(!ds.FieldByName("N1").AsString().empty());
    category.SetAsString("C999");
    QVERIFY_THROWS_EXCEPTION(EAbort, f.dm.CheckLookUpValues(category, "INVMA", "E",
                                                            VarArrayOf({Variant("1"), Variant("C999")}), "N1", "01"));
}

void TstRadicalDm::validatorOutageIsNotNotFound_data()
{
    QTest::addColumn<bool>("missing");  // no validator at all, or one that fails
    QTest::addColumn<QString>("msgKind");
    QTest::newRow("failing, error kind") << false << "E";
    QTest::newRow("failing, quiet kind") << false << "";
    QTest::newRow("missing, warning kind") << true << "W";
}

// A validator that cannot answer says nothing about the code: the outage is
// reported as such and the entry is refused whatever the kind.
void TstRadicalDm::validatorOutageIsNotNotFound()
{
    QFETCH(bool, missing);
    QFETCH(QString, msgKind);
    ServerFixture f;
    f.dm.Broker->WorkCenter = Variant(DispatchPtr(std::make_shared<CodeHost>()));
    // Missing means the validator variant is cleared. Failing means the wrapper throws on every
    // call.
    if (missing)
        f.dm.Broker->Validator = Variant();
    else
        f.validator->failing = true;
    FieldFixture data;
    TField& field = data.ds->FieldByName("NAME");
    field.SetAsString("E0001");
    // The outage aborts under every kind, including the quiet one, which would otherwise return
    // false silently.
    QVERIFY_THROWS_EXCEPTION(EAbort, f.dm.CheckLookUp(field, "CMSMV", msgKind.toStdString(), "N1", "01"));
    Shown shown = ShownMessages(*box);
    QCOMPARE(shown.codes, QStringList{"E000032"});
    // The argument names the cause: "not available" when there is no validator, or the thrown OLE
    // error text.
    QVERIFY2(shown.args[0].contains(missing ? "not available" : "database is locked"), qPrintable(shown.args[0]));
    // The field keeps its code, and the name column stays null, because an outage clears nothing.
    QCOMPARE(field.AsString(), std::string("E0001"));
    QVERIFY(data.ds->FieldByName("N1").IsNull());
}

void TstRadicalDm::keyMustNotExist()
{
    ServerFixture f;
    f.dm.Broker->WorkCenter = Variant(DispatchPtr(std::make_shared<CodeHost>()));
    QVERIFY(f.dm.ConnectServer());
    f.OpenDocuments();
    // The first document's key exists on the server, so the check must refuse it.
    std::string existing = f.main->FieldByName("TJ001").AsString();
    FieldFixture data;
    TField& key = data.ds->FieldByName("NAME");
    key.SetDisplayLabel("TJ001");
    key.SetAsString("ZZ-NEW-KEY");
    QVERIFY(f.dm.CheckNotExists(key, "GSPTJ", "E", "", "01"));
    key.SetAsString(existing);
    // An existing key under the E kind aborts with E000002.
    QVERIFY_THROWS_EXCEPTION(EAbort, f.dm.CheckNotExists(key, "GSPTJ", "E", "", "01"));
    QCOMPARE(ShownMessages(*box).codes, QStringList{"E000002"});
    box->Clear();
    box->Answer(mrOk);
    // Under the W kind, W000005 is shown. The answer OK returns false without aborting.
    QVERIFY(!f.dm.CheckNotExists(key, "GSPTJ", "W", "NAME", "01"));
    QCOMPARE(ShownMessages(*box).codes, QStringList{"W000005"});
    // Browsing: nothing is checked.
    data.ds->Post();
    f.validator->calls.clear();
    // In browse state the check returns true without calling the validator.
    QVERIFY(f.dm.CheckNotExists(key, "GSPTJ", "E", "", "01"));
    QVERIFY(f.validator->calls.empty());
    // An outage refuses the new key instead of letting it through.
    data.ds->Edit();
    key.SetAsString("ZZ-NEW-KEY");
    f.validator->failing = true;
    box->Clear();
    // During an outage, a new key is refused with E000032 instead of being accepted unchecked.
    QVERIFY_THROWS_EXCEPTION(EAbort, f.dm.CheckNotExists(key, "GSPTJ", "E", "", "01"));
    QCOMPARE(ShownMessages(*box).codes, QStringList{"E000032"});
}

namespace {

// The root form as the controller makes it, with a data module, its broker on
// the shell's work center; the start-up steps before InitData done by hand.
struct FormFixture {
    // Declared first, so the server outlives the form and its data module.
    test::PrivateServer server;
    std::unique_ptr<TfrmRadical> form;
    TestDm* dm = nullptr;

    explicit FormFixture(const char* user)
    {
        ServerFixture::UseLookupServer();
        // The flag is set only while the form is created and is cleared at once, so it does not
        // leak into later forms.
        TfrmRadical::CreatingForHost = true;
        form.reset(CreateRadicalForm<TfrmRadical>());
        TfrmRadical::CreatingForHost = false;
        // The data module is parented to the form, which owns and frees it. The fixture keeps only
        // a raw pointer.
        dm = new TestDm(form.get());
        dm->AfterConstruction();
        form->DataModule = dm;
        TBrokers& b = *form->Broker;
        b.WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        b.UserID = user;
        b.CompanyID = "DEMO";
        b.DBName = "DEMO";
        b.ProgramID = "QTMI22";
        // Services are connected and system parameters loaded before InitData, which reads them.
        b.ConnectServices();
        b.LoadSysParams();
    }
    ~FormFixture()
    {
        // The form is freed, together with its data module, before the lookup server factory is
        // unregistered.
        form.reset();
        UnregisterOleFactory("F2WindowS.Class1");
    }
};

}  // namespace

void TstRadicalDm::rootFormStartsItsDataModule()
{
    FormFixture f("U001");
    // InitData must copy the date type and separator to the data module and give it the form's
    // broker. It must also set the user group, group list, data rights and SQL type, and connect
    // both servers.
    f.form->InitData();
    TfrmRadical& form = *f.form;
    QCOMPARE(form.DateType, 1);
    QCOMPARE(form.DateSeparator, std::string("-"));
    QCOMPARE(f.dm->Broker, form.Broker);
    QCOMPARE(f.dm->DateType, 1);
    QCOMPARE(f.dm->DateSeparator, std::string("-"));
    QCOMPARE(form.Broker->UserGroup, std::string("G01"));
    QCOMPARE(form.GroupList, std::string("'G01'"));
    QVERIFY(form.DataRights.Contains(30));   // "Y" in element 1 of the group's power data
    QVERIFY(form.DataRights.Contains(38));
    QCOMPARE(int(form.SQLType), 1);
    QVERIFY(f.dm->MIDAS.Connected() && f.dm->scLookUpData.Connected());
    // The module converts through its form.
    QCOMPARE(f.dm->OwnerForm(), static_cast<IDataModuleOwner*>(&form));

    TCloseAction action = TCloseAction::caHide;
    // Closing disconnects MIDAS and the lookup connection. A second close on the already closed
    // form must not throw.
    form.FormClose(&form, action);
    QVERIFY(!f.dm->MIDAS.Connected());
    QVERIFY(!f.dm->scLookUpData.Connected());
    form.FormClose(&form, action);  // closing twice is harmless
}

void TstRadicalDm::rootFormFailsOnRefusedSignOn()
{
    FormFixture f("NOBODY");
    try {
        // The start must fail with ESignOnRefused, and its text must say the server refused the
        // sign-on.
        f.form->InitData();
        QFAIL("the start must fail");
    } catch (const ESignOnRefused& e) {
        QVERIFY2(std::string(e.what()).find("refused the sign-on") != std::string::npos, e.what());
    }
    // No defaults that look like a signed-on user.
    QVERIFY(f.form->Broker->UserGroup.empty());
    // After the refusal, MIDAS is not connected and SQLType is left at 0.
    QVERIFY(!f.dm->MIDAS.Connected());
    QCOMPARE(int(f.form->SQLType), 0);
}

ZENTAR_TEST_MAIN(TstRadicalDm)
#include "tst_radicaldm.moc"
