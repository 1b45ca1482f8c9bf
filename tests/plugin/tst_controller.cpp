// The program library driven end to end as the shell drives it.
#include "HostFixture.h"
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/VariantMeta.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace zentar;
using namespace zentar::test;

using Codes = std::vector<int>;

// Each test gets a new Host from init, with a fresh demo database and the default interface code
// page. cleanup destroys it, so notifications, shown messages and the work-center version never
// carry over from one test to the next.
class TstController : public QObject {
    Q_OBJECT
    std::unique_ptr<Host> host;

    // Runs the event loop a fixed five times so that events the form posted, such as a deferred
    // close, arrive before the test compares notifications; it does not wait on any condition.
    static void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    // The process code page is set to 936 once, before any host or controller exists, so every
    // test converts text the same way.
    void initTestCase() { SetACP(936); }
    void init() { host = std::make_unique<Host>(QTMI22C_LIBRARY); }
    void cleanup() { host.reset(); }

    void getControllerGivesIndependentControllers()
    {
        auto a = host->NewController();
        auto b = host->NewController();
        QVERIFY(a.get() != b.get());
        // Both controllers start without a form, and making a form on a does not give b one, so
        // the two controllers share no form state.
        QVERIFY(a->IsFormFree() && b->IsFormFree());
        QCOMPARE(a->CreateForm(Host::Params()), 0);
        QVERIFY(!a->IsFormFree());
        QVERIFY(b->IsFormFree());
        // Without a form everything answers "nothing".
        Variant info;
        // Without a form, GetInfo, SetParams and SetOpenMode return -1, GetHandle returns 0 and
        // GetVisible returns false. GetVersion and ShowFormModal leave their out arguments alone,
        // which is proved by presetting them to "unchanged" and 7.
        QCOMPARE(b->GetInfo(info), -1);
        QCOMPARE(b->SetParams(VarArrayOf({Variant(), Variant("x")})), -1);
        QCOMPARE(b->SetOpenMode(1, 255, Variant()), -1);
        QCOMPARE(b->GetHandle(), THandle(0));
        QVERIFY(!b->GetVisible());
        std::u16string version = u"unchanged";
        b->GetVersion(version);
        QCOMPARE(version, std::u16string(u"unchanged"));
        b->CloseForm(false);
        Variant result(7);
        b->ShowFormModal(result);
        QCOMPARE(result.AsInteger(), 7);
    }

