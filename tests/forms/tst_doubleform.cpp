// The master/detail document form over the in-process demo server (the
// restricted-sale documents GSPTJ with their lines GSPTK) and a scripted
// transaction object: the status commands and the stamp per document status
// and screen language, the transaction packet and the display of its
// outcome, invalidation that fails, the empty-lines rule, deleting a line
// with Ctrl+Delete, the requery condition, saving a document with lines and
// batch confirmation.
#include "PrivateServer.h"
#include "Schema.h"
#include "ServerConfig.h"
#include "SqlDb.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/QvcEdit.h"
#include "controls/Stamps.h"
#include "datamodules/DoubleCD.h"
#include "dialogs/CopyDialogDriver.h"
#include "forms/DoubleCF.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Dispatch.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/VariantMeta.h"
#include "runtime/LibStrs.h"
#include "platform/data/DBClient.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QLabel>
#include <QSplitter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>

using namespace zentar;

namespace {

// Passed to SetModuleFileName in the TfrmTestDouble constructor, so every form the cases build
// reports this path as its module file.
const char* kModule = "/opt/zentar/lib/libQTMI22C.so";

// Wraps an ANSI string (system code page) as a wide Variant through AnsiToWide. The scripted
// kinds, codes, arguments and error texts are built with it, so they reach the form as wide
// strings.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The transaction object as the form uses it: what it was asked and what it
// answers, set by the test.
struct TxnScript {
    // What DoIt2 reports unless perform says otherwise. The call succeeds only when both agree, so
    // answer true with perform returning false still fails.
    bool answer = true;
    // Returned by ReturnSeq. It defaults to an empty wide string; confirmShowsTheReturnedText sets
    // a text to see a successful confirm show it.
    Variant returnSeq = Variant(u"");
    Variant errorCode = Variant(u"");
    // Left unassigned by default. The outcome cases set either an array (kind, code, argument
    // array) or a plain value that is not an array.
    Variant resultDesc;
    Variant errorDescript = Variant(u"");
    // The first argument of each DoIt2 call, in call order. Cases count these to see how many
    // status changes reached the object, and index them to read the packet the form built.
    std::vector<Variant> packets;
    // The second argument of each DoIt2 call (class name and program), kept in step with packets.
    std::vector<Variant> targets;
    // Counts CloseCOM calls. The packet and outcome cases expect exactly one per status change,
    // whether it succeeded or failed.
    int closed = 0;
    // Runs on each call before the answer (e.g. the change on the server).
    std::function<bool(const Variant& packet)> perform;
};

// Late-bound object that Fixture registers under TransManagerC.Class1. Every member reads or
// writes the shared TxnScript, so the test keeps its own pointer to the script and can inspect it
// however the form holds the object.
class FakeTxn : public AutoObject {
public:
    explicit FakeTxn(std::shared_ptr<TxnScript> s) : s_(std::move(s))
    {
        // The packet and target are recorded before the answer is worked out, so a refused call
        // still leaves its packet. perform runs even when answer is false: answer false with
        // perform true gives false, and answer true with perform false also gives false.
        Member("DoIt2", [this](VariantArgs& a) {
            s_->packets.push_back(a.at(0));
            s_->targets.push_back(a.at(1));
            bool ok = s_->answer;
            if (s_->perform)
                ok = s_->perform(a.at(0)) && ok;
            return Variant(ok);
        });
        Member("ReturnSeq", [this](VariantArgs&) { return s_->returnSeq; });
        Member("ErrorCode", [this](VariantArgs&) { return s_->errorCode; });
        Member("ResultDesc", [this](VariantArgs&) { return s_->resultDesc; });
        Member("ErrorDescript", [this](VariantArgs&) { return s_->errorDescript; });
        // Only counts the call; the empty Variant it returns carries nothing the form needs.
        Member("CloseCOM", [this](VariantArgs&) {
            ++s_->closed;
            return Variant();
        });
    }

private:
    // Shared with the Fixture that registered the factory and with every other FakeTxn the factory
    // made, so all of them write into one script.
    std::shared_ptr<TxnScript> s_;
};

// The host's messages: every text names its kind and code and shows its
// arguments, so that a case can see which message came.
class MessageHost : public AutoObject {
public:
    // printHandsTheDocumentToTheHost reads element 0 (user, company, report) and the third item of
    // element 2 (preview flag and document key). ExecWork answers 0 each time.
    std::vector<VariantArgs> works;  // ExecWork calls (printing)
    MessageHost()
    {
        Member("ExecWork", [this](VariantArgs& a) {
            works.push_back(a);
            return Variant(0);
        });
        // Builds the format "[" + first argument + second argument + "]" followed by three %s
        // slots joined by "|". For kind E, code 200123 and arguments P0001 and 3, the shown text
        // starts "[E200123] P0001|3|". Slots without an argument stay empty, as in "[W200124]
        // x||".
        Member("GetMessage", [](VariantArgs& a) {
            return Variant(AnsiToWide("[" + a[0].AsText() + a[1].AsText() + "] %s|%s|%s"));
        });
    }
};

// A master/detail form of the restricted-sale documents.
class TfrmTestDouble : public TfrmDouble {
    Q_OBJECT
public:
    // The module name must be set before FormCreate runs, because the form takes its name from it.
    TfrmTestDouble() { SetModuleFileName(kModule); }
    TdmDouble* dm() const { return DoubleModule(); }
    // AcceptConfirmDate's answer. confirmAsksForTheDate sets it to false to see a refused date
    // stop the confirm with no packet sent.
    bool acceptDate = true;
    // Every date AcceptConfirmDate was offered, in order. The first one is compared with the
    // YYYYMMDD date in the packet.
    std::vector<std::string> acceptedDates;
    // Records the date first, so it is logged even when the answer is no.
    bool AcceptConfirmDate(const std::string& date) override
    {
        acceptedDates.push_back(date);
        return acceptDate;
    }

    // The module is created, named and pointed at the local demo server (provider pvdMain, nested
    // lines in qryBody) and made DataModule before the base FormCreate is called. The field roles
    // are set afterwards: TJ008 is the status, TK005 the line status, TJ002 the document date and
    // TJ009 the approval status.
    void FormCreate(QObject* sender) override
    {
        auto* module = new TdmDouble(this);
        module->setObjectName("dmQTMI22");
        module->SetOwnerForm(this);
        module->cdsMain->ProviderName = "pvdMain";
        module->BodyDataSetFieldName = "qryBody";
        module->MIDAS.ServerName = "CopIS01S.Class1";
        module->MIDAS.Address = "127.0.0.1";
        module->AfterConstruction();
        DataModule = module;
        TfrmDouble::FormCreate(sender);
        SetConfirmField("TJ008");
        SetLineConfirmField("TK005");
        SetDocDateField("TJ002");
        SetApprovalStatusField("TJ009");
    }
    // As the program: a copy leaves the source's print count, confirmer and
    // send count behind (the server keeps the confirmer of a new document
    // empty).
    void HeadCopyValue(TField& field, Variant& value) override
    {
        // The base runs first so its own exclusions still apply. TJ006, TJ007 and TJ012 are then
        // set to an empty Variant whatever the base produced.
        TfrmDouble::HeadCopyValue(field, value);
        for (const char* history : {"TJ006", "TJ007", "TJ012"})
            if (field.FieldName() == history)
                value = Variant();
    }
};

// Installs a fresh scripted message service as the global one and returns it. init calls it before
// each case, so no case sees another case's messages or queued answers.
std::shared_ptr<ScriptedMessageService> Box()
{
    auto box = std::make_shared<ScriptedMessageService>();
    SetMessageService(box);
    return box;
}

// Messages shown so far, as texts.
QStringList Texts(const ScriptedMessageService& box)
{
    // Each request's text is converted with its own code page. A request that carries 0 falls back
    // to 936, the code page the suite sets in initTestCase.
    QStringList out;
    for (const MessageRequest& r : box.Shown())
        out << ToQString(r.text, r.codePage ? r.codePage : 936);
    return out;
}

// Builds the schema and demo data (code page 936) in the database named by the server ini. The
// language cases call it again after starting their own server.
void MakeDemoDatabase()
{
    auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), true);
    appserver::CreateSchema(*db);
    appserver::CreateDemoData(*db, 936);
}

// The form signed on to the demo server as the program would be, with the
// transaction object scripted.
struct Fixture {
    // Shared with every FakeTxn the registered factory creates, so the case reads what the form
    // sent after the form has used and closed the object.
    std::shared_ptr<TxnScript> txn = std::make_shared<TxnScript>();
    // Replaces the work center once the services are connected, so later messages and print work
    // come to this host.
    std::shared_ptr<MessageHost> host = std::make_shared<MessageHost>();
    std::unique_ptr<TfrmTestDouble> form;

    // With realTxn the form reaches the application server through the
    // suite's own transaction object.
    explicit Fixture(bool realTxn = false)
    {
        // With realTxn nothing is registered here, and the form's status changes go through the
        // suite's own transaction object to the demo server. The lambda copies the shared pointer,
        // so each created object writes to this fixture's script.
        if (!realTxn)
            RegisterOleFactory("TransManagerC.Class1",
                               [s = txn](const std::string&) { return std::make_shared<FakeTxn>(s); });
        // From here on the order is the program's own. The form is constructed and signed on with
        // program QTMI22, user U001, company and database DEMO. Its settings, data, controls and
        // rights are then loaded in that order.
        form = std::make_unique<TfrmTestDouble>();
        form->AfterConstruction();
        TBrokers& b = *form->Broker;
        b.ProgramID = "QTMI22";
        b.UserID = "U001";
        b.CompanyID = "DEMO";
        b.DBName = "DEMO";
        // The real work center is in place only while the services are connected and the system
        // parameters loaded. At 202 it is swapped for MessageHost.
        b.WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        b.ConnectServices();
        b.LoadSysParams();
        b.WorkCenter = Variant(DispatchPtr(host));
        // Runs after the work-center swap, so anything these steps show or hand to the host
        // already reaches MessageHost.
        form->InitSettings();
        form->InitData();
        form->InitControls();
        form->LoadRights();
    }
    // The form is destroyed before the factory is unregistered, so it never outlives the
    // registration it may still use.
    ~Fixture()
    {
        form.reset();
        UnregisterOleFactory("TransManagerC.Class1");
    }
    // Not copyable: the form and the factory registration removed in the destructor belong to one
    // instance.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    TdmDouble& dm() const { return *form->dm(); }
    // The document list; Lines is the detail data set cdsBody1 for the current document.
    TClientDataSet& Main() const { return *dm().cdsMain; }
    TClientDataSet& Lines() const { return *dm().cdsBody1; }

