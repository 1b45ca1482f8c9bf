// The document forms (TfrmBase, TfrmSingle) over a master/detail data module
// fed by the in-process application server with a fresh demo database: which
// commands are enabled (data set, user rights, host rights, extra rights),
// rights by owner, required fields (merging, key first, focus on the page),
// the cancel and close questions, a delete or save the server refuses, the
// user input settings, the field guards of system parameter SYS024, and the
// page keys (Ctrl+Tab, Enter on the last control of a page).
#include "PrivateServer.h"
#include "Schema.h"
#include "ServerConfig.h"
#include "SqlDb.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/QvControls.h"
#include "controls/QvSearchDlg.h"
#include "datamodules/DoubleCD.h"
#include "forms/SingleCF.h"
#include "query/ColorComponents.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DBClient.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include "controls/LibVCLs.h"
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <set>

using namespace zentar;

namespace {

Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// A data-aware edit as the framework's edits publish themselves.
class TTestDBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER DataField)
    Q_PROPERTY(zentar::TDataSource* DataSource MEMBER DataSource)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    TTestDBEdit(const char* name, TDataSource* source, const char* field, QWidget* parent)
        : QLineEdit(parent), DataField(field), DataSource(source)
    {
        setObjectName(name);
    }
    QString DataField;
    TDataSource* DataSource = nullptr;
};

class Service : public AutoObject {
public:
    using AutoObject::Member;
};

// The work center (message texts name their kind and code, so that a test
// sees which message came) and the counter (named server functions).
struct FakeHost {
    std::shared_ptr<Service> workCenter = std::make_shared<Service>();
    std::shared_ptr<Service> counter = std::make_shared<Service>();
    std::map<std::string, std::string> userDefine;  // section -> XML answer
    std::string colorDefinition;                    // the answer to the colour definition's SELECT
    bool counterRaises = false;

    FakeHost()
    {
        workCenter->Member("GetMessage", [](VariantArgs& a) {
            return Variant(AnsiToWide(a[0].AsText() + a[1].AsText() + " %s"));
        });
        workCenter->Member("ProductID", [](VariantArgs&) { return Variant(7); });
        counter->Member("GETCOUNTER", [this](VariantArgs& a) {
            if (counterRaises)
                throw EOleError("the counter is down");
            std::string name = a[0].AsText();
            if (name == "GetUserDefine") {
                auto it = userDefine.find(a[1][3].AsText());
                return it == userDefine.end() ? Variant(u"") : Variant(Utf8ToWide(it->second));
            }
            if (name == "SimpleSql" && a[1][0].AsText().find("ADMNH") != std::string::npos && !colorDefinition.empty())
                return VarArrayOf({VarArrayOf({Variant(Utf8ToWide(colorDefinition))})});
            return Variant();
        });
    }
};

// The program's master/detail module, signed on to the in-process server as
// a given user without the client configuration.
class TdmProbe : public TdmDouble {
public:
    using TdmDouble::TdmDouble;
    std::string user = "U001";
    bool ConnectServer() override
    {
        MIDAS.Address = "127.0.0.1";
        MIDAS.Open();
        AppServer = MIDAS.AppServer();
        Variant r = OleCall(AppServer, "Connect",
                            {VarArrayOf({W("QTMI22"), W(user), W("DEMO"), W("DEMO"), W("True"), W("False")})});
        if (r.AsInteger() != 0)
            throw Exception("sign-on refused");
        Broker->ServerData.SetText(VarToStr(OleCall(AppServer, "SvrData")));
        Today = "20240315";
        LoadTableDefinitions();
        return true;
    }
};

// A document form with two data pages: the key and the kind on the first,
// the reason and a second text on the second.
class TfrmProbe : public TfrmSingle {
    Q_OBJECT
public:
    TfrmProbe()
    {
        SetModuleFileName("/opt/zentar/lib/libQTMI22C.so");
        tbsHead2 = AddDataPage("tbsHead2", "Page 2");
    }

    void FormCreate(QObject* sender) override
    {
        dm = new TdmProbe(this);
        dm->setObjectName("dmProbe");
        dm->SetOwnerForm(this);
        dm->cdsMain->ProviderName = "pvdMain";
        dm->BodyDataSetFieldName = "qryBody";
        dm->AfterConstruction();
        DataModule = dm;
        TfrmSingle::FormCreate(sender);

        auto* l1 = new QVBoxLayout(tbsHead1);
        edTJ001 = new TTestDBEdit("edTJ001", dm->dsMain, "TJ001", tbsHead1);
        edTJ003 = new TTestDBEdit("edTJ003", dm->dsMain, "TJ003", tbsHead1);
        l1->addWidget(edTJ001);
        l1->addWidget(edTJ003);
        auto* l2 = new QVBoxLayout(tbsHead2);
        edTJ004 = new TTestDBEdit("edTJ004", dm->dsMain, "TJ004", tbsHead2);
        edTJ012 = new TTestDBEdit("edTJ012", dm->dsMain, "TJ012", tbsHead2);
        l2->addWidget(edTJ004);
        l2->addWidget(edTJ012);
        setTabOrder(edTJ001, edTJ003);
        setTabOrder(edTJ003, edTJ004);
        setTabOrder(edTJ004, edTJ012);
    }

    // The save step counts its calls; a test may make it fail.
    int saves = 0;
    bool DoSave() override
    {
        ++saves;
        return TfrmSingle::DoSave();
    }

    TdmProbe* dm = nullptr;
    QWidget* tbsHead2 = nullptr;
    TTestDBEdit *edTJ001 = nullptr, *edTJ003 = nullptr, *edTJ004 = nullptr, *edTJ012 = nullptr;
};

std::vector<std::string> Codes(const ScriptedMessageService& box)
{
    std::vector<std::string> codes;
    for (const MessageRequest& r : box.Shown())
        codes.push_back(r.text.substr(0, 7));
    return codes;
}