    void createFormStartsTheProgram()
    {
        auto c = host->NewController();
        QCOMPARE(c->CreateForm(Host::Params()), 0);
        // CreateForm reports only ncFormCreated; it does not show the form, so no ncFormShow
        // follows.
        QCOMPARE(host->notifications, Codes{ncFormCreated});
        std::u16string version;
        c->GetVersion(version);
        QCOMPARE(version, std::u16string(u"20030329-5.0.0.0"));
        Variant info;
        QCOMPARE(c->GetInfo(info), 0);
        // A high bound of 3 means four entries: user and company from Host::Params, then the
        // program code and the program name.
        QCOMPARE(VarArrayHighBound(info, 1), 3);
        QCOMPARE(info[0].AsUtf8(), std::string("DS"));
        QCOMPARE(info[1].AsUtf8(), std::string("DEMO"));
        QCOMPARE(info[2].AsUtf8(), std::string("QTMI22"));  // derived from the library's file name
        QCOMPARE(info[3].AsUtf8(), std::string("员工限销商品"));  // the program's registration
        QWidget* form = Host::FormOf(*c);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QString::fromUtf8("员工限销商品[DEMO]"));
        // The fifth host parameter, "extra", becomes the form's HostValue property.
        QCOMPARE(form->property("HostValue").value<Variant>().AsUtf8(), std::string("extra"));
        QVERIFY(host->messages->Shown().empty());
    }

    void secondCreateFormKeepsNotificationsSingle()
    {
        auto c = host->NewController();
        QCOMPARE(c->CreateForm(Host::Params()), 0);
        // A second CreateForm on a controller that already has a form returns 0 but is not
        // reported again.
        QCOMPARE(c->CreateForm(Host::Params()), 0);  // start-up again, no second 256
        QCOMPARE(host->notifications, Codes{ncFormCreated});
        c->SetVisible(true);
        c->SetVisible(false);
        c->SetVisible(true);
        // Every SetVisible call is reported in call order, even when it switches back to a state
        // seen earlier.
        QCOMPARE(host->notifications, (Codes{ncFormCreated, ncFormShow, ncFormHide, ncFormShow}));
        QVERIFY(c->GetVisible());
        host->notifications.clear();
        c->CloseForm(false);
        // CloseForm(false) reports close, then destroy, and leaves the controller without a form.
        QCOMPARE(host->notifications, (Codes{ncFormClose, ncFormDestroy}));
        QVERIFY(c->IsFormFree());
        // A controller can make a new form after its form is gone.
        host->notifications.clear();
        QCOMPARE(c->CreateForm(Host::Params()), 0);
        QCOMPARE(host->notifications, Codes{ncFormCreated});
    }

    // The work center answers DependencyVersion with the row's value, and only 8000 passes. A
    // lower value blames the work center; a higher one blames the program. A missing or
    // non-numeric answer gives the work-center text with the underlying error appended after "!".
    void versionCheck_data()
    {
        QTest::addColumn<Variant>("version");
        QTest::addColumn<QString>("error");
        QTest::newRow("8000") << Variant(8000) << QString();
        QTest::newRow("7999") << Variant(7999) << "CorvinWorkCenter version too old,please update.";
        QTest::newRow("8001") << Variant(8001) << "This program's version is too old, please update.";
        QTest::newRow("not answered") << Variant()
                                      << "CorvinWorkCenter version too old,please update!Method 'DependencyVersion' "
                                         "not supported by automation object";
        QTest::newRow("not a number") << Variant("eight thousand")
                                      << "CorvinWorkCenter version too old,please update!Could not convert variant of "
                                         "type (String) into type (Integer)";
    }
    void versionCheck()
    {
        QFETCH(Variant, version);
        QFETCH(QString, error);
        // This must be set before CreateForm, because the version check runs inside CreateForm.
        host->workCenter->version = version;
        auto c = host->NewController();
        if (error.isEmpty()) {
            QCOMPARE(c->CreateForm(Host::Params()), 0);
            QVERIFY(host->messages->Shown().empty());
            return;
        }
        try {
            c->CreateForm(Host::Params());
            QFAIL("the version check passed");
        } catch (const Exception& e) {
            QCOMPARE(QString::fromStdString(e.Message()), error);
        }
        // One message, the one that names the real cause.
        auto texts = host->MessageTexts();
        QCOMPARE(texts.size(), size_t(1));
        // The message box shows the exception text or a leading part of it: for "not answered",
        // the shown text stops before the "!" and the appended error.
        QVERIFY(error.startsWith(QString::fromStdString(texts[0])));
        QCOMPARE(host->messages->Shown()[0].type, TMsgDlgType::mtCustom);
        // The half-started form stays with the controller until it is closed.
        QVERIFY(!c->IsFormFree());
        QVERIFY(host->notifications.empty());
        c->CloseForm(false);
        QVERIFY(c->IsFormFree());
    }

    // Bit 256 is always added; host bits 1, 4 and 16 pass through unchanged, while host bit 2
    // becomes form bit 8 and host bit 8 becomes form bit 2. Example: host 2 gives 256|8 = 264, and
    // host 255 gives 511.
    void rightsCrossing_data()
    {
        QTest::addColumn<uint>("hostRights");
        QTest::addColumn<int>("formRights");
        QTest::newRow("none") << 0u << 256;
        QTest::newRow("all") << 255u << 511;
        QTest::newRow("host delete bit") << 2u << (256 | 8);
        QTest::newRow("host edit bit") << 8u << (256 | 2);
        QTest::newRow("add query print") << (1u | 4u | 16u) << (256 | 1 | 4 | 16);
    }
    void rightsCrossing()
    {
        QFETCH(uint, hostRights);
        QFETCH(int, formRights);
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        QCOMPARE(c->SetOpenMode(0, hostRights, Variant()), 0);
        QCOMPARE(Host::FormOf(*c)->property("Rights").toInt(), formRights);
        // Rights are only ever removed.
        c->SetOpenMode(0, 255, Variant());
        QCOMPARE(Host::FormOf(*c)->property("Rights").toInt(), formRights);
    }

    void openModes()
    {
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        QWidget* form = Host::FormOf(*c);
        c->SetOpenMode(10, 255, Variant("doc-1"));
        // Host mode 10 becomes form mode 9 and keeps its data, "doc-1".
        QCOMPARE(form->property("OpenMode").toInt(), 9);
        QCOMPARE(form->property("OpenData").value<Variant>().AsText(), std::string("doc-1"));
        // Host mode 6 maps to 0 and its data is dropped, so OpenData still holds "doc-1" from the
        // earlier call.
        c->SetOpenMode(6, 255, Variant("ignored"));
        QCOMPARE(form->property("OpenMode").toInt(), 0);
        QCOMPARE(form->property("OpenData").value<Variant>().AsText(), std::string("doc-1"));
    }

    // Element 1 of the array may be a condition text, a two-element array of condition and extra
    // parameter, or null, which clears the condition. A bare string, null, an array without
    // element 1, or a one-element inner array returns -1.
    void setParamsShapes()
    {
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        QWidget* form = Host::FormOf(*c);
        QCOMPARE(c->SetParams(VarArrayOf({Variant(), Variant(u"TJ001='A'")})), 0);
        QCOMPARE(form->property("QueryCondition").toString(), QString("TJ001='A'"));
        QCOMPARE(c->SetParams(VarArrayOf({Variant(), VarArrayOf({Variant(u"TJ002>'1'"), Variant(42)})})), 0);
        QCOMPARE(form->property("QueryCondition").toString(), QString("TJ002>'1'"));
        QCOMPARE(form->property("ExtraParam").value<Variant>().AsInteger(), 42);
        QCOMPARE(c->SetParams(VarArrayOf({Variant(), Variant::Null()})), 0);
        QCOMPARE(form->property("QueryCondition").toString(), QString());
        QCOMPARE(c->SetParams(Variant(u"TJ001='A'")), -1);
        QCOMPARE(c->SetParams(Variant::Null()), -1);
        QCOMPARE(c->SetParams(VarArrayOf({Variant()})), -1);  // no element 1
        QCOMPARE(c->SetParams(VarArrayOf({Variant(), VarArrayOf({Variant(u"x")})})), -1);
    }

    void showFormModalReturnsTheFormsValue()
    {
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        QWidget* form = Host::FormOf(*c);
        Variant answer = VarArrayOf({VarArrayOf({Variant(u"TJ001")}), VarArrayOf({Variant(u"A001")})});
        // The timer fires inside ShowFormModal's modal loop, once the form is visible. It sets
        // ReturnValue and ReturnCode and closes the window as a user would. ShowFormModal then
        // copies both values into result and the controller and frees the form.
        QTimer::singleShot(0, form, [&] {
            QVERIFY(form->isVisible());
            form->setProperty("ReturnValue", QVariant::fromValue(answer));
            form->setProperty("ReturnCode", 2);
            form->close();  // the user closes the window
        });
        // Cleared so that only the notifications of the modal run are compared.
        host->notifications.clear();
        Variant result;
        c->ShowFormModal(result);
        QCOMPARE(result, answer);
        QVERIFY(c->IsFormFree());
        QCOMPARE(c->ReturnValue, answer);
        QCOMPARE(c->ReturnCode, 2);
        // The close is reported once, then the hide of the modal loop, then the destruction.
        QCOMPARE(host->notifications, (Codes{ncFormShow, ncFormClose, ncFormHide, ncFormDestroy}));
    }

    void freeingTheControllerClosesAVisibleForm()
    {
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        c->SetVisible(true);
        host->notifications.clear();
        // Destroying the controller while its form is visible sends the same close and destroy
        // that CloseForm sends.
        c.reset();
        QCOMPARE(host->notifications, (Codes{ncFormClose, ncFormDestroy}));
    }

    void closingTheWindowHidesTheForm()
    {
        auto c = host->NewController();
        c->CreateForm(Host::Params());
        c->SetVisible(true);
        host->notifications.clear();
        Host::FormOf(*c)->close();
        // Closing the window itself only hides the form: the controller keeps it and can show it
        // again.
        QCOMPARE(host->notifications, (Codes{ncFormClose, ncFormHide}));
        QVERIFY(!c->GetVisible());
        QVERIFY(!c->IsFormFree());
    }

    void fourElementHostArray()
    {
        auto c = host->NewController();
        // With only four host parameters CreateForm still returns 0. It shows one error message
        // with the checked text and posts a close for later.
        QCOMPARE(c->CreateForm(Host::Params(4)), 0);
        auto texts = host->MessageTexts();
        QCOMPARE(texts.size(), size_t(1));
        QVERIFY(QString::fromStdString(texts[0]).contains(QString::fromUtf8("作业启动参数不足")));
        QCOMPARE(host->messages->Shown()[0].type, TMsgDlgType::mtError);
        // The form is made visible first, so the posted close that Pump delivers reports a hide.
        c->SetVisible(true);
        host->notifications.clear();
        Pump();  // the posted close arrives
        QCOMPARE(host->notifications, (Codes{ncFormClose, ncFormHide}));
        QVERIFY(!c->GetVisible());
        host->notifications.clear();
        // The window close left the form alive, so freeing the controller still reports close and
        // destroy.
        c.reset();
        QCOMPARE(host->notifications, (Codes{ncFormClose, ncFormDestroy}));
    }

    // The program code comes from the library's file name, however deep the
    // folder it is installed in.
    void libraryInADeepFolder()
    {
        QTemporaryDir dir;
        QString folder = dir.path();
        // Adds 61-character segments until the path reaches 300 characters. A 20-character
        // temporary path, for example, gains five segments: 20 + 5 × 61 = 325.
        while (folder.size() < 300)
            folder += "/" + QString(60, 'd');
        QVERIFY(QDir().mkpath(folder));
        const QString copy = folder + "/libQTMI22C.so";
        QVERIFY(QFile::copy(QTMI22C_LIBRARY, copy));
        QVERIFY(copy.size() > 300);
        // A copy is a library of its own: the first one, loaded from the build
        // folder, may already be in the process.
        Host deep(copy.toUtf8().constData());
        auto c = deep.NewController();
        QCOMPARE(c->CreateForm(Host::Params()), 0);
        Variant info;
        QCOMPARE(c->GetInfo(info), 0);
        // The code comes only from the file name, so the long folder does not change it.
        QCOMPARE(info[2].AsUtf8(), std::string("QTMI22"));
        c->CloseForm(true);
    }

    void threeElementHostArrayFails()
    {
        auto c = host->NewController();
        // With three host parameters CreateForm throws a bad-index error after one message has
        // been shown. The half-made form stays with the controller until CloseForm(true) frees it.
        QVERIFY_THROWS_EXCEPTION(EVariantBadIndexError, c->CreateForm(Host::Params(3)));
        QCOMPARE(host->MessageTexts().size(), size_t(1));  // E 000038 first
        QVERIFY(!c->IsFormFree());
        c->CloseForm(true);
        QVERIFY(c->IsFormFree());
    }
};

ZENTAR_TEST_MAIN(TstController)
#include "tst_controller.moc"