    // All documents, in key order.
    void OpenAll()
    {
        // Opens with the condition "All", ordered by GSPTJ.TJ001, and fails the case if the list
        // did not open.
        form->OpenWithCondition(&Main(), "All", "GSPTJ.TJ001");
        QVERIFY(Main().Active());
    }
    // The current document's status as the server would have sent it
    // (nothing left pending).
    void SetStatus(const std::string& status)
    {
        // Edits, posts and then merges the change log, so the status looks as if it came from the
        // server: ChangeCount is 0 and no pending change is sent by a later apply. UpdateCommands
        // then refreshes the buttons, menu items and stamp for that status.
        Main().Edit();
        Main().FieldByName("TJ008").SetAsString(status);
        Main().Post();
        Main().MergeChangeLog();
        form->UpdateCommands();
    }
    // Throws instead of using QVERIFY, because QVERIFY only returns from this helper and the
    // calling case would carry on.
    bool Enabled(QToolButton* button, QAction* item) const
    {
        // Button and menu item always agree.
        if (button->isEnabled() != item->isEnabled())
            throw std::runtime_error("button and menu item disagree: " + button->objectName().toStdString());
        return button->isEnabled();
    }
    // A new document with lines (item numbers).
    void NewDocument(const std::string& employee, const std::vector<std::string>& items)
    {
        // DoAdd(true) must succeed. The header gets the given key in TJ001, the date 20240315 in
        // TJ002 and "2" in TJ003. Each item becomes one posted line with the item in TK004, so an
        // empty list leaves a document with no lines.
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString(employee);
        Main().FieldByName("TJ002").SetAsString("20240315");
        Main().FieldByName("TJ003").SetAsString("2");
        // The demo user marked the first user-defined field required.
        if (TField* udf = Main().FindField("UDF01"))
            udf->SetAsString("x");
        for (const std::string& item : items) {
            Lines().Append();
            Lines().FieldByName("TK004").SetAsString(item);
            Lines().Post();
        }
    }
};

// The status of a stored document (empty when there is none).
std::string StoredStatus(const std::string& employee)
{
    auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), false);
    std::string status = "<none>";
    db->Query("SELECT TJ008 FROM GSPTJ WHERE TJ001 = ?", {employee},
              [&](const appserver::SqlRow& r) { status = std::string(r.Text(0)); });
    return status;
}

int LineCount(const std::string& employee)
{
    // Counts the GSPTK lines whose TK001 is the given document key; 0 when there are none.
    auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), false);
    int n = 0;
    db->Query("SELECT COUNT(*) FROM GSPTK WHERE TK001 = ?", {employee},
              [&](const appserver::SqlRow& r) { n = static_cast<int>(r.Int(0)); });
    return n;
}

// The texts of the first stored row a query gives (one per column; empty
// when there is none).
std::vector<std::string> StoredRow(const std::string& sql, const std::string& key)
{
    auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), false);
    std::vector<std::string> row;
    db->Query(sql, {key}, [&](const appserver::SqlRow& r) {
        // Only the first row is kept: later rows return at once. A NULL column becomes an empty
        // string, the same as a stored empty text.
        if (!row.empty())
            return;
        for (int c = 0; c < r.Columns(); ++c)
            row.push_back(r.IsNull(c) ? std::string() : std::string(r.Text(c)));
    });
    return row;
}

// Every stored row a query gives, each as its columns' texts joined by "|".
std::vector<std::string> StoredRows(const std::string& sql, const std::string& key)
{
    auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), false);
    std::vector<std::string> rows;
    db->Query(sql, {key}, [&](const appserver::SqlRow& r) {
        std::string row;
        for (int c = 0; c < r.Columns(); ++c)
            row += (c ? "|" : "") + (r.IsNull(c) ? std::string() : std::string(r.Text(c)));
        rows.push_back(row);
    });
    return rows;
}

// The inner array of a packet as texts (the FLAG as its number).
QStringList Inner(const Variant& packet)
{
    QStringList out;
    // Element 5 of the packet is the inner array. Its bounds are read rather than assumed, and
    // each element goes through VarToStr, so an integer FLAG of 3 becomes "3".
    Variant inner = packet[5];
    for (int i = VarArrayLowBound(inner, 1); i <= VarArrayHighBound(inner, 1); ++i)
        out << ToQString(VarToStr(inner[i]));
    return out;
}

