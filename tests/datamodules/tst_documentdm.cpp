// The document data modules (TdmBase, TdmSingle, TdmDouble) over real client
// data sets fed by the in-process application server with a fresh demo
// database: line sequence numbers and keys, duplicate lines, the header
// touched by line changes, carried values, column sorting, update conflicts,
// number limits, the base-data permission, decimals, the select texts and the
// spreadsheet exports (read back from their files).
// Code-page sensitive cases run with the process code page 936, 950 and 1252.
#include "PrivateServer.h"
#include "Schema.h"
#include "ServerConfig.h"
#include "SqlDb.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "datamodules/DoubleCD.h"
#include "controls/FDBGrid.h"
#include "dialogs/ShowStatusCF.h"
#include "export/ExportFiles.h"
#include "support/RecordingDesktopService.h"
#include "XlsxReader.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/UserDefINI.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QScopeGuard>
#include <csignal>
#include <sys/resource.h>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace zentar;
namespace fs = std::filesystem;

namespace {

// Exercises the document data modules against real client data sets served by an in-process
// application server over a freshly built demo database, and checks what they store, show, log and
// write. Each test builds a Module, which wires a TestForm (answering every owner hook from its
// public fields), a FakeHost for message texts and a FakeCounter for named server calls into a
// TBrokers and a TdmDouble; Connect must run before any data set is touched, because it signs on
// and loads the table definitions. Per test, FakeServer, the scripted message service from Box()
// and a recording desktop service replace the real ones so that calls and answers can be
// inspected, and exports are read back from their files. The suite runs under code page 936, which
// cleanup restores after the tests that switch it. W turns a text of the process code page into a
// wide-text Variant for the server's Connect call.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The form side of the modules: every hook answers what the test sets.
class TestForm : public QWidget, public IDataModuleOwner {
public:
    // Read back through CurrentFormState; tests set fmInsert or fmEdit before appending or
    // editing, since with fmBrowse a line append is cancelled (see
    // newLineWhileHeaderBrowsesIsCancelled) and a browsing form refuses column sorts.
    TFormState state = fmBrowse;
    // Left empty, every data set passes CheckRequired; propagationFailureStopsTheSave sets it to
    // refuse a single line so that the key copy stops there.
    std::function<bool(TDataSet&)> checkRequired;
    // Answered by AllowsColumnSort whatever its argument; false makes every column sort a no-op.
    bool sortAllowed = true;
    // HeadPageActive and LineGridShowing decide whether the status panels count headers or lines;
    // statusBarCounters flips both to switch from one to the other.
    bool headPage = true;
    bool lineGrid = false;
    // The same answer for every record: IsRecordSelected ignores which record it is asked about,
    // so the selection column shows N or Y on every row alike.
    bool selected = false;
    // Comma-separated line fields that RepeatedLineFields hands out; a new line takes their values
    // from the line before it.
    std::string repeated;
    std::string uiCodePage = "936";
    // Status bar texts by panel index, as ShowStatusPanel last set them; panel 2 holds the label
    // and panel 3 the position over the total, for example "1/60".
    std::map<int, std::string> panels;
    // Plain call counters: the tests compare them before and after an action instead of checking
    // exact values.
    int lineIdentityShown = 0;
    int firstColumnMoves = 0;
    int mainPosts = 0;
    // The definitions handed out only when the asked kind equals udfKind; any other kind gets
    // nullptr.
    TUDFFields udf;
    std::string udfKind;  // the kind the collection answers for
    // Every UDFDefinitions request as "kind/selection", for example "Z01/N" for a new header and
    // "Z01D/ALL" for a new line.
    std::vector<std::string> udfAsked;

    // Identity conversions, so values pass between fields and the form unchanged.
    Variant ToUI(const Variant& value) const override { return value; }
    Variant FromUI(const Variant& value) const override { return value; }
    // Always the default text, so labels and messages appear in the texts built into the modules.
    std::string LangText(const std::string&, const std::string&, bool, const std::string& def) const override
    {
        return def;
    }
    intptr_t WindowHandle() const override { return 0; }
    std::string UICodePage() const override { return uiCodePage; }
    // Forwards to whatever message service Messages() returns, so the scripted service installed
    // by Box() records the request and supplies the button answer.
    int ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        MessageRequest r;
        r.text = text;
        r.type = type;
        r.buttons = buttons;
        return Messages().Show(r);
    }
    TFormState CurrentFormState() const override { return state; }
    bool CheckRequired(TDataSet& ds) override { return checkRequired ? checkRequired(ds) : true; }
    bool IsRecordSelected(TDataSet&) const override { return selected; }
    bool AllowsColumnSort(bool) const override { return sortAllowed; }
    void ShowLineIdentity() override { ++lineIdentityShown; }
    bool HeadPageActive() const override { return headPage; }
    bool LineGridShowing() const override { return lineGrid; }
    void ShowStatusPanel(int panel, const std::string& text) override { panels[panel] = text; }
    std::string RepeatedLineFields() const override { return repeated; }
    void MoveLineGridToFirstColumn() override { ++firstColumnMoves; }
    void AfterMainPost() override { ++mainPosts; }
    // Records the request before answering, so tests can check both which kinds were asked and in
    // which order.
    const TUDFFields* UDFDefinitions(const std::string& kind, const std::string& selection) override
    {
        udfAsked.push_back(kind + "/" + selection);
        return kind == udfKind ? &udf : nullptr;
    }
};

// The work center (message texts) and its counter (named server functions).
class FakeHost : public AutoObject {
public:
    // Keyed by the two GetMessage arguments joined, for example "E" + "100280"; the %s slots take
    // the field label and the limit in that order, as numberEntry expects.
    std::map<std::string, std::string> messages{{"E100280", "%s 超过上限 %s"},
                                                {"E100288", "%s 低于下限 %s"},
                                                {"E000032", "%s"},
                                                {"E200572", "没有单身的基础资料权限"},
                                                {"E200573", "没有单身的基础资料权限:%s"}};
    FakeHost()
    {
        // The module reaches this through the broker's WorkCenter; an unknown code yields an empty
        // wide text and not an error.
        Member("GetMessage", [this](VariantArgs& a) {
            auto it = messages.find(a[0].AsText() + a[1].AsText());
            return it == messages.end() ? Variant(u"") : Variant(Utf8ToWide(it->second));
        });
    }
};

// Stands in for the broker's Counter: each GETCOUNTER call is recorded as (function name,
// parameters) and answered by `answer`, or with an empty Variant when no answer is set.
class FakeCounter : public AutoObject {
public:
    std::vector<std::pair<std::string, Variant>> calls;
    // Tests switch on the name, such as SimpleSql, QueryUDFData or GetUserDefine, and return
    // nested arrays shaped like server rows: one inner array per row.
    std::function<Variant(const std::string&, const Variant&)> answer;
    FakeCounter()
    {
        Member("GETCOUNTER", [this](VariantArgs& a) {
            std::string name = a[0].AsText();
            calls.emplace_back(name, a[1]);
            return answer ? answer(name, a[1]) : Variant();
        });
    }
};

// An application server that answers the permission query as told.
class FakeServer : public AutoObject {
public:
    // Left empty it stands for "no answer"; baseLimit sets it to [count, [line keys]] or to an
    // unreadable text.
    Variant answer;
    // When set, the call throws EOleError as a failing server call would, which the module must
    // treat as a refusal.
    bool raise = false;
    // The arguments of the last call, kept so that tests can check the code with its trailing
    // underscore, the condition and the line count the module sent.
    VariantArgs lastArgs;
    FakeServer()
    {
        Member("GetBaseLimitedRecs", [this](VariantArgs& a) {
            lastArgs = a;
            if (raise)
                throw EOleError("the permission service is down");
            return answer;
        });
    }
};

// Lines of today's alert log of a tag, without their time stamps.
QStringList AlertLines(const std::string& tag)
{
    // Builds today's daily ("D") log path for the tag in the alert folder, so counts taken before
    // and after an action show only the new entries.
    QFile f(QString::fromStdString(
        (AlertLogFolder() / ToFileSystemPath(AlertLogFileName(tag, "D", Now()))).string()));
    // A missing log counts as no lines, which lets a test take its "before" count even when
    // nothing has been logged yet today.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;  // the lines are ANSI text of the process code page
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << ToQString(line.mid(line.indexOf("] ") + 2).trimmed().toStdString());
    return lines;
}

// A master/detail module on the demo server, as a program form would have it.
struct Module {
    // Declared first so that it is built before, and destroyed after, the broker and module that
    // take it as owner.
    TestForm form;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeCounter> counter = std::make_shared<FakeCounter>();
    TBrokers* broker = nullptr;
    TdmDouble* dm = nullptr;

    // Mirrors a program form: the broker gets its work center, counter and sign-on identity first,
    // then the module gets owner, broker, header provider and nested line field name before
    // AfterConstruction is called.
    Module()
    {
        broker = new TBrokers(&form, nullptr);
        broker->WorkCenter = Variant(DispatchPtr(host));
        broker->Counter = Variant(DispatchPtr(counter));
        broker->ProgramID = "QTMI22";
        broker->UserID = "U001";
        broker->CompanyID = "DEMO";
        broker->DBName = "DEMO";
        // The module is parented to the form; the destructor still frees it explicitly.
        dm = new TdmDouble(&form);
        dm->setObjectName("dmTest");
        dm->SetOwnerForm(&form);
        dm->Broker = broker;
        dm->cdsMain->ProviderName = "pvdMain";
        dm->BodyDataSetFieldName = "qryBody";
        dm->AfterConstruction();
    }
    ~Module()
    {
        if (dm)
            dm->Free();
    }
    // Copying would leave two Modules holding the same dm pointer, each freeing it in its
    // destructor.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // What ConnectServer does, minus the client configuration and the
    // lookup server: the server object in this process, sign-on, server
    // data, table definitions.
    void Connect()
    {
        // The loopback address reaches the in-process server started in initTestCase.
        dm->MIDAS.Address = "127.0.0.1";
        dm->MIDAS.Open();
        dm->AppServer = dm->MIDAS.AppServer();
        // The arguments are program, user, company and database, then two flags as texts; the call
        // answers 0 on success.
        Variant r = OleCall(dm->AppServer, "Connect",
                            {VarArrayOf({W("QTMI22"), W("U001"), W("DEMO"), W("DEMO"), W("True"), W("False")})});
        QCOMPARE(r.AsInteger(), 0);
        // The server data filled here supplies values such as MAX_RECORD, which
        // PacketRecordsFromServer reads.
        broker->ServerData.SetText(VarToStr(OleCall(dm->AppServer, "SvrData")));
        // A fixed date keeps any value derived from Today the same on every run.
        dm->Today = "20240315";
        // Loads the key definitions that keysAndAutoKeys checks: TJ001 for the header, TK001,TK002
        // for lines.
        QVERIFY(dm->LoadTableDefinitions());
    }

    TClientDataSet& Main() { return *dm->cdsMain; }
    // The first nested line data set, linked to the header through the qryBody field named in the
    // constructor.
    TClientDataSet& Lines() { return *dm->cdsBody1; }
    std::string Line(const char* field) { return Lines().FieldByName(field).AsString(); }

    // A new document (header in insert state) with lines whose TK004 are
    // the given texts.
    void NewDocument(const std::vector<std::string>& items)
    {
        // The form state is set before appending: with fmBrowse the module cancels line appends.
        form.state = fmInsert;
        Main().Append();
        for (const std::string& item : items) {
            // Each posted line receives the next sequence number in TK002 (0001, 0002, and so on)
            // and the placeholder header key in TK001, as the tests below rely on.
            Lines().Append();
            Lines().FieldByName("TK004").SetAsString(item);
            Lines().Post();
        }
    }
    // Goes to a saved document (reopening on its key when it is not among
    // the fetched ones).
    void GoTo(const std::string& key)
    {
        // Only the first packet of headers is fetched (20 rows), so a saved document may be
        // missing; it is then reopened on a key condition, with QuotedStr doubling any quote.
        if (!Main().Locate("TJ001", Variant(key)))
            ReopenDataSet(dm->cdsMain, "GSPTJ.TJ001 = " + QuotedStr(key), "");
        QVERIFY(Main().Locate("TJ001", Variant(key)));
    }
};

