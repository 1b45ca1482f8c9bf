// The controller's rules, with the library's units linked in directly.
#include "ClientFolder.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "forms/RadicalCF.h"
#include "plugin/DLLFunc.h"
#include "plugin/DLLMTCtrller.h"
#include "platform/CodePage.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <cstring>

using namespace zentar;

// Registers the vector of Variants with Qt's meta-type system so that
// messageFormattingNeverFails_data can use it as a column type.
Q_DECLARE_METATYPE(std::vector<zentar::Variant>)

namespace {

// A program form whose create handler fails; it counts the instances alive.
class TfrmFailingCreate : public TfrmRadical {
    Q_OBJECT
public:
    // The constructor raises the count and the destructor lowers it, so a count of 0 after a
    // failed create proves the half-made form was destroyed.
    static inline int alive = 0;
    TfrmFailingCreate() { ++alive; }
    ~TfrmFailingCreate() override { --alive; }
    void FormCreate(QObject* sender) override
    {
        // The base handler runs first, so the exception comes after the form is fully set up.
        TfrmRadical::FormCreate(sender);
        throw Exception("the data module cannot be made");
    }
};

// A program form whose memory is kept, poisoned, after it is freed, so that a
// late write into a freed form shows.
class TfrmPoisonedOnFree : public TfrmRadical {
    Q_OBJECT
public:
    // The address and size of one freed form, kept so its bytes can be checked and later released.
    struct Block {
        void* at;
        size_t size;
    };
    static inline std::vector<Block> freed;
    // This class-specific sized delete does not release the memory. It fills the memory with 0xDD
    // and records the block, so reading it afterwards stays valid. Release must hand it back.
    static void operator delete(void* p, size_t size)
    {
        std::memset(p, 0xDD, size);
        freed.push_back({p, size});
    }
    // True when every byte still holds the fill value, meaning nothing wrote to the form after its
    // delete.
    static bool Untouched(const Block& b)
    {
        const auto* bytes = static_cast<const unsigned char*>(b.at);
        for (size_t i = 0; i < b.size; ++i)
            if (bytes[i] != 0xDD)
                return false;
        return true;
    }
    // Returns every recorded block to the global operator delete and empties the list. The test's
    // scope guard calls it, so it runs even when a check fails.
    static void Release()
    {
        for (const Block& b : freed)
            ::operator delete(b.at);
        freed.clear();
    }
    bool refuseToClose = true;
    // Every close is refused while refuseToClose is set.
    bool CloseQuery() override { return !refuseToClose; }
};

// Reads the alert log file named for the tag, "D" and the current time. Empty lines are dropped
// and each line is cut after its first "] ", so "[...] GetController: x" becomes "GetController:
// x". A missing file gives an empty list.
QStringList AlertLines(const char* tag)
{
    QFile f(QString::fromStdString((AlertLogFolder() / AlertLogFileName(tag, "D", Now())).string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line.mid(line.indexOf("] ") + 2));
    return lines;
}

}  // namespace

class TstPluginUnits : public QObject {
    Q_OBJECT
private slots:
    void missingClassVariables()
    {
        test::ClientFolder client;
        client.Use("936");
        auto savedController = DLLControllerClass;
        auto savedForm = frmRadicalClass;
        // The guard puts both class variables back however the test ends, so later tests see the
        // real factories.
        auto restore = qScopeGuard([&] {
            DLLControllerClass = savedController;
            frmRadicalClass = savedForm;
        });
        // Nothing crosses the C entry point: no controller, and the reason in the log.
        DLLControllerClass = nullptr;
        // When DLLControllerClass is null or its factory throws, GetController returns null and
        // logs the reason instead of throwing. The second failure is the log's second line, hence
        // value(1).
        QCOMPARE(GetController(), nullptr);
        QCOMPARE(AlertLines("DLLFunc"),
                 QStringList{"GetController: QVR DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible"});
        DLLControllerClass = [] () -> TDLLBaseController* { throw std::runtime_error("out of memory"); };
        QCOMPARE(GetController(), nullptr);
        QCOMPARE(AlertLines("DLLFunc").value(1), QString("GetController: out of memory"));
        DLLControllerClass = savedController;

        // A controller is still made, but CreateForm throws the internal-error Exception and
        // leaves no form behind.
        frmRadicalClass = nullptr;
        std::unique_ptr<TDLLBaseController> c(GetController());
        try {
            c->CreateForm(VarArrayOf({Variant(u"QV"), Variant(u"DEMO"), Variant(u"DEMO"), Variant(0), Variant()}));
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("QVR DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible"));
        }
        QVERIFY(c->IsFormFree());
    }

