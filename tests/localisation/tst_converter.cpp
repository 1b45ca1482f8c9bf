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
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fstream>

using namespace zentar;

namespace {

// Wraps UTF-8 text as GB (code page 936) bytes inside a Variant, the form values take when they
// come from the database. Big5 returns bare code page 950 bytes, so a comparison with AsText() is
// byte for byte.
Variant Gb(const char* utf8) { return Variant(Utf8ToAnsi(utf8, 936)); }
std::string Big5(const char* utf8) { return Utf8ToAnsi(utf8, 950); }

// A program form designed in GB, as the document forms are.
class TfrmShowcase : public TfrmRadical {
    Q_OBJECT
public:
    // Public so each test can read a text back after conversion. The widgets are owned by their Qt
    // parents and are deleted with the form.
    QLabel* lblTJ001;
    QLineEdit* edTJ001;
    QComboBox* cboTJ003;
    QPushButton* btnAdd;
    QPushButton* btnQuery;
    QStatusBar* sbMain;
    QLabel* sbPanel1;
    // Builds one widget of each kind the converter must reach, each holding Simplified Chinese
    // text. The kinds are the window title, a group title, a label's text and tooltip, combo items
    // with a selection, button captions and a status-bar panel. Each object name matches an
    // element name in kEnglish, so the same form can also be translated.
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
        // Selecting index 1 lets the tests check that rewriting the item texts keeps the
        // selection.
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
        // The panel is a QLabel parented to the status bar, and it is also added to the bar as a
        // widget.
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

// Controls that publish the original's list and combo box styles, as the
// library's own controls do.
class TStyledCombo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(TComboBoxStyle Style MEMBER style)
public:
    // The enumerators' order fixes their numbers, which Q_ENUM publishes together with the Style
    // property. The tests expect a Big5 screen to turn csDropDown into csOwnerDrawVariable and
    // csDropDownList into csOwnerDrawFixed.
    enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(TComboBoxStyle)
    TComboBoxStyle style = csDropDown;
    using QComboBox::QComboBox;
};

// The list counterpart of TStyledCombo. Its Style property is read back by
// big5ScreenMakesListsOwnerDrawn, which expects lbStandard to become lbOwnerDrawFixed.
class TStyledList : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(TListBoxStyle Style MEMBER style)
public:
    enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
    Q_ENUM(TListBoxStyle)
    TListBoxStyle style = lbStandard;
    using QListWidget::QListWidget;
};

