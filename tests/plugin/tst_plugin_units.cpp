// The controller's rules, with the library's units linked in directly.
#include "TestMain.h"
#include "broker/Brokers.h"
#include "forms/RadicalCF.h"
#include "plugin/DLLFunc.h"
#include "plugin/DLLMTCtrller.h"
#include "platform/CodePage.h"

using namespace zentar;

Q_DECLARE_METATYPE(std::vector<zentar::Variant>)

class TstPluginUnits : public QObject {
    Q_OBJECT
private slots:
    void missingClassVariables()
    {
        auto savedController = DLLControllerClass;
        DLLControllerClass = nullptr;
        try {
            GetController();
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("QVR DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible"));
        }
        DLLControllerClass = savedController;

        auto savedForm = frmRadicalClass;
        frmRadicalClass = nullptr;
        std::unique_ptr<TDLLBaseController> c(GetController());
        try {
            c->CreateForm(VarArrayOf({Variant(u"QV"), Variant(u"DEMO"), Variant(u"DEMO"), Variant(0), Variant()}));
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("QVR DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible"));
        }
        QVERIFY(c->IsFormFree());
        frmRadicalClass = savedForm;
    }

    void openModeTable_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("keepsData");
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
        bool keeps = !keepsData;
        QCOMPARE(int(MapOpenMode(host, &keeps)), form);
        QCOMPARE(keeps, keepsData);
    }

    void programCode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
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
        QCOMPARE(QString::fromStdString(form->GetProgramCode()), QString());
        form->SetModuleFileName(file.replace('\\', '/').toStdString());
        QCOMPARE(QString::fromStdString(form->GetProgramCode()), code);
        QVERIFY(form->IsHosted());
        form->SetModuleFileName("/x/QTMI22C.EXE");
        QVERIFY(!form->IsHosted());
    }

    void messageFormattingNeverFails_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<std::vector<Variant>>("args");
        QTest::addColumn<QString>("text");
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
        QCOMPARE(QString::fromStdString(FormatMessageText(templ.toStdString(), args)), text);
    }
};

ZENTAR_TEST_MAIN(TstPluginUnits)
#include "tst_plugin_units.moc"
