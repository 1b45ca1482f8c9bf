// The code-page converter on values and forms, and the program form shown
// in Simplified Chinese, Traditional Chinese and English (screenshots).
#include "ClientFolder.h"
#include "TestMain.h"
#include "forms/RadicalCF.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fstream>

using namespace zentar;

namespace {

Variant Gb(const char* utf8) { return Variant(Utf8ToAnsi(utf8, 936)); }
std::string Big5(const char* utf8) { return Utf8ToAnsi(utf8, 950); }

// A program form designed in GB, as the document forms are.
class TfrmShowcase : public TfrmRadical {
    Q_OBJECT
public:
    QLabel* lblTJ001;
    QLineEdit* edTJ001;
    QComboBox* cboTJ003;
    QPushButton* btnAdd;
    QPushButton* btnQuery;
    QStatusBar* sbMain;
    QLabel* sbPanel1;
    TfrmShowcase()
    {
        SetModuleFileName("/opt/zentar/lib/libSHOW01C.so");  // hosted, as under the shell
        setObjectName("frmShowcase");
        setWindowTitle(QString::fromUtf8("员工限销商品"));
        auto* layout = new QVBoxLayout(this);
        auto* group = new QGroupBox(QString::fromUtf8("单头"), this);
        group->setObjectName("grpHead");
        auto* g = new QVBoxLayout(group);
        lblTJ001 = new QLabel(QString::fromUtf8("员工代号"), group);
        lblTJ001->setObjectName("lblTJ001");
        lblTJ001->setToolTip(QString::fromUtf8("申请员工"));
        edTJ001 = new QLineEdit(group);
        edTJ001->setObjectName("edTJ001");
        cboTJ003 = new QComboBox(group);
        cboTJ003->setObjectName("cboTJ003");
        cboTJ003->addItems({QString::fromUtf8("1.限制分类"), QString::fromUtf8("2.限制品号")});
        cboTJ003->setCurrentIndex(1);
        g->addWidget(lblTJ001);
        g->addWidget(edTJ001);
        g->addWidget(cboTJ003);
        btnAdd = new QPushButton(QString::fromUtf8("新增"), this);
        btnAdd->setObjectName("btnAdd");
        btnQuery = new QPushButton(QString::fromUtf8("查询"), this);
        btnQuery->setObjectName("btnQuery");
        sbMain = new QStatusBar(this);
        sbMain->setObjectName("sbMain");
        sbPanel1 = new QLabel(QString::fromUtf8("单头笔数 1/20"), sbMain);
        sbPanel1->setObjectName("sbPanel1");
        sbMain->addWidget(sbPanel1);
        layout->addWidget(group);
        layout->addWidget(btnAdd);
        layout->addWidget(btnQuery);
        layout->addWidget(sbMain);
        resize(420, 260);
    }
};

const char* kEnglish = R"(<?xml version="1.0" encoding="UTF-8"?>
<TfrmShowcase Caption="Employee Restricted-Sale Goods">
  <grpHead Caption="Header"/>
  <lblTJ001 Caption="Employee" Hint="Applying employee"/>
  <cboTJ003 Items_0="1. Restrict categories" Items_1="2. Restrict items"/>
  <btnAdd Caption="&amp;Add"/>
  <btnQuery Caption="&amp;Query"/>
  <sbPanel1 Caption="Documents 1/20"/>
</TfrmShowcase>
)";

}  // namespace

class TstConverter : public QObject {
    Q_OBJECT
    test::ClientFolder client;

    void UseClient(const std::string& uiCodePage) { client.Use(uiCodePage, LANGUAGE_TABLE); }

private slots:
    void initTestCase()
    {
        test::WriteFile(client.ClientPath("MultiLanguage/ENG/TfrmShowcase.Lng"), kEnglish);
        QDir().mkpath(client.ClientPath("MultiLanguage/CHS"));
        QDir().mkpath(client.ClientPath("MultiLanguage/CHT"));
    }
    void cleanupTestCase() { SetACP(936); }