    // A form whose create handler raises is not left behind, whether made
    // directly or by the controller.
    void failingCreateHandlerLeavesNoForm()
    {
        auto savedForm = frmRadicalClass;
        auto restore = qScopeGuard([&] {
            frmRadicalClass = savedForm;
            TfrmRadical::CreatingForHost = false;
        });
        TfrmRadical::CreatingForHost = true;
        // Made directly, the exception passes out of CreateRadicalForm and no instance survives.
        QVERIFY_THROWS_EXCEPTION(Exception, CreateRadicalForm<TfrmFailingCreate>());
        QCOMPARE(TfrmFailingCreate::alive, 0);

        TfrmRadical::CreatingForHost = false;
        // Made through the controller, CreateForm throws, no instance survives, the controller has
        // no form and CreatingForHost ends up false.
        frmRadicalClass = &CreateRadicalForm<TfrmFailingCreate>;
        std::unique_ptr<TDLLBaseController> c(GetController());
        QVERIFY_THROWS_EXCEPTION(Exception, c->CreateForm(VarArrayOf({Variant(u"QV"), Variant(u"DEMO"),
                                                                      Variant(u"DEMO"), Variant(0), Variant()})));
        QCOMPARE(TfrmFailingCreate::alive, 0);
        QVERIFY(c->IsFormFree());
        QVERIFY(!TfrmRadical::CreatingForHost);
    }

    // The host may free a modal form from its close notification even when the
    // form refused to close: the modal loop must not touch it afterwards.
    void formFreedWhileClosingModally()
    {
        auto restore = qScopeGuard([] {
            TfrmRadical::CreatingForHost = false;
            TfrmPoisonedOnFree::Release();
        });
        TfrmRadical::CreatingForHost = true;
        auto* form = static_cast<TfrmPoisonedOnFree*>(CreateRadicalForm<TfrmPoisonedOnFree>());
        int closes = 0;
        // OnClose frees the form during the very close that the form refused, which action caNone
        // shows.
        form->OnClose = [&](QObject* sender, TCloseAction& action) {
            ++closes;
            QCOMPARE(action, TCloseAction::caNone);  // it refused
            static_cast<TQVForm*>(sender)->Free();
        };
        // The timer is posted so it runs inside ShowModal's loop. mrOk starts a close, CloseQuery
        // refuses it, and OnClose frees the form. ShowModal must then return mrCancel without
        // writing to the freed memory, which Untouched checks.
        QTimer::singleShot(0, form, [form] { form->SetModalResult(mrOk); });
        QCOMPARE(form->ShowModal(), int(mrCancel));
        QCOMPARE(closes, 1);
        QCOMPARE(TfrmPoisonedOnFree::freed.size(), size_t(1));
        QVERIFY2(TfrmPoisonedOnFree::Untouched(TfrmPoisonedOnFree::freed[0]), "the freed form was written to");
    }