// A null pixmap never matches. Both images are converted to ARGB32 first, so a different pixel
// format alone does not make them unequal.
bool SameImage(const QPixmap* shown, TStamp kind, bool english)
{
    if (!shown)
        return false;
    return shown->toImage().convertToFormat(QImage::Format_ARGB32) ==
           StampImage(kind, english).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Cases run against the one demo server started in initTestCase. Each case builds its own Fixture,
// and init gives each case a fresh message service.
class TstDoubleForm : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PrivateServer> server_;
    std::shared_ptr<ScriptedMessageService> box_;

private slots:
    void initTestCase()
    {
        // Code page 936 is set as the ANSI code page before the server and demo data exist, and
        // AnsiToWide and Utf8ToAnsi in the cases depend on it.
        SetACP(936);
        // Kept for the whole run. Cases that need another screen language start their own server
        // alongside it and rebuild the demo data.
        server_ = std::make_unique<test::PrivateServer>();
        MakeDemoDatabase();
    }
    void cleanupTestCase() { server_.reset(); }
    void init() { box_ = Box(); }

    // ---------------------------------------------------------------- status commands

    void statusCommands_data()
    {
        // One row per status. "N" and an empty status both count as open. "U" allows both confirm
        // and unconfirm and shows the NoGood stamp. The unknown "X" allows no status command and
        // shows no stamp, yet leaves the document editable.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("unconfirm");
        QTest::addColumn<bool>("invalidate");
        // The stamp value is kept as an int so it can sit in a data table. Any value of 0 or more
        // is cast back to TStamp.
        QTest::addColumn<int>("stamp");  // -1 none, else TStamp
        QTest::addColumn<bool>("editable");
        QTest::newRow("open") << "N" << true << false << true << -1 << true;
        QTest::newRow("open, empty status") << "" << true << false << true << -1 << true;
        QTest::newRow("confirmed") << "Y" << false << true << false << int(TStamp::Confirm) << false;
        QTest::newRow("confirmation withdrawn") << "U" << true << true << false << int(TStamp::NoGood) << false;
        QTest::newRow("invalidated") << "V" << false << false << false << int(TStamp::Invalid) << false;
        QTest::newRow("unknown") << "X" << false << false << false << -1 << true;
    }
    void statusCommands()
    {
        QFETCH(QString, status);
        QFETCH(bool, confirm);
        QFETCH(bool, unconfirm);
        QFETCH(bool, invalidate);
        QFETCH(int, stamp);
        QFETCH(bool, editable);
        Fixture f;
        f.OpenAll();
        f.SetStatus(status.toStdString());
        TfrmDouble& form = *f.form;
        // Each check goes through Enabled, so a button that disagrees with its menu item fails the
        // case by exception.
        QCOMPARE(f.Enabled(form.btnConfirm, form.miConfirm), confirm);
        QCOMPARE(f.Enabled(form.btnUnConfirm, form.miUnConfirm), unconfirm);
        QCOMPARE(f.Enabled(form.btnInvalid, form.miInvalid), invalidate);
        // Checked only by a program that wants the invalidate command to cancel an invalidation;
        // no status checks it on its own.
        QVERIFY(!form.miInvalid->isChecked());
        // Both sides are checked: the stamp the form reports and the image label it draws into.
        if (stamp < 0) {
            QVERIFY(!form.CurrentStamp());
            QVERIFY(form.ImgConfirm->pixmap().isNull());
        } else {
            QVERIFY(SameImage(form.CurrentStamp(), TStamp(stamp), false));
            QVERIFY(!form.ImgConfirm->pixmap().isNull());
        }
        QCOMPARE(f.Enabled(form.btnEdit, form.miEdit), editable);
        QCOMPARE(f.Enabled(form.btnDelete, form.miDelete), editable);
        // A document that is not open cannot be edited whatever the commands say.
        QCOMPARE(form.DoEdit(), editable);
        if (editable)
            form.DoCancel(false);
    }

    // Without the user's right the status commands stay off whatever the status.
    void statusCommandsFollowRights()
    {
        Fixture f;
        f.OpenAll();
        // Only frConfirm is removed. The case shows the confirm command depends on that right
        // while invalidate stays on for an open document.
        f.form->Rights = static_cast<TFormRights>(f.form->Rights & ~frConfirm);
        f.SetStatus("N");
        QVERIFY(!f.form->btnConfirm->isEnabled());
        QVERIFY(f.form->btnInvalid->isEnabled());
    }

    void stampsFollowTheScreenLanguage_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<bool>("english");
        QTest::newRow("GB") << "936" << false;
        QTest::newRow("Big5") << "950" << false;
        QTest::newRow("English") << "437" << true;
    }
    void stampsFollowTheScreenLanguage()
    {
        QFETCH(QString, codePage);
        QFETCH(bool, english);
        // A second server with its own code page runs for this row only, and the demo database is
        // rebuilt for it. The form's UICodePage must then equal the row's code page.
        test::PrivateServer own(codePage);
        MakeDemoDatabase();
        Fixture f;
        QCOMPARE(QString::fromStdString(f.form->UICodePage()), codePage);
        f.OpenAll();
        // The three statuses that carry a stamp. Each must match the expected language's image and
        // must not match the other language's, so the two image sets have to differ.
        const std::pair<const char*, TStamp> cases[] = {
            {"Y", TStamp::Confirm}, {"U", TStamp::NoGood}, {"V", TStamp::Invalid}};
        for (const auto& [status, kind] : cases) {
            f.SetStatus(status);
            QVERIFY2(SameImage(f.form->CurrentStamp(), kind, english), status);
            QVERIFY(!SameImage(f.form->CurrentStamp(), kind, !english));
        }
    }

    // ---------------------------------------------------------------- the transaction packet

    void packetLayout_data()
    {
        // Kind 3 gives DO (from open), 2 UNDO (from confirmed), 1 VOID (from open) and 0 UNVOID
        // (from invalidated). Each row starts from the status its operation needs.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("op");
        QTest::newRow("confirm") << 3 << "N" << "DO";
        QTest::newRow("unconfirm") << 2 << "Y" << "UNDO";
        QTest::newRow("invalidate") << 1 << "N" << "VOID";
        QTest::newRow("cancel invalidation") << 0 << "V" << "UNVOID";
    }
    void packetLayout()
    {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, op);
        Fixture f;
        f.OpenAll();
        f.SetStatus(status.toStdString());
        // SYS025 "0" puts the document's date in the packet, as confirmDateFollowsSys025 shows.
        // ProgramFlag true should appear as the boolean at element 8.
        f.form->Broker->SetSysParam("SYS025", "0");
        f.form->Broker->ProgramFlag = true;
        const std::string key = f.Main().FieldByName("TJ001").AsString();
        const std::string date = f.Main().FieldByName("TJ002").AsString();
        // Read before the change: the packet carries the FLAG the document had when the command
        // ran.
        const int flag = f.Main().FieldByName("FLAG").AsInteger();
        f.txn->answer = true;
        QVERIFY(f.form->ChangeStatus(kind, false));

        // Exactly one call, with ten elements 0..9: "TXN" + program, company, "S", user, an empty
        // text, the inner array, the UI code page, the system code page, the program flag as a
        // boolean, and an empty element 9.
        QCOMPARE(f.txn->packets.size(), size_t(1));
        const Variant& p = f.txn->packets[0];
        QCOMPARE(VarArrayLowBound(p, 1), 0);
        QCOMPARE(VarArrayHighBound(p, 1), 9);
        QCOMPARE(VarToStr(p[0]), std::string("TXNQTMI22"));
        QCOMPARE(VarToStr(p[1]), std::string("DEMO"));
        QCOMPARE(VarToStr(p[2]), std::string("S"));
        QCOMPARE(VarToStr(p[3]), std::string("U001"));
        QCOMPARE(VarToStr(p[4]), std::string());
        QCOMPARE(VarToStr(p[6]), f.form->UICodePage());
        QCOMPARE(VarToStr(p[7]), f.form->SystemCodePage());
        QCOMPARE(p[8].Type(), uint16_t(varBoolean));
        QVERIFY(p[8].AsBoolean());
        QVERIFY(p[9].IsEmptyOrNull());
        // One key field: "", "N", op, key, FLAG, date, program.
        const Variant inner = p[5];
        // Seven elements 0..6 for a document with one key field. FLAG must stay an integer type,
        // not text.
        QCOMPARE(VarArrayHighBound(inner, 1), 6);
        QCOMPARE(Inner(p), (QStringList{"", "N", op, ToQString(key), QString::number(flag), ToQString(date), "QTMI22"}));
        QVERIFY(inner[4].Type() == varInteger || inner[4].Type() == varInt64);
        // The object is asked to run "TransManager.TxnManager" for program QTMI22, unless a hook
        // replaces them.
        const Variant target = f.txn->targets[0];
        QCOMPARE(VarToStr(target[0]), std::string("TransManager.TxnManager"));
        QCOMPARE(VarToStr(target[1]), std::string("QTMI22"));
        // Closed once, and the form is back in browse after a successful change.
        QCOMPARE(f.txn->closed, 1);
        QCOMPARE(f.form->FormState, fmBrowse);
    }

    void confirmDateFollowsSys025_data()
    {
        QTest::addColumn<QString>("sys025");
        QTest::addColumn<bool>("today");
        QTest::newRow("1: today") << "1" << true;
        QTest::newRow("0: the document's date") << "0" << false;
        QTest::newRow("empty: the document's date") << "" << false;
    }
    void confirmDateFollowsSys025()
    {
        QFETCH(QString, sys025);
        QFETCH(bool, today);
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        f.form->Broker->SetSysParam("SYS025", sys025.toStdString());
        // The document's own YYYYMMDD date, compared with the date the packet carries.
        const std::string docDate = f.Main().FieldByName("TJ002").AsString();
        QVERIFY(f.form->ChangeStatus(3, false));
        const QStringList inner = Inner(f.txn->packets.at(0));
        const QString expected = today ? ToQString(FormatDateTime("yyyymmdd", Now())) : ToQString(docDate);
        // Guards the case: if a document happened to be dated today, the "document's date" rows
        // could not tell the two sources apart.
        QVERIFY(expected != ToQString(FormatDateTime("yyyymmdd", Now())) || today);
        // The date is the next-to-last inner element, just before the program name.
        QCOMPARE(inner.at(inner.size() - 2), expected);
    }

    // Confirming by hand asks for the date: the dialog starts where
    // "SYS025" says, the date the clerk gives goes into the packet; Cancel
    // sends nothing and leaves the document as it was. The dialog is made
    // once and shown again for the next confirm.
    void confirmAsksForTheDate_data()
    {
        QTest::addColumn<QString>("sys025");
        // "-" clicks Cancel; an empty text keeps the date the dialog starts with.
        QTest::addColumn<QString>("typed");  // YYYYMMDD; empty: as shown; "-": Cancel
        QTest::addColumn<bool>("accept");    // AcceptConfirmDate's answer
        QTest::addColumn<QString>("sent");   // empty: no packet
        QTest::newRow("the document's date, OK") << "0" << "" << true << "doc";
        QTest::newRow("today, OK") << "1" << "" << true << "today";
        QTest::newRow("a typed date") << "0" << "20241231" << true << "20241231";
        QTest::newRow("cancelled") << "0" << "-" << true << "";
        QTest::newRow("the form refuses the date") << "0" << "20241231" << false << "";
    }
    void confirmAsksForTheDate()
    {
        QFETCH(QString, sys025);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QString, sent);
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        f.form->Broker->SetSysParam("SYS025", sys025.toStdString());
        f.form->acceptDate = accept;
        const std::string docDate = f.Main().FieldByName("TJ002").AsString();
        const int flag = f.Main().FieldByName("FLAG").AsInteger();
        auto display = [&](TDateTime d) {
            return ToQString(FormatDateByType(f.form->DateType, f.form->DateSeparator, d));
        };
        QString shown;
        // Two rounds, so the dialog is shown twice. The check at 557 proves the second confirm
        // reused the first dialog instead of making a new one.
        for (int round = 0; round < 2; ++round) {
            // Queued before ChangeStatus, so it fires from inside that call while the dialog is
            // up, as the QVERIFY in it requires. A typed date is written in the form's own display
            // format (DateType and DateSeparator).
            QTimer::singleShot(0, f.form.get(), [&] {
                auto* dialog = f.form->findChild<TQVForm*>("QVConfirmDateForm");
                QVERIFY(dialog && dialog->isVisible());
                auto* edit = dialog->findChild<QLineEdit*>("edDate01");
                // Overwritten in each round; the second round's starting text is the one compared
                // at 559.
                shown = edit->text();
                if (typed == "-") {
                    dialog->findChild<QPushButton*>("btnCancel")->click();
                    return;
                }
                if (!typed.isEmpty())
                    edit->setText(display(ParseStoredDate(typed.toStdString())));
                dialog->findChild<QPushButton*>("btnOK")->click();
            });
            const bool ok = f.form->ChangeStatus(3, true);
            // Each round's result must say whether a packet was expected: cancelling or a refused
            // date gives false.
            QCOMPARE(ok, !sent.isEmpty());
        }
        QCOMPARE(f.form->findChildren<TQVForm*>("QVConfirmDateForm").size(), qsizetype(1));
        // With SYS025 "1" the dialog starts at today with the time part dropped (floor of Now);
        // otherwise it starts at the stored document date.
        const QString expectedShown = display(sys025 == "1" ? std::floor(Now()) : ParseStoredDate(docDate));
        QCOMPARE(shown, expectedShown);
        // Nothing was sent, so the status stays "N" and FLAG keeps the value it had before the
        // rounds.
        if (sent.isEmpty()) {
            QVERIFY(f.txn->packets.empty());
            QCOMPARE(f.Main().FieldByName("TJ008").AsString(), std::string("N"));
            QCOMPARE(f.Main().FieldByName("FLAG").AsInteger(), flag);
            return;
        }
        // One packet per round. The first one is checked, and its date must also be the first date
        // AcceptConfirmDate was asked about.
        QCOMPARE(f.txn->packets.size(), size_t(2));
        const QStringList inner = Inner(f.txn->packets.at(0));
        // "doc" means the document's YYYYMMDD date, "today" means today's date in the same format,
        // and any other value is the literal typed date.
        const QString expected = sent == "doc"     ? ToQString(docDate)
                                 : sent == "today" ? ToQString(FormatDateTime("yyyymmdd", Now()))
                                                   : sent;
        QCOMPARE(inner.at(inner.size() - 2), expected);
        QCOMPARE(f.form->acceptedDates.front(), expected.toStdString());
    }

    void transactionHookReplacesTheTarget()
    {
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        // Both hook parts are given: the target becomes Custom.Txn for program QTMX99, and the
        // packet's first element is named after the hook program.
        f.form->Broker->TxnHookClass = "Custom.Txn";
        f.form->Broker->TxnHookProgram = "QTMX99";
        QVERIFY(f.form->ChangeStatus(3, false));
        QCOMPARE(VarToStr(f.txn->targets.at(0)[0]), std::string("Custom.Txn"));
        QCOMPARE(VarToStr(f.txn->targets.at(0)[1]), std::string("QTMX99"));
        QCOMPARE(VarToStr(f.txn->packets.at(0)[0]), std::string("TXNQTMX99"));
        // Only the part given replaces its element.
        f.form->Broker->TxnHookClass.clear();
        QVERIFY(f.form->ChangeStatus(3, false));
        QCOMPARE(VarToStr(f.txn->targets.at(1)[0]), std::string("TransManager.TxnManager"));
        QCOMPARE(VarToStr(f.txn->targets.at(1)[1]), std::string("QTMX99"));
    }

    // The status changes end to end: the form's packet, the suite's
    // transaction object, the server's one transaction; the list is read
    // again and shows the new status and stamp.
    void statusChangesThroughTheServer()
    {
        // Uses the suite's real transaction object, so each change is a transaction on the demo
        // server and the list is read back from it.
        Fixture f(true);
        f.OpenAll();
        // Today's date is used when confirming, so the confirm does not depend on the first
        // document's stored date.
        f.form->Broker->SetSysParam("SYS025", "1");
        const std::string key = f.Main().FieldByName("TJ001").AsString();
        // Brings the local status in line with the stored one without leaving a pending change.
        // The first document must be open ("N" or empty).
        f.SetStatus(StoredStatus(key));
        QVERIFY(StoredStatus(key) == "N" || StoredStatus(key).empty());
        const int lines = f.Lines().RecordCount();
        QVERIFY(lines > 0);

        // After the confirm, the stored and shown status are "Y". The re-read list is still on the
        // same document, with the confirm stamp, unconfirm on, edit off, every line's TK005 "Y"
        // and no pending change.
        QVERIFY(f.form->ChangeStatus(3, false));
        QCOMPARE(StoredStatus(key), std::string("Y"));
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), key);
        QCOMPARE(f.Main().FieldByName("TJ008").AsString(), std::string("Y"));
        QVERIFY(SameImage(f.form->CurrentStamp(), TStamp::Confirm, false));
        QVERIFY(f.form->btnUnConfirm->isEnabled());
        QVERIFY(!f.form->btnEdit->isEnabled());
        for (f.Lines().First(); !f.Lines().Eof(); f.Lines().Next())
            QCOMPARE(f.Lines().FieldByName("TK005").AsString(), std::string("Y"));
        QCOMPARE(f.Main().ChangeCount(), 0);

        // Confirming again is refused by the server (kind "E"): shown, aborted.
        box_->Clear();
        // The refusal is shown as a single message whose kind starts with "E", and the call ends
        // in EAbort. The stored status stays "Y".
        QVERIFY_THROWS_EXCEPTION(EAbort, f.form->ChangeStatus(3, false));
        QCOMPARE(Texts(*box_).size(), 1);
        QVERIFY2(Texts(*box_)[0].startsWith("[E"), qPrintable(Texts(*box_)[0]));
        QCOMPARE(StoredStatus(key), std::string("Y"));

        // The server may return the document to "N" or "U"; either is accepted, as long as the
        // form then shows what was stored.
        QVERIFY(f.form->ChangeStatus(2, false));
        const std::string after = StoredStatus(key);
        QVERIFY2(after == "N" || after == "U", after.c_str());
        QCOMPARE(f.Main().FieldByName("TJ008").AsString(), after);

        // Invalidation and its cancellation run only from "N". The round trip ends open with no
        // stamp.
        if (after == "N") {
            QVERIFY(f.form->ChangeStatus(1, false));
            QCOMPARE(StoredStatus(key), std::string("V"));
            QVERIFY(SameImage(f.form->CurrentStamp(), TStamp::Invalid, false));
            QVERIFY(f.form->ChangeStatus(0, false));
            QCOMPARE(StoredStatus(key), std::string("N"));
            QVERIFY(!f.form->CurrentStamp());
        }
        QCOMPARE(f.form->FormState, fmBrowse);
    }

    // ---------------------------------------------------------------- the outcome

    void outcomeOfAFailure_data()
    {
        // desc is what ResultDesc returns, and descript is the ErrorDescript text.
        QTest::addColumn<Variant>("desc");
        QTest::addColumn<QString>("descript");
        QTest::addColumn<bool>("aborts");
        QTest::addColumn<QString>("shown");  // empty: nothing shown
        // Kind "E" aborts, "W" only reports false. Only the first character of the kind counts
        // ("Error" acts as "E"). A value that is not an array shows the ErrorDescript text
        // instead, and nothing at all is shown when that text is empty too.
        QTest::newRow("refusal E aborts")
            << VarArrayOf({W("E"), W("200123"), VarArrayOf({W("P0001"), W("3")})}) << "" << true
            << "[E200123] P0001|3|";
        QTest::newRow("warning W does not abort")
            << VarArrayOf({W("W"), W("200124"), VarArrayOf({W("x")})}) << "" << false << "[W200124] x||";
        QTest::newRow("kind is the first character")
            << VarArrayOf({W("Error"), W("200125"), VarArrayOf({})}) << "" << true << "[E200125] ||";
        QTest::newRow("no array: the plain text") << Variant(u"?") << "the server is down" << false
                                                  << "the server is down";
        QTest::newRow("no array and no text: nothing") << Variant() << "" << false << "";
    }
    void outcomeOfAFailure()
    {
        QFETCH(Variant, desc);
        QFETCH(QString, descript);
        QFETCH(bool, aborts);
        QFETCH(QString, shown);
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        // Every row fails the call; what the form does then depends only on the description it
        // gets back.
        f.txn->answer = false;
        f.txn->resultDesc = desc;
        f.txn->errorDescript = W(descript.toStdString());
        bool aborted = false;
        bool result = true;
        // EAbort is caught so aborting and not aborting can be compared. Any other exception still
        // fails the case.
        try {
            result = f.form->ChangeStatus(3, false);
        } catch (const EAbort&) {
            aborted = true;
        }
        QCOMPARE(aborted, aborts);
        if (!aborts)
            QVERIFY(!result);
        const QStringList texts = Texts(*box_);
        if (shown.isEmpty()) {
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join("\n")));
        } else {
            QCOMPARE(texts.size(), 1);
            // Compared after trimming, because only the start of the shown text is fixed by the
            // row.
            QVERIFY2(texts[0].trimmed().startsWith(shown), qPrintable(texts[0]));
        }
        // The form is back in browse with the list re-read and the rights applied.
        QCOMPARE(f.form->FormState, fmBrowse);
        QVERIFY(f.Main().Active());
        // Even a failed change ends in browse with the list open, and the object is closed once.
        QCOMPARE(f.txn->closed, 1);
    }

    // A confirm that worked shows the object's text; other kinds do not.
    void confirmShowsTheReturnedText()
    {
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        // Any non-empty ReturnSeq text is shown after a successful confirm.
        f.txn->returnSeq = Variant(u"confirmed as 0042");
        QVERIFY(f.form->ChangeStatus(3, false));
        QCOMPARE(Texts(*box_).size(), 1);
        QVERIFY(Texts(*box_)[0].startsWith("confirmed as 0042"));
        box_->Clear();
        // The status is set to "Y" by hand, because the fake object changes nothing on the server.
        // The unconfirm that follows succeeds without showing any message.
        f.SetStatus("Y");
        QVERIFY(f.form->ChangeStatus(2, false));
        QVERIFY(Texts(*box_).isEmpty());
    }

    // The form itself writes nothing; a refused invalidation leaves no
    // pending change, no stamp and the stored status.
    void failedInvalidationLeavesNothingPending()
    {
        Fixture f;
        f.OpenAll();
        const std::string key = f.Main().FieldByName("TJ001").AsString();
        const std::string before = StoredStatus(key);
        // The list starts in line with what is stored, so the comparisons after the refusal have a
        // known baseline.
        QCOMPARE(f.Main().FieldByName("TJ008").AsString(), before);
        f.txn->answer = false;
        f.txn->resultDesc = VarArrayOf({W("E"), W("200130"), VarArrayOf({W(key)})});
        // Queued for the form's question, which shows as "[C200002]".
        box_->Answer(mrOk);  // "200002": invalidate?
        // The button is enabled first, so the click reaches its handler whatever the commands
        // currently allow.
        f.form->btnInvalid->setEnabled(true);
        f.form->btnInvalid->click();  // through the guard: the refusal aborts quietly
        QCOMPARE(f.txn->packets.size(), size_t(1));
        QCOMPARE(Inner(f.txn->packets[0]).at(2), QString("VOID"));
        // The refusal left the data set in browse with nothing pending. The document is still
        // listed with its stored status and no stamp.
        QCOMPARE(f.Main().ChangeCount(), 0);
        QCOMPARE(f.Main().State(), dsBrowse);
        QCOMPARE(f.form->FormState, fmBrowse);
        QVERIFY(f.Main().Locate("TJ001", Variant(key)));
        QCOMPARE(f.Main().FieldByName("TJ008").AsString(), before);
        QCOMPARE(StoredStatus(key), before);
        QVERIFY(!f.form->CurrentStamp());
        const QStringList texts = Texts(*box_);
        // First the question, then the refusal.
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].contains("[C200002]"));
        QVERIFY(texts[1].contains("[E200130]"));
    }

    // Declining the question changes nothing.
    void invalidateAsksFirst()
    {
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        // Declining the question sends no packet.
        box_->Answer(mrCancel);
        f.form->miInvalidClick();
        QVERIFY(f.txn->packets.empty());
        // A program that checks miInvalid cancels the invalidation instead.
        f.SetStatus("V");
        // With miInvalid checked, the same handler cancels an invalidation, and the packet carries
        // UNVOID.
        f.form->miInvalid->setChecked(true);
        box_->Answer(mrOk);
        f.form->miInvalidClick();
        QCOMPARE(Inner(f.txn->packets.at(0)).at(2), QString("UNVOID"));
    }

    // ---------------------------------------------------------------- save

    void emptyLinesPolicy_data()
    {
        // Policy 0 allows a document with no lines, 1 asks first ("[W100079]"), 2 refuses
        // ("[E000032]").
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("layout");  // 0 form shown, 1 not shown, 2 lines page hidden
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        // Refuse and ask run for each of the three layouts, so nine rows, plus a single allow row
        // with the form shown.
        for (int layout : {0, 1, 2}) {
            const QByteArray l = layout == 0 ? "shown" : layout == 1 ? "never shown" : "lines hidden";
            QTest::newRow("refuse, " + l) << 2 << layout << int(mrOk) << false << "[E000032]";
            QTest::newRow("ask, cancelled, " + l) << 1 << layout << int(mrCancel) << false << "[W100079]";
            QTest::newRow("ask, OK, " + l) << 1 << layout << int(mrOk) << true << "[W100079]";
        }
        QTest::newRow("allow") << 0 << 0 << int(mrOk) << true << "";
    }
    void emptyLinesPolicy()
    {
        QFETCH(int, policy);
        QFETCH(int, layout);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        Fixture f;
        // KeepOnAdd is off, as in the other save cases, so a successful save returns the form to
        // browse, which the saved branch checks.
        f.form->EmptyLinesPolicy = static_cast<uint8_t>(policy);
        f.form->KeepOnAdd = false;
        if (layout == 0)
            f.form->show();
        f.OpenAll();
        // The key is built from the row's numbers, so each row stores under its own key and rows
        // never meet in the shared database.
        const std::string employee = "E" + std::to_string(policy) + std::to_string(layout) + std::to_string(answer);
        f.NewDocument(employee, {});
        // The lines page is hidden only after the document was started, so the rule must hold even
        // with no lines grid in view.
        if (layout == 2)
            f.form->pgBody->hide();
        box_->Clear();
        box_->Answer(answer);
        bool result = false;
        try {
            result = f.form->DoSave();
        } catch (const EAbort&) {
            // An abort fails the case: the rule has to end in true or false, not EAbort.
            QFAIL(qPrintable("aborted: " + Texts(*box_).join("\n")));
        }
        QCOMPARE(result, saved);
        // Whether the document reached the database must agree with DoSave's result.
        QCOMPARE(StoredStatus(employee) != "<none>", saved);
        const QStringList texts = Texts(*box_);
        // For the allow row the check is only that no "100079" question came first.
        if (message.isEmpty())
            QVERIFY(texts.isEmpty() || !texts[0].contains("100079"));
        else
            QVERIFY2(!texts.isEmpty() && texts[0].contains(message), qPrintable(texts.join("\n")));
        // A document that was not saved stays in insert with OK on and LastSaveFailed set. It is
        // cancelled so the fixture ends in browse.
        if (!saved) {
            // The document stays as typed, being edited, ready to be saved again.
            QVERIFY(f.Main().State() == dsEdit || f.Main().State() == dsInsert);
            QCOMPARE(f.Main().FieldByName("TJ001").AsString(), employee);
            QCOMPARE(f.form->FormState, fmInsert);
            QVERIFY(f.form->btnOK->isEnabled() && f.form->miOK->isEnabled());
            QVERIFY(f.form->LastSaveFailed);
            f.form->DoCancel(false);
        } else {
            QCOMPARE(f.form->FormState, fmBrowse);
        }
    }

    void saveNewDocumentWithLines()
    {
        Fixture f;
        f.form->KeepOnAdd = false;
        f.OpenAll();
        f.NewDocument("P9001", {"ITEM-00001", "ITEM-00002"});
        // The lines grid is editable while the new document is being entered and read-only again
        // once it is saved.
        QVERIFY(!f.form->gdBody1->ReadOnly());
        QVERIFY(f.form->DoSave());
        QCOMPARE(f.form->FormState, fmBrowse);
        QVERIFY(f.form->gdBody1->ReadOnly());
        // The stored status equals the one the re-read list shows, and both lines were stored.
        QCOMPARE(StoredStatus("P9001"), f.Main().FieldByName("TJ008").AsString());
        QCOMPARE(LineCount("P9001"), 2);
        QVERIFY(!f.form->LastSaveFailed);
        // The saved document is the current one and can be confirmed.
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), std::string("P9001"));
        QVERIFY(f.form->btnConfirm->isEnabled());
    }

    // A save the server refuses leaves the changes and OK enabled.
    void refusedSaveKeepsOKEnabled()
    {
        Fixture f;
        f.form->KeepOnAdd = false;
        f.OpenAll();
        const std::string existing = f.Main().FieldByName("TJ001").AsString();
        // The key belongs to a stored document, so the server refuses the insert with "[E000008]".
        // The form stays in insert with OK on.
        f.NewDocument(existing, {"ITEM-00001"});  // a key that exists
        box_->Clear();
        QVERIFY(!f.form->DoSave());
        QVERIFY(f.form->btnOK->isEnabled());
        QVERIFY(f.form->miOK->isEnabled());
        QVERIFY(f.Main().State() == dsEdit || f.Main().State() == dsInsert);
        QCOMPARE(f.form->FormState, fmInsert);
        QVERIFY(f.form->LastSaveFailed);
        QVERIFY(Texts(*box_).join("\n").contains("[E000008]"));
        f.form->DoCancel(false);
    }

    // Esc while a line is being typed: asked once, everything goes.
    void cancelWhileALineIsBeingEntered()
    {
        Fixture f;
        f.OpenAll();
        f.NewDocument("P9500", {"ITEM-00001"});
        // A second line is appended and left unposted, so the cancel meets a line still being
        // entered.
        f.Lines().Append();
        f.Lines().FieldByName("TK004").SetAsString("ITEM-00002");
        // Declined: the line is still being typed, as it was.
        box_->Clear();
        box_->Answer(mrCancel);
        // DoCancel(true) asks first. Declining returns false and keeps the unposted line and its
        // typed item.
        QVERIFY(!f.form->DoCancel(true));
        QCOMPARE(f.Lines().State(), dsInsert);
        QCOMPARE(f.Lines().FieldByName("TK004").AsString(), std::string("ITEM-00002"));
        QCOMPARE(f.form->FormState, fmInsert);
        box_->Clear();
        box_->Answer(mrOk);
        // Accepting shows the one "[C000004]" question and drops the header and both lines. The
        // lines end in browse, or inactive if the detail closed. Nothing pending, the grid
        // read-only, nothing stored.
        QVERIFY(f.form->DoCancel(true));
        QCOMPARE(Texts(*box_).size(), 1);
        QVERIFY(Texts(*box_)[0].contains("[C000004]"));
        QCOMPARE(f.form->FormState, fmBrowse);
        QCOMPARE(f.Lines().State(), f.Lines().Active() ? dsBrowse : dsInactive);
        QCOMPARE(f.Main().ChangeCount(), 0);
        QVERIFY(f.form->gdBody1->ReadOnly());
        QCOMPARE(StoredStatus("P9500"), std::string("<none>"));
    }

    // Entering the lines grid of a new document creates its first line.
    void enteringTheLinesCreatesTheFirstLine()
    {
        Fixture f;
        f.form->show();
        f.OpenAll();
        f.NewDocument("P9100", {});
        QCOMPARE(f.Lines().RecordCount(), 0);
        // The new document has no lines, so entering the grid starts inserting the first one.
        f.form->gdBody1Enter();
        QCOMPARE(f.Lines().State(), dsInsert);
        // The header was posted on the way (its checks ran) and is edited on.
        QVERIFY(f.Main().State() == dsEdit || f.Main().State() == dsInsert);
        // Entering again while the line is being entered adds nothing.
        f.Lines().FieldByName("TK004").SetAsString("ITEM-00001");
        // A second enter while a line is in insert keeps the line and its typed item.
        f.form->gdBody1Enter();
        QCOMPARE(f.Lines().FieldByName("TK004").AsString(), std::string("ITEM-00001"));
        f.form->DoCancel(false);
    }

    // ---------------------------------------------------------------- pages and keys

    // The browse page shows the documents alone; a data page shows the
    // lines below the header, and the counters follow.
    void pagesShowHeaderAndLines()
    {
        Fixture f;
        // A fixed size and header height make the header page's height comparable at 926.
        f.form->resize(800, 600);
        f.form->HeadHeight = 200;  // the program's header
        f.form->show();
        f.OpenAll();
        TfrmDouble& form = *f.form;
        // On the browse page the lines are hidden, and panel 3 shows position 1 of the data
        // module's total record count.
        form.SetActivePage(form.tbsBrowse);
        QCOMPARE(form.ActivePage(), form.tbsBrowse);
        form.pgHeadChange(form.pgHead);
        QVERIFY(form.pgBody->isHidden());
        QCOMPARE(form.StatusPanel2->text(), QString::fromUtf8("单头笔数"));
        const int count = f.dm().TotalRecordCount;
        QCOMPARE(form.StatusPanel3->text(), QString("1/%1").arg(count));

        // On a data page the lines are shown under a header HeadHeight high, and panel 3 counts
        // the lines instead: "1/" followed by the line count.
        form.SetActivePage(form.tbsHead1);
        QCOMPARE(form.ActivePage(), form.tbsHead1);
        form.pgHeadChange(form.pgHead);
        QVERIFY(!form.pgBody->isHidden());
        QCOMPARE(form.pgHead->height(), form.HeadHeight);
        QCOMPARE(form.StatusPanel2->text(), QString::fromUtf8("单身笔数"));
        const int lines = f.Lines().RecordCount();
        QVERIFY(lines > 0);
        QCOMPARE(form.StatusPanel3->text(), QString("1/%1").arg(lines));
        // The stamp sits on the first header page, 49 x 48 at (280, 0).
        QCOMPARE(form.ImgConfirm->parentWidget(), form.tbsHead1);
        QCOMPARE(form.ImgConfirm->geometry(), QRect(280, 0, 49, 48));
    }

    void ctrlDownGoesToTheLines()
    {
        Fixture f;
        f.form->show();
        f.OpenAll();
        TfrmDouble& form = *f.form;
        form.SetActivePage(form.tbsBrowse);
        // The key is passed by reference; FormKeyDown sets it to 0 when the form handled it.
        int key = Qt::Key_Down;
        form.FormKeyDown(&form, key, Qt::ControlModifier);
        QCOMPARE(key, 0);
        QCOMPARE(form.ActivePage(), form.Page(0));
        QVERIFY(!form.pgBody->isHidden());
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.gdBody1));
    }

    // Enter on the last header field moves to the lines; it never saves.
    void enterOnTheLastHeaderFieldGoesToTheLines()
    {
        Fixture f;
        f.form->show();
        f.OpenAll();
        TfrmDouble& form = *f.form;
        // An extra edit on the header page stands in as the last data control, so the Enter key
        // meets it with focus.
        auto* last = new QLineEdit(form.tbsHead1);
        last->setObjectName("edLast");
        last->show();
        form.LastDataControl = last;
        f.NewDocument("P9300", {});
        last->setFocus();
        QCOMPARE(form.ActiveControl(), static_cast<QWidget*>(last));
        // Enter is consumed. The document is not saved: it stays in insert, nothing is stored, and
        // focus moves to the lines grid.
        char key = '\r';
        form.FormKeyPress(&form, key);
        QCOMPARE(key, char(0));
        QCOMPARE(form.FormState, fmInsert);
        QCOMPARE(StoredStatus("P9300"), std::string("<none>"));
        QVERIFY(!form.pgBody->isHidden());
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.gdBody1));
        form.DoCancel(false);
    }

    // The lookup keys on the lines grid while it is read-only go nowhere.
    void lookupKeysOnReadOnlyLines()
    {
        Fixture f;
        f.form->show();
        f.OpenAll();
        TfrmDouble& form = *f.form;
        form.SetActivePage(form.tbsHead1);
        form.pgHeadChange(form.pgHead);
        form.gdBody1->setFocus();
        QVERIFY(form.gdBody1->ReadOnly());
        // F2, F3 and F4 are each consumed while the grid is read-only.
        for (int k : {int(Qt::Key_F2), int(Qt::Key_F3), int(Qt::Key_F4)}) {
            int key = k;
            form.FormKeyDown(&form, key, Qt::NoModifier);
            QCOMPARE(key, 0);
        }
    }

    // ---------------------------------------------------------------- the lines grid

    void lineIdentityInThePanel()
    {
        Fixture f;
        f.OpenAll();
        TfrmDouble& form = *f.form;
        // Field names separated by a comma and a space still resolve to two fields. The panel
        // shows their trimmed display texts joined by one space.
        form.LineIdentityFields = "TK002, TK004";
        form.ResolveLineIdentity();
        QCOMPARE(form.LineIdentity.size(), size_t(2));
        f.Lines().First();
        form.ShowLineIdentity();
        const QString expected = ToQString(TrimText(f.Lines().FieldByName("TK002").DisplayText()) + " " +
                                           TrimText(f.Lines().FieldByName("TK004").DisplayText()));
        QCOMPARE(form.StatusPanel1->text(), expected);
    }

    void lineTitles()
    {
        Fixture f;
        f.OpenAll();
        TfrmDouble& form = *f.form;
        QVERIFY(f.Lines().RecordCount() > 0);
        TField& key = f.Lines().FieldByName("TK002");
        TField& item = f.Lines().FieldByName("TK004");
        QColor bg(Qt::white);
        QFont font;
        // The key column TK002 gets the title color (0, 200, 200); the item column keeps the color
        // it was given.
        form.gdBody1CalcTitleAttributes(&key, bg, font);
        QCOMPARE(bg, QColor(0, 200, 200));
        bg = Qt::white;
        form.gdBody1CalcTitleAttributes(&item, bg, font);
        QCOMPARE(bg, QColor(Qt::white));
        // A click sorts by the column: ascending, then descending.
        QCOMPARE(form.gdBody1CalcTitleImage(&item), -1);
        form.gdBody1TitleButtonClick(&item);
        QCOMPARE(f.dm().BodySortField.data(), &item);
        QCOMPARE(form.gdBody1CalcTitleImage(&item), 0);
        form.gdBody1TitleButtonClick(&item);
        QCOMPARE(form.gdBody1CalcTitleImage(&item), 1);
        QCOMPARE(form.gdBody1CalcTitleImage(&key), -1);
    }

    // A combo box in the lines grid becomes required where its texts are
    // translated (screen or database not GB).
    void comboBoxesOfTheLinesRequired_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<bool>("required");
        QTest::newRow("GB") << "936" << false;
        QTest::newRow("English") << "437" << true;
    }
    void comboBoxesOfTheLinesRequired()
    {
        QFETCH(QString, codePage);
        QFETCH(bool, required);
        test::PrivateServer own(codePage);
        MakeDemoDatabase();
        Fixture f;
        f.OpenAll();
        // A combo box stands in as TK003's editor. RequireComboFields adds TK003 to RequiredSpec
        // under cdsBody1 only for the non-GB code page.
        auto* combo = new TQvDBComboBox(f.form.get());
        combo->setObjectName("cboTK003G");
        f.form->gdBody1->SetCustomEditor("TK003", combo);
        f.form->RequireComboFields();
        bool listed = false;
        // The last cdsBody1 entry in the parsed list decides listed.
        for (const TFieldListEntry& e : ParseFieldLists(f.form->RequiredSpec))
            if (e.DataSetName == "cdsBody1")
                listed = std::find(e.Fields.begin(), e.Fields.end(), "TK003") != e.Fields.end();
        QCOMPARE(listed, required);
        // Once listed, never twice.
        f.form->RequireComboFields();
        // A second call must not add TK003 again: it appears once, or not at all for GB.
        QCOMPARE(ToQString(f.form->RequiredSpec).count("TK003"), required ? 1 : 0);
    }

    // ---------------------------------------------------------------- confirm on save

    void confirmOnSaveConfirmsTheNewDocument()
    {
        Fixture f;
        f.form->KeepOnAdd = false;
        // ConfirmOnSave 1 sends one DO packet for the new key right after the save. The form ends
        // in browse on that document, with RequeryFromCurrent set.
        f.form->ConfirmOnSave = 1;
        f.OpenAll();
        f.NewDocument("P9400", {"ITEM-00001"});
        QVERIFY(f.form->DoSave());
        QCOMPARE(f.txn->packets.size(), size_t(1));
        const QStringList inner = Inner(f.txn->packets[0]);
        QCOMPARE(inner.at(2), QString("DO"));
        QCOMPARE(inner.at(3), QString("P9400"));
        QCOMPARE(f.form->FormState, fmBrowse);
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), std::string("P9400"));
        QVERIFY(f.form->RequeryFromCurrent);
    }

    // The default: a new document is saved and not confirmed.
    void newDocumentIsNotConfirmedByDefault()
    {
        Fixture f;
        f.form->KeepOnAdd = false;
        // The default ConfirmOnSave is 2, and with it a save sends no packet.
        QCOMPARE(f.form->ConfirmOnSave, uint8_t(2));
        f.OpenAll();
        f.NewDocument("P9401", {"ITEM-00001"});
        QVERIFY(f.form->DoSave());
        QVERIFY(f.txn->packets.empty());
    }

    // Printing hands the host the user, company, report and the document's keys.
    void printHandsTheDocumentToTheHost_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("print") << false;
        QTest::newRow("preview") << true;
    }
    void printHandsTheDocumentToTheHost()
    {
        QFETCH(bool, preview);
        Fixture f;
        f.OpenAll();
        // With a report set, one ExecWork call carries user, company and report in its header and,
        // in element 2, the preview flag and the document key.
        f.form->PrintDefinition = "QTMR22";
        f.form->PreviewMode = preview;
        const std::string key = f.Main().FieldByName("TJ001").AsString();
        QVERIFY(f.form->DoPrint());
        QCOMPARE(f.host->works.size(), size_t(1));
        const Variant header = f.host->works[0].at(0);
        QCOMPARE(VarToStr(header[0]), std::string("U001"));
        QCOMPARE(VarToStr(header[1]), std::string("DEMO"));
        QCOMPARE(VarToStr(header[2]), std::string("QTMR22"));
        const Variant data = f.host->works[0].at(2)[2];
        QCOMPARE(data[0].AsBoolean(), preview);
        QCOMPARE(VarToStr(data[1]), key);
        // Without a report nothing is printed.
        f.form->PrintDefinition.clear();
        QVERIFY(!f.form->DoPrint());
        QCOMPARE(f.host->works.size(), size_t(1));
    }

    // ---------------------------------------------------------------- closing date

    void closingDateGuardsEditAndDelete()
    {
        Fixture f;
        f.OpenAll();
        f.SetStatus("N");
        TDateTime docDate = 0;
        const std::string text = f.Main().FieldByName("TJ002").AsString();
        // TJ002 holds YYYYMMDD, so its year, month and day are cut out and encoded as a date.
        QVERIFY(TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(6, 2)),
                              docDate));
        f.form->ClosingDateCheck = true;
        // A document dated on the closing date counts as closed. Both edit and delete are refused
        // with two messages, the first "[E000009]", and the form stays in browse.
        f.form->ClosingDate = docDate;  // dated on the closing date: closed
        QVERIFY(!f.form->DoEdit());
        QVERIFY(!f.form->DoDelete(false));
        QCOMPARE(Texts(*box_).size(), 2);
        QVERIFY(Texts(*box_)[0].contains("[E000009]"));
        QCOMPARE(f.form->FormState, fmBrowse);
        box_->Clear();
        // One day later than the closing date the document can be edited without any message.
        f.form->ClosingDate = docDate - 1;
        QVERIFY(f.form->DoEdit());
        QVERIFY(Texts(*box_).isEmpty());
        f.form->DoCancel(false);
    }

    // ---------------------------------------------------------------- Ctrl+Delete

    void ctrlDeleteDeletesTheLine_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("linesAfter");
        // OK deletes one of the two lines; Cancel keeps both. The question shows either way.
        QTest::newRow("OK") << int(mrOk) << 1;
        QTest::newRow("Cancel") << int(mrCancel) << 2;
    }
    void ctrlDeleteDeletesTheLine()
    {
        QFETCH(int, answer);
        QFETCH(int, linesAfter);
        Fixture f;
        f.form->show();
        f.OpenAll();
        f.NewDocument("P9200", {"ITEM-00001", "ITEM-00002"});
        // Focus is moved to the lines grid first, so the Ctrl+Delete is taken as coming from the
        // grid.
        f.form->GoToLines();  // the key reaches the form from the lines grid
        QCOMPARE(f.form->focusWidget(), static_cast<QWidget*>(f.form->gdBody1));
        box_->Clear();
        box_->Answer(answer);
        int key = Qt::Key_Delete;
        // The key is consumed, and one "[C000005]" question is shown.
        f.form->FormKeyDown(f.form.get(), key, Qt::ControlModifier);
        QCOMPARE(key, 0);
        QCOMPARE(f.Lines().RecordCount(), linesAfter);
        QCOMPARE(Texts(*box_).size(), 1);
        QVERIFY(Texts(*box_)[0].contains("[C000005]"));
        f.form->DoCancel(false);
    }

    // The only line of a new document, still being entered, goes as well.
    void ctrlDeleteOnTheOnlyNewLine()
    {
        Fixture f;
        f.OpenAll();
        f.NewDocument("P9201", {});
        f.form->gdBody1Enter();
        QCOMPARE(f.Lines().State(), dsInsert);
        box_->Answer(mrOk);
        int key = Qt::Key_Delete;
        // gdBody1KeyDown returns true when it took the key. The line in insert is dropped and the
        // grid is left in browse with no lines.
        QVERIFY(f.form->gdBody1KeyDown(key, Qt::ControlModifier));
        QCOMPARE(f.Lines().State(), dsBrowse);
        QCOMPARE(f.Lines().RecordCount(), 0);
        QVERIFY(Texts(*box_).value(0).contains("[C000005]"));
        // Other keys are the grid's.
        key = Qt::Key_Delete;
        // Without Ctrl the handler returns false and leaves the key for the grid.
        QVERIFY(!f.form->gdBody1KeyDown(key, Qt::NoModifier));
        QCOMPARE(key, int(Qt::Key_Delete));
        f.form->DoCancel(false);
    }

    void ctrlDeleteInBrowseDoesNothing()
    {
        Fixture f;
        f.OpenAll();
        const int lines = f.Lines().RecordCount();
        QVERIFY(lines > 0);
        int key = Qt::Key_Delete;
        // In browse, Ctrl+Delete is consumed but nothing is asked and nothing is deleted.
        QVERIFY(f.form->gdBody1KeyDown(key, Qt::ControlModifier));
        QCOMPARE(key, 0);
        QCOMPARE(f.Lines().RecordCount(), lines);
        QVERIFY(Texts(*box_).isEmpty());
    }

    // ---------------------------------------------------------------- requery

    void requeryCondition_data()
    {
        QTest::addColumn<int>("sqlType");
        QTest::addColumn<bool>("fromCurrent");
        QTest::addColumn<QString>("expected");
        // Quotes are doubled. SQLType 0 joins the keys with "+"; SQLType 1 uses "||" with RPAD.
        // The compared text pads "O'NEIL" (6 characters) with 4 spaces to 10, then adds "20240315"
        // (8).
        QTest::newRow("one document") << 1 << false << "GSPTJ.TJ001 = 'O''NEIL' and GSPTJ.TJ002 = '20240315'";
        QTest::newRow("from the current one, +") << 0 << true << "GSPTJ.TJ001+GSPTJ.TJ002 >= 'O''NEIL    20240315'";
        QTest::newRow("from the current one, ||")
            << 1 << true << "RPAD(GSPTJ.TJ001,10,' ')||RPAD(GSPTJ.TJ002,8,' ') >= 'O''NEIL    20240315'";
    }
    void requeryCondition()
    {
        QFETCH(int, sqlType);
        QFETCH(bool, fromCurrent);
        QFETCH(QString, expected);
        Fixture f;
        f.OpenAll();
        // Two key fields, so the condition names both.
        f.dm().KeyFields = "TJ001,TJ002";
        f.form->SQLType = static_cast<uint8_t>(sqlType);
        // The keys are set locally and the change log is merged, so the condition is built from
        // the current values with nothing pending.
        f.Main().Edit();
        f.Main().FieldByName("TJ001").SetAsString("O'NEIL");
        f.Main().FieldByName("TJ002").SetAsString("20240315");
        f.Main().Post();
        f.Main().MergeChangeLog();
        QCOMPARE(ToQString(f.form->CurrentDocumentCondition(fromCurrent)), expected);
    }

    // After a status change the list starts at the current document and runs
    // on (the server's SQL: "||" and RPAD).
    void requeryStartsAtTheCurrentDocument()
    {
        Fixture f;
        f.OpenAll();
        // The second document is used as the current one, so "from the current one" can be told
        // apart from "all" by the first record.
        QVERIFY(f.Main().RecordCount() >= 3);
        f.Main().First();
        f.Main().Next();
        const std::string current = f.Main().FieldByName("TJ001").AsString();
        // The list re-read from the current document starts with it. Without the flag it holds
        // that document alone, and afterwards the flag reads true again.
        f.form->RequeryFromCurrent = true;
        f.form->ApplyQBECondition();
        QVERIFY(f.Main().Active());
        f.Main().First();
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), current);
        // Once more without "from the current one": that document alone.
        f.form->RequeryFromCurrent = false;
        f.form->ApplyQBECondition();
        QCOMPARE(f.Main().RecordCount(), 1);
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), current);
        QVERIFY(f.form->RequeryFromCurrent);
    }

    // ---------------------------------------------------------------- batch

    void batchConfirmReportsTheSummary()
    {
        Fixture f;
        f.OpenAll();
        QVERIFY(f.Main().RecordCount() >= 3);
        // Three documents: two open, one already confirmed (not counted).
        std::vector<std::string> keys;
        // The first three documents become open, confirmed and open, in that order.
        for (f.Main().First(); keys.size() < 3 && !f.Main().Eof(); f.Main().Next()) {
            keys.push_back(f.Main().FieldByName("TJ001").AsString());
            f.SetStatus(keys.size() == 2 ? "Y" : "N");
        }
        // The browse page is made active and rows 0 to 2 are selected there.
        f.form->pgHead->SetActivePage(f.form->tbsBrowse);
        for (int row = 0; row < 3; ++row)
            f.form->gdHead->ToggleRowSelected(row);
        QCOMPARE(f.form->gdHead->SelectedCount(), 3);
        // The first one is refused (E): answered Yes-to-all, the batch goes on.
        f.txn->perform = [&f, first = keys[0]](const Variant& p) {
            const bool refuse = VarToStr(p[5][3]) == first;
            f.txn->resultDesc = refuse ? VarArrayOf({W("E"), W("200140"), VarArrayOf({W(first)})}) : Variant();
            return !refuse;
        };
        // Yes-to-all answers the refusal and OK closes the summary, in that order.
        box_->Answer(mrYesToAll);
        box_->Answer(mrOk);
        f.form->miBBConfirmClick();
        // Only the two open documents are sent; the confirmed one is skipped.
        QCOMPARE(f.txn->packets.size(), size_t(2));
        const QStringList texts = Texts(*box_);
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].contains("[E200140]"));
        QVERIFY2(texts[1].contains("[I200010]"), qPrintable(texts[1]));
        // total 2, 1 succeeded, 0 exceptions, 1 failed: the first document
        const std::string summary = FormatMessageText(
            Utf8ToAnsi("共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.失败的单据有:%s", 936),
            {Variant(2), Variant(1), Variant(0), Variant(1), Variant(keys[0])});
        QVERIFY2(texts[1].contains(ToQString(summary)), qPrintable(texts[1]));
        // The selection is cleared and BatchRunning is false once the batch ends.
        QCOMPARE(f.form->gdHead->SelectedCount(), 0);
        QVERIFY(!f.form->BatchRunning);
    }

    // No at the first refusal ends the batch there.
    // ---------------------------------------------------------------- copy

    // What a copy takes from the source: its data, never its keys, its
    // management columns, its status or its nested lines.
    void copyValues_data()
    {
        // line picks the detail field, and copied says whether the value survives the copy.
        QTest::addColumn<bool>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("copied");
        QTest::newRow("header key") << false << "TJ001" << false;
        QTest::newRow("header data") << false << "TJ004" << true;
        QTest::newRow("header date") << false << "TJ002" << true;
        QTest::newRow("creator") << false << "CREATOR" << false;
        QTest::newRow("company") << false << "COMPANY" << false;
        QTest::newRow("flag") << false << "FLAG" << false;
        QTest::newRow("status") << false << "TJ008" << false;
        QTest::newRow("approval state") << false << "TJ009" << false;
        QTest::newRow("nested lines") << false << "qryBody" << false;
        QTest::newRow("line header key") << true << "TK001" << false;
        QTest::newRow("line number") << true << "TK002" << false;
        QTest::newRow("line item") << true << "TK004" << true;
        QTest::newRow("line status") << true << "TK005" << false;
        QTest::newRow("line modifier") << true << "MODIFIER" << false;
    }
    void copyValues()
    {
        QFETCH(bool, line);
        QFETCH(QString, field);
        QFETCH(bool, copied);
        Fixture f;
        f.OpenAll();
        // A document whose fields hold values.
        for (f.Main().First(); !f.Main().Eof() && (f.Lines().IsEmpty() || f.Main().FieldByName("TJ004").IsNull());)
            f.Main().Next();
        QVERIFY(!f.Main().Eof());
        TField* target = (line ? f.Lines() : f.Main()).FindField(field.toStdString());
        QVERIFY(target);
        // A nested dataset field is skipped. A null field is given "3" (FLAG) or "Y", so "not
        // copied" is shown by an empty result, not by an empty source.
        if (!dynamic_cast<TDataSetField*>(target) && target->IsNull()) {
            // Give the field a value to copy (or leave behind).
            (line ? f.Lines() : f.Main()).Edit();
            target->SetAsString(field == "FLAG" ? "3" : "Y");
        }
        // A sentinel that both outcomes must replace: a copied field ends with its own text, any
        // other field with an empty or null value.
        Variant value = Variant(u"untouched");
        if (line)
            f.form->LineCopyValue(*target, value);
        else
            f.form->HeadCopyValue(*target, value);
        if (copied)
            QCOMPARE(ToQString(value.AsText()), ToQString(target->AsString()));
        else
            QVERIFY(value.IsEmptyOrNull());
    }

    // The clerk copies a stored document to a new key: the new document has
    // the source's header values and lines, its own key, line numbers,
    // creator and an open status; the source stays as it was.
    void copyDocument_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("newKey");
        QTest::newRow("an open document") << "N" << "P9201";
        QTest::newRow("a confirmed document") << "Y" << "P9202";
    }
    void copyDocument()
    {
        QFETCH(QString, status);
        QFETCH(QString, newKey);
        const std::string key = newKey.toStdString();
        Fixture f;
        f.form->KeepOnAdd = false;
        f.OpenAll();
        // The source is the smallest key with the row's status and at least one line.
        const std::vector<std::string> found = StoredRow(
            "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = ? AND TJ001 IN (SELECT TK001 FROM GSPTK)", status.toStdString());
        QVERIFY(!found.empty() && !found[0].empty());
        const std::string source = found[0];
        // The header columns and ordered line columns the copy must reproduce.
        const std::string head = "SELECT TJ002, TJ003, TJ004, TJ005, TJ010, TJ011 FROM GSPTJ WHERE TJ001 = ?";
        const std::string lines = "SELECT TK003, TK004 FROM GSPTK WHERE TK001 = ? ORDER BY TK002";
        const std::vector<std::string> sourceHead = StoredRow(head, source);
        const std::vector<std::string> sourceLines = StoredRows(lines, source);
        QVERIFY(!sourceLines.empty());
        // The copy command must be on before it is triggered.
        f.form->UpdateCommands();
        QVERIFY(f.form->miCopyDocument->isEnabled());

        // Scripts the copy dialog: the source key, OK, the destination page, the new key typed, OK
        // again.
        test::CopyDriver drive([&](TfrmCopy& d) {
            d.edSource[0]->setText(ToQString(source));
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            QCOMPARE(d.PageControl1->ActivePage(), d.tbsDest);
            QTRY_VERIFY(d.edDest[0]->hasFocus());
            QTest::keyClicks(d.edDest[0], newKey);
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
        });
        f.form->miCopyDocument->trigger();
        // The dialog was shown and closed by the script. The form is in insert under the new key
        // with as many lines as the source, and CopyHeadKeys and CopyLineKeys name the source.
        QVERIFY(drive.shown);
        QVERIFY(!drive.leftOpen);
        QVERIFY2(Texts(*box_).isEmpty(), qPrintable(Texts(*box_).join('|')));
        QCOMPARE(f.form->FormState, fmInsert);
        QCOMPARE(f.Main().FieldByName("TJ001").AsString(), key);
        QCOMPARE(static_cast<size_t>(f.Lines().RecordCount()), sourceLines.size());
        QCOMPARE(ToQString(f.form->CopyHeadKeys[0].AsText()), ToQString(source));
        QCOMPARE(VarArrayHighBound(f.form->CopyLineKeys, 1) - VarArrayLowBound(f.form->CopyLineKeys, 1) + 1,
                 static_cast<int>(sourceLines.size()));
        // The demo user must fill the first user-defined field.
        if (TField* udf = f.Main().FindField("UDF01"); udf && udf->IsNull())
            udf->SetAsString("x");

        // The saved copy has the source's header and line values, an open status and U001 as
        // creator.
        const bool saved = f.form->DoSave();
        QVERIFY2(saved, qPrintable(Texts(*box_).join('|')));
        QCOMPARE(StoredRow(head, key), sourceHead);
        QCOMPARE(StoredRows(lines, key), sourceLines);
        const std::vector<std::string> managed = StoredRow("SELECT TJ008, CREATOR FROM GSPTJ WHERE TJ001 = ?", key);
        QCOMPARE(managed.size(), size_t(2));
        QVERIFY2(managed[0].empty() || managed[0] == "N", managed[0].c_str());  // open, whatever the source's
        QCOMPARE(managed[1], std::string("U001"));
        std::vector<std::string> numbers, statuses;
        for (const std::string& r : StoredRows("SELECT TK002, TK005 FROM GSPTK WHERE TK001 = ? ORDER BY TK002", key)) {
            numbers.push_back(r.substr(0, r.find('|')));
            statuses.push_back(r.substr(r.find('|') + 1));
        }
        std::vector<std::string> expected;
        // Line numbers restart at 0001, four digits with zeros: two lines give "0001" and "0002".
        // Every line status is empty or "N".
        for (size_t i = 1; i <= sourceLines.size(); ++i)
            expected.push_back(QString("%1").arg(i, 4, 10, QChar('0')).toStdString());
        QCOMPARE(numbers, expected);
        for (const std::string& lineStatus : statuses)
            QVERIFY2(lineStatus.empty() || lineStatus == "N", lineStatus.c_str());
        // The source is untouched.
        QCOMPARE(StoredStatus(source), status.toStdString());
        QCOMPARE(StoredRows(lines, source), sourceLines);
    }

    // A source that does not exist: told, the wizard stays on its first
    // page, and when the clerk gives up the list is back and nothing started.
    // A quote in the typed key is data, never part of the statement.
    void copySourceNotFound_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // The three unfound keys (including the ones with quotes) all expect the same message; the
        // empty key expects a different one.
        QTest::newRow("unknown key") << "NOBODY" << QString::fromUtf8("来源信息不存在!!");
        QTest::newRow("a quote in the key") << "O'NEIL" << QString::fromUtf8("来源信息不存在!!");
        QTest::newRow("a key that ends the statement") << "x' OR '1'='1" << QString::fromUtf8("来源信息不存在!!");
        QTest::newRow("empty key") << "" << QString::fromUtf8("不可空白 !");
    }
    void copySourceNotFound()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Fixture f;
        f.OpenAll();
        const int listed = f.Main().RecordCount();
        QVERIFY(listed > 1);
        test::CopyDriver drive([&](TfrmCopy& d) {
            d.edSource[0]->setText(typed);
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            // The wizard stays on the source page after OK.
            QCOMPARE(d.PageControl1->ActivePage(), d.tbsSource);
        });
        f.form->CopyDocument();
        QVERIFY(drive.shown);
        // Each row shows one message. The form, the list and its count end as they began.
        QVERIFY(drive.leftOpen);  // cancelled on the first page
        QCOMPARE(Texts(*box_).size(), 1);
        QVERIFY2(Texts(*box_)[0].contains(message), qPrintable(Texts(*box_)[0]));
        QCOMPARE(f.form->FormState, fmBrowse);
        QCOMPARE(f.Main().State(), dsBrowse);
        QCOMPARE(f.Main().RecordCount(), listed);
    }

    // Cancel on the new key's page: back to browse, nothing half-made kept.
    void copyCancelledOnTheNewKey()
    {
        Fixture f;
        f.OpenAll();
        const std::string source = f.Main().FieldByName("TJ001").AsString();
        test::CopyDriver drive([&](TfrmCopy& d) {
            // The dialog offers the current document as the source.
            QCOMPARE(d.edSource[0]->text(), ToQString(source));  // the current document offered
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            QTRY_VERIFY(d.edDest[0]->hasFocus());
            QTest::keyClicks(d.edDest[0], "P9203");
            // Cancel on the destination page after typing a key.
            QTest::mouseClick(d.BBCancel, Qt::LeftButton);
        });
        f.form->CopyDocument();
        QVERIFY(drive.shown);
        QVERIFY(!drive.leftOpen);
        QVERIFY(Texts(*box_).isEmpty());
        QCOMPARE(f.form->FormState, fmBrowse);
        QCOMPARE(f.Main().State(), dsBrowse);
        QCOMPARE(f.Main().ChangeCount(), 0);
        // P9203 is neither in the list nor stored.
        QVERIFY(!f.Main().Locate("TJ001", Variant(u"P9203")));
        QCOMPARE(StoredStatus("P9203"), std::string("<none>"));
    }

    // The copy command: in the data menu, while browsing a list, with the
    // right to add; the drop-down item stays hidden with its button.
    void copyCommand_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("browsing") << "browse" << true;
        QTest::newRow("no right to add") << "no add right" << false;
        QTest::newRow("adding") << "insert" << false;
        QTest::newRow("editing") << "edit" << false;
        QTest::newRow("empty list") << "empty" << false;
    }
    void copyCommand()
    {
        QFETCH(QString, situation);
        QFETCH(bool, enabled);
        Fixture f;
        f.OpenAll();
        // Each situation changes one thing from plain browse before the commands are refreshed.
        if (situation == "no add right")
            f.form->Rights &= ~frAdd;
        else if (situation == "insert")
            QVERIFY(f.form->DoAdd(true));
        else if (situation == "edit")
            QVERIFY(f.form->DoEdit());
        else if (situation == "empty")
            f.form->OpenWithCondition(&f.Main(), "1=2", "");
        f.form->UpdateCommands();
        // The copy item sits in the data menu and stays visible in every situation, while mnuCopy
        // stays hidden.
        QVERIFY(f.form->MenuItem1->actions().contains(f.form->miCopyDocument));
        QVERIFY(f.form->miCopyDocument->isVisible());
        QVERIFY(!f.form->mnuCopy->isVisible());
        QCOMPARE(f.form->miCopyDocument->isEnabled(), enabled);
        if (situation == "browse" || situation == "empty")
            return;
        // Where copying is not allowed the command does nothing, whoever runs it.
        test::CopyDriver drive([](TfrmCopy&) {});
        f.form->mnuCopyClick();
        QApplication::processEvents();
        QVERIFY(!drive.shown);
    }

    // All three documents are open and every call is refused. No at the first refusal stops the
    // batch after one packet, and the summary counts one document, no successes, no exceptions and
    // one failure, naming the first key.
    void batchConfirmStopsOnNo()
    {
        Fixture f;
        f.OpenAll();
        std::vector<std::string> keys;
        for (f.Main().First(); keys.size() < 3 && !f.Main().Eof(); f.Main().Next()) {
            keys.push_back(f.Main().FieldByName("TJ001").AsString());
            f.SetStatus("N");
        }
        f.form->pgHead->SetActivePage(f.form->tbsBrowse);
        for (int row = 0; row < 3; ++row)
            f.form->gdHead->ToggleRowSelected(row);
        f.txn->answer = false;
        f.txn->resultDesc = VarArrayOf({W("E"), W("200140"), VarArrayOf({})});
        box_->Answer(mrNo);
        box_->Answer(mrOk);
        f.form->miBBConfirmClick();
        QCOMPARE(f.txn->packets.size(), size_t(1));
        const QStringList texts = Texts(*box_);
        QCOMPARE(texts.size(), 2);
        const std::string summary = FormatMessageText(
            Utf8ToAnsi("共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.失败的单据有:%s", 936),
            {Variant(1), Variant(0), Variant(0), Variant(1), Variant(keys[0])});
        QVERIFY2(texts[1].contains(ToQString(summary)), qPrintable(texts[1]));
    }
};

// Runs TstDoubleForm through the suite's own test main.
ZENTAR_TEST_MAIN(TstDoubleForm)
#include "tst_doubleform.moc"
