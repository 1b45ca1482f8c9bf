// The broker: coded messages, system parameters, rights and server calls,
// with the process code page 936, 950 and 1252.
#include "ClientFolder.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "forms/RadicalCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/TranslatorU.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DBClient.h"
#include "platform/widgets/DialogMessages.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

using namespace zentar;

namespace {

// Wraps a UTF-8 literal as a wide-text Variant, the form in which the fake services below hand
// text back to the broker.
Variant W(const char* utf8) { return Variant(Utf8ToWide(utf8)); }

// A work center and its services that record what they are asked.
class FakeHost : public AutoObject {
public:
    using AutoObject::Member;
    std::vector<std::string> calls;
    // Keyed by kind letter plus code, because GetMessage joins its two arguments: ("W", "000004")
    // finds "W000004". Tests add or replace entries to change what the broker shows, and a fresh
    // FakeHost from MakeForm drops those edits.
    std::map<std::string, std::string> messages{{"E000038", "作业启动参数不足!"},
                                                {"E000032", "%s"},
                                                {"W000004", "%s 不存在, 是否继续?"},
                                                {"E200119", "品号重复%s!"},
                                                {"C000001", "确定要删除本笔资料吗?"}};
    // Handed back by Com_Counter, Com_Validator and Com_F2Window. Each stays an empty Variant
    // unless a test assigns a service to it.
    Variant counter, validator, f2;
    Variant lastCounterArgs, lastF2Args;
    Variant counterAnswer;
    // Returned by ExecWork. runProgramReportsTheHostsRefusal sets it to -5 so that the host
    // refuses to start the program.
    int32_t execWorkAnswer = 0;
    // The two arguments of the latest ExecWork call. Tests read them back to see which program the
    // broker started (header element 2) and what link it passed.
    Variant execWorkHeader, execWorkParameters;
    std::string failing;  // a member that raises

    // Registers the host's members by name. Each lambda reads or writes the public fields at call
    // time, so a test can change a field after construction and the next call sees the new value.
    FakeHost()
    {
        // An unknown key returns an empty wide string, not an unassigned Variant. The broker
        // therefore always gets text, even for codes this map lacks.
        Member("GetMessage", [this](VariantArgs& a) {
            auto it = messages.find(a[0].AsText() + a[1].AsText());
            return it == messages.end() ? Variant(u"") : W(it->second.c_str());
        });
        // A fixed product code. lookupWindowArray expects this value at element 10 of the array
        // sent to the lookup window.
        Member("ProductID", [](VariantArgs&) { return Variant(5); });
        // Records both arguments before answering, so a test can inspect them even when the broker
        // then reports a refusal.
        Member("ExecWork", [this](VariantArgs& a) {
            execWorkHeader = a[0];
            execWorkParameters = a[1];
            return Variant(execWorkAnswer);
        });
        // Raises only when failing names this member. swallowedErrorsAreLogged uses this to make
        // ConnectServices fail.
        Member("Com_Validator", [this](VariantArgs&) {
            if (failing == "Com_Validator")
                throw EOleError("the validator is not installed");
            return validator;
        });
        Member("Com_F2Window", [this](VariantArgs&) { return f2; });
        Member("Com_Counter", [this](VariantArgs&) { return counter; });
    }
};

// A bare automation object whose members each test registers for one case. Member adds callable
// getters, and PutMember adds property setters, which the validator needs for ProductID and
// BaseLimited.
class Service : public AutoObject {
public:
    using AutoObject::Member;
    using AutoObject::PutMember;
};

// Converts broker text, which is in the process code page, to UTF-8 so that it can be compared
// with the UTF-8 literals in the tests.
std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

// Lines of today's alert log of a tag, without their time stamps.
QStringList AlertLines(const char* tag)
{
    // The file name is built from the tag, "D" and the current time. If the file is absent, an
    // empty list is returned and size checks see 0.
    QFile f(QString::fromStdString((AlertLogFolder() / AlertLogFileName(tag, "D", Now())).string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Each non-empty line keeps only what follows its first "] ". When "] " is missing, indexOf
    // gives -1, and -1 + 2 = 1 drops only the first byte.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line.mid(line.indexOf("] ") + 2));
    return lines;
}

// What a real message dialog showed: its text and button captions. The box
// is read and answered from inside its own modal loop.
struct ShownDialog {
    QString text;
    QStringList buttons;
};

// The first look is queued before show is called, so it fires inside the modal loop that show
// starts. Without a dialog it polls every 10 ms, for at most 200 tries, about two seconds. Closing
// the box is what lets show return, and seen is filled in by then.
ShownDialog ReadNextDialog(const std::function<void()>& show)
{
    ShownDialog seen;
    int tries = 0;
    // Captures itself, tries and seen by reference. Each singleShot gets its own copy of the
    // function, which refers back to the same locals.
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++tries < 200)
                QTimer::singleShot(10, look);
            return;
        }
        seen.text = box->text();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        // Clicking the default button ends the modal loop with that answer. A box without a
        // default button is rejected instead.
        box->defaultButton() ? box->defaultButton()->click() : box->reject();
    };
    QTimer::singleShot(0, look);
    show();
    return seen;
}

}  // namespace