// One of each kind of text a conversion must reach exactly once.
class TfrmConversionCases : public TfrmRadical {
    Q_OBJECT
public:
    // The default member initialisers run in declaration order before the constructor body, so
    // every widget is already parented to the form. The body only names the widgets and fills
    // them.
    QListWidget* lstKinds = new QListWidget(this);
    // Left with no current index. A Big5 screen is expected to select item 0, while a GB screen on
    // a Big5 system leaves it at -1.
    QComboBox* cboNoSelection = new QComboBox(this);
    QComboBox* cboEditable = new QComboBox(this);
    TStyledCombo* cboDropDown = new TStyledCombo(this);
    TStyledCombo* cboList = new TStyledCombo(this);
    TStyledList* lbStyled = new TStyledList(this);
    QStatusBar* sbMain = new QStatusBar(this);
    // Has no object name, so the converter can reach it only as one of the status bar's panels.
    // sbPanel1 has a name as well, and must still come out converted exactly once.
    QLabel* sbCount = new QLabel(QString::fromUtf8("单头笔数"), sbMain);  // a panel without a name
    QLabel* sbPanel1 = new QLabel(QString::fromUtf8("单身"), sbMain);
    QTableWidget* grdBody = new QTableWidget(1, 2, this);
    // Null until the constructor creates the child window, which is parented to the form.
    TQVForm* frmChild = nullptr;
    QLabel* lblChild = nullptr;
    TfrmConversionCases()
    {
        SetModuleFileName("/opt/zentar/lib/libSHOW01C.so");
        setObjectName("frmConversionCases");
        lstKinds->setObjectName("lstKinds");
        // The first item exposes double conversion: converting it twice gives a different
        // character. The second item is a plain case.
        lstKinds->addItems({QString::fromUtf8("苎麻"), QString::fromUtf8("员工")});
        cboNoSelection->setObjectName("cboNoSelection");
        cboNoSelection->addItems({QString::fromUtf8("分类"), QString::fromUtf8("品号")});
        cboNoSelection->setCurrentIndex(-1);
        cboEditable->setObjectName("cboEditable");
        // An editable combo has its own edit text besides the item text, so the test checks both
        // itemText and currentText.
        cboEditable->setEditable(true);
        cboEditable->addItems({QString::fromUtf8("员工"), QString::fromUtf8("部门")});
        cboEditable->setCurrentIndex(0);
        cboDropDown->setObjectName("cboDropDown");
        cboDropDown->addItems({QString::fromUtf8("分类"), QString::fromUtf8("品号")});
        cboDropDown->setCurrentIndex(1);
        cboList->setObjectName("cboList");
        // Assigned directly because style is a plain member. The Style property reads and writes
        // this same field.
        cboList->style = TStyledCombo::csDropDownList;
        cboList->addItem(QString::fromUtf8("分类"));
        lbStyled->setObjectName("lbStyled");
        sbMain->setObjectName("sbMain");
        sbMain->addWidget(sbCount);
        sbPanel1->setObjectName("sbPanel1");
        sbMain->addWidget(sbPanel1);
        grdBody->setObjectName("grdBody");
        // Header labels stand in for a grid's fixed cells. The body cell at (0, 0) checks that
        // ordinary cells are converted too.
        grdBody->setHorizontalHeaderLabels({QString::fromUtf8("品号"), QString::fromUtf8("品名")});
        grdBody->setVerticalHeaderLabels({QString::fromUtf8("第一")});
        grdBody->setItem(0, 0, new QTableWidgetItem(QString::fromUtf8("分类")));
        // Another window the form owns, with texts of its own.
        frmChild = new TQVForm(this);
        frmChild->setObjectName("frmChild");
        lblChild = new QLabel(QString::fromUtf8("员工代号"), frmChild);
        lblChild->setObjectName("lblChild");
    }
};

// The root element is named after the form's class, and each child element is named after a
// component's objectName. Items_N addresses a combo item by index, and &amp; is the XML escape for
// &. initTestCase writes this file only to the ENG folder, which gives the 437 row of screenshots
// its English caption.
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

// Each form test sets the system code page with SetACP and the client's interface code page with
// UseClient, then builds a form. A qScopeGuard puts 936 back, because a failing QCOMPARE returns
// from the test early and would skip a plain SetACP at the end.
class TstConverter : public QObject {
    Q_OBJECT
    test::ClientFolder client;

    // The tests call this before constructing a form and calling AfterConstruction.
    void UseClient(const std::string& uiCodePage) { client.Use(uiCodePage, LANGUAGE_TABLE); }

private slots:
    // Creating empty CHS and CHT folders gives those languages a folder with no TfrmShowcase file.
    // The Chinese screenshots therefore show converted texts, not translated ones.
    void initTestCase()
    {
        test::WriteFile(client.ClientPath("MultiLanguage/ENG/TfrmShowcase.Lng"), kEnglish);
        QDir().mkpath(client.ClientPath("MultiLanguage/CHS"));
        QDir().mkpath(client.ClientPath("MultiLanguage/CHT"));
    }
    void cleanupTestCase() { SetACP(936); }