// Installs a fresh scripted message service for the whole process and returns it, so the test can
// queue button answers and read every message shown; each call replaces the previous service.
std::shared_ptr<ScriptedMessageService> Box()
{
    auto box = std::make_shared<ScriptedMessageService>();
    SetMessageService(box);
    return box;
}

// Walks from First with std::string ordering; the empty start text lets any first value pass. The
// cursor ends past the last record.
bool Ascending(TDataSet& ds, const char* field)
{
    std::string last;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string v = ds.FieldByName(field).AsString();
        if (v < last)
            return false;
        last = v;
    }
    return true;
}

bool Descending(TDataSet& ds, const char* field)
{
    // A one-byte 0xFF text serves as the starting ceiling for the first comparison.
    std::string last = "\xff";
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string v = ds.FieldByName(field).AsString();
        if (v > last)
            return false;
        last = v;
    }
    return true;
}

// Process code pages the text cases run under.
void CodePageRows(const std::function<void(const char* name, int cp)>& row)
{
    // One call per page, named by its decimal number, so data-driven rows are tagged "936/…",
    // "950/…" and "1252/…".
    for (int cp : {936, 950, 1252})
        row(cp == 936 ? "936" : cp == 950 ? "950" : "1252", cp);
}

// A short text in the code page: Chinese where it has Chinese.
std::string LocalText(int cp, const char* utf8Chinese, const char* latin)
{
    // Page 1252 gets the Latin text; 936 and 950 get the Chinese UTF-8 text converted into that
    // page's multibyte form, so comparisons run over non-ASCII bytes.
    return cp == 1252 ? Utf8ToAnsi(latin, 1252) : Utf8ToAnsi(utf8Chinese, static_cast<unsigned>(cp));
}

}  // namespace

// server_ keeps the in-process application server alive for the whole run; every Module connects
// to it.
class TstDocumentDM : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PrivateServer> server_;