// Each test function and each data row gets a fresh form from init, built under code page 936. The
// scripted service records message requests instead of showing them, and tests read them back
// through box.
class TstBroker : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedMessageService> box;
    std::unique_ptr<TfrmRadical> form;
    std::shared_ptr<FakeHost> host;
    // Points into the current form, so it is valid only until the next MakeForm or form.reset
    // replaces that form.
    TBrokers* b = nullptr;

    // The process code page is set before the form is built, so the form is created under it. The
    // old form is destroyed first. CreatingForHost is raised only during construction. The system
    // code page given to the converter is "936" or "950"; any other, for example 1252, becomes
    // "437". Each call also gets a new host and clears the recorded messages.
    void MakeForm(unsigned acp, const char* ui)
    {
        SetACP(acp);
        form.reset();
        TfrmRadical::CreatingForHost = true;
        form.reset(static_cast<TfrmRadical*>(CreateRadicalForm<TfrmRadical>()));
        TfrmRadical::CreatingForHost = false;
        std::string sys = acp == 936 ? "936" : acp == 950 ? "950" : "437";
        form->QvConverter->Configure(sys, ui, "936");
        form->SetCaption("QTMI22");
        b = form->Broker;
        host = std::make_shared<FakeHost>();
        // The broker reaches the fake host only through this dispatch Variant. Assigning an empty
        // Variant later is how tests remove the work center.
        b->WorkCenter = Variant(DispatchPtr(host));
        box->Clear();
    }