    void openModeTable_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("keepsData");
        // Each row is host mode, form mode, keeps data. Modes 0–5 pass through unchanged; 7 and 8
        // pass and keep data; 10 becomes 9 and keeps data; 12 and 13 become 10 and 11; 6, 9, 11,
        // 14, 99 and -1 become 0.
        const int table[][3] = {{0, 0, 0},  {1, 1, 0},  {2, 2, 0},  {3, 3, 0},  {4, 4, 0},  {5, 5, 0},
                                {6, 0, 0},  {7, 7, 1},  {8, 8, 1},  {9, 0, 0},  {10, 9, 1}, {11, 0, 0},
                                {12, 10, 0}, {13, 11, 0}, {14, 0, 0}, {99, 0, 0}, {-1, 0, 0}};
        for (const auto& row : table)
            QTest::addRow("host %d", row[0]) << row[0] << row[1] << bool(row[2]);
    }
    void openModeTable()
    {
        QFETCH(int, host);
        QFETCH(int, form);
        QFETCH(bool, keepsData);
        // keeps starts as the opposite of the expected value, so the comparison proves MapOpenMode
        // wrote it in every row.
        bool keeps = !keepsData;
        QCOMPARE(int(MapOpenMode(host, &keeps)), form);
        QCOMPARE(keeps, keepsData);
    }

    void programCode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        // In the expected codes, the base name is uppercased, "lib" and the extension are dropped,
        // and letters after the last digit are cut. "libQTMI22C.so" gives "QTMI22", "ABC12X3.DLL"
        // stays whole, and names without a digit before the extension give "".
        QTest::newRow("dll") << "C:\\Corvin\\QTMI22C.dll" << "QTMI22";
        QTest::newRow("shared object") << "/opt/zentar/lib/libQTMI22C.so" << "QTMI22";
        QTest::newRow("digit inside") << "/x/ABC12X3.DLL" << "ABC12X3";
        QTest::newRow("no digit") << "/x/abc.dll" << "";
        QTest::newRow("lower case") << "/x/qtmi22c.dll" << "QTMI22";
        QTest::newRow("digit after dot only") << "/x/abc.v2.dll" << "";
    }
    void programCode()
    {
        QFETCH(QString, file);
        QFETCH(QString, code);
        TfrmRadical::CreatingForHost = true;
        std::unique_ptr<TfrmRadical> form(static_cast<TfrmRadical*>(CreateRadicalForm<TfrmRadical>()));
        TfrmRadical::CreatingForHost = false;
        // A new form has no program code until SetModuleFileName gives it a file.
        QCOMPARE(QString::fromStdString(form->GetProgramCode()), QString());
        // Backslashes are turned into slashes so that the Windows path parses like the others.
        form->SetModuleFileName(file.replace('\\', '/').toStdString());
        QCOMPARE(QString::fromStdString(form->GetProgramCode()), code);
        QVERIFY(form->IsHosted());
        // An .EXE name makes the form report that it is not hosted.
        form->SetModuleFileName("/x/QTMI22C.EXE");
        QVERIFY(!form->IsHosted());
    }

    void messageFormattingNeverFails_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<std::vector<Variant>>("args");
        QTest::addColumn<QString>("text");
        // FormatMessageText fills %s and %d in order and uses empty text for missing, null or
        // array arguments. It ignores extra arguments, turns %% into %, keeps a trailing lone %
        // and writes 2.5 as "2.5".
        QTest::newRow("matching") << "%s is %d" << std::vector<Variant>{Variant("TJ001"), Variant(3)} << "TJ001 is 3";
        QTest::newRow("missing argument") << "%s already exists: %s" << std::vector<Variant>{Variant("A")}
                                          << "A already exists: ";
        QTest::newRow("no arguments") << "rights refused%s" << std::vector<Variant>{} << "rights refused";
        QTest::newRow("extra arguments") << "done" << std::vector<Variant>{Variant("x")} << "done";
        QTest::newRow("percent") << "100%% %d%" << std::vector<Variant>{Variant("7")} << "100% 7%";
        QTest::newRow("null and array") << "[%s][%s]" << std::vector<Variant>{Variant::Null(), VarArrayOf({})}
                                        << "[][]";
        QTest::newRow("number as text") << "%s" << std::vector<Variant>{Variant(2.5)} << "2.5";
    }
    void messageFormattingNeverFails()
    {
        QFETCH(QString, templ);
        QFETCH(std::vector<Variant>, args);
        QFETCH(QString, text);
        // Only the returned text is compared; if the call threw, the test would fail.
        QCOMPARE(QString::fromStdString(FormatMessageText(templ.toStdString(), args)), text);
    }
};

ZENTAR_TEST_MAIN(TstPluginUnits)
#include "tst_plugin_units.moc"