    void modesFollowTheCodePages_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("db");
        QTest::addColumn<int>("uiMode");
        QTest::addColumn<int>("dbMode");
        QTest::addColumn<bool>("translator");
        QTest::newRow("GB everywhere") << "936" << "936" << "936" << 0 << 0 << false;
        QTest::newRow("Big5 screen, GB database") << "950" << "950" << "936" << 2 << 2 << true;
        QTest::newRow("GB screen on Big5 system") << "950" << "936" << "936" << 4 << 0 << true;
        QTest::newRow("GB screen, Big5 database") << "936" << "936" << "950" << 0 << 1 << false;
        QTest::newRow("Western system") << "437" << "437" << "936" << 0 << 0 << false;
    }
    void modesFollowTheCodePages()
    {
        QFETCH(QString, system);
        QFETCH(QString, ui);
        QFETCH(QString, db);
        QFETCH(int, uiMode);
        QFETCH(int, dbMode);
        QFETCH(bool, translator);
        TCodeConverter c;
        c.Configure(system.toStdString(), ui.toStdString(), db.toStdString());
        QCOMPARE(int(c.UIConvertMode), uiMode);
        QCOMPARE(int(c.DBConvertMode), dbMode);
        QCOMPARE(c.HasTranslator(), translator);
    }

    void valuesAndArrays()
    {
        SetACP(950);
        TCodeConverter c;
        c.Configure("950", "950", "936");
        QCOMPARE(c.DBToUI(Gb("员工")).AsText(), Big5("員工"));
        QCOMPARE(c.UIToDB(Variant(Big5("員工"))), Gb("员工"));
        QCOMPARE(c.ToUI(Variant(u"员工")).AsWide(), std::u16string(u"員工"));  // wide text stays wide
        // A 2-D array from the server: texts converted, numbers keep their type.
        Variant m = VarArrayCreate({0, 1, 0, 1});
        m.Put(0, 0, Gb("品号"));
        m.Put(0, 1, Variant(12.5));
        m.Put(1, 0, VarArrayOf({Gb("分类"), Variant::Null()}));
        Variant out = c.DBToUI(m);
        QCOMPARE(out.At(0, 0).AsText(), Big5("品號"));
        QCOMPARE(out.At(0, 1).Type(), varDouble);
        QCOMPARE(out.At(0, 1).AsDouble(), 12.5);
        QCOMPARE(out.At(1, 0)[0].AsText(), Big5("分類"));
        QVERIFY(out.At(1, 0)[1].IsNull());
        QCOMPARE(m.At(0, 0), Gb("品号"));  // the input is a copy
        QVERIFY(c.DBToUI(Variant()).IsEmpty());
        QCOMPARE(c.ConvertValue(3, Gb("员工")), Gb("员工"));  // an unknown kind changes nothing
        SetACP(936);
        TCodeConverter gb;
        gb.Configure("936", "936", "936");
        QCOMPARE(gb.DBToUI(Gb("员工")), Gb("员工"));
    }

    void big5ScreenConvertsTheForm()
    {
        SetACP(950);
        UseClient("950");
        TfrmShowcase f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("員工代號"));
        QCOMPARE(f.lblTJ001->toolTip(), QString::fromUtf8("申請員工"));
        QCOMPARE(f.cboTJ003->itemText(1), QString::fromUtf8("2.限制品號"));
        QCOMPARE(f.cboTJ003->currentIndex(), 1);
        QCOMPARE(f.btnQuery->text(), QString::fromUtf8("查詢"));
        QCOMPARE(f.sbPanel1->text(), QString::fromUtf8("單頭筆數 1/20"));
        QCOMPARE(f.windowTitle(), QString::fromUtf8("員工限銷商品"));
        f.ConvertFormTexts();  // only once: a second call changes nothing
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("員工代號"));
        SetACP(936);
    }

    void gbScreenOnABig5SystemChangesOnlyTheCaption()
    {
        SetACP(950);
        UseClient("936");
        TfrmShowcase f;
        f.AfterConstruction();
        QCOMPARE(int(f.UIConvertMode()), 4);
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("员工代号"));
        QCOMPARE(f.windowTitle(), QString::fromUtf8("員工限銷商品"));
        SetACP(936);
    }

    void exclusionsKeepNamedProperties()
    {
        SetACP(950);
        UseClient("950");
        TfrmShowcase f;
        f.AfterConstruction();
        Variant except = VarArrayOf({VarArrayOf({Variant(u"lblTJ001"), Variant(u"Caption")}), Variant(u"btnAdd")});
        f.QvConverter->ConvertFormExcept(&f, except, true);
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("员工代号"));     // kept
        QCOMPARE(f.lblTJ001->toolTip(), QString::fromUtf8("申請員工"));  // converted
        QCOMPARE(f.btnAdd->text(), QString::fromUtf8("新增"));           // no property words: nothing
        QCOMPARE(f.btnQuery->text(), QString::fromUtf8("查詢"));
        SetACP(936);
    }

    void westernSystemChangesNothing()
    {
        SetACP(1252);
        UseClient("437");
        TfrmShowcase f;
        f.AfterConstruction();
        QVERIFY(!f.QvConverter->HasTranslator());
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("员工代号"));
        SetACP(936);
    }

    void screenshots_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("caption");
        QTest::newRow("936") << 936u << "936" << QString::fromUtf8("员工代号");
        QTest::newRow("950") << 950u << "950" << QString::fromUtf8("員工代號");
        QTest::newRow("437") << 1252u << "437" << QString("Employee");
    }
    void screenshots()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, ui);
        QFETCH(QString, caption);
        SetACP(acp);
        UseClient(ui.toStdString());
        TfrmShowcase f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        f.ApplyLanguage(&f);
        QCOMPARE(f.lblTJ001->text(), caption);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
        QString file = ZENTAR_BUILD_DIR "/screenshots/form_" + ui + ".png";
        QVERIFY(f.grab().save(file));
        qInfo("saved %s", qPrintable(file));
        SetACP(936);
    }
};

ZENTAR_TEST_MAIN(TstConverter)
#include "tst_converter.moc"