private slots:
    void initTestCase()
    {
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
    }
    void cleanupTestCase()
    {
        form.reset();
        SetMessageService(nullptr);
    }
    // Runs before every test function and before every data row, so changes to b, host and form do
    // not carry over.
    void init() { MakeForm(936, "936"); }

    // One row per message kind, with the dialog type and button set expected. C and W both give a
    // warning with OK and Cancel, and T gives an error type with four buttons.
    void messageKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        QTest::newRow("E") << "E" << int(TMsgDlgType::mtError) << int(Buttons({mbOK}));
        QTest::newRow("W") << "W" << int(TMsgDlgType::mtWarning) << int(Buttons({mbOK, mbCancel}));
        QTest::newRow("I") << "I" << int(TMsgDlgType::mtInformation) << int(Buttons({mbOK}));
        QTest::newRow("C") << "C" << int(TMsgDlgType::mtWarning) << int(Buttons({mbOK, mbCancel}));
        QTest::newRow("D") << "D" << int(TMsgDlgType::mtWarning) << int(Buttons({mbYes, mbNo, mbCancel}));
        QTest::newRow("Q") << "Q" << int(TMsgDlgType::mtConfirmation) << int(Buttons({mbOK, mbCancel}));
        QTest::newRow("T") << "T" << int(TMsgDlgType::mtError) << int(Buttons({mbYes, mbNo, mbCancel, mbYesToAll}));
        QTest::newRow("X") << "X" << int(TMsgDlgType::mtCustom) << int(Buttons({mbOK}));
    }
    // mbOK is passed as the default for every kind. The checks require exactly one request, the
    // form's caption "QTMI22", and OK as the marked default whatever the button set is.
    void messageKinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, type);
        QFETCH(int, buttons);
        box->Answer(mrOk);
        b->ShowCodeMessage(kind.toStdString(), "000001", mbOK, false);
        auto shown = box->Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(int(shown[0].type), type);
        QCOMPARE(int(shown[0].buttons), buttons);
        QCOMPARE(shown[0].caption, std::string("QTMI22"));
        QVERIFY(shown[0].hasDefault && shown[0].defaultButton == mbOK);
    }

    // With the fifth argument true, Cancel raises EAbort. With it false, Cancel is returned as
    // mrCancel. OK is returned in both cases. The %s in W000004 is filled with "TJ001".
    void warningCancelledAbandonsTheOperation()
    {
        box->Answer(mrCancel);
        QVERIFY_THROWS_EXCEPTION(EAbort, b->ShowCodeMessage("W", "000004", mbOK, true, 936, {Variant("TJ001")}));
        box->Answer(mrCancel);
        QCOMPARE(b->ShowCodeMessage("W", "000004", mbOK, false, 936, {Variant("TJ001")}), int(mrCancel));
        box->Answer(mrOk);
        QCOMPARE(b->ShowCodeMessage("W", "000004", mbOK, true, 936, {Variant("TJ001")}), int(mrOk));
        QCOMPARE(Utf8(box->Shown()[0].text), std::string("TJ001 不存在, 是否继续? "));  // GB system, no conversion: no padding
    }

    // Kind T reads its text from the E entry of the same code, here E200119. It then appends a
    // line break and a question after that text.
    void kindTIsLookedUpAsE()
    {
        host->messages["E200119"] = "品号重复!";
        b->ShowCodeMessage("T", "200119");
        std::string text = Utf8(box->Shown()[0].text);
        QVERIFY2(text.find("品号重复!") == 0, text.c_str());
        QVERIFY(text.find("\n是否继续?") != std::string::npos);
    }

    void templatesAndArgumentsNeverCrash()
    {
        // Sent without arguments although the text wants one.
        b->ShowCodeMessage("E", "200119");
        // The template "品号重复%s!" gets no argument: the placeholder disappears and the usual single
        // space follows.
        QCOMPARE(Utf8(box->Shown()[0].text), std::string("品号重复! "));
        // No work center: the box still comes, with the empty text.
        b->WorkCenter = Variant();
        b->ShowCodeMessage("E", "000038");
        QCOMPARE(box->Shown().size(), size_t(2));
        // The host is gone, so no template is found. A box is still requested, with only the
        // padding space as text.
        QCOMPARE(box->Shown()[1].text, std::string(" "));
    }

    // On a GB system, kind D gets three Chinese captions: yes first and cancel last.
    void chineseButtonCaptionsUnlessEnglish()
    {
        b->ShowCodeMessage("D", "000001");
        auto caps = box->Shown()[0].buttonCaptions;
        QCOMPARE(caps.size(), size_t(3));
        QCOMPARE(Utf8(caps[0].second), std::string("是(&Y)"));
        QCOMPARE(Utf8(caps[2].second), std::string("取消"));
        // Code page 1252 makes MakeForm pass "437" as the system code page, and the screen is
        // "437" too.
        MakeForm(1252, "437");
        b->ShowCodeMessage("D", "000001");
        QVERIFY(box->Shown()[0].buttonCaptions.empty());  // the dialog's own English captions
        QVERIFY(box->Shown()[0].text.size() >= 6);        // six spaces on a non-GB system
    }

    // A Big5 process with a Big5 screen puts the converter in mode 2. The GB texts held by the
    // host then come out in Traditional characters.
    void big5ScreenConvertsMessages()
    {
        MakeForm(950, "950");
        QCOMPARE(int(form->UIConvertMode()), 2);
        b->ShowCodeMessage("C", "000001");
        auto m = box->Shown()[0];
        // Simplified text, shown as Traditional in Big5 bytes, four and six spaces appended.
        QCOMPARE(AnsiToUtf8(m.text, 950), std::string("確定要刪除本筆資料嗎?     " "      "));
        QCOMPARE(AnsiToUtf8(m.buttonCaptions[0].second, 950), std::string("確定"));
        // A Traditional text from the host comes out the same.
        host->messages["C000001"] = "確定要刪除本筆資料嗎?";
        b->ShowCodeMessage("C", "000001");
        QCOMPARE(AnsiToUtf8(box->Shown()[1].text, 950).find("確定要刪除本筆資料嗎?"), size_t(0));
    }

    // The counter answers GetSysInfo with a 2×3 array: row 0 holds names and row 1 holds values.
    // LoadSysParams fails without a counter and passes CompanyID when one is present. Unknown or
    // empty names read as empty text.
    void systemParameters()
    {
        // The bounds come in pairs: dimension 1 runs 0..1 and dimension 2 runs 0..2.
        Variant info = VarArrayCreate({0, 1, 0, 2});
        const char* names[] = {"SYS001", "SYS002", "QVR002"};
        const char* values[] = {"4", "-", "DEMO"};
        for (int i = 0; i < 3; ++i) {
            info.Put(0, i, W(names[i]));
            info.Put(1, i, W(values[i]));
        }
        auto counter = std::make_shared<Service>();
        Variant company;
        counter->Member("GetSysInfo", [&](VariantArgs& a) {
            company = a[0];
            return info;
        });
        QVERIFY(!b->LoadSysParams());  // no counter yet
        b->Counter = Variant(DispatchPtr(counter));
        b->CompanyID = "C01";
        QVERIFY(b->LoadSysParams());
        QCOMPARE(company.AsText(), std::string("C01"));
        QCOMPARE(b->GetSysParam("SYS002"), std::string("-"));
        QCOMPARE(b->GetSysParam("QVR002"), std::string("DEMO"));
        QCOMPARE(b->GetSysParam("SYS999"), std::string());
        QCOMPARE(b->GetSysParam(""), std::string());
        // Storing under an empty name must not disturb the loaded parameters that InitData reads
        // next.
        b->SetSysParam("", "x");
        // InitData takes DateType from SYS001 ("4") and DateSeparator from SYS002 ("-").
        form->InitData();
        QCOMPARE(form->DateType, 4);
        QCOMPARE(form->DateSeparator, std::string("-"));
    }

    // MAX_RECORD as server data: "100" is capped to 40, non-numeric text gives 0, "12" passes as
    // it is, and an unset value gives 0.
    void maxRecord_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("capped") << "100" << 40;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("small") << "12" << 12;
        QTest::newRow("missing") << QString() << 0;
    }
    void maxRecord()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // A null QString marks the missing row, which leaves MAX_RECORD unset instead of setting
        // it to empty text.
        if (!value.isNull())
            b->ServerData.SetValue("MAX_RECORD", value.toStdString());
        QCOMPARE(b->MaxRecord(), expected);
    }

    // Without a counter, CallServer returns an unassigned Variant. GetProgramName sends
    // "SimpleSQL", a query and its column list, and then company and database. It picks one column
    // of the single answer row according to the UI code page.
    void serverCallsThroughTheCounter()
    {
        QVERIFY(b->CallServer("SimpleSQL", Variant(1)).IsEmpty());  // no counter: unassigned
        auto counter = std::make_shared<Service>();
        Variant name, params, creds;
        counter->Member("GETCOUNTER", [&](VariantArgs& a) {
            name = a[0];
            params = a[1];
            creds = a[2];
            // One row of four columns: Chinese name, English name, and two empty ones.
            return VarArrayOf({VarArrayOf({W("员工限销商品"), W("Restricted goods"), W(""), W("")})});
        });
        b->Counter = Variant(DispatchPtr(counter));
        b->CompanyID = "C01";
        b->DBName = "DEMO";
        QCOMPARE(Utf8(b->GetProgramName("QT'MI22")), std::string("员工限销商品"));
        QCOMPARE(name.AsText(), std::string("SimpleSQL"));
        // The single quote in "QT'MI22" is doubled inside the literal, so the program id cannot
        // end the quoted string early.
        QCOMPARE(params[0].AsText(), std::string("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='QT''MI22'"));
        QCOMPARE(params[1].AsText(), std::string("MB002,MB011,MB012,MB013"));
        QCOMPARE(creds[0].AsText(), std::string("C01"));
        QCOMPARE(creds[1].AsText(), std::string("DEMO"));
        // With a "437" screen, the English second column is chosen instead of the first.
        form->QvConverter->Configure("936", "437", "936");
        QCOMPARE(b->GetProgramName("QTMI22"), std::string("Restricted goods"));
    }

    // RunProgram returns ExecWork's answer. -5 produces one message naming the program in
    // brackets. 0 produces none. Without a work center it returns -1 without calling the host.
    void runProgramReportsTheHostsRefusal()
    {
        Variant result;
        host->execWorkAnswer = -5;
        QCOMPARE(b->RunProgram("QTMI05", Variant("TJ001='A'"), true, result), -5);
        auto shown = box->Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Utf8(shown[0].text), std::string("[QTMI05]作业程序无运行作业权限! "));
        // Header element 2 carries the program id that was asked for.
        QCOMPARE(host->execWorkHeader[2].AsText(), std::string("QTMI05"));
        box->Clear();
        host->execWorkAnswer = 0;
        QCOMPARE(b->RunProgram("QTMI05", Variant(), true, result), 0);
        QVERIFY(box->Shown().empty());
        b->WorkCenter = Variant();
        QCOMPARE(b->RunProgram("QTMI05", Variant(), true, result), -1);
    }

    // Each row gives a comma-separated power string and the right numbers that must be set
    // afterwards. The lists are built in any order, since dataRights sorts them before comparing.
    void dataRights_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QList<int>>("rights");
        QList<int> expected;
        for (int i = 0; i <= 14; ++i)
            expected << i;
        expected << 30 << 32 << 35 << 37 << 38 << 39;
        QTest::newRow("four elements") << "A,Y,N,NYYNNNYR" << expected;
        QList<int> all;
        for (int i = 0; i <= 14; ++i)
            all << i;
        all << 30 << 31 << 32 << 33 << 36 << 37 << 38 << 39 << 40 << 41 << 42 << 43 << 44 << 45;
        for (int i = 46; i <= 59; ++i)
            all << i;
        QTest::newRow("everything") << "A,y,Y,NYYYYYYYYYYY,YYYYYYY,YYYYYYY" << all;
    }
    // Every bit from 0 to 63 is read back and compared with the expected list. The group list is
    // stored exactly as passed, and a valid power string shows no message.
    void dataRights()
    {
        QFETCH(QString, power);
        QFETCH(QList<int>, rights);
        form->ApplyDataRights(power.toStdString(), "'G1'", "btnAdd=N");
        QList<int> got;
        for (int i = 0; i < 64; ++i)
            if (form->DataRights.Contains(i))
                got << i;
        std::sort(rights.begin(), rights.end());
        QCOMPARE(got, rights);
        QCOMPARE(form->GroupList, std::string("'G1'"));
        QVERIFY(box->Shown().empty());
    }

    // An empty power string shows one message, E000004, and leaves exactly bits 15 to 29 set, and
    // no others.
    void noPowerDataRefusesEverything()
    {
        host->messages["E000004"] = "没有权限";
        form->ApplyDataRights("", "", "");
        QCOMPARE(box->Shown().size(), size_t(1));
        for (int i = 0; i < 64; ++i)
            QCOMPARE(form->DataRights.Contains(i), i >= 15 && i <= 29);
    }

    // The lookup window receives one array with bounds 0..18. The positions checked include the
    // table, the three texts in reverse order, the product code, BaseLimited, the object passed
    // last and the user. The window's answer becomes result.
    void lookupWindowArray()
    {
        auto f2 = std::make_shared<Service>();
        Variant sent;
        f2->Member("F2GetData", [&](VariantArgs& a) {
            sent = a[0];
            return VarArrayOf({VarArrayOf({W("E001"), W("王小明")})});
        });
        b->F2Window = Variant(DispatchPtr(f2));
        b->CompanyID = "C01";
        b->DBName = "DEMO";
        b->UserID = "QV";
        b->ServerData.SetValue("BaseLimited", "Y");
        form->DataRights.Clear();
        // DataRights is reduced to the single bit 35 before the call.
        form->DataRights.Include(35);
        Variant result;
        b->OpenLookupWindow(W("CMSMV"), W("01"), result, "t1", "t2", "t3", 0, "", true, false, "E0", Variant("x"));
        QCOMPARE(Utf8(result[0][1].AsText()), std::string("王小明"));
        QCOMPARE(VarArrayHighBound(sent, 1), 18);
        QCOMPARE(sent[0].AsText(), std::string("CMSMV"));
        QCOMPARE(sent[3].AsBoolean(), false);  // flag A
        QCOMPARE(sent[4].AsText(), std::string("E0"));
        QCOMPARE(sent[8].AsInteger(), 1);
        QCOMPARE(sent[9].AsBoolean(), true);   // flag B
        QCOMPARE(sent[10].AsInteger(), 5);     // the product code
        QCOMPARE(sent[11].AsText(), std::string("t3"));  // the texts in reverse order
        QCOMPARE(sent[13].AsText(), std::string("t1"));
        QCOMPARE(sent[14].AsText(), std::string("Y"));
        QCOMPARE(sent[15].AsBoolean(), true);
        QCOMPARE(sent[16].AsBoolean(), false);
        QVERIFY(sent[17].IsObject());
        QCOMPARE(sent[18].AsText(), std::string("QV"));

        // The host collecting the parameters: nothing is opened.
        sent = Variant();
        // In mode 1 nothing is sent to the window. The parameters are stored in LookupParams
        // instead (bounds 0..13, element 13 is "9").
        form->LookupMode = 1;
        b->OpenLookupWindow(W("CMSMV"), W("01"), result, "", "", "", 0, "", false, false, "E0", Variant());
        QVERIFY(sent.IsEmpty());
        QCOMPARE(VarArrayHighBound(form->LookupParams, 1), 13);
        QCOMPARE(form->LookupParams[13].AsText(), std::string("9"));
        // In mode 2 the broker returns ReturnedLookup as the result, without calling F2GetData.
        form->LookupMode = 2;
        form->ReturnedLookup = Variant("answer");
        b->OpenLookupWindow(W("CMSMV"), W("01"), result, "", "", "", 0, "", false, false, "", Variant());
        QCOMPARE(result.AsText(), std::string("answer"));
    }

    // Calculate returns the window's value as text. When the window raises, it returns empty text
    // and shows one error telling the user to update the window's library.
    void calculatorFailureIsReported()
    {
        auto f2 = std::make_shared<Service>();
        f2->Member("GetCalcValue", [](VariantArgs& a) -> Variant {
            if (a[0].AsText() == "1+1")
                return Variant(2);
            throw EOleError("bad expression");
        });
        b->F2Window = Variant(DispatchPtr(f2));
        QCOMPARE(b->Calculate("1+1"), std::string("2"));
        QCOMPARE(b->Calculate("1+"), std::string());
        QCOMPARE(Utf8(box->Shown()[0].text), std::string("请更新F2WindowC.dll "));
    }

    // A one-row data set supplies the key values. QueryMaxSeq yields "unKnow" without a validator,
    // when a named field is missing, and when the validator answers false. Otherwise it yields the
    // value the validator writes into argument 6.
    void highestSequence()
    {
        TClientDataSet ds;
        ds.AddField<TStringField>("TK001", 10);
        ds.AddField<TStringField>("TK002", 4);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("TK001").SetAsString("E001");
        ds.FieldByName("TK002").SetAsString("0003");
        ds.Post();
        std::string highest;
        b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001,");
        QCOMPARE(highest, std::string("unKnow"));  // no validator
        auto validator = std::make_shared<Service>();
        Variant keys;
        bool answer = true;
        // The broker sets ProductID and BaseLimited on the validator, so setters are registered
        // even though they discard the values.
        validator->PutMember("ProductID", [](VariantArgs&, const Variant&) {});
        validator->PutMember("BaseLimited", [](VariantArgs&, const Variant&) {});
        validator->Member("QueryMaxSeq", [&](VariantArgs& a) {
            keys = a[2];
            // Argument 6 is written in place. The broker reads this by-reference slot back into
            // highest.
            a[6] = W("0007");
            return Variant(answer);
        });
        b->Validator = Variant(DispatchPtr(validator));
        b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001,");
        QCOMPARE(highest, std::string("0007"));
        // For "TK001," the trailing comma adds no key, so the key array has only index 0.
        QCOMPARE(VarArrayHighBound(keys, 1), 0);
        // Every named key counts, also without a trailing comma.
        b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001,TK002");
        QCOMPARE(VarArrayHighBound(keys, 1), 1);
        QCOMPARE(keys[1].AsText(), std::string("0003"));
        b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001,NOFIELD");
        QCOMPARE(highest, std::string("unKnow"));
        answer = false;
        b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001");
        QCOMPARE(highest, std::string("unKnow"));
    }

    // Each counter answer maps to a return value and the message code expected: 0 queues the job
    // with an information message, 1 and 2 fail with an error, and any other answer fails
    // silently.
    void approvalJobAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("queued") << 0 << true << "I200007";
        QTest::newRow("busy") << 1 << false << "E200128";
        QTest::newRow("flow") << 2 << false << "E200129";
        QTest::newRow("unknown") << 9 << false << "";
    }
    // A 16-element document goes out as the first element of the second GETCOUNTER argument. That
    // inner array has bounds 0..13, with "6" at 2, "SP8" at 13, and a 17-element job at 4 whose
    // last element is "15".
    void approvalJobAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(QString, message);
        auto counter = std::make_shared<Service>();
        Variant outer;
        counter->Member("GETCOUNTER", [&](VariantArgs& a) {
            outer = a[1][0];
            return Variant(answer);
        });
        b->Counter = Variant(DispatchPtr(counter));
        // Converted to the process code page, 936 here, because the broker holds FlowOptions as
        // ANSI text.
        b->FlowOptions = Utf8ToAnsi("A§B");
        std::vector<Variant> data;
        for (int i = 0; i < 16; ++i)
            data.push_back(Variant(std::to_string(i)));
        QCOMPARE(b->SendDocument(1, VarArrayOf(data)), result);
        QCOMPARE(VarArrayHighBound(outer, 1), 13);     // the 16-element form adds two values
        QCOMPARE(outer[13].AsText(), std::string("SP8"));
        QCOMPARE(outer[2].AsText(), std::string("6"));
        QCOMPARE(VarArrayHighBound(outer[4], 1), 16);  // the job has 17 elements
        QCOMPARE(outer[4][16].AsText(), std::string("15"));
        // One message for the rows that name a code, none for the unknown answer.
        QCOMPARE(box->Shown().size(), size_t(message.isEmpty() ? 0 : 1));
    }

    // The dialog decodes the text in the code page the screen shows, which
    // need not be the process's: a GB process may drive a Big5 screen and a
    // Big5 process a GB one.
    void codedMessagesReachTheScreenIntact_data()
    {
        // Each row pairs a process code page with a screen. The expected text and OK caption are
        // in the screen's script, not in the process's script.
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ok");
        const QString gbText = QString::fromUtf8("确定要删除本笔资料吗?"), big5Text = QString::fromUtf8("確定要刪除本筆資料嗎?");
        QTest::newRow("GB process, GB screen") << 936u << "936" << gbText << QString::fromUtf8("确定");
        QTest::newRow("GB process, Big5 screen") << 936u << "950" << big5Text << QString::fromUtf8("確定");
        QTest::newRow("Big5 process, Big5 screen") << 950u << "950" << big5Text << QString::fromUtf8("確定");
        QTest::newRow("Big5 process, GB screen") << 950u << "936" << gbText << QString::fromUtf8("确定");
    }
    void codedMessagesReachTheScreenIntact()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, screen);
        QFETCH(QString, text);
        QFETCH(QString, ok);
        // Puts the scripted service and code page 936 back, even when a comparison ends the test
        // early.
        auto restore = qScopeGuard([this] {
            SetMessageService(box);
            SetACP(936);
        });
        test::ClientFolder client;  // no language files: the built-in texts
        client.Use(screen.toStdString(), LANGUAGE_TABLE);
        // The screen's code page also becomes the UI code page of the form.
        MakeForm(acp, screen.toLatin1().constData());

        // What the broker hands over says how to read it...
        b->ShowCodeMessage("C", "000001");
        MessageRequest r = box->Shown().at(0);
        // The request is decoded with the code page it carries. trimmed drops the padding spaces
        // before comparing.
        QCOMPARE(QString::fromStdU16String(AnsiToWide(r.text, r.codePage)).trimmed(), text);
        QCOMPARE(QString::fromStdU16String(AnsiToWide(r.buttonCaptions.at(0).second, r.codePage)), ok);
        // ...and the dialog reads it so.
        SetMessageService(std::make_shared<QtMessageService>());
        ShownDialog seen = ReadNextDialog([&] { b->ShowCodeMessage("C", "000001"); });
        QCOMPARE(seen.text.trimmed(), text);
        QVERIFY2(seen.buttons.contains(ok), qPrintable(seen.buttons.join('|')));

        // Kind "T" adds its question, and wide arguments join in the same code page.
        box->Clear();
        // The scripted service is reinstalled before the T call so its request can be inspected.
        SetMessageService(box);
        // With the template "%s", the text starts with the argument, which makes the argument's
        // conversion to the screen's script visible.
        host->messages["E200119"] = "%s";
        b->ShowCodeMessage("T", "200119", mbOK, true, 936, {Variant(u"员工代号")});
        MessageRequest t = box->Shown().at(0);
        QString shown = QString::fromStdU16String(AnsiToWide(t.text, t.codePage));
        QString repeated = QString::fromUtf8(screen == "950" ? "員工代號" : "员工代号");
        QString more = QString::fromUtf8(screen == "950" ? "是否繼續?" : "是否继续?");
        QVERIFY2(shown.startsWith(repeated) && shown.contains("\n" + more), qPrintable(shown));
    }

    // Three ways of getting no usable answer: no counter, an unassigned answer and a null answer.
    void approvalJobWithoutAnAnswerFails_data()
    {
        QTest::addColumn<bool>("counter");
        QTest::addColumn<Variant>("answer");
        QTest::newRow("no counter") << false << Variant();
        QTest::newRow("unassigned answer") << true << Variant();
        QTest::newRow("null answer") << true << Variant::Null();
    }
    // Each case must make SendDocument return false, and show no message at all.
    void approvalJobWithoutAnAnswerFails()
    {
        QFETCH(bool, counter);
        QFETCH(Variant, answer);
        if (counter) {
            auto service = std::make_shared<Service>();
            service->Member("GETCOUNTER", [answer](VariantArgs&) { return answer; });
            b->Counter = Variant(DispatchPtr(service));
        }
        std::vector<Variant> data;
        for (int i = 0; i < 14; ++i)
            data.push_back(Variant(std::to_string(i)));
        QVERIFY(!b->SendDocument(1, VarArrayOf(data)));
        QVERIFY(box->Shown().empty());  // in particular not "queued"
    }

    // The task centre's link is markup around an address: no part of either
    // may end them early.
    void taskCentreLinkIsEscaped_data()
    {
        // Rows pair a process code page with a company, a condition, a program name and the exact
        // link expected. Markup characters in the company and name become entities (for example
        // "A&B" becomes "A&amp;B"). In the condition, space, <, ", /, # and % become percent
        // codes, so "'E 01'" becomes "'E%2001'".
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QByteArray>("company");
        QTest::addColumn<QByteArray>("condition");
        QTest::addColumn<QByteArray>("name");  // UTF-8
        QTest::addColumn<QByteArray>("link");  // UTF-8
        QTest::newRow("plain") << 936u << QByteArray("DEMO") << QByteArray("TJ001='E0001'") << QByteArray("员工限销商品")
                               << QByteArray("<A href=\"velt://Zentar/DEMO/QTMI22/query/TJ001='E0001'\">员工限销商品</A>");
        QTest::newRow("markup and separators")
            << 936u << QByteArray("A&B") << QByteArray("TJ001='E 01' AND TJ002<\"5\"/#%") << QByteArray("<b>员工</b> & co")
            << QByteArray("<A href=\"velt://Zentar/A&amp;B/QTMI22/query/TJ001='E%2001'%20AND%20TJ002%3C%225%22%2F%23%25\">"
                          "&lt;b&gt;员工&lt;/b&gt; &amp; co</A>");
        // "許" is B3 5C in Big5: its trail byte is a backslash and stays as it is.
        QTest::newRow("Big5 trail byte") << 950u << QByteArray("DEMO") << QByteArray("TJ003='許'") << QByteArray("許可")
                                         << QByteArray("<A href=\"velt://Zentar/DEMO/QTMI22/query/TJ003='許'\">許可</A>");
    }
    // SendDocument kind 3 builds the link from the company, the program id, the condition and the
    // name returned by the counter. It then has the host run TMCI05 with the link at element 2 of
    // parameters[1].
    void taskCentreLinkIsEscaped()
    {
        QFETCH(unsigned, acp);
        QFETCH(QByteArray, company);
        QFETCH(QByteArray, condition);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, link);
        // Only the code page is restored. The scripted service is never replaced in this test.
        auto restore = qScopeGuard([] { SetACP(936); });
        MakeForm(acp, acp == 950 ? "950" : "936");
        auto counter = std::make_shared<Service>();
        counter->Member("GETCOUNTER", [&](VariantArgs&) {
            return VarArrayOf({VarArrayOf({W(name.constData()), W("")})});
        });
        b->Counter = Variant(DispatchPtr(counter));
        b->CompanyID = company.toStdString();
        b->ProgramID = "QTMI22";
        // The condition is converted to the process code page, so the Big5 row passes its text as
        // Big5 bytes.
        b->SendDocument(3, Variant(Utf8ToAnsi(condition.toStdString())));
        QCOMPARE(host->execWorkHeader[2].AsText(), std::string("TMCI05"));
        QCOMPARE(QByteArray::fromStdString(host->execWorkParameters[1][2].AsUtf8()), link);
    }

    // Without a work center there is nowhere to send work: nothing happens.
    void noWorkCenterIsQuiet()
    {
        // With the work center removed, RunWork and SendDocument have nowhere to send work: both
        // must return without a message box.
        b->WorkCenter = Variant();
        b->RunWork(VarArrayOf({W("QV"), W("DEMO"), W("QTMR22")}), Variant(1));
        QVERIFY(!b->SendDocument(3, Variant("TJ001='E0001'")));
        QVERIFY(box->Shown().empty());
    }

    // A counter's answer that is not [0..1, 0..n] does not stop the form:
    // the parameters keep what they had, and the fault is logged.
    void malformedSystemParameters_data()
    {
        // Three malformed answers: a single row of names, a flat one-dimensional array, and a 2×2
        // array whose second value is an array instead of text.
        QTest::addColumn<Variant>("answer");
        // The bounds 0..0 and 0..1 give one row, so there is no row of values.
        Variant oneRow = VarArrayCreate({0, 0, 0, 1});
        oneRow.Put(0, 0, W("SYS001"));
        oneRow.Put(0, 1, W("SYS002"));
        QTest::newRow("one row") << oneRow;
        QTest::newRow("one dimension") << VarArrayOf({W("SYS001"), W("5")});
        Variant noText = VarArrayCreate({0, 1, 0, 1});
        noText.Put(0, 0, W("SYS001"));
        noText.Put(1, 0, W("5"));
        noText.Put(0, 1, W("SYS002"));
        noText.Put(1, 1, VarArrayOf({W("a"), W("b")}));  // a value that is no text
        QTest::newRow("value without text") << noText;
    }
    // LoadSysParams still returns true, SYS001 keeps the value set before the call, and SYS002
    // stays empty. Today's Brokers log must hold exactly one line, starting with "LoadSysParams:
    // ".
    void malformedSystemParameters()
    {
        QFETCH(Variant, answer);
        test::ClientFolder client;
        client.Use("936");
        auto counter = std::make_shared<Service>();
        counter->Member("GetSysInfo", [answer](VariantArgs&) { return answer; });
        b->Counter = Variant(DispatchPtr(counter));
        b->SetSysParam("SYS001", "4");
        QVERIFY(b->LoadSysParams());
        QCOMPARE(b->GetSysParam("SYS001"), std::string("4"));
        QCOMPARE(b->GetSysParam("SYS002"), std::string());
        QStringList log = AlertLines("Brokers");
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith("LoadSysParams: "), qPrintable(log[0]));
    }

    // Where the broker answers quietly (false, "unKnow", a beep), the error
    // behind the answer is written to the alert log.
    void swallowedErrorsAreLogged_data()
    {
        // Each row names one broker path and the exact alert line its swallowed error must
        // produce: the path name, a colon, then the error text.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("services") << "ConnectServices" << "ConnectServices: the validator is not installed";
        QTest::newRow("check") << "CheckValue" << "CheckValue: the validator failed";
        QTest::newRow("highest sequence") << "QueryMaxSeq" << "QueryMaxSeq: the validator failed";
        QTest::newRow("lookup product") << "OpenLookupWindow" << "OpenLookupWindow: no product";
    }
    // Each path is made to fail through a raising member. The quiet answer is checked first, and
    // then the log must equal that one line and nothing else.
    void swallowedErrorsAreLogged()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        test::ClientFolder client;
        client.Use("936");
        auto validator = std::make_shared<Service>();
        validator->PutMember("ProductID", [](VariantArgs&, const Variant&) {});
        validator->PutMember("BaseLimited", [](VariantArgs&, const Variant&) {});
        for (const char* member : {"CheckValue", "QueryMaxSeq"})
            validator->Member(member, [](VariantArgs&) -> Variant { throw EOleError("the validator failed"); });
        Variant result;
        if (path == "ConnectServices") {
            host->failing = "Com_Validator";
            QVERIFY(!b->ConnectServices());
        } else if (path == "CheckValue") {
            b->Validator = Variant(DispatchPtr(validator));
            QVERIFY(!b->CheckValue("CMSMV", "01", result, Variant()));
        } else if (path == "QueryMaxSeq") {
            b->Validator = Variant(DispatchPtr(validator));
            TClientDataSet ds;
            ds.AddField<TStringField>("TK001", 10);
            ds.CreateDataSet();
            ds.Append();
            ds.Post();
            std::string highest;
            b->QueryMaxSeq(&ds, "GSPTK", highest, "", "TK001");
            QCOMPARE(highest, std::string("unKnow"));
        } else {
            // The host's ProductID now raises. The lookup must still return the window's answer,
            // with only the log line as a trace of the failure.
            host->Member("ProductID", [](VariantArgs&) -> Variant { throw EOleError("no product"); });
            auto f2 = std::make_shared<Service>();
            f2->Member("F2GetData", [](VariantArgs&) { return Variant("chosen"); });
            b->F2Window = Variant(DispatchPtr(f2));
            b->OpenLookupWindow(W("CMSMV"), W("01"), result, "", "", "", 0, "", false, false, "", Variant());
            QCOMPARE(result.AsText(), std::string("chosen"));
        }
        QCOMPARE(AlertLines("Brokers"), QStringList{line});
    }
};

// Runs TstBroker through the program's test entry macro. The .moc include is needed because
// Q_OBJECT is declared in this .cpp file.
ZENTAR_TEST_MAIN(TstBroker)
#include "tst_broker.moc"