private slots:
    void initTestCase()
    {
        // The page is set before the server and demo data exist, matching the 936 passed to
        // CreateDemoData.
        SetACP(936);
        server_ = std::make_unique<test::PrivateServer>();
        // The demo database the in-process server opens.
        auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), true);
        // Schema and demo data are created fresh on the database the server's configuration names,
        // so every run starts from the same documents (E0002 to E0007 and the others the tests go
        // to).
        appserver::CreateSchema(*db);
        appserver::CreateDemoData(*db, 936);
    }
    // Drops the server only after every test's Modules are gone.
    void cleanupTestCase() { server_.reset(); }
    // Tests that switch pages do so after Connect; restoring 936 keeps the next test's sign-on
    // under the suite's page.
    void cleanup() { SetACP(936); }

    // ---------------------------------------------------------------- line keys

    void sequenceNumbers_data()
    {
        // Each row lists stored TK002 texts; the next line should get the largest positive number
        // among them plus one, zero-padded to four digits.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gap") << QStringList{"0001", "0003"} << "0004";
        QTest::newRow("first line") << QStringList{} << "0001";
        // Order does not matter: 0010 and 0002 give 0011, the maximum plus one, not the last plus
        // one.
        QTest::newRow("stored out of order") << QStringList{"0010", "0002"} << "0011";
        // "abc" and "-7" count as 0, so only 0002 counts and the next is 0003.
        QTest::newRow("texts that are no positive number count 0") << QStringList{"abc", "-7", "0002"} << "0003";
    }
    void sequenceNumbers()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        Module m;
        m.Connect();
        m.form.state = fmInsert;
        m.Main().Append();
        for (const QString& seq : existing) {
            m.Lines().Append();
            m.Lines().FieldByName("TK002").SetAsString(seq.toStdString());
            m.Lines().Post();
        }
        // The append under test: it numbers the new line before anything is typed.
        m.Lines().Append();
        QCOMPARE(QString::fromStdString(m.Line("TK002")), expected);
        // Every appended line moves the grid to the first column once: the stored lines plus this
        // one, so {"0001","0003"} gives 3.
        QCOMPARE(m.form.firstColumnMoves, existing.size() + 1);
        m.Lines().Cancel();
        // Cancelling both leaves nothing pending for the shared server.
        m.Main().Cancel();
    }

    // A line of a new document holds the placeholder in the header key until
    // the header key is copied in; then the document saves whole.
    void placeholderKeysUntilPropagation()
    {
        auto box = Box();
        Module m;
        m.Connect();
        m.NewDocument({"ITEM-00001", "ITEM-00002", "ITEM-00003"});
        QCOMPARE(m.Lines().RecordCount(), 3);
        // Ten '~' fill TK001's ten bytes until the header key is copied in.
        for (m.Lines().First(); !m.Lines().Eof(); m.Lines().Next())
            QCOMPARE(m.Line("TK001"), std::string(10, '~'));  // TK001 holds ten bytes

        m.Main().FieldByName("TJ001").SetAsString("P0001");
        m.Main().FieldByName("TJ003").SetAsString("2");
        m.Lines().Last();
        m.dm->PropagateKeys();
        QCOMPARE(m.Line("TK002"), std::string("0003"));  // the position comes back
        for (m.Lines().First(); !m.Lines().Eof(); m.Lines().Next())
            QCOMPARE(m.Line("TK001"), std::string("P0001"));
        // The save succeeds and shows no message only because no line still carries the
        // placeholder.
        QVERIFY(m.dm->ApplyDataSet(m.Main()));
        QCOMPARE(box->Count(), size_t{0});

        // What the server keeps.
        Module again;
        // A second module reads the server afresh, so what it sees is what was stored, not the
        // first module's cache.
        again.Connect();
        again.GoTo("P0001");
        QCOMPARE(again.Lines().RecordCount(), 3);
        for (again.Lines().First(); !again.Lines().Eof(); again.Lines().Next())
            QCOMPARE(again.Line("TK001"), std::string("P0001"));
    }

    // A line that refuses its key copy stops the save: the module names the
    // line, leaves it current with its placeholder, and the header stays in
    // insert state, so that nothing with the placeholder reaches the server.
    void propagationFailureStopsTheSave()
    {
        auto box = Box();
        Module m;
        m.Connect();
        m.NewDocument({"ITEM-00001", "ITEM-00002", "ITEM-00003"});
        m.Main().FieldByName("TJ001").SetAsString("P0002");
        // Refuses only the line whose TK002 is 0002; the header and the other lines pass.
        m.form.checkRequired = [&m](TDataSet& ds) {
            return &ds != m.dm->cdsBody1 || ds.FieldByName("TK002").AsString() != "0002";
        };
        int failedLine = 0;
        // ELineKeyNotSet reports the refused line's position, here 2 for TK002 0002.
        try {
            m.dm->PropagateKeys();
        } catch (const ELineKeyNotSet& e) {
            failedLine = e.LineNumber();
        }
        QCOMPARE(failedLine, 2);
        QCOMPARE(box->Count(), size_t{1});
        QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
        QVERIFY(box->Shown()[0].text.find("TK002=0002") != std::string::npos);
        QCOMPARE(m.Line("TK002"), std::string("0002"));
        QCOMPARE(m.Line("TK001"), std::string(10, '~'));
        QCOMPARE(m.Lines().State(), dsBrowse);
        QCOMPARE(m.Main().State(), dsInsert);
        // The walk stopped at the refusing line.
        m.Lines().Last();
        QCOMPARE(m.Line("TK001"), std::string(10, '~'));
        m.Main().Cancel();
    }

    // Many lines: the status window shows while the keys are copied, and
    // every line gets its key although an index on the key reorders them.
    void propagationOverManyLines()
    {
        Module m;
        m.Connect();
        // All lines share an item text; the count is chosen only to exceed kStatusLineThreshold,
        // so the status window path runs.
        std::vector<std::string> items(TdmDouble::kStatusLineThreshold + 5, "ITEM-00001");
        m.NewDocument(items);
        // '~' sorts after letters, so each line whose TK001 turns from the placeholder into P0003
        // moves ahead of the lines not yet done; every line must still get the key.
        m.Lines().SetIndexFieldNames("TK001;TK002");
        m.Main().FieldByName("TJ001").SetAsString("P0003");
        m.dm->PropagateKeys();
        QCOMPARE(m.Lines().RecordCount(), static_cast<int>(items.size()));
        for (m.Lines().First(); !m.Lines().Eof(); m.Lines().Next())
            QCOMPARE(m.Line("TK001"), std::string("P0003"));
        // The status window is a child of the form; none remains once the copy ends.
        QVERIFY(m.form.findChildren<TfrmShowStatus*>().isEmpty());  // gone with the work
        m.Main().Cancel();
    }

    // The form stays in fmBrowse, so the append is cancelled: no new line, and the header is not
    // put into edit.
    void newLineWhileHeaderBrowsesIsCancelled()
    {
        Module m;
        m.Connect();
        m.GoTo("E0002");
        int lines = m.Lines().RecordCount();
        m.Lines().Append();
        QCOMPARE(m.Lines().State(), dsBrowse);
        QCOMPARE(m.Lines().RecordCount(), lines);
        QCOMPARE(m.Main().State(), dsBrowse);
    }

    // ---------------------------------------------------------------- duplicates

    void duplicateLines_data()
    {
        // Each row is run under every code page; the item texts become code-page texts through
        // LocalText.
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QStringList>("items");
        // A stored position counts from 0 in entry order, so the line is found by TK002 = position
        // + 1, for example 1 gives 0002.
        QTest::addColumn<int>("current");   // a stored line, or -1 for a line being inserted
        QTest::addColumn<QString>("typed");  // the current line's new value ("" keeps it)
        QTest::addColumn<bool>("byTK002Descending");
        QTest::addColumn<bool>("duplicate");
        // Nine rows per page, 27 in all.
        CodePageRows([](const char* cp, int page) {
            // Tags rows as "page/name" so that rows of different pages stay distinct.
            auto row = [&](const char* name) { return &QTest::newRow((std::string(cp) + "/" + name).c_str()); };
            *row("first of two equal lines") << page << QStringList{"A", "A", "B"} << 0 << "" << false << true;
            *row("second of two equal lines") << page << QStringList{"A", "A", "B"} << 1 << "" << false << true;
            *row("the value only once") << page << QStringList{"A", "A", "B"} << 2 << "" << false << false;
            *row("new line equal to a stored one") << page << QStringList{"A", "B"} << -1 << "B" << false << true;
            *row("new line of its own") << page << QStringList{"A", "B"} << -1 << "C" << false << false;
            *row("edited to another line's value") << page << QStringList{"A", "B"} << 1 << "A" << false << true;
            *row("edited to a value of its own") << page << QStringList{"A", "A"} << 1 << "C" << false << false;
            // The lines shown in another order than the clone walks them:
            // record numbers no longer name the same line.
            *row("unique lines in another order") << page << QStringList{"A", "B", "C"} << 2 << "" << true << false;
            *row("equal lines in another order") << page << QStringList{"A", "B", "A"} << 0 << "" << true << true;
        });
    }
    // Asks whether the current line's TK004 equals that of another line, counting a value only
    // when some other line holds it too.
    void duplicateLines()
    {
        QFETCH(int, codePage);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        QFETCH(QString, typed);
        QFETCH(bool, byTK002Descending);
        QFETCH(bool, duplicate);
        Module m;
        m.Connect();
        // Switched after Connect, so sign-on runs under 936 and only the item texts use the row's
        // page.
        SetACP(static_cast<unsigned>(codePage));
        // "A" becomes "品号A" in the page's bytes, or "Item A" under 1252; equal letters give equal
        // texts.
        auto text = [codePage](const QString& s) {
            return LocalText(codePage, ("品号" + s).toUtf8().constData(), ("Item " + s).toUtf8().constData());
        };
        std::vector<std::string> values;
        for (const QString& i : items)
            values.push_back(text(i));
        m.NewDocument(values);
        // A descending TK002 index makes the shown order differ from entry order, so a record
        // number no longer names the same line.
        if (byTK002Descending) {
            TIndexDef& d = m.Lines().IndexDefs.Add("bySeqDesc", "TK002", ixDescending);
            d.descFields = "TK002";
            m.Lines().SetIndexName("bySeqDesc");
        }
        // Locating by TK002 finds the intended line whatever index is active.
        if (current >= 0) {
            // The stored line of that position in entry order.
            QVERIFY(m.Lines().Locate("TK002", Variant(ZeroPad(4, current + 1))));
            // An empty typed value leaves the stored line untouched.
            if (!typed.isEmpty()) {
                m.Lines().Edit();
                m.Lines().FieldByName("TK004").SetAsString(text(typed));
            }
        } else {
            // A new, unposted line: only the line being inserted carries the typed value.
            m.Lines().Append();
            m.Lines().FieldByName("TK004").SetAsString(text(typed));
        }
        // The default key is TK004 alone; with A, A, B, position 2 holds B once, so it is not a
        // duplicate.
        QCOMPARE(m.dm->IsDuplicateBodyKey(m.Lines().FieldByName("TK004")), duplicate);
        // Cancels any pending line edit, then the header, so nothing reaches the server.
        m.Lines().Cancel();
        m.Main().Cancel();
    }

    void duplicateOverSeveralFields()
    {
        Module m;
        m.Connect();
        // Two lines with the same item; only the first gets C01 in TK003.
        m.NewDocument({"A", "A"});
        m.Lines().First();
        m.Lines().Edit();
        m.Lines().FieldByName("TK003").SetAsString("C01");
        m.Lines().Post();
        m.Lines().Last();
        TField& item = m.Lines().FieldByName("TK004");
        // With TK004 alone the two lines collide.
        QVERIFY(m.dm->IsDuplicateBodyKey(item));
        // With a "+"-joined key the lines differ: (C01, A) against (empty, A).
        QVERIFY(!m.dm->IsDuplicateBodyKey(item, "TK003+TK004"));
        m.Main().Cancel();
    }

    // ---------------------------------------------------------------- the header follows its lines

    void lineChangesTouchTheHeader_data()
    {
        // With touching on, a line post or delete puts the header into edit; with it off the
        // header stays browsing.
        QTest::addColumn<bool>("deleteLine");
        QTest::addColumn<bool>("touch");
        QTest::addColumn<int>("headerState");
        QTest::newRow("post, touching") << false << true << int(dsEdit);
        QTest::newRow("delete, touching") << true << true << int(dsEdit);
        QTest::newRow("post, not touching") << false << false << int(dsBrowse);
        QTest::newRow("delete, not touching") << true << false << int(dsBrowse);
    }
    void lineChangesTouchTheHeader()
    {
        QFETCH(bool, deleteLine);
        QFETCH(bool, touch);
        QFETCH(int, headerState);
        Module m;
        m.Connect();
        m.form.state = fmEdit;
        m.GoTo("E0002");
        QCOMPARE(m.Main().State(), dsBrowse);
        // Set after GoTo, so the switch applies only to the line change that follows.
        m.dm->TouchMainOnBodyChange = touch;
        m.Lines().First();
        if (deleteLine) {
            m.Lines().Delete();
        } else {
            m.Lines().Edit();
            m.Lines().FieldByName("TK005").SetAsString("Y");
            m.Lines().Post();
        }
        QCOMPARE(int(m.Main().State()), headerState);
        // A negative FLAG marks the header as changed.
        if (touch)  // the header was stamped as changed by its edit
            QVERIFY(m.Main().FieldByName("FLAG").AsInteger() < 0);
        // Cancel leaves header edit; CancelUpdates drops the pending line change from the change
        // log, so E0002 stays as stored.
        m.Main().Cancel();
        m.Main().CancelUpdates();
    }

    // ---------------------------------------------------------------- carried values

    void carriedValues_data()
    {
        // One row per code page, named by its number.
        QTest::addColumn<int>("codePage");
        CodePageRows([](const char* cp, int page) { QTest::newRow(cp) << page; });
    }
    void carriedValues()
    {
        QFETCH(int, codePage);
        Module m;
        m.Connect();
        SetACP(static_cast<unsigned>(codePage));
        // The text keeps its trailing space so the check can show carried values are trimmed on
        // restore.
        const std::string reason = LocalText(codePage, "调岗限购 ", "Transfer ");  // its own trailing space
        // Two real header fields and one unknown name, which must be skipped without error.
        m.dm->CarryFields.Add("TJ004", "");
        m.dm->CarryFields.Add("TJ007", "");
        m.dm->CarryFields.Add("NOSUCH", "");
        m.form.state = fmInsert;
        m.Main().Append();
        m.Main().FieldByName("TJ004").SetAsString(reason);
        m.Main().FieldByName("TJ007").SetAsString("");
        // Each carried value is stored with one space appended: "Transfer " becomes "Transfer  ",
        // an empty field becomes " ", and the unknown field stores nothing.
        m.dm->SaveCarryValues();
        QCOMPARE(m.dm->CarryFields.Value("TJ004"), reason + " ");
        QCOMPARE(m.dm->CarryFields.Value("TJ007"), std::string(" "));
        QCOMPARE(m.dm->CarryFields.Value("NOSUCH"), std::string());
        m.Main().Cancel();

        // The next new header takes the carried values back trimmed: "Transfer", and an empty text
        // for TJ007.
        m.Main().Append();
        QCOMPARE(m.Main().FieldByName("TJ004").AsString(), TrimText(reason));
        QCOMPARE(m.Main().FieldByName("TJ007").AsString(), std::string());
        m.Main().Cancel();

        // After clearing, a new header gets no carried value at all.
        m.dm->ClearCarryValues();
        m.Main().Append();
        QCOMPARE(m.Main().FieldByName("TJ004").AsString(), std::string());
        m.Main().Cancel();
    }

    void presetValuesAndNewRecordHooks()
    {
        Module m;
        m.Connect();
        // A 2×2 array: the first index picks name (0) or value (1), the second index picks the
        // pair.
        Variant preset = VarArrayCreate({0, 1, 0, 1});
        preset.Put(0, 0, Variant("TJ004"));
        preset.Put(1, 0, Variant("preset reason"));
        // A preset for a field that does not exist is skipped without error.
        preset.Put(0, 1, Variant("NOSUCH"));
        preset.Put(1, 1, Variant("x"));
        m.dm->PresetValues = preset;
        // Turning auto-key on before the append lets the new header's key be generated.
        m.dm->SetAutoKey(true);
        m.form.state = fmInsert;
        m.Main().Append();
        QCOMPARE(m.Main().FieldByName("TJ004").AsString(), std::string("preset reason"));
        // A new header gets the user ID as creator, FLAG -1 for a new record and 0 in a null
        // number field.
        QCOMPARE(m.Main().FieldByName("CREATOR").AsString(), std::string("U001"));
        QCOMPARE(m.Main().FieldByName("FLAG").AsInteger(), -1);
        QCOMPARE(m.Main().FieldByName("TJ006").AsInteger(), 0);  // neutral value of a null number
        // The new record consumes the auto-key request: AutoKey reads false afterwards.
        QVERIFY(!m.dm->AutoKey);
        // The header asks for kind Z01 with selection N exactly once; a line append then asks for
        // Z01D with ALL.
        QCOMPARE(m.form.udfAsked, std::vector<std::string>{"Z01/N"});
        m.Lines().Append();
        QCOMPARE(m.form.udfAsked.back(), std::string("Z01D/ALL"));
        m.Lines().Cancel();
        m.Main().Cancel();
    }

    void repeatedLineFieldsAndHeaderFields()
    {
        Module m;
        m.Connect();
        // TK003 and TK004 repeat from the line before; TJ009 of the header feeds TK005 of each new
        // line.
        m.form.repeated = "TK003,TK004";
        m.dm->HeadToBodyFields = "TJ009->TK005";
        m.NewDocument({"ITEM-00007"});
        // Set after the first line exists, so only the line appended below picks it up.
        m.Main().FieldByName("TJ009").SetAsString("S");
        m.Lines().First();
        m.Lines().Edit();
        m.Lines().FieldByName("TK003").SetAsString("C02");
        m.Lines().Post();
        // The new line copies C02 and ITEM-00007 from the line before and takes S from the header.
        m.Lines().Append();
        QCOMPARE(m.Line("TK003"), std::string("C02"));
        QCOMPARE(m.Line("TK004"), std::string("ITEM-00007"));
        QCOMPARE(m.Line("TK005"), std::string("S"));
        m.Lines().Cancel();
        m.Main().Cancel();
    }

    // ---------------------------------------------------------------- user-defined fields

    void udfValuesReportOneFailure()
    {
        auto box = Box();
        Module m;
        m.Connect();
        // Every QueryUDFData call answers one row of one column holding a text that is not a
        // number.
        m.counter->answer = [](const std::string& name, const Variant&) {
            return name == "QueryUDFData" ? VarArrayOf({VarArrayOf({Variant("not a number")})}) : Variant();
        };
        // Each definition gets one related field, TJ004, sent under the name GSPTJ.TJ004X.
        auto add = [&m](const char* field, const char* query) {
            TUDFField& f = m.form.udf.Add();
            f.FieldName = field;
            f.QueryText = query;
            TUDFRelatedField& r = f.RelatedFields.Add();
            r.FieldName = "GSPTJ.TJ004X";
            r.Field = m.Main().FindField("TJ004");
        };
        add("UDF01", "Q1");
        // UDF51 and UDF52 cannot take the text: a single message names the first of them, UDF51,
        // and all three queries are still made.
        add("UDF51", "Q2");
        add("UDF52", "Q3");
        // Only this kind is answered, so the header's request (Z01/N) gets the three definitions.
        m.form.udfKind = "Z01";
        m.form.state = fmInsert;
        // Cleared so that no presets from an earlier setting reach the new header.
        m.dm->PresetValues = Variant();
        m.Main().Append();
        QCOMPARE(m.Main().FieldByName("UDF01").AsString(), std::string("not a number"));
        QCOMPARE(box->Count(), size_t{1});
        QVERIFY(box->Shown()[0].text.find("UDF51") != std::string::npos);
        // [query, "", database, "N", the related fields' texts]
        QCOMPARE(m.counter->calls.size(), size_t{3});
        // The parameters are query, an empty text, database, "N", then the related field texts as
        // an array.
        const Variant& p = m.counter->calls[0].second;
        QCOMPARE(p[0].AsText(), std::string("Q1"));
        QCOMPARE(p[2].AsText(), std::string("DEMO"));
        QCOMPARE(p[3].AsText(), std::string("N"));
        QVERIFY(p[4].IsArray());
        m.Main().Cancel();
    }

    // ---------------------------------------------------------------- sorting

    void columnSortAscendingDescendingAscending()
    {
        Module m;
        m.Connect();
        // The default index that an empty sort name returns to.
        m.dm->DefaultIndexFieldNames = "TJ002";
        TClientDataSet& ds = m.Main();
        // First click: IndexFieldNames TJ001, ascending.
        m.dm->SortMainBy("TJ001");
        QCOMPARE(ds.IndexFieldNames(), std::string("TJ001"));
        QVERIFY(Ascending(ds, "TJ001"));
        // Second click on the same column: a named index TJ001, descending, and IndexFieldNames
        // cleared.
        m.dm->SortMainBy("TJ001");
        QCOMPARE(ds.IndexName(), std::string("TJ001"));
        QVERIFY(ds.IndexFieldNames().empty());
        QVERIFY(Descending(ds, "TJ001"));
        // Not ascending as well, so the demo data holds differing keys and the descending check
        // means something.
        QVERIFY(!Ascending(ds, "TJ001"));
        m.dm->SortMainBy("TJ001");
        QCOMPARE(ds.IndexFieldNames(), std::string("TJ001"));
        QVERIFY(Ascending(ds, "TJ001"));
        // Another column starts ascending; an empty name goes back.
        m.dm->SortMainBy("TJ011");
        // SortField points at the column now sorted.
        QCOMPARE(ds.IndexFieldNames(), std::string("TJ011"));
        QCOMPARE(m.dm->SortField.data(), &ds.FieldByName("TJ011"));
        // An empty name restores the default order and clears SortField.
        m.dm->SortMainBy("");
        QCOMPARE(ds.IndexFieldNames(), std::string("TJ002"));
        QVERIFY(!m.dm->SortField);
    }

    void columnSortOnlyWhenAllowed_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("state");
        // Four refusals: the form refuses, the form is editing, the selection column, and the
        // nested line field.
        QTest::newRow("form does not sort") << "TJ001" << false << int(fmBrowse);
        QTest::newRow("form editing") << "TJ001" << true << int(fmEdit);
        QTest::newRow("selection column") << "MultiSelected" << true << int(fmBrowse);
        QTest::newRow("nested lines") << "qryBody" << true << int(fmBrowse);
    }
    void columnSortOnlyWhenAllowed()
    {
        QFETCH(QString, field);
        QFETCH(bool, allowed);
        QFETCH(int, state);
        Module m;
        m.Connect();
        m.form.sortAllowed = allowed;
        m.form.state = static_cast<TFormState>(state);
        m.dm->SortMainBy(field.toStdString());
        // A refused sort changes no index and sets no SortField.
        QVERIFY(m.Main().IndexFieldNames().empty());
        QVERIFY(m.Main().IndexName().empty());
        QVERIFY(!m.dm->SortField);
    }

    void lineSortAndDesignOrder()
    {
        Module m;
        m.Connect();
        m.GoTo("E0003");
        // Lines sort as the header does: ascending first, descending on a second request.
        m.dm->SortBodyBy("TK002");
        QCOMPARE(m.Lines().IndexFieldNames(), std::string("TK002"));
        m.dm->SortBodyBy("TK002");
        QVERIFY(Descending(m.Lines(), "TK002"));
        // Restores the design order; the existing comment explains why TK002 alone.
        QVERIFY(m.dm->RestoreBodyIndex());
        QCOMPARE(m.Lines().IndexFieldNames(), std::string("TK002"));  // the line's own key after the header's
        // The restore also clears the line sort field.
        QVERIFY(!m.dm->BodySortField);
    }

    // ---------------------------------------------------------------- saving

    // The server refuses a row: the reason is shown, two lines are logged,
    // and nothing is taken on either side.
    void updateConflict_data()
    {
        QTest::addColumn<bool>("line");
        QTest::newRow("header") << false;
        QTest::newRow("line") << true;
    }
    // The header case inserts a new document under an existing key; the line case appends a line
    // under a stored line's key. Either way the server refuses the row.
    void updateConflict()
    {
        QFETCH(bool, line);
        auto box = Box();
        Module m;
        m.Connect();
        std::string reasonBefore;
        // The line case needs the header in edit, so the form is set to fmEdit before anything
        // changes.
        if (line) {
            m.form.state = fmEdit;
            m.GoTo("E0004");
            m.Main().Edit();
            m.Lines().Append();
            // 0001 already exists on E0004, so the line's key collides.
            m.Lines().FieldByName("TK002").SetAsString("0001");  // the key of a stored line
            m.Lines().FieldByName("TK004").SetAsString("ITEM-00009");
            m.Lines().Post();
        } else {
            m.GoTo("E0004");
            reasonBefore = m.Main().FieldByName("TJ004").AsString();
            m.form.state = fmInsert;
            m.Main().Append();
            // E0004 is stored, so the new header's key collides.
            m.Main().FieldByName("TJ001").SetAsString("E0004");  // a stored document's key
            m.Main().FieldByName("TJ004").SetAsString("should not be stored");
        }
        // Line failures log under a fixed text converted to the process page; header failures log
        // under the program ID.
        const std::string tag = line ? Utf8ToAnsi("保存失败") : std::string("QTMI22");
        // The count before the save, so that only the entries it adds are compared.
        const int logged = AlertLines(tag).size();

        QVERIFY(!m.dm->ApplyDataSet(m.Main()));

        QCOMPARE(box->Count(), size_t{1});
        const MessageRequest shown = box->Shown()[0];
        QCOMPARE(shown.type, TMsgDlgType::mtError);
        // The server's own reason is shown; the line case adds a caption of its own.
        QVERIFY2(shown.text.find("already exists") != std::string::npos, shown.text.c_str());
        if (line)
            QCOMPARE(AnsiToUtf8(shown.caption), std::string("保存错误"));
        // The save adds exactly two entries, a context line and the previous error.
        QStringList lines = AlertLines(tag).mid(logged);
        QCOMPARE(lines.size(), 2);
        // Header entries start with "Single" and a fixed text; line entries carry no prefix.
        QString prefix = line ? QString() : QStringLiteral("Single保存失败");
        QVERIFY2(lines[0].startsWith(prefix + "Context :"), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(prefix + "PreviousError :"), qPrintable(lines[1]));
        // Still pending here, unchanged there.
        QVERIFY(m.Main().ChangeCount() > 0);
        // A fresh module reads the server: the header keeps its reason, and no line pairs
        // ITEM-00009 with 0001.
        Module fresh;
        fresh.Connect();
        fresh.GoTo("E0004");
        if (!line)
            QCOMPARE(fresh.Main().FieldByName("TJ004").AsString(), reasonBefore);
        for (fresh.Lines().First(); !fresh.Lines().Eof(); fresh.Lines().Next())
            QVERIFY(fresh.Line("TK004") != "ITEM-00009" || fresh.Line("TK002") != "0001");
    }

    // ---------------------------------------------------------------- numbers

    void numberEntry_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("definition");  // precision.scale
        QTest::addColumn<QString>("decimals");    // a DecimalFields line, or ""
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");        // "" accepted, "invalid" refused without a code
        QTest::addColumn<double>("value");        // the field afterwards
        QTest::addColumn<QString>("limit");       // the limit the message names
        // "5.0" allows five digits and no decimals, so the limits are 99999 and -99999.
        QTest::newRow("at the limit") << "TJ006" << "5.0" << "" << "99999" << "" << 99999.0 << "";
        // Refused values leave the field at 7, the value set just before typing; the code names
        // the message template.
        QTest::newRow("above the limit") << "TJ006" << "5.0" << "" << "100000" << "100280" << 7.0 << "99999";
        QTest::newRow("below the negative limit") << "TJ006" << "5.0" << "" << "-100000" << "100288" << 7.0
                                                  << "-99999";
        QTest::newRow("thousands separators") << "TJ006" << "5.0" << "" << "1,234" << "" << 1234.0 << "";
        QTest::newRow("empty is zero") << "TJ006" << "5.0" << "" << "" << "" << 0.0 << "";
        // Unreadable input is refused with no limit message; the message quotes the typed text.
        QTest::newRow("unreadable") << "TJ006" << "5.0" << "" << "12x" << "invalid" << 7.0 << "";
        // "12.2" leaves ten integer digits, so the limit is 9999999999.99.
        QTest::newRow("two decimals") << "UDF51" << "12.2" << "2" << "9999999999.99" << "" << 9999999999.99 << "";
        // Typed 1.006 is rounded to the two decimals: 1.01.
        QTest::newRow("rounded to the field's decimals") << "UDF51" << "12.2" << "2" << "1.006" << "" << 1.01 << "";
        // One decimal drops the limit to 9999999999.9, so 9999999999.95 exceeds it.
        QTest::newRow("one decimal lowers the limit") << "UDF51" << "12.2" << "1" << "9999999999.95" << "100280"
                                                      << 7.0 << "9999999999.9";
        // Four decimals cannot widen the column's scale of 2; the limit stays 9999999999.99.
        QTest::newRow("four decimals keep the column's two")
            << "UDF51" << "12.2" << "4" << "10000000000" << "100280" << 7.0 << "9999999999.99";
    }
    void numberEntry()
    {
        QFETCH(QString, field);
        QFETCH(QString, definition);
        QFETCH(QString, decimals);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(QString, limit);
        auto box = Box();
        Module m;
        m.Connect();
        const std::string name = field.toStdString();
        // Precision and scale as "p.s" for the field, as the row gives them.
        m.dm->NumberDefinitions.Add(name, definition.toStdString());
        // A DecimalFields line for the field, only in the rows that have one.
        if (!decimals.isEmpty())
            m.dm->DecimalFields.Add(decimals.toStdString(), "cdsMain:" + name);
        m.dm->SetNumberFormats("cdsMain:" + name, -1, false);
        TField& f = m.Main().FieldByName(name);
        m.form.state = fmEdit;
        m.Main().Edit();
        // 7 marks the value a refused entry must leave in place.
        f.SetAsFloat(7);
        bool refused = false;
        // A refused entry shows its message, then raises EAbort.
        try {
            f.SetText(typed.toStdString());
        } catch (const EAbort&) {
            refused = true;
        }
        QCOMPARE(refused, !code.isEmpty());
        // An accepted entry holds the parsed value, for example 1234 for "1,234" and 0 for an
        // empty text.
        QCOMPARE(f.AsFloat(), value);
        if (code.isEmpty()) {
            QCOMPARE(box->Count(), size_t{0});
        } else {
            QCOMPARE(box->Count(), size_t{1});
            const std::string text = box->Shown()[0].text;
            QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
            if (code == "invalid") {
                QVERIFY2(text.find(typed.toStdString()) != std::string::npos, text.c_str());
            } else {
                // label and limit in the host's template (UTF-8 here)
                std::string expected = AnsiToUtf8(f.DisplayLabel()) + (code == "100280" ? " 超过上限 " : " 低于下限 ");
                // Label, template text, limit and a space must open the message, for example the
                // label of TJ006 followed by the upper-limit text and "99999 ".
                QVERIFY2(AnsiToUtf8(text).rfind(expected + limit.toStdString() + " ", 0) == 0,
                         AnsiToUtf8(text).c_str());
            }
        }
        m.Main().Cancel();
    }

    // MAX_RECORD above 40 is capped at 40; a positive value below it is taken; a missing,
    // unreadable, zero or negative value falls back to 20.
    void packetRecords_data()
    {
        QTest::addColumn<QString>("maxRecord");
        QTest::addColumn<int>("packet");
        QTest::newRow("capped") << "100" << 40;
        QTest::newRow("taken") << "25" << 25;
        QTest::newRow("missing") << "" << 20;
        QTest::newRow("not a number") << "abc" << 20;
        QTest::newRow("zero brings no rows") << "0" << 20;
        QTest::newRow("negative") << "-5" << 20;
    }
    void packetRecords()
    {
        QFETCH(QString, maxRecord);
        QFETCH(int, packet);
        Module m;
        // No Connect is needed: only the server data is read.
        m.broker->ServerData.SetValue("MAX_RECORD", maxRecord.toStdString());
        QCOMPARE(m.dm->PacketRecordsFromServer(), packet);
    }

    void decimals_data()
    {
        // fieldDecimals is GetFieldDecimals; exportDecimals is GetDecimalsOrDefault with 9 as the
        // default.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("fieldDecimals");  // GetFieldDecimals
        QTest::addColumn<int>("exportDecimals"); // GetDecimalsOrDefault(field, 9)
        // A DecimalFields entry counts only when it names the whole field, so TK01 matches
        // nothing.
        QTest::newRow("whole word of DecimalFields") << "TK010" << 2 << 2;
        QTest::newRow("no part of a word") << "TK01" << -1 << 9;
        // The third argument to DecimalFields.Add replaces the entry's own 3 with 5.
        QTest::newRow("line number overridden") << "TK020" << 5 << 5;
        // Quantity fields use sys068, here 4; the export default ignores it and gives 9.
        QTest::newRow("quantity parameter") << "TK006" << 4 << 9;
        // TK007 is both a quantity and a currency field; the quantity setting wins with 4.
        QTest::newRow("quantity before currency") << "TK007" << 4 << 9;
        // The local currency (SYS003, NTD) answers money with its third number, 3.
        QTest::newRow("local currency money") << "TJ012" << 3 << 9;
        // TJ010 holds USD, whose money number is 1.
        QTest::newRow("currency of a field") << "TK008" << 1 << 9;
        // A source that names nothing the module knows gives -1.
        QTest::newRow("unknown component") << "TK009" << -1 << 9;
        QTest::newRow("empty name") << "" << -1 << 9;
    }
    void decimals()
    {
        QFETCH(QString, field);
        QFETCH(int, fieldDecimals);
        QFETCH(int, exportDecimals);
        Module m;
        m.Connect();
        // Quantity decimals for QuantityFields.
        m.broker->SysParams.SetValue("sys068", "4");
        m.broker->SysParams.SetValue("SYS003", "NTD");
        // The currency query is told apart by the quoted code in its SQL; each row is code
        // followed by four decimal counts, and the money count is the third.
        m.counter->answer = [](const std::string& name, const Variant& p) {
            if (name != "SimpleSql")
                return Variant();
            std::string sql = p[0].AsText();
            if (sql.find("'NTD'") != std::string::npos)
                return VarArrayOf({VarArrayOf({Variant("NTD"), Variant(2), Variant(3), Variant(4), Variant(5)})});
            if (sql.find("'USD'") != std::string::npos)
                return VarArrayOf({VarArrayOf({Variant("USD"), Variant(0), Variant(1), Variant(2), Variant(3)})});
            return Variant();
        };
        // Quantity fields are a space-separated list.
        m.dm->QuantityFields = "TK006 TK007";
        m.dm->DecimalFields.Add("2", "cdsBody1:TK010");
        m.dm->DecimalFields.Add("3", "cdsBody1:TK020", 5);
        // The text before "||" names the source of the currency code, a system parameter or a
        // field; after it comes the decimal kind.
        m.dm->CurrencyFields.Add("SYS003||cdtMoney", "cdsMain:TJ012;cdsBody1:TK007");
        m.dm->CurrencyFields.Add("TJ010||cdtMoney", "cdsBody1:TK008");
        m.dm->CurrencyFields.Add("edNoSuch||cdtMoney", "cdsBody1:TK009");
        m.form.state = fmEdit;
        m.Main().Edit();
        // The code field's value picks the currency of TK008.
        m.Main().FieldByName("TJ010").SetAsString("USD");
        const std::string name = field.toStdString();
        QCOMPARE(m.dm->GetFieldDecimals(name), fieldDecimals);
        QCOMPARE(m.dm->GetDecimalsOrDefault(name, 9), exportDecimals);
        m.Main().Cancel();
    }

    void currencyQueryQuotesTheCode()
    {
        Module m;
        std::string sql;
        // Captures the SQL of each currency query and answers nothing, so every currency reads as
        // unknown.
        m.counter->answer = [&sql](const std::string& name, const Variant& p) {
            if (name == "SimpleSql")
                sql = p[0].AsText();
            return Variant();
        };
        // An unknown currency has all counts zero, and the code's quote is doubled inside the SQL.
        QCOMPARE(m.dm->GetCurrencyDecimals("N'T", cdtMoney), 0);  // unknown: all zero
        QVERIFY2(sql.find("where MF001='N''T'") != std::string::npos, sql.c_str());
        sql.clear();
        // Another kind of the same code is served from the cache, without a query.
        QCOMPARE(m.dm->GetCurrencyDecimals("N'T", cdtPrice), 0);
        QVERIFY(sql.empty());  // cached
        // An empty code gives -1.
        QCOMPARE(m.dm->GetCurrencyDecimals("", cdtPrice), -1);
    }

    void moneyDisplay_data()
    {
        QTest::addColumn<bool>("thousand");
        QTest::addColumn<bool>("autoZero");
        QTest::addColumn<QString>("shown");
        // NTD money has 3 decimals: 1234.5 shows as "1,234.500" with both switches on.
        QTest::newRow("both") << true << true << "1,234.500";
        QTest::newRow("no separator") << false << true << "1234.500";
        QTest::newRow("no trailing zeros") << true << false << "1,234.5";
    }
    void moneyDisplay()
    {
        QFETCH(bool, thousand);
        QFETCH(bool, autoZero);
        QFETCH(QString, shown);
        Module m;
        m.Connect();
        m.broker->SysParams.SetValue("SYS003", "NTD");
        m.counter->answer = [](const std::string& name, const Variant&) {
            return name == "SimpleSql"
                       ? VarArrayOf({VarArrayOf({Variant("NTD"), Variant(2), Variant(3), Variant(4), Variant(5)})})
                       : Variant();
        };
        m.dm->CurrencyFields.Add("SYS003||cdtMoney", "cdsMain:UDF51");
        m.dm->MoneyThousand = thousand;
        m.dm->MoneyAutoZero = autoZero;
        // Formats the local-currency amounts from the SYS003 currency's counts.
        m.dm->ApplyLocalCurrency();
        TField& f = m.Main().FieldByName("UDF51");
        // Three optional decimals for editing, whatever the display switches are.
        QCOMPARE(f.EditFormat(), std::string("##0.###"));
        m.form.state = fmEdit;
        m.Main().Edit();
        f.SetAsFloat(1234.5);
        QCOMPARE(QString::fromStdString(f.DisplayText()), shown);
        m.Main().Cancel();
    }

    // A field that holds a currency code re-formats the amounts of that
    // currency when its value changes.
    void currencyFieldFollowsItsValue()
    {
        Module m;
        m.Connect();
        m.counter->answer = [](const std::string& name, const Variant& p) {
            if (name != "SimpleSql")
                return Variant();
            std::string sql = p[0].AsText();
            if (sql.find("'USD'") != std::string::npos)
                return VarArrayOf({VarArrayOf({Variant("USD"), Variant(0), Variant(1), Variant(2), Variant(3)})});
            // Any code other than USD gets the NTD counts.
            return VarArrayOf({VarArrayOf({Variant("NTD"), Variant(2), Variant(3), Variant(4), Variant(5)})});
        };
        m.dm->CurrencyFields.Add("TJ010||cdtMoney", "cdsMain:UDF51");
        m.dm->CurrencyFields.Add("TJ010||cdtPrice", "cdsMain:UDF52");
        TField& code = m.Main().FieldByName("TJ010");
        // Hooks the code field so that changing its value re-formats the amounts of that currency.
        m.dm->HookCurrencyField(code);
        m.form.state = fmEdit;
        m.Main().Edit();
        code.SetAsString("USD");
        // USD money has 1 decimal, giving "##0.#"; USD price has 0, giving "##0.".
        QCOMPARE(m.Main().FieldByName("UDF51").EditFormat(), std::string("##0.#"));
        QCOMPARE(m.Main().FieldByName("UDF52").EditFormat(), std::string("##0."));
        // NTD brings 3 money and 2 price decimals back.
        code.SetAsString("NTD");
        QCOMPARE(m.Main().FieldByName("UDF51").EditFormat(), std::string("##0.###"));
        QCOMPARE(m.Main().FieldByName("UDF52").EditFormat(), std::string("##0.##"));
        // 2.5 is shown as "2.500", padded to the money's three decimals.
        m.Main().FieldByName("UDF51").SetAsFloat(2.5);
        QCOMPARE(m.Main().FieldByName("UDF51").DisplayText(), std::string("2.500"));
        m.Main().Cancel();
    }

    // Scrolling past the last fetched document fetches the next packet,
    // unless the form switched that off; FetchAll brings the rest.
    void packetsOnDemand()
    {
        Module m;
        m.Connect();
        TClientDataSet& ds = m.Main();
        // The first packet holds 20 headers.
        QCOMPARE(ds.RecordCount(), 20);
        // With scroll fetch off, moving past the last fetched record fetches nothing.
        m.dm->ScrollFetch = false;
        ds.Last();
        ds.Next();
        QCOMPARE(ds.RecordCount(), 20);
        m.dm->ScrollFetch = true;
        // With it on, the same move fetches one more packet: 40.
        ds.Next();
        QCOMPARE(ds.RecordCount(), 40);
        // Fetches the rest and leaves the cursor on the first record.
        m.dm->FetchAll(&ds);
        QCOMPARE(ds.RecordCount(), m.dm->TotalRecordCount);
        QVERIFY(ds.AllFetched());
        QCOMPARE(ds.RecNo(), 1);
    }

    void numberSettingsFromTheServer()
    {
        Module m;
        m.counter->answer = [](const std::string& name, const Variant&) {
            if (name != "GetUserDefine")
                return Variant();
            // The flag values "false", "TRUE" and "no" must all be read, so case does not matter
            // and "no" counts as false.
            return Variant(Utf8ToWide("<NumberFieldsSetting Enabled=\"True\"><QuantityFieldAutoZero>false"
                                      "</QuantityFieldAutoZero><MoneyFieldThousand>TRUE</MoneyFieldThousand>"
                                      "<MoneyFieldAutoZero>no</MoneyFieldAutoZero></NumberFieldsSetting>"));
        };
        m.dm->LoadNumberSettings();
        QVERIFY(!m.dm->QuantityAutoZero);
        // QuantityFieldThousand is absent, so its setting keeps its value.
        QVERIFY(m.dm->QuantityThousand);  // not stored: stays
        QVERIFY(m.dm->MoneyThousand);
        QVERIFY(!m.dm->MoneyAutoZero);
        // The fourth parameter of the GetUserDefine call names the section read.
        QCOMPARE(m.counter->calls.at(0).second[3].AsText(), std::string("NumberFieldsSetting"));
    }

    // ---------------------------------------------------------------- permission

    void baseLimit_data()
    {
        QTest::addColumn<int>("permitted");    // -2: no answer, -3: raises, -4: unreadable
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("denied");
        QTest::addColumn<QString>("current");  // the line current afterwards
        QTest::newRow("no answer permits") << -2 << true << "" << "0006";
        // A count of 0 refuses every line and the refused text is "ALL".
        QTest::newRow("nothing permitted") << 0 << false << "ALL" << "0006";
        QTest::newRow("all permitted") << 6 << true << "" << "0006";
        // A negative count permits all lines.
        QTest::newRow("negative count permits") << -1 << true << "" << "0006";
        // Four permitted leave 0005 and 0006 refused, and the first refused line becomes current.
        QTest::newRow("two refused") << 4 << false << "0005;0006" << "0005";
        QTest::newRow("exactly four refused") << 2 << false << "0003;0004;0005;0006" << "0003";
        // Beyond four refused lines only the first four are named, then "...".
        QTest::newRow("more than four refused") << 1 << false << "0002;0003;0004;0005;..." << "0002";
        // A failing or unreadable answer refuses, with a message and one log entry but no named
        // lines.
        QTest::newRow("server error fails closed") << -3 << false << "" << "0006";
        QTest::newRow("unreadable answer fails closed") << -4 << false << "" << "0006";
    }
    void baseLimit()
    {
        QFETCH(int, permitted);
        QFETCH(bool, expected);
        QFETCH(QString, denied);
        QFETCH(QString, current);
        auto box = Box();
        Module m;
        m.Connect();
        m.NewDocument({"A", "B", "C", "D", "E", "F"});
        // A line's key text: each key value padded to its field's size, joined by "-".
        auto key = [](int line) { return std::string(10, '~') + "-" + ZeroPad(4, line); };
        // Replaces the server after Connect, so only the permission query reaches the fake.
        auto fake = std::make_shared<FakeServer>();
        if (permitted == -3)
            fake->raise = true;
        else if (permitted == -4)
            fake->answer = Variant("garbage");
        else if (permitted >= -1) {
            std::vector<Variant> keys;
            for (int i = 1; i <= permitted; ++i)
                keys.emplace_back(key(i));
            // The answer is [count, [permitted line keys]].
            fake->answer = VarArrayOf({Variant(permitted), VarArrayOf(keys)});
        }
        m.dm->AppServer = Variant(DispatchPtr(fake));
        // Log entries counted before the check, so only the one it adds is compared.
        const int logged = AlertLines("QTMI22").size();
        std::string refused;
        QCOMPARE(m.dm->CheckBaseLimit(m.dm->cdsBody1, "D11", refused), expected);
        std::string want;
        // Builds the expected refused text from the row: keys joined by ";", with ALL and ... kept
        // literally.
        for (const QString& part : denied.split(';', Qt::SkipEmptyParts))
            want += (want.empty() ? "" : ";") +
                    (part == "ALL" || part == "..." ? part.toStdString() : key(part.toInt()));
        QCOMPARE(refused, want);
        QCOMPARE(QString::fromStdString(m.Line("TK002")), current);
        // The first argument is the code with "_" appended; when no call was made the check passes
        // on its own default.
        QCOMPARE(fake->lastArgs.size() > 0 ? fake->lastArgs[0].AsText() : std::string("D11_"), std::string("D11_"));
        // The third argument is the number of lines sent, six here.
        if (fake->lastArgs.size() > 2)
            QCOMPARE(fake->lastArgs[2].AsInteger(), 6);
        const bool failed = permitted == -3 || permitted == -4;
        QCOMPARE(box->Count(), size_t{failed ? 1u : 0u});
        // Only the two failure rows show a message; the others only return their verdict.
        if (failed) {
            QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
            QCOMPARE(AlertLines("QTMI22").size(), logged + 1);
            QVERIFY(AlertLines("QTMI22").last().startsWith("BaseCD-876("));
        }
        m.Main().Cancel();
    }

    void canModifyShowsTheLineRefusal()
    {
        auto box = Box();
        Module m;
        m.Connect();
        m.GoTo("E0002");
        auto fake = std::make_shared<FakeServer>();
        // A count of 0 with no keys permits no line of the document.
        fake->answer = VarArrayOf({Variant(0), VarArrayOf(std::vector<Variant>{})});
        m.dm->AppServer = Variant(DispatchPtr(fake));
        // Refusing editing shows the host's no-permission message once.
        QVERIFY(!m.dm->CanModify());
        QCOMPARE(box->Count(), size_t{1});
        QVERIFY(AnsiToUtf8(box->Shown()[0].text).rfind("没有单身的基础资料权限", 0) == 0);
        // The condition names the document's lines.
        QVERIFY2(fake->lastArgs[1].AsText().find("'E0002'") != std::string::npos, fake->lastArgs[1].AsText().c_str());
    }

    // ---------------------------------------------------------------- what the form shows

    void statusBarCounters()
    {
        Module m;
        m.Connect();
        m.GoTo("E0003");
        m.Main().First();
        // Moving on the header page shows the header label in panel 2 and the position over the
        // server total in panel 3.
        QCOMPARE(AnsiToUtf8(m.form.panels[2]), std::string("单头笔数"));
        QCOMPARE(m.form.panels[3], "1/" + std::to_string(m.dm->TotalRecordCount));
        // The demo data holds at least 60 headers.
        QVERIFY(m.dm->TotalRecordCount >= 60);

        // With the line grid showing, the next scroll counts lines instead.
        m.form.headPage = false;
        m.form.lineGrid = true;
        m.Main().Next();
        QCOMPARE(AnsiToUtf8(m.form.panels[2]), std::string("单身笔数"));
        QCOMPARE(m.form.panels[3], "1/" + std::to_string(m.Lines().RecordCount()));
        // Only a document with several lines can show position 2.
        if (m.Lines().RecordCount() > 1) {
            m.Lines().Next();
            QCOMPARE(m.form.panels[3], "2/" + std::to_string(m.Lines().RecordCount()));
        }
        // Line scrolls re-show the line identity, so the counter grows after First.
        const int shown = m.form.lineIdentityShown;
        m.Lines().First();
        QVERIFY(m.form.lineIdentityShown > shown);

        // "1=2" selects nothing, so the counter reads "0/0".
        ReopenDataSet(m.dm->cdsMain, "1=2", "");
        m.form.headPage = true;
        m.Main().First();
        QCOMPARE(m.form.panels[3], std::string("0/0"));
    }

    void selectionColumn()
    {
        Module m;
        m.Connect();
        // The module adds the selection column itself: first, hidden, read-only, with its own
        // label.
        TField* f = m.Main().FindField("MultiSelected");
        QVERIFY(f);
        QCOMPARE(f->Index(), 0);
        QVERIFY(!f->Visible());
        QVERIFY(f->ReadOnly());
        QCOMPARE(AnsiToUtf8(f->DisplayLabel()), std::string("选定"));
        QCOMPARE(m.dm->SelectField.data(), f);
        // Shown on request; its text comes from IsRecordSelected, N or Y.
        m.dm->SetShowSelectColumn(true);
        QVERIFY(f->Visible());
        QCOMPARE(f->DisplayText(), std::string("N"));
        m.form.selected = true;
        QCOMPARE(f->DisplayText(), std::string("Y"));
        // Reopened, the column is not made twice.
        ReopenDataSet(m.dm->cdsMain, "", "");
        // Reopening must not add the column a second time.
        int count = 0;
        for (TField* x : m.Main().Fields())
            count += x->FieldName() == "MultiSelected";
        QCOMPARE(count, 1);
    }

    void keyCondition()
    {
        Module m;
        m.Connect();
        m.GoTo("E0005");
        std::string condition;
        // The condition is qualified with the table and the key is quoted.
        QVERIFY(m.dm->GetKeyCondition(condition));
        QCOMPARE(condition, std::string("GSPTJ.TJ001 = 'E0005'"));
        m.form.state = fmEdit;
        m.Main().Edit();
        // A header in edit yields no condition.
        QVERIFY(!m.dm->GetKeyCondition(condition));
        m.Main().Cancel();
        m.form.state = fmInsert;
        m.Main().Append();
        // A quote in the key is doubled in the condition.
        m.Main().FieldByName("TJ001").SetAsString("O'K");
        m.Main().Post();
        QVERIFY(m.dm->GetKeyCondition(condition));
        QCOMPARE(condition, std::string("GSPTJ.TJ001 = 'O''K'"));
        // Drops the posted insert so it never reaches the server.
        m.Main().CancelUpdates();
    }

    void managementColumns()
    {
        Module m;
        m.Connect();
        // Switches the management columns on header and lines together.
        m.dm->ShowManageFields(true);
        QVERIFY(m.Main().FieldByName("CREATOR").Visible());
        QVERIFY(m.Lines().FieldByName("MODI_DATE").Visible());
        m.dm->ShowManageFields(false);
        QVERIFY(!m.Main().FieldByName("CREATOR").Visible());
        QVERIFY(!m.Lines().FieldByName("MODI_DATE").Visible());
    }

    // ---------------------------------------------------------------- exports

    // Each export of the queried documents, read back from its file: the
    // labels of the shown fields, then one row per record with the cell kind
    // of each field; the file lies in the user's folder under the program's
    // time-stamped name and is handed to the viewer only when asked.
    void exportDocuments_data()
    {
        // The formatted export writes integer cells with "0_ "; the plain one keeps only integer
        // types as number cells.
        QTest::addColumn<int>("kind");  // 0 file, 1 formatted, 2 plain
        QTest::addColumn<bool>("open");
        QTest::newRow("file, opened") << 0 << true;
        QTest::newRow("formatted, not opened") << 1 << false;
        QTest::newRow("plain, opened") << 2 << true;
    }
    void exportDocuments()
    {
        QFETCH(int, kind);
        QFETCH(bool, open);
        auto box = Box();
        auto desktop = std::make_shared<RecordingDesktopService>();
        // The guard clears the desktop service even if a check fails.
        auto restoreDesktop = qScopeGuard([] { SetDesktopService(nullptr); });
        SetDesktopService(desktop);
        QTemporaryDir dir;
        Module m;
        m.Connect();
        // The trailing slash is kept; the file must still land in <path>/c_data/<user>.
        m.dm->ExportClientPath = dir.path().toStdString() + "/";
        // Reopens with no condition so every document of the demo data can be exported.
        ReopenDataSet(m.dm->cdsMain, "", "");
        QVERIFY(m.Main().RecordCount() > 1);
        // Moving off the first record and bookmarking it lets the test show the export leaves the
        // cursor where it was.
        m.Main().Next();
        const TBookmark at = m.Main().GetBookmark();
        // The answer to the question whether to open the file.
        box->Answer(open ? mrYes : mrNo);
        // Taken before exporting, so the file's stamp can be compared with it.
        const std::string stampBefore = ExportStamp();
        const bool done = kind == 0   ? m.dm->ExportToFile(m.dm->cdsMain, &m.form)
                          : kind == 1 ? m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true)
                                      : m.dm->ExportToExcel(m.dm->cdsMain, &m.form, false);
        QVERIFY(done);
        QVERIFY(m.Main().GetBookmark() == at);

        const fs::path file = m.dm->LastExportFile;
        QCOMPARE(QString::fromStdString(file.parent_path().string()), dir.path() + "/c_data/U001");
        const QString name = QString::fromStdString(file.filename().string());
        // The program ID, "_", 14 digits of a time stamp, then ".xlsx".
        QVERIFY2(QRegularExpression("^QTMI22_\\d{14}\\.xlsx$").match(name).hasMatch(), qPrintable(name));
        // "QTMI22_" is 7 characters; stamps in yyyyMMddHHmmss form sort as times, so the file's
        // stamp is no earlier than the one taken before.
        QVERIFY(name.mid(7, 14) >= QString::fromStdString(stampBefore));
        // The only message is the question, which names the file's path.
        QCOMPARE(box->Count(), size_t(1));  // only the question
        QVERIFY(box->Shown()[0].text.find(file.string()) != std::string::npos);
        // The file is handed to the desktop only on Yes.
        QCOMPARE(desktop->Documents(), open ? std::vector<std::string>{file.string()} : std::vector<std::string>{});

        xlsxtest::Workbook wb = xlsxtest::ReadWorkbook(file.string());
        const xlsxtest::Sheet& sheet = wb.sheets.at(0);
        // Exported columns are the visible fields other than nested data sets, in field order.
        std::vector<TField*> shown;
        for (TField* f : m.Main().Fields())
            if (f->Visible() && f->DataType() != ftDataSet)
                shown.push_back(f);
        QVERIFY(!shown.empty());
        for (size_t c = 0; c < shown.size(); ++c)
            QCOMPARE(sheet.At(1, int(c) + 1)->text, AnsiToUtf8(shown[c]->DisplayLabel()));
        // Row 1 holds the labels; records start in row 2.
        int row = 2;
        int numbers = 0;
        for (m.Main().First(); !m.Main().Eof(); m.Main().Next(), ++row) {
            for (size_t c = 0; c < shown.size(); ++c) {
                TField& f = *shown[c];
                const xlsxtest::Cell* cell = sheet.At(row, int(c) + 1);
                const QString where = QString("row %1 %2").arg(row).arg(QString::fromStdString(f.FieldName()));
                // Numeric fields become number cells, except non-integers in the plain export.
                const bool number = IsNumericType(f.DataType()) && (kind != 2 || IsIntegerType(f.DataType()));
                // A null number leaves the cell absent, untyped or an empty text.
                if (f.IsNull() && IsNumericType(f.DataType())) {
                    QVERIFY2(!cell || cell->type == "" || (cell->type == "s" && cell->text.empty()), qPrintable(where));
                } else if (number) {
                    QVERIFY2(cell && cell->type == "n", qPrintable(where));
                    QCOMPARE(cell->number, f.AsFloat());
                    ++numbers;
                    // Formatted integer cells carry the "0_ " format.
                    if (kind == 1 && IsIntegerType(f.DataType()))
                        QCOMPARE(cell->numFormat, std::string("0_ "));
                } else if (f.DataType() == ftBoolean) {
                    // Booleans are written as Y or N.
                    QCOMPARE(cell->text, std::string(f.AsBoolean() ? "Y" : "N"));
                } else if (f.DisplayText().empty()) {
                    // An empty display text leaves the cell absent or empty.
                    QVERIFY2(!cell || cell->text.empty(), qPrintable(where));
                } else {
                    QVERIFY2(cell && cell->type == "s", qPrintable(where));
                    QCOMPARE(cell->text, AnsiToUtf8(f.DisplayText()));
                }
            }
        }
        // The last cell lies in the last data row: cells are ordered by (row, column).
        QCOMPARE(int(sheet.cells.rbegin()->first.first), row - 1);
        // At least one number cell, so the number path was taken.
        QVERIFY(numbers > 0);
    }

    // Names already taken - by earlier exports of the same second or by
    // anything else - are never overwritten: the export takes the next name.
    void exportNeverOverwrites()
    {
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        // No trailing slash this time; the folder is joined all the same.
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        const fs::path folder = fs::path(dir.path().toStdString()) / "c_data" / "U001";
        fs::create_directories(folder);
        // Hold the plain names of the next seconds.
        const QDateTime now = QDateTime::currentDateTime();
        std::vector<fs::path> held;
        // Occupies the plain names of this second and the four after it, each holding "keep".
        for (int s = 0; s < 5; ++s) {
            held.push_back(folder / ("QTMI22_" + now.addSecs(s).toString("yyyyMMddHHmmss").toStdString() + ".xlsx"));
            std::ofstream(held.back()) << "keep";
        }
        // One "No" per export, so neither file is opened.
        box->Answer(mrNo);
        QVERIFY(m.dm->ExportToFile(m.dm->cdsMain, &m.form));
        const std::string first = m.dm->LastExportFile;
        box->Answer(mrNo);
        QVERIFY(m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        const std::string second = m.dm->LastExportFile;
        // Both exports get distinct names although both plain names are held.
        QVERIFY(first != second);
        for (const std::string& f : {first, second}) {
            QVERIFY2(QString::fromStdString(f).endsWith(".xlsx"), f.c_str());
            QVERIFY(!xlsxtest::ReadWorkbook(f).sheets.at(0).cells.empty());
        }
        // No held file was overwritten.
        for (const fs::path& p : held) {
            std::ifstream in(p);
            std::string text;
            in >> text;
            QCOMPARE(text, std::string("keep"));
        }
    }

    // A cancelled export saves nothing, leaves no file (not even a partial
    // one) and asks nothing.
    void exportCancelled_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("lines");
        QTest::newRow("file") << 0 << false;
        QTest::newRow("formatted") << 1 << false;
        QTest::newRow("lines to file") << 0 << true;
        QTest::newRow("lines formatted") << 1 << true;
    }
    void exportCancelled()
    {
        QFETCH(int, kind);
        QFETCH(bool, lines);
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        int asked = 0;
        // The export polls this callback; it answers true on the second poll, so the export stops
        // after it has begun.
        m.dm->ExportCancelled = [&asked] { return ++asked == 2; };
        const bool done = lines ? (kind == 0 ? m.dm->ExportLinesToFile(m.dm->cdsMain, m.dm->cdsBody1, &m.form)
                                             : m.dm->ExportLinesToExcel(m.dm->cdsMain, m.dm->cdsBody1, true, &m.form))
                                : (kind == 0 ? m.dm->ExportToFile(m.dm->cdsMain, &m.form)
                                             : m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        QVERIFY(!done);
        // Polling ends once the export is cancelled: exactly two polls.
        QCOMPARE(asked, 2);
        QVERIFY(m.dm->LastExportFile.empty());
        QCOMPARE(box->Count(), size_t(0));
        size_t files = 0;
        // No regular file anywhere below the folder, not even a temporary or partial one.
        for (auto it = fs::recursive_directory_iterator(dir.path().toStdString());
             it != fs::recursive_directory_iterator(); ++it)
            files += it->is_regular_file();
        QCOMPARE(files, size_t(0));
    }

    // The lines of every document: the header's key fields in front, one row
    // per line; beyond the row limit the clerk is told the total and the
    // first rows up to the limit are written - the header export alike.
    void exportLinesAndLimit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("lines");
        QTest::addColumn<bool>("limited");
        QTest::newRow("lines to file") << 0 << true << false;
        QTest::newRow("lines formatted") << 1 << true << false;
        QTest::newRow("lines to file, limited") << 0 << true << true;
        QTest::newRow("lines formatted, limited") << 1 << true << true;
        QTest::newRow("headers to file, limited") << 0 << false << true;
        QTest::newRow("headers formatted, limited") << 1 << false << true;
    }
    void exportLinesAndLimit()
    {
        QFETCH(int, kind);
        QFETCH(bool, lines);
        QFETCH(bool, limited);
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        // What the export should hold: (key, line) per row of every packet.
        m.dm->FetchAll(m.dm->cdsMain);
        // Expected rows: the header key alone for a header export, or (key, line number) per line
        // of every document.
        std::vector<std::pair<std::string, std::string>> rows;
        for (m.Main().First(); !m.Main().Eof(); m.Main().Next()) {
            if (!lines) {
                rows.emplace_back(m.Main().FieldByName("TJ001").AsString(), std::string());
                continue;
            }
            for (m.Lines().First(); !m.Lines().Eof(); m.Lines().Next())
                rows.emplace_back(m.Main().FieldByName("TJ001").AsString(), m.Line("TK002"));
        }
        QVERIFY(rows.size() > 3);
        const int total = int(rows.size());
        // A limit of 3 below the row count, so the warning path runs.
        if (limited) {
            m.dm->ExportRowLimit = 3;
            rows.resize(3);
        }
        // Answers are used in order: OK for the limit warning, then No for the open question.
        box->Answer(mrOk);
        box->Answer(mrNo);
        const bool done = lines ? (kind == 0 ? m.dm->ExportLinesToFile(m.dm->cdsMain, m.dm->cdsBody1, &m.form)
                                             : m.dm->ExportLinesToExcel(m.dm->cdsMain, m.dm->cdsBody1, true, &m.form))
                                : (kind == 0 ? m.dm->ExportToFile(m.dm->cdsMain, &m.form)
                                             : m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        QVERIFY(done);
        const auto shown = box->Shown();
        // The question alone, or the warning before it when limited.
        QCOMPARE(shown.size(), size_t(limited ? 2 : 1));
        if (limited) {
            QCOMPARE(shown[0].type, TMsgDlgType::mtWarning);
            // The warning names the limit and the total of rows.
            QCOMPARE(QString::fromStdString(AnsiToUtf8(shown[0].text)),
                     QString::fromStdString("记录数超出3条(共：" + std::to_string(total) + "条),系统将只输出前3条记录！"));
        }
        const xlsxtest::Sheet sheet = xlsxtest::ReadWorkbook(m.dm->LastExportFile).sheets.at(0);
        // The first column is the header key under its label.
        QCOMPARE(sheet.At(1, 1)->text, AnsiToUtf8(m.Main().FieldByName("TJ001").DisplayLabel()));
        int keyColumn = 1, seqColumn = 0;
        // Finds the line-number column by its label in row 1.
        for (const auto& [at, cell] : sheet.cells)
            if (at.first == 1 && lines && cell.text == AnsiToUtf8(m.Lines().FieldByName("TK002").DisplayLabel()))
                seqColumn = at.second;
        QVERIFY(!lines || seqColumn > 1);
        int lastRow = 0;
        for (const auto& [at, cell] : sheet.cells)
            lastRow = std::max(lastRow, at.first);
        // One label row plus one row per expected record.
        QCOMPARE(lastRow, int(rows.size()) + 1);
        for (size_t r = 0; r < rows.size(); ++r) {
            QCOMPARE(sheet.At(int(r) + 2, keyColumn)->text, AnsiToUtf8(rows[r].first));
            if (lines)
                QCOMPARE(sheet.At(int(r) + 2, seqColumn)->text, AnsiToUtf8(rows[r].second));
        }
    }

    // Nothing to export: no file, no message. A folder that cannot be made:
    // the clerk is told which, nothing is saved.
    void exportFailures()
    {
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        // An empty result: each export returns false, shows nothing and creates nothing, not even
        // the folder.
        ReopenDataSet(m.dm->cdsMain, "1=2", "");
        QVERIFY(!m.dm->ExportToFile(m.dm->cdsMain, &m.form));
        QVERIFY(!m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        QVERIFY(!m.dm->ExportLinesToFile(m.dm->cdsMain, m.dm->cdsBody1, &m.form));
        QCOMPARE(box->Count(), size_t(0));
        QVERIFY(QDir(dir.path()).isEmpty());

        ReopenDataSet(m.dm->cdsMain, "", "");
        // A file named c_data blocks the folder the exports must create.
        std::ofstream(dir.path().toStdString() + "/c_data") << "a file where the folder goes";
        QVERIFY(!m.dm->ExportToFile(m.dm->cdsMain, &m.form));
        QVERIFY(!m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        const auto shown = box->Shown();
        QCOMPARE(shown.size(), size_t(2));
        const std::string folder = dir.path().toStdString() + "/c_data/U001";
        // Both exports name the folder; the first wording has a colon and spaces, the second has
        // neither.
        QCOMPARE(AnsiToUtf8(shown[0].text), "创建目录：" + folder + " 失败!");
        QCOMPARE(AnsiToUtf8(shown[1].text), "创建目录" + folder + "失败!");
        QVERIFY(m.dm->LastExportFile.empty());
    }

    // The formatted export looks like the screen: every cell in the font of
    // the grid showing the list, the titles in its title font, negative
    // numbers red; the display-text export keeps the texts the grid shows.
    void exportLooksLikeTheScreen_data()
    {
        QTest::addColumn<bool>("texts");
        QTest::newRow("formatted") << false;
        QTest::newRow("display texts") << true;
    }
    void exportLooksLikeTheScreen()
    {
        QFETCH(bool, texts);
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        // The grid, owned by the form and showing the header list, supplies the fonts the export
        // copies.
        auto* grid = new TFDBGrid(&m.form);
        grid->SetDataSource(m.dm->dsMain);
        QFont font(QStringLiteral("SimSun"));
        font.setPointSize(11);
        font.setItalic(true);
        grid->setFont(font);
        QFont title(QStringLiteral("SimHei"));
        title.setPointSize(10);
        title.setBold(true);
        grid->horizontalHeader()->setFont(title);
        // The first record is given a negative number, a positive one and a text that looks like a
        // formula.
        m.Main().First();
        m.Main().Edit();
        m.Main().FieldByName("TJ006").SetAsInteger(-5);
        m.Main().FieldByName("TJ012").SetAsInteger(7);
        m.Main().FieldByName("TJ004").SetAsString(Utf8ToAnsi("=SUM(A1) 含格式"));
        m.Main().Post();
        // Drops the posted changes when the test ends.
        auto undo = qScopeGuard([&] { m.Main().CancelUpdates(); });
        box->Answer(mrNo);
        // The display-text export, or the formatted one.
        QVERIFY(texts ? m.dm->ExportToExcelText(m.dm->cdsMain, &m.form) : m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true));
        const xlsxtest::Sheet sheet = xlsxtest::ReadWorkbook(m.dm->LastExportFile).sheets.at(0);
        std::map<std::string, int> column;
        int c = 0;
        // Column numbers follow the same rule as the export: visible fields other than nested data
        // sets.
        for (TField* f : m.Main().Fields())
            if (f->Visible() && f->DataType() != ftDataSet)
                column[f->FieldName()] = ++c;
        for (const char* name : {"TJ004", "TJ006", "TJ012"})
            QVERIFY2(column.count(name), name);
        // Every label cell takes the grid's title font, bold.
        for (int col = 1; col <= c; ++col) {
            const xlsxtest::Cell* label = sheet.At(1, col);
            QVERIFY(label);
            QCOMPARE(label->font.name, std::string("SimHei"));
            QVERIFY(label->font.bold);
        }
        const xlsxtest::Cell* formula = sheet.At(2, column["TJ004"]);
        QVERIFY(formula);
        QCOMPARE(formula->type, std::string("s"));
        // The formula-like text stays a text cell, not a formula, in the grid's cell font.
        QCOMPARE(formula->text, std::string("=SUM(A1) 含格式"));
        QCOMPARE(formula->font.name, std::string("SimSun"));
        QCOMPARE(formula->font.size, 11.0);
        QVERIFY(formula->font.italic);
        const xlsxtest::Cell* negative = sheet.At(2, column["TJ006"]);
        const xlsxtest::Cell* positive = sheet.At(2, column["TJ012"]);
        QVERIFY(negative && positive);
        // The display-text export keeps "-5" as text under the text format "@".
        if (texts) {
            QCOMPARE(negative->type, std::string("s"));
            QCOMPARE(negative->text, std::string("-5"));
            QCOMPARE(negative->numFormat, std::string("@"));
        } else {
            QCOMPARE(negative->type, std::string("n"));
            QCOMPARE(negative->number, -5.0);
            QCOMPARE(negative->numFormat, std::string("0_ "));
            // Negative numbers are red (ARGB FFFF0000); positive ones have no colour.
            QCOMPARE(negative->font.rgb, std::string("FFFF0000"));
            QCOMPARE(positive->font.rgb, std::string());
        }
        QCOMPARE(negative->font.name, std::string("SimSun"));
    }

    // What goes wrong on the way to the file is told to the clerk with the
    // export's own message, and leaves nothing behind: no file, no
    // temporary file, the engine's workbook released (its temporary folder
    // gone).
    void exportFailurePaths_data()
    {
        QTest::addColumn<int>("kind");  // 0 file, 1 formatted, 2 display texts
        QTest::addColumn<bool>("noEngine");
        QTest::addColumn<QString>("message");  // its beginning
        // A failing engine factory makes creating the workbook fail.
        QTest::newRow("no engine, formatted") << 1 << true << "创建新的 EXCEL 文件";
        QTest::newRow("no engine, display texts") << 2 << true << "创建新的 EXCEL 文件";
        // The formatted export's message has one space after the arrow where the others have two.
        QTest::newRow("disk full, file") << 0 << false << "保存为---->  ";
        QTest::newRow("disk full, formatted") << 1 << false << "保存为----> ";
        QTest::newRow("disk full, display texts") << 2 << false << "保存为---->  ";
    }
    void exportFailurePaths()
    {
        QFETCH(int, kind);
        QFETCH(bool, noEngine);
        QFETCH(QString, message);
        auto box = Box();
        QTemporaryDir dir, tmp;
        // The temporary folder is redirected so the test can show nothing is left there.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        // Restores TMPDIR and unregisters the engine factory, whether or not a check fails.
        auto restore = qScopeGuard([&] {
            if (oldTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTmp);
            UnregisterOleFactory("Excel.Application");
        });
        if (noEngine)
            RegisterOleFactory("Excel.Application",
                               [](const std::string&) -> DispatchPtr { throw EOleSysError("not installed"); });
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        // Fetches every header so the written file grows beyond the size limit below.
        m.dm->FetchAll(m.dm->cdsMain);
        // The answer to the single warning message.
        box->Answer(mrOk);
        bool done = true;
        {
            // A file size limit stands in for a full disk in the rows with an engine.
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            // Writes past the limit then fail with an error instead of ending the process with
            // SIGXFSZ.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            // 2048 bytes, less than the exported file needs.
            small.rlim_cur = 2048;
            if (!noEngine)
                setrlimit(RLIMIT_FSIZE, &small);
            done = kind == 0   ? m.dm->ExportToFile(m.dm->cdsMain, &m.form)
                   : kind == 1 ? m.dm->ExportToExcel(m.dm->cdsMain, &m.form, true)
                               : m.dm->ExportToExcelText(m.dm->cdsMain, &m.form);
            // Restored before any check, so the test's own writes are not cut short.
            setrlimit(RLIMIT_FSIZE, &old);
        }
        QVERIFY(!done);
        QVERIFY(m.dm->LastExportFile.empty());
        const auto shown = box->Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].type, TMsgDlgType::mtWarning);
        QVERIFY2(QString::fromStdString(AnsiToUtf8(shown[0].text)).startsWith(message), AnsiToUtf8(shown[0].text).c_str());
        // No regular file is left in the export folder or the temporary folder.
        for (const QString& folder : {dir.path(), tmp.path()})
            for (auto it = fs::recursive_directory_iterator(folder.toStdString()); it != fs::recursive_directory_iterator();
                 ++it)
                QVERIFY2(!it->is_regular_file(), it->path().c_str());
        // The workbook's temporary folder is gone too.
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    // The user ID and the program code from outside become path parts only
    // cleaned: the file stays inside the client's export folder.
    void exportPathPartsCleaned()
    {
        auto box = Box();
        QTemporaryDir dir;
        Module m;
        m.Connect();
        m.dm->ExportClientPath = dir.path().toStdString();
        ReopenDataSet(m.dm->cdsMain, "", "");
        // Slashes, backslashes and colons from the user ID and program ID must not become path
        // separators.
        m.broker->UserID = "../../U:1";
        m.broker->ProgramID = "QT/MI\\22";
        box->Answer(mrNo);
        QVERIFY(m.dm->ExportToFile(m.dm->cdsMain, &m.form));
        const fs::path file = m.dm->LastExportFile;
        // The user ID becomes the single folder name "_.._U_1" inside c_data.
        QCOMPARE(QString::fromStdString(file.parent_path().string()), dir.path() + "/c_data/_.._U_1");
        // The program ID's separators become underscores.
        QVERIFY2(QString::fromStdString(file.filename().string()).startsWith("QT_MI_22_"), file.c_str());
        QVERIFY(fs::is_regular_file(file));
    }

    // ---------------------------------------------------------------- select texts

    void parseSelects_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("mainList");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("bodyList");
        QTest::addColumn<QString>("join");
        // The select list is what follows the first column, with "as" dropped; the body join runs
        // from the first join keyword up to WHERE, keeping the spacing around it.
        QTest::newRow("aliases and a left join")
            << "select GSPTJ.*, MV002 as TJ001C, ME002 TJ010C from GSPTJ left join CMSMV on MV001=TJ001"
            << "MV002 TJ001C, ME002 TJ010C"
            << "Select GSPTK.*, MB002 As TK004C From GSPTK Left Join INVMB On MB001=TK004 Where 1=1"
            << " MB002 TK004C" << " Left Join INVMB On MB001=TK004 ";
        // The earliest join keyword starts the join text whatever its kind; without WHERE the text
        // runs to the end.
        QTest::newRow("the earliest join keyword")
            << "SELECT A FROM T" << ""
            << "SELECT GSPTK.*, X FROM GSPTK INNER JOIN B ON 1=1 RIGHT JOIN C ON 2=2"
            << " X" << " INNER JOIN B ON 1=1 RIGHT JOIN C ON 2=2";
        // RIGHT before INNER: the join starts at RIGHT and stops before WHERE.
        QTest::newRow("right before inner")
            << "SELECT A, B" << "B" << "SELECT K, L FROM T RIGHT JOIN U ON 1=1 INNER JOIN V ON 2=2 WHERE 3=3"
            << " L" << " RIGHT JOIN U ON 1=1 INNER JOIN V ON 2=2 ";
        // The body list keeps the sub-query whole, together with its alias.
        QTest::newRow("a sub-query's FROM is not the statement's")
            << "SELECT A, (SELECT MAX(X) FROM Y) AS M FROM T" << "(SELECT MAX(X)"
            << "SELECT K, (SELECT MAX(X) FROM Y) AS M FROM T LEFT JOIN U ON 1=1"
            << " (SELECT MAX(X) FROM Y) M" << " LEFT JOIN U ON 1=1";
        // LEFT the function, or inside a name, is no join.
        QTest::newRow("no join") << "SELECT *" << "" << "SELECT K, LEFTQTY FROM T WHERE LEFT(K,1)='A'"
                                 << " LEFTQTY" << "";
    }
    void parseSelects()
    {
        QFETCH(QString, main);
        QFETCH(QString, mainList);
        QFETCH(QString, body);
        QFETCH(QString, bodyList);
        QFETCH(QString, join);
        Module m;
        // No Connect is needed: parsing works on the texts alone.
        m.dm->ParseMainSelect(main.toStdString());
        m.dm->ParseBodySelect(body.toStdString());
        QCOMPARE(QString::fromStdString(m.dm->MainSelectList), mainList);
        QCOMPARE(QString::fromStdString(m.dm->BodySelectList), bodyList);
        QCOMPARE(QString::fromStdString(m.dm->BodyJoin), join);
    }

    void keysAndAutoKeys()
    {
        Module m;
        m.Connect();
        // Loaded by LoadTableDefinitions in Connect: one header key field, two line key fields,
        // TK002 as the line auto key.
        QCOMPARE(m.dm->KeyFields, std::string("TJ001"));
        QCOMPARE(m.dm->KeyCount, 1);
        QCOMPARE(m.dm->BodyKeyFields, std::string("TK001,TK002"));
        QCOMPARE(m.dm->BodyAutoKeyField, std::string("TK002"));
        // Auto-key names the header key and makes it optional, since the key is generated.
        m.dm->SetAutoKey(true);
        QCOMPARE(m.dm->AutoKeyField, std::string("TJ001"));
        QVERIFY(!m.Main().FieldByName("TJ001").Required());
        std::string both;
        // Header and line auto-key fields joined by a comma.
        m.dm->GetAutoKeyField(both);
        QCOMPARE(both, std::string("TJ001,TK001"));
        // Turning the line auto key off clears its field name.
        m.dm->SetBodyAutoKey(false);
        QVERIFY(m.dm->BodyAutoKeyField.empty());
        m.GoTo("E0007");
        // Saves the current header's key; the key text is read at index 1.
        m.dm->SaveKeyValues();
        QCOMPARE(m.dm->KeyValues[1].AsText(), std::string("E0007"));
        // The header fetches 20 records per packet, as packetsOnDemand relies on.
        QCOMPARE(m.Main().PacketRecords, 20);
        QCOMPARE(m.dm->TableName, std::string("GSPTJ"));
    }
};

// Runs every private slot of TstDocumentDM, with initTestCase first and cleanupTestCase last.
ZENTAR_TEST_MAIN(TstDocumentDM)
#include "tst_documentdm.moc"