QStringList AlertLines(const std::string& tag)
{
    QFile f(QString::fromStdString((AlertLogFolder() / ToFileSystemPath(AlertLogFileName(tag, "D", Now()))).string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.mid(line.indexOf("] ") + 2).trimmed());
    return lines;
}

}  // namespace

class TstDocumentForm : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PrivateServer> server_;
    std::shared_ptr<ScriptedMessageService> box;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<TfrmProbe> form;

    // A form as the host starts it: created, its broker wired to the fake
    // host, signed on (the user's real rights), texts and controls set up.
    void MakeForm(const std::string& user = "U001", const std::string& sys024 = "")
    {
        form.reset();
        host = std::make_unique<FakeHost>();
        form = std::make_unique<TfrmProbe>();
        form->AfterConstruction();
        form->Broker->WorkCenter = Variant(DispatchPtr(host->workCenter));
        form->Broker->Counter = Variant(DispatchPtr(host->counter));
        form->Broker->UserID = user;
        form->Broker->CompanyID = "DEMO";
        form->Broker->DBName = "DEMO";
        form->Broker->ProgramID = "QTMI22";
        form->dm->user = user;
        form->Broker->SetSysParam("SYS024", sys024);
        form->InitSettings();
        form->InitData();
        form->InitControls();
        form->resize(640, 480);
        box->Clear();
    }

    void OpenAll() { form->OpenWithCondition(form->dm->cdsMain, "All", "TJ001"); }
    TClientDataSet& Main() { return *form->dm->cdsMain; }
    void GoTo(const std::string& key) { QVERIFY(Main().Locate("TJ001", Variant(key))); }

    bool Activate()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    static std::unique_ptr<appserver::SqlConnection> Db()
    {
        return appserver::OpenDatabase(appserver::ConfigFromServerIni(), false);
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        server_ = std::make_unique<test::PrivateServer>();
        auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni(), true);
        appserver::CreateSchema(*db);
        appserver::CreateDemoData(*db, 936);
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
    }
    void cleanupTestCase()
    {
        form.reset();
        SetMessageService(nullptr);
        server_.reset();
    }
    void init() { MakeForm(); }
    void cleanup() { form.reset(); }

    // ---------------------------------------------------------------- commands

    // Which commands are enabled in browse state, from the data set, the
    // user's rights, the host's form rights and the extra-rights list (which
    // can only take a command away).
    void commandTable_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("formRights");
        QTest::addColumn<QString>("exPower");
        QTest::addColumn<QString>("enabled");  // commands enabled, of add query edit delete first last
        QTest::addColumn<bool>("deleteTaken");  // the extra rights took delete away
        QTest::newRow("documents listed") << false << 511 << "" << "add query edit delete first last" << false;
        QTest::newRow("empty list") << true << 511 << "" << "add query" << false;
        QTest::newRow("host withholds query") << false << (511 & ~frQuery) << ""
                                              << "add edit delete first last" << false;
        QTest::newRow("extra Y gives nothing back") << false << (511 & ~frQuery) << "btnQuery=Y"
                                                    << "add edit delete first last" << false;
        QTest::newRow("extra y is no Y") << false << 511 << "btnAdd=y" << "query edit delete first last" << false;
        QTest::newRow("extra on the menu item takes the button too") << false << 511 << "miDelete=N"
                                                                      << "add query edit first last" << true;
        QTest::newRow("entries without = or component skipped")
            << false << 511 << "btnEdit;nothing=N;;btnFirst=Y" << "add query edit delete first last" << false;
        QTest::newRow("host withholds add and edit") << false << (511 & ~frAdd & ~frEdit) << ""
                                                     << "query delete first last" << false;
    }
    void commandTable()
    {
        QFETCH(bool, empty);
        QFETCH(int, formRights);
        QFETCH(QString, exPower);
        QFETCH(QString, enabled);
        QFETCH(bool, deleteTaken);
        form->Rights = static_cast<TFormRights>(formRights);
        form->ExPower = exPower.toStdString();
        form->OpenWithCondition(&Main(), empty ? "1=2" : "All", "TJ001");
        form->SetFormState(fmBrowse);
        form->RecordMoved(Main());

        const QStringList on = enabled.split(' ', Qt::SkipEmptyParts);
        const std::pair<const char*, std::pair<QToolButton*, QAction*>> commands[] = {
            {"add", {form->btnAdd, form->miAdd}},         {"query", {form->btnQuery, form->miQuery}},
            {"edit", {form->btnEdit, form->miEdit}},      {"delete", {form->btnDelete, form->miDelete}},
            {"first", {form->btnFirst, form->miFirst}},   {"last", {form->btnLast, form->miLast}},
        };
        for (const auto& [name, pair] : commands) {
            const bool expected = on.contains(name);
            QVERIFY2(pair.first->isEnabled() == expected, name);
            QVERIFY2(pair.second->isEnabled() == expected, name);
        }
        QCOMPARE(form->btnPrior->isEnabled(), !empty);
        QCOMPARE(form->btnNext->isEnabled(), !empty);
        // Nothing to change in browse state.
        QVERIFY(!form->btnOK->isEnabled());
        QVERIFY(!form->miCancel->isEnabled());
        if (empty)
            QCOMPARE(form->StatusPanel3->text(), QString::number(form->dm->TotalRecordCount));
        else
            QCOMPARE(form->StatusPanel3->text(), QString("1/%1").arg(form->dm->TotalRecordCount));
        // Commands a later rule enables stay taken away.
        if (deleteTaken) {
            form->btnDelete->setEnabled(true);
            form->miDelete->setEnabled(true);
            QVERIFY(!form->btnDelete->isEnabled());
            QVERIFY(!form->miDelete->isEnabled());
        }
    }

    // Editing switches the commands over: OK and Cancel on, the list
    // commands and Exit off, the browse tab hidden.
    void editingCommands()
    {
        OpenAll();
        GoTo("E0002");
        QVERIFY(form->DoEdit());
        QCOMPARE(form->FormState, fmEdit);
        QCOMPARE(form->StatusPanel0->text(), QStringLiteral("更改"));
        for (QToolButton* b : {form->btnAdd, form->btnQuery, form->btnEdit, form->btnDelete, form->btnFirst})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(!form->miExit->isEnabled());
        QVERIFY(form->btnOK->isEnabled() && form->miOK->isEnabled());
        QVERIFY(form->btnCancel->isEnabled() && form->miCancel->isEnabled());
        QVERIFY(!form->pgHead->TabVisible(form->tbsBrowse));
        // The key of a stored document is not changed; the pages are open.
        QVERIFY(!form->edTJ001->isEnabledTo(form->tbsHead1));
        QVERIFY(form->tbsHead2->isEnabled());
        QVERIFY(!form->tbsBrowse->isEnabled());
        QVERIFY(form->DoCancel(false));
        QVERIFY(form->pgHead->TabVisible(form->tbsBrowse));
        QVERIFY(form->edTJ001->isEnabledTo(form->tbsHead1));
        QVERIFY(!form->tbsHead1->isEnabled());  // a stored document is looked at, not changed
        QCOMPARE(form->StatusPanel0->text(), QStringLiteral("浏览"));
    }

    void stateTexts_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("936") << "936" << QStringList{QStringLiteral("浏览"), QStringLiteral("更改"), QStringLiteral("新增")};
        QTest::newRow("950") << "950" << QStringList{QStringLiteral("瀏覽"), QStringLiteral("更改"), QStringLiteral("新增")};
        QTest::newRow("437") << "437" << QStringList{"Browse", "Edit", "Insert"};
    }
    void stateTexts()
    {
        QFETCH(QString, codePage);
        QFETCH(QStringList, texts);
        form->QvConverter->UICodePage = codePage.toStdString();
        for (int code = 1; code <= 3; ++code) {
            form->StateChanged(code);
            QCOMPARE(form->StatusPanel0->text(), texts[code - 1]);
        }
    }

    // ---------------------------------------------------------------- rights by owner

    void rightsByOwner_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("groupList");
        QTest::addColumn<QString>("expected");  // which of edit / delete / confirm the user has
        // The rights: own edit (38), group delete (48), others confirm (56).
        QTest::newRow("own") << "U001" << "G09" << "'G01'" << "edit";
        QTest::newRow("own, padded") << "U001  " << "" << "" << "edit";
        QTest::newRow("empty creator is someone else's") << "" << "" << "'G01'" << "confirm";
        QTest::newRow("group in single quotes") << "U002" << "G01" << "'G02','G01'" << "delete";
        QTest::newRow("group in double quotes") << "U002" << "G01" << "\"G01\"" << "delete";
        QTest::newRow("group as a whole name only") << "U002" << "G01" << "'G011','G0'" << "confirm";
        QTest::newRow("others") << "U004" << "G03" << "'G01'" << "confirm";
        QTest::newRow("empty group matches no empty entry") << "U004" << "" << "'',\"\"" << "confirm";
    }
    void rightsByOwner()
    {
        QFETCH(QString, creator);
        QFETCH(QString, group);
        QFETCH(QString, groupList);
        QFETCH(QString, expected);
        TClientDataSet ds;
        ds.AddField<TStringField>("CREATOR", 10);
        ds.AddField<TStringField>("USR_GROUP", 10);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("CREATOR").SetAsString(creator.toStdString());
        ds.FieldByName("USR_GROUP").SetAsString(group.toStdString());
        ds.Post();
        form->DataRights.Clear();
        for (int e : {31, 36, 37, 38, 48, 56})
            form->DataRights.Include(e);
        form->GroupList = groupList.toStdString();
        form->RecordMoved(ds);
        QCOMPARE(form->CanEdit, expected == "edit");
        QCOMPARE(form->CanDelete, expected == "delete");
        QCOMPARE(form->CanConfirm, expected == "confirm");
        QVERIFY(form->CanAdd && form->CanQuery);
    }

    // Without rights by owner the flags come from the rights set alone.
    void rightsWithoutOwner()
    {
        form->DataRights.Clear();
        for (int e : {36, 38, 41})
            form->DataRights.Include(e);
        form->LoadRights();
        QVERIFY(form->CanAdd && form->CanEdit && form->CanUnconfirm);
        QVERIFY(!form->CanQuery && !form->CanDelete && !form->CanConfirm && !form->CanPrint);
    }

    // ---------------------------------------------------------------- required fields

    void mergeRequired_data()
    {
        QTest::addColumn<QString>("fieldLists");
        QTest::addColumn<QString>("addition");
        QTest::addColumn<QString>("merged");
        QTest::newRow("fields joined, duplicates dropped") << "cdsMain:A,B" << "cdsMain:B,C" << "cdsMain:A,B,C";
        QTest::newRow("a whole item only") << "cdsMain:TK010" << "cdsMain:TK01" << "cdsMain:TK010,TK01";
        QTest::newRow("another data set appended") << "cdsMain:A" << "cdsBody1:X" << "cdsMain:A;cdsBody1:X";
        QTest::newRow("into nothing") << "" << "cdsMain:A" << "cdsMain:A";
        QTest::newRow("spaces and stray separators") << " cdsMain : A , B ;" << "cdsmain: C" << "cdsMain:A,B,C";
        QTest::newRow("several entries at once") << "cdsMain:A" << "cdsBody1:X;cdsMain:A,D" << "cdsMain:A,D;cdsBody1:X";
    }
    void mergeRequired()
    {
        QFETCH(QString, fieldLists);
        QFETCH(QString, addition);
        QFETCH(QString, merged);
        form->RequiredSpec = fieldLists.toStdString();
        form->AddRequired(addition.toStdString());
        QCOMPARE(QString::fromStdString(form->RequiredSpec), merged);
    }

    // An empty required field is named, its page comes to the front and it
    // gets the focus; the key is checked before anything else.
    void requiredFieldFocus_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");  // the field named and focused
        QTest::newRow("reason on page two") << "X0001" << "TJ004";
        QTest::newRow("the key first") << "" << "TJ001";
    }
    void requiredFieldFocus()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QVERIFY(Activate());
        form->RequiredSpec = "cdsMain:TJ004";
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString(key.toStdString());
        Main().FieldByName("TJ004").Clear();
        QVERIFY(form->ActivePage() == form->tbsHead1);
        box->Clear();

        QVERIFY(!form->CheckRequired(Main()));

        QCOMPARE(box->Count(), size_t{1});
        const std::string text = box->Shown()[0].text;
        QCOMPARE(text.substr(0, 7), std::string("E000003"));
        const std::string label = Main().FieldByName(field.toStdString()).DisplayLabel();
        QVERIFY2(text.find(label) != std::string::npos, text.c_str());
        QWidget* expected = field == "TJ004" ? static_cast<QWidget*>(form->edTJ004) : form->edTJ001;
        QVERIFY(form->ActivePage() == expected->parentWidget());
        QTRY_VERIFY(form->focusWidget() == expected);
        // Nothing is checked in browse state.
        form->DoCancel(false);
        QVERIFY(form->CheckRequired(Main()));
    }

    // A post is refused while a required field is empty; the save says
    // nothing more than the required-field message and keeps the document.
    void saveRefusedByRequiredField()
    {
        form->AddRequired("cdsMain:TJ004");
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString("X0002");
        box->Clear();
        QVERIFY(!form->DoSave());
        QCOMPARE(Codes(*box), std::vector<std::string>{"E000003"});
        QCOMPARE(form->FormState, fmInsert);
        QVERIFY(form->btnOK->isEnabled() && form->miOK->isEnabled());
        QVERIFY(form->LastSaveFailed);
    }

    // ---------------------------------------------------------------- cancel and close

    void escapeQuestions_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("discarded");
        QTest::newRow("no change, no question") << false << int(mrCancel) << false << true;
        QTest::newRow("change, OK discards") << true << int(mrOk) << true << true;
        QTest::newRow("change, Cancel keeps it") << true << int(mrCancel) << true << false;
    }
    void escapeQuestions()
    {
        QFETCH(bool, change);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, discarded);
        OpenAll();
        GoTo("E0002");
        const std::string before = Main().FieldByName("TJ004").AsString();
        QVERIFY(form->DoEdit());
        if (change)
            Main().FieldByName("TJ004").SetAsString("changed by the clerk");
        box->Clear();
        box->Answer(answer);
        int key = Qt::Key_Escape;
        form->FormKeyDown(form.get(), key, Qt::NoModifier);
        QCOMPARE(key, 0);
        QCOMPARE(Codes(*box), asked ? std::vector<std::string>{"C000002"} : std::vector<std::string>{});
        QCOMPARE(form->FormState, discarded ? fmBrowse : fmEdit);
        QCOMPARE(Main().FieldByName("TJ004").AsString(), discarded ? before : std::string("changed by the clerk"));
    }

    // Cancel after a failed save: declining the question keeps the changes.
    void declineAfterFailedSaveKeepsChanges()
    {
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString("E0001");  // a stored document's key
        Main().FieldByName("TJ004").SetAsString("typed");
        box->Clear();
        QVERIFY(!form->DoSave());
        QVERIFY(form->LastSaveFailed);
        box->Clear();
        box->Answer(mrCancel);
        QVERIFY(!form->DoCancel(true));
        QCOMPARE(Codes(*box), std::vector<std::string>{"C000004"});
        QCOMPARE(form->FormState, fmInsert);
        QCOMPARE(Main().FieldByName("TJ004").AsString(), std::string("typed"));
        QVERIFY(Main().State() == dsEdit || Main().State() == dsInsert);
    }

    void closeQuestions_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("saves");
        QTest::newRow("browse closes without a question") << int(fmBrowse) << 0 << "" << true << 0;
        QTest::newRow("insert, Cancel stays") << int(fmInsert) << int(mrCancel) << "D000001" << false << 0;
        QTest::newRow("insert, No discards and closes") << int(fmInsert) << int(mrNo) << "D000001" << true << 0;
        QTest::newRow("insert, Yes with a failing save stays") << int(fmInsert) << int(mrYes) << "D000001" << false << 1;
        QTest::newRow("edit, Yes saves and closes") << int(fmEdit) << int(mrYes) << "D000002" << true << 1;
        QTest::newRow("edit, No closes") << int(fmEdit) << int(mrNo) << "D000002" << true << 0;
    }
    void closeQuestions()
    {
        QFETCH(int, state);
        QFETCH(int, answer);
        QFETCH(QString, code);
        QFETCH(bool, closes);
        QFETCH(int, saves);
        OpenAll();
        if (state == fmInsert) {
            QVERIFY(form->DoAdd(true));
            Main().FieldByName("TJ001").SetAsString("E0001");  // a save fails: the key exists
        } else if (state == fmEdit) {
            GoTo("E0007");
            QVERIFY(form->DoEdit());
            Main().FieldByName("TJ004").SetAsString("closing");
        }
        box->Clear();
        if (answer)
            box->Answer(answer);
        const bool closed = form->CloseQuery();
        QCOMPARE(closed, closes);
        QCOMPARE(form->saves, saves);
        std::vector<std::string> codes = Codes(*box);
        if (code.isEmpty())
            QVERIFY(codes.empty());
        else
            QCOMPARE(codes.front(), code.toStdString());
        if (!closes && answer == mrYes)
            QCOMPARE(codes.back(), std::string("E000008"));
    }

    // ---------------------------------------------------------------- delete and save

    void deleteDocument()
    {
        OpenAll();
        GoTo("E0009");
        box->Clear();
        box->Answer(mrOk);
        QVERIFY(form->DoDelete(true));
        QCOMPARE(Codes(*box), std::vector<std::string>{"C000001"});
        QVERIFY(!Main().Locate("TJ001", Variant("E0009")));
        QCOMPARE(Main().ChangeCount(), 0);
        QCOMPARE(form->FormState, fmBrowse);

        // Declined: nothing happens.
        GoTo("E0010");
        box->Clear();
        box->Answer(mrCancel);
        QVERIFY(!form->DoDelete(true));
        QVERIFY(Main().Locate("TJ001", Variant("E0010")));
        QCOMPARE(Main().ChangeCount(), 0);
    }

    // The server refuses the delete (the document changed meanwhile): the
    // document is back in the list, current, with nothing pending.
    void refusedDeleteRestoresDocument()
    {
        OpenAll();
        GoTo("E0004");
        const int count = Main().RecordCount();
        Db()->Exec("UPDATE GSPTJ SET FLAG = FLAG + 1 WHERE TJ001 = ?", {std::string("E0004")});
        const int logged = AlertLines("BaseCF-484").size();
        box->Clear();
        QVERIFY(!form->DoDelete(false));
        QVERIFY(!Codes(*box).empty());
        QCOMPARE(Codes(*box).back(), std::string("E000007"));
        QCOMPARE(AlertLines("BaseCF-484").size(), logged + 1);
        QCOMPARE(Main().RecordCount(), count);
        QCOMPARE(Main().FieldByName("TJ001").AsString(), std::string("E0004"));
        QCOMPARE(Main().ChangeCount(), 0);
        QCOMPARE(Main().State(), dsBrowse);
        QCOMPARE(form->FormState, fmBrowse);
        QVERIFY(form->btnDelete->isEnabled());
    }

    // A save the server refuses: E 000008, the document stays in hand with
    // its changes, OK is enabled for the next try.
    void refusedSaveKeepsOK()
    {
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString("E0001");
        Main().FieldByName("TJ004").SetAsString("kept");
        box->Clear();
        QVERIFY(!form->DoSave());
        QCOMPARE(Codes(*box).back(), std::string("E000008"));
        QCOMPARE(form->FormState, fmInsert);
        QVERIFY(form->LastSaveFailed);
        QVERIFY(form->btnOK->isEnabled());
        QVERIFY(form->miOK->isEnabled());
        QVERIFY(Main().State() == dsEdit || Main().State() == dsInsert);
        QCOMPARE(Main().FieldByName("TJ004").AsString(), std::string("kept"));

        // Corrected, the same document saves.
        Main().FieldByName("TJ001").SetAsString("X0100");
        form->KeepOnAdd = false;
        box->Clear();
        QVERIFY(form->DoSave());
        QCOMPARE(form->FormState, fmBrowse);
        QVERIFY(!form->LastSaveFailed);
        QVERIFY(!form->btnOK->isEnabled());
    }

    // With KeepOnAdd a saved new document starts the next one at once.
    void keepOnAddStartsNext()
    {
        form->KeepOnAdd = true;
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString("X0200");
        QVERIFY(form->DoSave());
        QCOMPARE(form->FormState, fmInsert);
        QCOMPARE(Main().State(), dsInsert);
        QVERIFY(Main().FieldByName("TJ001").AsString().empty());
        QVERIFY(form->DoCancel(false));
        QCOMPARE(form->FormState, fmBrowse);
    }

    // ---------------------------------------------------------------- settings

    void inputSettings_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("True") << "<Root><IsKeepOnAdd>True</IsKeepOnAdd></Root>" << false << false << true;
        QTest::newRow("true in lower case") << "<Root><IsKeepOnAdd>true</IsKeepOnAdd></Root>" << false << false << true;
        QTest::newRow("TRUE padded") << "<Root><IsKeepOnAdd> TRUE </IsKeepOnAdd></Root>" << false << false << true;
        QTest::newRow("False") << "<Root><IsKeepOnAdd>False</IsKeepOnAdd></Root>" << false << true << false;
        QTest::newRow("anything else") << "<Root><IsKeepOnAdd>Y</IsKeepOnAdd></Root>" << false << true << false;
        QTest::newRow("missing node: default") << "<Root><Other>True</Other></Root>" << false << true << true;
        QTest::newRow("no answer: default") << "" << false << true << true;
        QTest::newRow("broken XML: default") << "<Root><IsKeepOnAdd>True" << false << false << false;
        QTest::newRow("server fails: default") << "" << true << true << true;
    }
    void inputSettings()
    {
        QFETCH(QString, answer);
        QFETCH(bool, raises);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        host->userDefine["InputSettings002"] = answer.toStdString();
        host->counterRaises = raises;
        QCOMPARE(form->ReadInputSetting("InputSettings002", "IsKeepOnAdd", defaultValue), expected);
    }

    // SYS024 disables the parameter field lists; the field-group rights make
    // their fields read-only or disabled.
    void fieldGuards_data()
    {
        QTest::addColumn<QString>("sys024");
        QTest::addColumn<bool>("reasonDisabled");  // ParamFields1 = TJ004
        QTest::addColumn<bool>("textDisabled");    // ParamFields2 = TJ012
        QTest::newRow("1 both") << "1" << true << true;
        QTest::newRow("2 the second") << "2" << false << true;
        QTest::newRow("3 the first") << "3" << true << false;
        QTest::newRow("4 nothing") << "4" << false << false;
        QTest::newRow("empty nothing") << "" << false << false;
    }
    void fieldGuards()
    {
        QFETCH(QString, sys024);
        QFETCH(bool, reasonDisabled);
        QFETCH(bool, textDisabled);
        form->ParamFields1 = "cdsMain:TJ004";
        form->ParamFields2 = "cdsMain:TJ012";
        form->Broker->SetSysParam("SYS024", sys024.toStdString());
        form->InitControls();
        QCOMPARE(!form->edTJ004->isEnabledTo(form->tbsHead2), reasonDisabled);
        QCOMPARE(form->edTJ004->DataField.isEmpty(), reasonDisabled);
        QCOMPARE(!Main().FieldByName("TJ004").Visible(), reasonDisabled);
        QCOMPARE(!form->edTJ012->isEnabledTo(form->tbsHead2), textDisabled);
        QCOMPARE(form->edTJ012->DataField.isEmpty(), textDisabled);
    }

    void fieldGroupRights()
    {
        form->RightFields1 = "cdsMain:TJ004";
        form->RightFields2 = "cdsMain:TJ012";
        form->DataRights.Clear();
        form->DataRights.Include(34);  // group 1 read only; group 2 neither full nor read only
        form->InitControls();
        QVERIFY(form->edTJ004->isReadOnly());
        QCOMPARE(form->edTJ004->focusPolicy(), Qt::NoFocus);
        QVERIFY(Main().FieldByName("TJ004").ReadOnly());
        QVERIFY(!form->edTJ012->isEnabledTo(form->tbsHead2));
        QVERIFY(form->edTJ012->DataField.isEmpty());
    }

    // ---------------------------------------------------------------- pages and keys

    void pageKeys_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        const int ctrl = int(Qt::ControlModifier);
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("edit: Ctrl+Tab on the last data page wraps") << true << "tbsHead2" << int(Qt::Key_Tab) << ctrl
                                                                    << "tbsHead1";
        QTest::newRow("edit: Ctrl+PgDn to the next page") << true << "tbsHead1" << int(Qt::Key_PageDown) << ctrl
                                                          << "tbsHead2";
        QTest::newRow("edit: Ctrl+Shift+Tab on the first page to the last data page")
            << true << "tbsHead1" << int(Qt::Key_Backtab) << ctrlShift << "tbsHead2";
        QTest::newRow("edit: Ctrl+PgUp back") << true << "tbsHead2" << int(Qt::Key_PageUp) << ctrl << "tbsHead1";
        QTest::newRow("browse: Ctrl+Tab onto the browse page") << false << "tbsHead2" << int(Qt::Key_Tab) << ctrl
                                                               << "tbsBrowse";
        QTest::newRow("browse: Ctrl+Tab from the browse page wraps") << false << "tbsBrowse" << int(Qt::Key_Tab)
                                                                     << ctrl << "tbsHead1";
    }
    void pageKeys()
    {
        QFETCH(bool, editing);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        OpenAll();
        GoTo("E0002");
        if (editing)
            QVERIFY(form->DoEdit());
        form->SetActivePage(form->pgHead->FindPage(from));
        QCOMPARE(form->ActivePage()->objectName(), from);
        int k = key;
        form->FormKeyDown(form.get(), k, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(k, 0);
        QCOMPARE(form->ActivePage()->objectName(), to);
    }

    // A page the rights refuse is not entered.
    void pageRights()
    {
        OpenAll();
        GoTo("E0002");
        QVERIFY(form->DoEdit());
        form->DataRights.Include(16);  // page 1 refused
        form->SetActivePage(form->tbsHead2);
        QVERIFY(form->ActivePage() == form->tbsHead1);
        form->DataRights = TDataRights();
        form->DataRights.IncludeRange(0, 14);
        form->SetActivePage(form->tbsHead2);
        QVERIFY(form->ActivePage() == form->tbsHead2);
    }

    // Enter on the last control of a page moves to the next page; on the
    // last control of the last data page it saves.
    void enterOnPageEnds()
    {
        QCOMPARE(form->PageEndControls, (std::vector<std::string>{"edTJ003", "edTJ012"}));
        QVERIFY(form->LastDataControl == form->edTJ012);
        QVERIFY(Activate());
        form->RequiredSpec.clear();  // the demo settings require a user field
        form->KeepOnAdd = false;
        QVERIFY(form->DoAdd(true));
        Main().FieldByName("TJ001").SetAsString("X0300");
        form->edTJ003->setFocus();
        QTRY_VERIFY(form->focusWidget() == form->edTJ003);
        QTest::keyClick(form->edTJ003, Qt::Key_Return);
        QVERIFY(form->ActivePage() == form->tbsHead2);
        QCOMPARE(form->saves, 0);
        form->edTJ012->setFocus();
        QTRY_VERIFY(form->focusWidget() == form->edTJ012);
        box->Clear();
        QTest::keyClick(form->edTJ012, Qt::Key_Return);
        QCOMPARE(form->saves, 1);
        QCOMPARE(form->FormState, fmBrowse);
        QVERIFY2(Codes(*box).empty(), box->Count() ? box->Shown()[0].text.c_str() : "");
    }

    // "Last" goes to the last fetched document; pressed at the end it
    // brings the next packet, so repeated presses walk through the result.
    void lastFetchesNextPacket()
    {
        // Nothing else fetches: no grid, no fetching on scrolling to the end.
        form->gdHead->SetDataSource(nullptr);
        form->dm->ScrollFetch = false;
        OpenAll();
        Main().FetchOnDemand = false;
        const int total = form->dm->TotalRecordCount;
        const int packet = Main().RecordCount();
        QVERIFY(total > packet);
        form->miLastClick(form->miLast);
        QCOMPARE(Main().RecordCount(), packet);
        QCOMPARE(Main().RecNo(), packet);
        QVERIFY(Main().Eof());  // on the last record: the end of what was fetched
        for (int presses = 0; presses < 20 && Main().RecordCount() < total; ++presses) {
            const bool atEnd = Main().Eof();
            const int before = Main().RecordCount();
            form->miLastClick(form->miLast);
            if (atEnd) {
                QVERIFY(Main().RecordCount() > before);
            } else {
                QCOMPARE(Main().RecordCount(), before);
                QCOMPARE(Main().RecNo(), before);
            }
        }
        QCOMPARE(Main().RecordCount(), total);
    }

    // Import: every document is added and saved; one that does not save
    // is cancelled and named, the form does not close as if all went well,
    // and audit columns never come from the text.
    void importDocuments()
    {
        OpenAll();
        const std::string xml =
            "<import><dataimport headfields=\"TJ001|TJ003|TJ004|CREATOR\" bodyfields=\"TK004\">"
            "<doc><head><row TJ001=\"I0001\" TJ003=\"2\" TJ004=\"first\" CREATOR=\"NOBODY\"/></head>"
            "<body><row TK004=\"ITEM-00001\"/><row TK004=\"ITEM-00002\"/></body></doc>"
            "<doc><head><row TJ001=\"E0001\" TJ003=\"2\" TJ004=\"taken key\"/></head>"
            "<body><row TK004=\"ITEM-00003\"/></body></doc>"
            "<doc><head><row TJ001=\"I0002\" TJ003=\"2\" TJ004=\"third\"/></head><body/></doc>"
            "</dataimport></import>";
        box->Clear();
        form->ImportDocuments(xml);
        QVERIFY(!form->CloseAfterImport);
        QCOMPARE(form->FormState, fmBrowse);
        QVERIFY(!Codes(*box).empty());
        const MessageRequest last = box->Shown().back();
        QCOMPARE(last.text.substr(0, 7), std::string("E000032"));
        QVERIFY2(last.text.find("E0001") != std::string::npos, last.text.c_str());
        QVERIFY2(last.text.find("I0001") == std::string::npos, last.text.c_str());

        auto db = Db();
        auto creator = [&](const std::string& key) {
            std::string value = "(none)";
            db->Query("SELECT CREATOR FROM GSPTJ WHERE TJ001 = ?", {key},
                      [&](const appserver::SqlRow& r) { value = std::string(r.Text(0)); });
            return value;
        };
        QCOMPARE(creator("I0001"), std::string("U001"));
        QCOMPARE(creator("I0002"), std::string("U001"));
        int lines = 0;
        db->Query("SELECT TK004 FROM GSPTK WHERE TK001 = 'I0001'", {}, [&](const appserver::SqlRow&) { ++lines; });
        QCOMPARE(lines, 2);
        // The stored document with the taken key is as it was.
        std::string reason;
        db->Query("SELECT TJ004 FROM GSPTJ WHERE TJ001 = 'E0001'", {},
                  [&](const appserver::SqlRow& r) { reason = std::string(r.Text(0)); });
        QVERIFY(reason != "taken key");
    }

    void importWithoutFailuresCloses()
    {
        const std::string xml = "<dataimport headfields=\"TJ001|TJ003\" bodyfields=\"\">"
                                "<doc><head><row TJ001=\"I0003\" TJ003=\"1\"/></head></doc></dataimport>";
        box->Clear();
        form->ImportDocuments(xml);
        QVERIFY2(form->CloseAfterImport, box->Count() ? box->Shown().back().text.c_str() : "");
        QVERIFY(!form->KeepOnAdd);
    }

    // A date editor left showing only its empty mask clears the field; one
    // holding a date keeps it.
    void dateEditorExit_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty mask clears") << "    /  /  " << "  /  /" << "";
        QTest::newRow("a date stays") << "2024/03/01" << "20240301" << "20240301";
        QTest::newRow("typed over an empty field") << "    /  /  " << "20240301" << "20240301";
    }
    void dateEditorExit()
    {
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(QString, after);
        form->Broker->SetSysParam("SYS002", "/");
        auto* editor = new TTestDBEdit("edTJ005", form->dm->dsMain, "TJ005", form->tbsHead1);
        QVERIFY(form->DoAdd(true));
        TField& f = Main().FieldByName("TJ005");
        SetFieldText(&f, stored.toStdString());
        editor->setText(shown);
        form->DateFieldDBComboDlgExit(editor);
        QCOMPARE(QString::fromStdString(f.AsString()), after);
        form->DoCancel(false);
    }

    // Key fields and required fields are marked; the key column's title too.
    void markedFields()
    {
        form->RequiredSpec = "cdsMain:TJ004";
        form->AfterLoadViews();
        QCOMPARE(form->edTJ001->palette().color(QPalette::Base), QColor(0, 200, 200));
        QCOMPARE(form->edTJ004->palette().color(QPalette::Base), QColor(255, 255, 175));
        QVERIFY(form->edTJ012->palette().color(QPalette::Base) != QColor(255, 255, 175));
        QColor title;
        QFont font;
        form->gdHeadCalcTitleAttributes(&Main().FieldByName("TJ001"), title, font);
        QCOMPARE(title, QColor(0, 200, 200));
        QColor other;
        form->gdHeadCalcTitleAttributes(&Main().FieldByName("TJ004"), other, font);
        QVERIFY(!other.isValid());
    }

    // A title click sorts the list by that column; the sort image shows the direction.
    void titleSort()
    {
        OpenAll();
        TField* reason = &Main().FieldByName("TJ004");
        QCOMPARE(form->gdHeadCalcTitleImage(reason), -1);
        form->gdHeadTitleButtonClick(reason);
        QCOMPARE(form->gdHeadCalcTitleImage(reason), 0);
        form->gdHeadTitleButtonClick(reason);
        QCOMPARE(form->gdHeadCalcTitleImage(reason), 1);
        std::string last = "\xff";
        for (Main().First(); !Main().Eof(); Main().Next()) {
            QVERIFY(Main().FieldByName("TJ004").AsString() <= last);
            last = Main().FieldByName("TJ004").AsString();
        }
        // Not when the form has title sorting switched off.
        form->TitleSortEnabled = false;
        TField* date = &Main().FieldByName("TJ002");
        form->gdHeadTitleButtonClick(date);
        QCOMPARE(form->gdHeadCalcTitleImage(date), -1);
    }

    // Opened to add one document with parameters: it closes after the save
    // and tells the host 1.
    void addWithParamsClosesAfterSave()
    {
        QVERIFY(Activate());
        form->RequiredSpec.clear();
        form->AddWithParams(Variant());
        QVERIFY(form->CloseAfterSave);
        QCOMPARE(form->FormState, fmInsert);
        Main().FieldByName("TJ001").SetAsString("X0400");
        form->OpenMode = 7;
        QVERIFY(form->DoSave());
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(form->ReturnCode, 1);
    }

    // Quick find: Ctrl+F is offered on a grid only; the find window opens for
    // the grid with the form's texts and the grid's selected column, choosing
    // a field selects its column, a hit moves the cursor, a blank text and a
    // text found nowhere are told with E "000032" carrying the form's texts;
    // the data module's scroll fetching is off while the window is open.
    void quickFind()
    {
        QVERIFY(Activate());
        OpenAll();
        TFDBGrid* grid = form->gdHead;
        form->SetActivePage(form->tbsBrowse);

        form->btnQuery->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->btnQuery));
        form->MenuItem11Click(nullptr);
        QVERIFY(!form->mnSearch->isEnabled());
        grid->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
        form->MenuItem11Click(nullptr);
        QVERIFY(form->mnSearch->isEnabled());

        // The last document read so far; the list may hold more packets.
        Main().Last();
        const int lastRecNo = Main().RecNo();
        const std::string lastKey = Main().FieldByName("TJ001").AsString();
        Main().First();
        QVERIFY(grid->SetSelectedField("TJ003"));
        box->Clear();

        QString caption, presetField;
        bool scrollFetchDuring = true;
        int rowAfterHit = -1;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmSearchDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            caption = dialog->windowTitle();
            presetField = dialog->cbbFields->currentText();
            scrollFetchDuring = form->dm->ScrollFetch;
            // Choosing the key field selects its column in the grid.
            const int key = dialog->cbbFields->findText(ToQString(Main().FieldByName("TJ001").DisplayLabel()));
            dialog->cbbFields->setCurrentIndex(key);
            emit dialog->cbbFields->activated(key);
            dialog->cbbText->setEditText("   ");
            dialog->btnNext->click();
            dialog->cbbText->setEditText(ToQString(lastKey));
            dialog->btnNext->click();
            rowAfterHit = Main().RecNo();
            dialog->cbbText->setEditText("no such document");
            dialog->btnNext->click();
            dialog->btnClose->click();
        });
        form->mnSearch->trigger();

        QCOMPARE(caption, QStringLiteral("快速定位"));
        QCOMPARE(presetField, ToQString(Main().FieldByName("TJ003").DisplayLabel()));
        QVERIFY(!scrollFetchDuring);
        QVERIFY(form->dm->ScrollFetch);
        QCOMPARE(grid->SelectedField(), &Main().FieldByName("TJ001"));
        QCOMPARE(rowAfterHit, lastRecNo);
        QCOMPARE(Main().FieldByName("TJ001").AsString(), lastKey);  // not found stays there
        QVERIFY(Main().AllFetched());  // the miss read the list to its end
        QCOMPARE(Codes(*box), (std::vector<std::string>{"E000032", "E000032"}));
        QCOMPARE(ToQString(box->Shown()[0].text).trimmed(), QStringLiteral("E000032 查找的值不可为空。"));
        QCOMPARE(ToQString(box->Shown()[1].text).trimmed(), QStringLiteral("E000032 \"no such document\"没有找到"));
    }

    // ---------------------------------------------------------------- colour filter

    // A colour condition narrows the list and leaves the last query as it
    // was; "$$" names the company's database; a condition the server
    // refuses is told (E 000032) and the list comes back with the last good
    // condition, which stays the form's.
    void colorFilter_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("expected");  // the documents listed
        QTest::addColumn<bool>("refused");
        QTest::newRow("confirmed") << 0 << "TJ008 = 'Y'" << false;
        QTest::newRow("table of the company's database") << 2 << "TJ008 = 'Y'" << false;
        QTest::newRow("refused by the server") << 1 << "TJ003 = '1'" << true;
    }
    void colorFilter()
    {
        QFETCH(int, condition);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        host->userDefine["InputSettings003"] = "<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>";
        host->colorDefinition =
            "<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
            "<condition value=\"GSPTJ.TJ008 = 'Y'\" bkcolor=\"255\" msg=\"A\"/>"
            "<condition value=\"GSPTJ.NOSUCH = 1\" msg=\"B\"/>"
            "<condition value=\"GSPTJ.TJ001 IN (SELECT X.TJ001 FROM $$GSPTJ X WHERE X.TJ008 = 'Y')\" msg=\"C\"/>"
            "</component></head></colormanager>";
        form->dm->cdsMainColor->ProviderName = "pvdColor";
        form->InitControls();
        QVERIFY(form->ColorManaged());
        form->SetUpColors();
        QVERIFY(form->ColorComponents);
        QVERIFY(form->ColorQBEForm);
        QCOMPARE(form->pmColorCondition->actions().size(), 3);
        // The last query: the documents of kind 1.
        form->OpenWithCondition(&Main(), "GSPTJ.TJ003 = '1'", "TJ001");
        box->Clear();

        form->ColorItemClick(form->pmColorCondition->actions()[condition]);
        std::set<std::string> listed, wanted;
        Main().First();
        for (; !Main().Eof(); Main().Next())
            listed.insert(Main().FieldByName("TJ001").AsString());
        auto db = Db();
        db->Query("SELECT TJ001 FROM GSPTJ WHERE TJ003 = '1' AND " + expected.toStdString(), {},
                  [&](const appserver::SqlRow& r) { wanted.insert(std::string(r.Text(0))); });
        QVERIFY(!wanted.empty());
        QCOMPARE(listed, wanted);
        QCOMPARE(form->LastWhere(), std::string("GSPTJ.TJ003 = '1'"));
        QCOMPARE(Codes(*box), refused ? std::vector<std::string>{"E000032"} : std::vector<std::string>{});
        QCOMPARE(form->FormState, fmBrowse);
    }
};

ZENTAR_TEST_MAIN(TstDocumentForm)
#include "tst_documentform.moc"