    // Each row gives the system, interface and database code pages, the two modes expected from
    // them and whether a translator exists. In the Western row, a GB database still gives mode 0
    // and no translator.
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
        // A fresh converter for each row, so no mode carries over from an earlier Configure.
        TCodeConverter c;
        c.Configure(system.toStdString(), ui.toStdString(), db.toStdString());
        QCOMPARE(int(c.UIConvertMode), uiMode);
        QCOMPARE(int(c.DBConvertMode), dbMode);
        QCOMPARE(c.HasTranslator(), translator);
    }

    void valuesAndArrays()
    {
        // The guard is created before SetACP, so an early return from any QCOMPARE below still
        // restores 936.
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(950);
        TCodeConverter c;
        c.Configure("950", "950", "936");
        // DBToUI turns GB bytes into Big5 bytes and also maps Simplified characters to Traditional
        // ones, as 员 to 員.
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
        // An empty Variant goes in, and an empty one comes out.
        QVERIFY(c.DBToUI(Variant()).IsEmpty());
        QCOMPARE(c.ConvertValue(3, Gb("员工")), Gb("员工"));  // an unknown kind changes nothing
        SetACP(936);
        // With every code page set to GB, the converter is expected to return the GB bytes
        // unchanged.
        TCodeConverter gb;
        gb.Configure("936", "936", "936");
        QCOMPARE(gb.DBToUI(Gb("员工")), Gb("员工"));
    }

    // The order is the one a form needs: AfterConstruction first, then ConvertFormTexts.
    void big5ScreenConvertsTheForm()
    {
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(950);
        UseClient("950");
        TfrmShowcase f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("員工代號"));
        QCOMPARE(f.lblTJ001->toolTip(), QString::fromUtf8("申請員工"));
        QCOMPARE(f.cboTJ003->itemText(1), QString::fromUtf8("2.限制品號"));
        // The items were rewritten, yet the selection stays at index 1.
        QCOMPARE(f.cboTJ003->currentIndex(), 1);
        QCOMPARE(f.btnQuery->text(), QString::fromUtf8("查詢"));
        QCOMPARE(f.sbPanel1->text(), QString::fromUtf8("單頭筆數 1/20"));
        QCOMPARE(f.windowTitle(), QString::fromUtf8("員工限銷商品"));
        f.ConvertFormTexts();  // only once: a second call changes nothing
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("員工代號"));
    }

    // Expects mode 4 for a GB screen on a Big5 system. The labels keep their Simplified text, and
    // only the window title is converted.
    void gbScreenOnABig5SystemChangesOnlyTheCaption()
    {
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(950);
        UseClient("936");
        TfrmShowcase f;
        f.AfterConstruction();
        QCOMPARE(int(f.UIConvertMode()), 4);
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("员工代号"));
        QCOMPARE(f.windowTitle(), QString::fromUtf8("員工限銷商品"));
    }

    // An entry that is itself a pair names a component and one property to keep, so lblTJ001 keeps
    // its caption but its tooltip is converted. A bare name keeps the whole component. Names are
    // passed as wide variants.
    void exclusionsKeepNamedProperties()
    {
        auto restore = qScopeGuard([] { SetACP(936); });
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
    }

    // Every text is converted once: a second GB-to-Big5 conversion of Big5
    // bytes gives other characters ("苎" becomes "苧", and "苧" again "薴").
    void big5ScreenConvertsEachTextOnce()
    {
        // SetACP comes before the guard here, which is harmless: nothing between the two can
        // return early.
        SetACP(950);
        auto restore = qScopeGuard([] { SetACP(936); });
        UseClient("950");
        TfrmConversionCases f;
        f.AfterConstruction();
        // A single call must reach list items, both texts of the editable combo, status-bar panels
        // and grid headers, each exactly once.
        f.ConvertFormTexts();
        QCOMPARE(f.lstKinds->item(0)->text(), QString::fromUtf8("苧麻"));
        QCOMPARE(f.lstKinds->item(1)->text(), QString::fromUtf8("員工"));
        QCOMPARE(f.cboEditable->itemText(0), QString::fromUtf8("員工"));
        QCOMPARE(f.cboEditable->currentText(), QString::fromUtf8("員工"));
        QCOMPARE(f.sbCount->text(), QString::fromUtf8("單頭筆數"));  // a panel of the status bar
        QCOMPARE(f.sbPanel1->text(), QString::fromUtf8("單身"));     // a component of its own, converted once
        // A grid's header labels are its fixed cells.
        QCOMPARE(f.grdBody->horizontalHeaderItem(0)->text(), QString::fromUtf8("品號"));
        QCOMPARE(f.grdBody->horizontalHeaderItem(1)->text(), QString::fromUtf8("品名"));
        QCOMPARE(f.grdBody->verticalHeaderItem(0)->text(), QString::fromUtf8("第一"));
        QCOMPARE(f.grdBody->item(0, 0)->text(), QString::fromUtf8("分類"));
    }

    void big5ScreenMakesListsOwnerDrawn()
    {
        SetACP(950);
        auto restore = qScopeGuard([] { SetACP(936); });
        UseClient("950");
        TfrmConversionCases f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        // On a Big5 screen a combo with no selection comes out showing its first item.
        QCOMPARE(f.cboNoSelection->currentIndex(), 0);  // a combo box without a selection shows its first item
        // The style changes, but the selection and the converted item text stay consistent.
        QCOMPARE(f.cboDropDown->style, TStyledCombo::csOwnerDrawVariable);
        QCOMPARE(f.cboDropDown->currentIndex(), 1);
        QCOMPARE(f.cboDropDown->itemText(1), QString::fromUtf8("品號"));
        QCOMPARE(f.cboList->style, TStyledCombo::csOwnerDrawFixed);
        QCOMPARE(f.lbStyled->style, TStyledList::lbOwnerDrawFixed);
    }

    // Another window owned by the form converts (and translates) itself: the
    // form's conversion and language file leave it alone.
    void ownedWindowConvertsItself()
    {
        SetACP(950);
        auto restore = qScopeGuard([] { SetACP(936); });
        UseClient("950");
        TfrmConversionCases f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        // The outer form's conversion has left the child label alone. Only the child's own
        // ConvertFormTexts changes it.
        QCOMPARE(f.lblChild->text(), QString::fromUtf8("员工代号"));
        f.frmChild->ConvertFormTexts();
        QCOMPARE(f.lblChild->text(), QString::fromUtf8("員工代號"));

        // The XML is given inline, with no file. Loading it into the form sets lstKinds' second
        // item but does not touch lblChild, which sits in the owned window.
        TQvLangController c;
        c.SetXMLText({R"(<x><lblChild Caption="outer"/><lstKinds Items_1="Employee"/></x>)"});
        c.SetActive(true);
        c.Reader().Load(&f);
        QCOMPARE(f.lstKinds->item(1)->text(), QString("Employee"));
        QCOMPARE(f.lblChild->text(), QString::fromUtf8("員工代號"));
    }

    // A GB screen on a Big5 system changes fonts only: the lists still draw
    // their items themselves (with the GB font), but no text or selection changes.
    void gbScreenOnABig5SystemOnlyRedraws()
    {
        SetACP(950);
        auto restore = qScopeGuard([] { SetACP(936); });
        UseClient("936");
        TfrmConversionCases f;
        f.AfterConstruction();
        // Mode 4 is the case checked here. Styles still change, but the selection of -1 and every
        // text stay as they were.
        QCOMPARE(int(f.UIConvertMode()), 4);
        f.ConvertFormTexts();
        QCOMPARE(f.cboDropDown->style, TStyledCombo::csOwnerDrawVariable);
        QCOMPARE(f.cboNoSelection->currentIndex(), -1);
        QCOMPARE(f.lstKinds->item(0)->text(), QString::fromUtf8("苎麻"));
        QCOMPARE(f.sbCount->text(), QString::fromUtf8("单头笔数"));
    }

    // With system code page 1252 and interface 437 there is no translator, and the label keeps its
    // original text.
    void westernSystemChangesNothing()
    {
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(1252);
        UseClient("437");
        TfrmShowcase f;
        f.AfterConstruction();
        QVERIFY(!f.QvConverter->HasTranslator());
        f.ConvertFormTexts();
        QCOMPARE(f.lblTJ001->text(), QString::fromUtf8("员工代号"));
    }

    // Each row gives the system code page, the interface code page and the label caption expected
    // after conversion and translation.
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
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        UseClient(ui.toStdString());
        TfrmShowcase f;
        f.AfterConstruction();
        f.ConvertFormTexts();
        // The language file is applied after conversion. Only ENG has a TfrmShowcase file, so only
        // the 437 row changes to English.
        f.ApplyLanguage(&f);
        QCOMPARE(f.lblTJ001->text(), caption);
        f.show();
        // Grabbing before the window is exposed could save an image that was never painted.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
        // The file name carries the interface code page, so the rows do not overwrite each other's
        // images.
        QString file = ZENTAR_BUILD_DIR "/screenshots/form_" + ui + ".png";
        QVERIFY(f.grab().save(file));
        qInfo("saved %s", qPrintable(file));
    }
};

ZENTAR_TEST_MAIN(TstConverter)
#include "tst_converter.moc"
