// User settings: the settings document applied to a form, its grids and new
// records (under the code pages 936, 950 and 1252), bad documents and bad
// values, the voucher-format and grid-view stores, and the data-set routines
// over real client data sets (in-memory packets and the demo server).
#include "ClientFolder.h"
#include "TestMain.h"
#include "appserver/ServerTestKit.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/data/DBClient.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/MT_Doc.h"
#include "settings/UserDefINI.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>

#include <fstream>
#include <sstream>

using namespace zentar;

namespace {

// ---------------------------------------------------------------- fixtures

// A labelled edit as the forms have them: the published names the settings
// document addresses.
class FakeEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Left READ x WRITE SetLeft)
    Q_PROPERTY(int Top READ y WRITE SetTop)
    Q_PROPERTY(QString DataField MEMBER dataField)

public:
    FakeEdit(const char* name, QWidget* parent) : QLineEdit(parent)
    {
        setObjectName(name);
        label = new QLabel(this);
        label->setObjectName("EditLabel");
    }
    QString Caption() const { return label->text(); }
    void SetCaption(const QString& c) { label->setText(c); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    QLabel* label;
    QString dataField;
};

// A mapped combo box: items "display<TAB>value", the field holds the value.
class FakeMappedCombo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(bool MapList MEMBER mapList)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QString DataField MEMBER dataField)
    Q_PROPERTY(QObject* DataSource MEMBER dataSource)
    Q_PROPERTY(int Left READ x WRITE SetLeft)

public:
    FakeMappedCombo(const char* name, QWidget* parent) : QComboBox(parent) { setObjectName(name); }
    QStringList Items() const { return items; }
    void SetItems(const QStringList& list)
    {
        items = list;
        clear();
        for (const QString& item : list)
            addItem(item.section('\t', 0, 0), item.section('\t', 1));
    }
    void SetLeft(int v) { move(v, y()); }
    bool mapList = true;
    QStringList items;
    QString dataField;
    QObject* dataSource = nullptr;
};

// A grid as the settings see it: a name and a data source.
class FakeGrid : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSource MEMBER dataSource)
public:
    explicit FakeGrid(const char* name) { setObjectName(name); }
    QObject* dataSource = nullptr;
};

// A document form's layout: header and footer panels, header pages, the
// user-defined-field editors.
struct FakeForm {
    QWidget form;
    QWidget* pnlHead;
    QWidget* pnlFoot;
    QTabWidget* pgHead;
    QWidget* tbsMain;
    QWidget* tbsUDF;
    FakeEdit* edUDF03;
    FakeEdit* edUDF51;
    FakeEdit* edUDF52;
    FakeEdit* edUDF53;
    FakeEdit* edUDF54;
    FakeMappedCombo* cboUDF01;
    FakeMappedCombo* cboUDF02;
    FakeMappedCombo* cboUDF03;

    FakeForm()
    {
        form.setObjectName("frmTest");
        pnlHead = new QWidget(&form);
        pnlHead->setObjectName("pnlHead");
        pnlFoot = new QWidget(&form);
        pnlFoot->setObjectName("pnlFoot");
        pgHead = new QTabWidget(pnlHead);
        pgHead->setObjectName("pgHead");
        tbsMain = new QWidget;
        tbsMain->setObjectName("tbsMain");
        tbsUDF = new QWidget;
        tbsUDF->setObjectName("tbsUDF");
        pgHead->addTab(tbsMain, QString::fromUtf8("主要"));
        pgHead->addTab(tbsUDF, QString::fromUtf8("自定义"));
        edUDF03 = new FakeEdit("edUDF03", tbsUDF);
        edUDF51 = new FakeEdit("edUDF51", tbsUDF);
        edUDF52 = new FakeEdit("edUDF52", tbsUDF);
        edUDF53 = new FakeEdit("edUDF53", tbsMain);
        edUDF54 = new FakeEdit("edUDF54", tbsUDF);
        for (FakeEdit* e : {edUDF03, edUDF51, edUDF52, edUDF53, edUDF54})
            e->setGeometry(10, 10, 80, 21);
        cboUDF01 = new FakeMappedCombo("cboUDF01", tbsUDF);
        cboUDF02 = new FakeMappedCombo("cboUDF02", tbsUDF);
        cboUDF03 = new FakeMappedCombo("cboUDF03", tbsUDF);
        cboUDF01->setGeometry(10, 40, 80, 21);
        cboUDF02->setGeometry(10, 70, 80, 21);
        cboUDF02->hide();
        cboUDF03->setGeometry(0, 100, 80, 21);  // moved out of sight: no default
    }
};

// The settings document of the tests (UTF-8 here; served as GB bytes).
// Bad values come first in their component, so a test sees that the rest
// is still applied.
const char* kDocument = R"(<?xml version="1.0" encoding="GB2312"?>
<!-- ZentarERP用户设置 -->
<MT_User CompanyID="DEMO" ProgID="QTMI22">
  <Components>
    <Component ID="frmTest"><Caption>员工限销商品</Caption></Component>
    <Component ID="edUDF03">
      <Width>abc</Width>
      <DisplayLabel>客户等级</DisplayLabel>
      <Visible>N</Visible>
      <Left>120</Left>
      <Required>-1</Required>
      <DataSource>Custom</DataSource>
      <Hint>等级</Hint>
    </Component>
    <Component ID="edUDF51"><Left>x9</Left><Parent>Tail</Parent><Required>-1</Required><Enabled>F</Enabled><Top>7</Top><ReadOnly>NO</ReadOnly></Component>
    <Component ID="edUDF52"><Parent>单头</Parent><Visible>Y</Visible><Enabled>||</Enabled><Width> 95 </Width></Component>
    <Component ID="edUDF53"><Parent>tbsUDF</Parent></Component>
    <Component ID="edUDF54"><Parent>nowhere</Parent><ReadOnly>-1</ReadOnly></Component>
    <Component ID="tbsUDF"><DCVisible>N</DCVisible></Component>
    <Component ID="cboUDF01"><Items>1.甲&#13;&#10;1
2.乙&#13;&#10;2</Items><DEFAULTTEXT>2</DEFAULTTEXT><Left>30</Left></Component>
    <Component ID="cboUDF02"><DEFAULTTEXT>9</DEFAULTTEXT></Component>
    <Component ID="cboUDF03"><DEFAULTTEXT>8</DEFAULTTEXT></Component>
    <Component ID="edNoSuch"><Visible>N</Visible></Component>
  </Components>
  <gdBody1>
    <Field ID="UDF01"><DisplayLabel>颜色</DisplayLabel><DisplayWidth>15</DisplayWidth><Index>2</Index><ControlType>Combo</ControlType><DefaultText>红</DefaultText><Required>-1</Required></Field>
    <Field ID="QTY"><DisplayWidth>wide</DisplayWidth><Index>10</Index><DisplayFormat>#,##0</DisplayFormat></Field>
    <Field ID="ITEM"><Index>1</Index><Visible>no</Visible></Field>
    <Field ID="NOTE"><DisplayLabel>备注</DisplayLabel></Field>
    <Field ID="UDF02"><Index>x</Index><ControlType>Combo</ControlType><DefaultText>  </DefaultText></Field>
    <Field ID="UDF51"><ControlType>combo</ControlType><DefaultText>12.5</DefaultText></Field>
  </gdBody1>
</MT_User>
)";

std::string Gb(const char* utf8) { return Utf8ToAnsi(utf8, 936); }
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The line data set of the grid tests.
void MakeLines(TClientDataSet& ds)
{
    ds.setObjectName("cdsBody1");
    ds.AddField<TStringField>("DOCNO", 10);
    ds.AddField<TStringField>("SEQ", 4);
    ds.AddField<TStringField>("ITEM", 20);
    ds.AddField<TIntegerField>("QTY");
    ds.AddField<TStringField>("UDF01", 20);
    ds.AddField<TStringField>("UDF02", 20);
    ds.AddField<TFloatField>("UDF51");
    ds.AddField<TMemoField>("NOTE");
    ds.CreateDataSet();
}

QString FieldOrder(const TDataSet& ds)
{
    QStringList names;
    for (TField* f : ds.Fields())
        names << QString::fromStdString(f->FieldName());
    return names.join(',');
}

QString ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Everything under a folder, relative paths, sorted.
QStringList FilesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// ---------------------------------------------------------------- documents with lines

TLayoutPtr SubLayout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"SUBNO", ftString, 4, 0, nullptr}};
    return l;
}

TLayoutPtr LineLayout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"DOCNO", ftString, 10, 0, nullptr},
                 {"SEQ", ftString, 4, 0, nullptr},
                 {"ITEM", ftString, 20, 0, nullptr},
                 {"qrySub", ftDataSet, 0, 0, SubLayout()}};
    return l;
}

TLayoutPtr DocLayout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"DOCNO", ftString, 10, 0, nullptr},
                 {"NAME", ftString, 20, 0, nullptr},
                 {"QTY", ftInteger, 0, 0, nullptr},
                 {"qryBody", ftDataSet, 0, 0, LineLayout()}};
    return l;
}

std::string DocNo(int i) { return "D" + std::to_string(1000 + i); }

// `docs` documents with `lines` lines each, every line with two sub-rows.
std::string Table(int docs, int lines)
{
    TDataPacket p;
    p.layout = DocLayout();
    p.rows = std::make_shared<TRowSet>();
    for (int i = 1; i <= docs; ++i) {
        auto r = std::make_unique<TDataRow>();
        r->values.Reset(4);
        r->values.SetText(0, DocNo(i));
        r->values.SetText(1, "Name" + std::to_string(i));
        r->values.SetInt(2, i);
        auto set = std::make_shared<TRowSet>();
        for (int k = 1; k <= lines; ++k) {
            auto l = std::make_unique<TDataRow>();
            l->values.Reset(4);
            l->values.SetText(0, DocNo(i));
            l->values.SetText(1, std::to_string(k));
            l->values.SetText(2, "ITEM" + std::to_string(k));
            auto sub = std::make_shared<TRowSet>();
            for (int s = 1; s <= 2; ++s) {
                auto sr = std::make_unique<TDataRow>();
                sr->values.Reset(1);
                sr->values.SetText(0, std::to_string(k) + "." + std::to_string(s));
                sub->rows.push_back(std::move(sr));
            }
            l->values.SetNested(3, sub);
            set->rows.push_back(std::move(l));
        }
        r->values.SetNested(3, set);
        p.rows->rows.push_back(std::move(r));
    }
    return EncodePacket(p);
}

// A provider over an encoded table that writes down what it is asked.
class MemProvider : public TProvider {
public:
    MemProvider(int docs, int lines) : table(Table(docs, lines)) {}
    std::string table;
    std::vector<Variant> requests;
    int fetches = 0;
    std::string failWith;  // GetRecords raises this when set

    Variant DataRequest(const Variant& request) override
    {
        requests.push_back(request);
        return {};
    }
    Variant GetRecords(const TFetchRequest& req, int& recsOut) override
    {
        ++fetches;
        if (!failWith.empty())
            throw EDatabaseError(failWith);
        TDataPacket all = DecodePacket(table);
        TDataPacket out;
        out.layout = all.layout;
        out.rows = std::make_shared<TRowSet>();
        auto& rows = all.rows->rows;
        for (size_t i = static_cast<size_t>(req.position);
             i < rows.size() && (req.count < 0 || out.rows->rows.size() < static_cast<size_t>(req.count)); ++i)
            out.rows->rows.push_back(std::move(rows[i]));
        recsOut = static_cast<int>(out.rows->rows.size());
        return PacketToVariant(out);
    }
    Variant ApplyUpdates(const Variant&, int, int& errorCount) override
    {
        errorCount = 0;
        return {};
    }
};

// "status:key" of every row of a delta, lines and sub-rows indented by "/".
std::vector<std::string> DeltaRows(TClientDataSet& main)
{
    TDataPacket d = PacketFromVariant(main.Delta());
    std::vector<std::string> out;
    std::function<void(const TRowSet&, const std::string&)> walk = [&](const TRowSet& s, const std::string& indent) {
        for (const auto& r : s.rows) {
            const TRowValues& v = r->values.Kind(0) == TCellKind::Text ? r->values : *r->original;
            size_t key = indent.empty() ? 0 : indent.size() == 1 ? 1 : 0;
            out.push_back(indent + std::to_string(r->status) + ":" + std::string(v.Text(key)));
            size_t nested = v.Count() - 1;
            if (indent.size() < 2 && r->values.Kind(nested) == TCellKind::Nested)
                walk(*r->values.Nested(nested), indent + "/");
        }
    };
    walk(*d.rows, "");
    return out;
}

}  // namespace

class TstSettings : public QObject {
    Q_OBJECT
    test::ClientFolder client;

    void UseCodePage(unsigned acp)
    {
        SetACP(acp);
        client.Use(acp == 950 ? "950" : acp == 936 ? "936" : "437", LANGUAGE_TABLE);
    }

    QString AlertLog(const char* tag) const
    {
        return ReadAll(QString::fromStdString(
            (AlertLogFolder() / AlertLogFileName(tag, "D", Now())).string()));
    }

private slots:
    void init() { UseCodePage(936); }
    void cleanupTestCase() { SetACP(936); }

    // ------------------------------------------------------------ the boolean rule

    void booleanRuleTakesWholeTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("value");
        for (const char* f : {"N", "n", " no ", "NO", "F", "false", "FALSE", "0", "\t0\r\n"})
            QTest::newRow(f) << QString(f) << false;
        // Only whole tokens: parts of "N||FALSE||0" and other words are true.
        for (const char* t : {"", "Y", "-1", "1", "AL", "||", "NONE", "FA", "00", "N0", "True"})
            QTest::newRow(*t ? t : "(empty)") << QString(t) << true;
    }
    void booleanRuleTakesWholeTokens()
    {
        QFETCH(QString, text);
        QFETCH(bool, value);
        QCOMPARE(SettingBoolean(text), value);
        QCOMPARE(SettingBoolean(text.toStdString()), value);
    }

    // ------------------------------------------------------------ the document itself

    void templateAndLookups()
    {
        TMT_Doc doc;
        QCOMPARE(std::string(doc.DocumentElement().name()), std::string("MT_User"));
        QCOMPARE(std::string(doc.DocumentElement().attribute("CompanyID").value()), std::string());
        QVERIFY(doc.DocumentElement().attribute("ProgID"));
        QCOMPARE(std::string(doc.ComponentsNode().name()), std::string("Components"));
        QVERIFY(doc.ComponentsNode().first_child().empty());
        std::ostringstream text;
        doc.Document().save(text);
        QVERIFY(text.str().find("encoding=\"GB2312\"") != std::string::npos);
        QVERIFY(text.str().find("<!-- ZentarERP用户设置 -->") != std::string::npos);

        // The missing-value sentinel is two NULs, never the empty text.
        std::string v = doc.GetComponentValue("edUDF01", "DataSource");
        QCOMPARE(v.size(), size_t(2));
        QVERIFY(v[0] == '\0' && v[1] == '\0');
        QVERIFY(IsMissingSetting(v));
        QVERIFY(IsEmptySetting(v) && IsEmptySetting("") && IsEmptySetting("00"));
        QVERIFY(!IsEmptySetting("Custom"));

        // The create paths build what the lookups then find.
        pugi::xml_node comp = TMT_Doc::FindChildByID(doc.ComponentsNode(), "Component", true, "edUDF01");
        QCOMPARE(TMT_Doc::FindChildByID(doc.ComponentsNode(), "Component", true, "edUDF01"), comp);  // found, not made again
        TMT_Doc::FindChild(comp, "DataSource", true).text() = "INVMB";
        TMT_Doc::FindChild(comp, "Empty", true);
        QCOMPARE(doc.GetComponentValue("edUDF01", "DataSource"), std::string("INVMB"));
        QCOMPARE(doc.GetComponentValue("edUDF01", "Empty"), std::string());  // present and empty
        QVERIFY(IsMissingSetting(doc.GetComponentValue("edUDF01", "RefFileID")));
        // An ID with a quote is compared, never spliced into an XPath text.
        TMT_Doc::FindChildByID(doc.ComponentsNode(), "Component", true, "ed'] | //*[@ID='x");
        QCOMPARE(doc.GetComponentValue("ed'] | //*[@ID='x", "Visible"), MissingSetting());
        QCOMPARE(doc.GetIDList("Components/*[@ID='edUDF01']"), std::string("UDF01"));
        QCOMPARE(doc.GetIDList("Components/*[Required='-1']"), std::string());
        QCOMPARE(doc.GetIDList("Components/*[unclosed"), std::string());  // a bad XPath answers nothing
        QVERIFY(!doc.Problems().empty());
    }

    // A document missing its Components element gets one.
    void componentsAreCreatedWhenMissing()
    {
        TMT_Doc doc("<?xml version=\"1.0\" encoding=\"GB2312\"?><MT_User><gdHead/></MT_User>");
        QCOMPARE(std::string(doc.ComponentsNode().name()), std::string("Components"));
        QCOMPARE(doc.ComponentsNode().parent(), doc.DocumentElement());
        QVERIFY(doc.GridElement("gdHead"));
        QVERIFY(!doc.GridElement("gdBody1"));
    }

    // The whole document on a form and a grid, in each process code page.
    void documentAppliedToFormAndGrid_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::newRow("936") << 936u;
        QTest::newRow("950") << 950u;
        QTest::newRow("1252") << 1252u;
    }
    void documentAppliedToFormAndGrid()
    {
        QFETCH(unsigned, acp);
        UseCodePage(acp);
        TCodeConverter converter;  // the client's: Big5 screen converts GB texts
        // Screen texts as the user sees them: GB-designed texts in Big5 script on a Big5 screen.
        auto ui = [&](const char* gb, const char* big5) { return Q(acp == 950 ? big5 : gb); };
        // Data texts as the process code page can hold them (no Chinese in 1252).
        auto data = [](const QString& s) { return ToQString(FromQString(s)); };

        TMT_Doc doc(Gb(kDocument));
        doc.Converter = &converter;
        QCOMPARE(std::string(doc.DocumentElement().attribute("ProgID").value()), std::string("QTMI22"));

        FakeForm f;
        doc.ApplyToForm(&f.form);

        QCOMPARE(f.form.windowTitle(), ui("员工限销商品", "員工限銷商品"));
        // Caption (and its label), hidden, moved, hint; the bad width before them changed nothing.
        QCOMPARE(f.edUDF03->Caption(), ui("客户等级", "客戶等級"));
        QVERIFY(f.edUDF03->isHidden());
        QCOMPARE(f.edUDF03->x(), 120);
        QCOMPARE(f.edUDF03->width(), 80);
        QCOMPARE(f.edUDF03->toolTip(), ui("等级", "等級"));
        // Moved onto the footer; "F" disables; the bad Left is skipped, Top still applied.
        QCOMPARE(f.edUDF51->parentWidget(), f.pnlFoot);
        QVERIFY(!f.edUDF51->isEnabled());
        QVERIFY(!f.edUDF51->isReadOnly());  // "NO" is false
        QCOMPARE(f.edUDF51->pos(), QPoint(10, 7));
        QVERIFY(!f.edUDF51->isHidden());  // moving keeps it shown
        QCOMPARE(f.edUDF52->parentWidget(), f.pnlHead);  // "单头", in either script
        QVERIFY(f.edUDF52->isEnabled());                 // "||" is no false token
        QCOMPARE(f.edUDF52->size(), QSize(95, 21));      // a width the widget does not publish
        QCOMPARE(f.edUDF53->parentWidget(), f.tbsUDF);   // a page by name
        QCOMPARE(f.edUDF54->parentWidget(), f.tbsUDF);   // no such page: stays
        QVERIFY(f.edUDF54->isReadOnly());
        // The tab of the sheet is hidden, not the sheet itself.
        QVERIFY(!f.pgHead->isTabVisible(1));
        QVERIFY(f.pgHead->isTabVisible(0));
        QCOMPARE(f.pgHead->indexOf(f.tbsUDF), 1);
        // The mapped combo's items: one per line, display and value split by the CR LF.
        QCOMPARE(f.cboUDF01->Items(), QStringList({ui("1.甲", "1.甲") + "\t1", ui("2.乙", "2.乙") + "\t2"}));
        QCOMPARE(f.cboUDF01->itemData(1).toString(), QString("2"));
        QCOMPARE(f.cboUDF01->x(), 30);

        // Single settings as the document forms ask for them.
        QCOMPARE(doc.GetComponentValue("edUDF03", "DataSource"), std::string("Custom"));
        QCOMPARE(doc.GetComponentValue("edUDF03", "Required"), std::string("-1"));
        QVERIFY(IsMissingSetting(doc.GetComponentValue("edUDF03", "RefFileID")));
        QVERIFY(IsMissingSetting(doc.GetComponentValue("edUDF99", "DataSource")));
        QCOMPARE(doc.GetFieldValue("gdBody1", "UDF01", "ControlType"), std::string("Combo"));
        QVERIFY(IsMissingSetting(doc.GetFieldValue("gdBody1", "UDF01", "Items")));
        if (acp == 936)
            QCOMPARE(doc.GetComponentValue("edUDF03", "DisplayLabel"), Gb("客户等级"));
        QCOMPARE(doc.GetIDList("Components/*[Required='-1']"), std::string("UDF03,UDF51"));
        QCOMPARE(doc.GetIDList("gdBody1/*[Required='-1']"), std::string("UDF01"));

        // The grid: titles, widths, visibility, required, positions.
        TClientDataSet lines;
        MakeLines(lines);
        TDataSource source;
        source.SetDataSet(&lines);
        FakeGrid grid("gdBody1");
        grid.dataSource = &source;
        doc.ApplyToGrid(&grid);
        QCOMPARE(FieldOrder(lines), QString("DOCNO,ITEM,UDF01,SEQ,UDF02,UDF51,NOTE,QTY"));
        TField& udf01 = lines.FieldByName("UDF01");
        QCOMPARE(ToQString(udf01.DisplayLabel()), data(ui("颜色", "顏色")));
        QCOMPARE(udf01.DisplayWidth(), 15);
        QVERIFY(udf01.Required());
        QVERIFY(!lines.FieldByName("ITEM").Visible());  // "no"
        QCOMPARE(lines.FieldByName("QTY").DisplayFormat(), std::string("#,##0"));
        QCOMPARE(lines.FieldByName("QTY").DisplayWidth(), 10);  // "wide" skipped
        QCOMPARE(lines.FieldByName("NOTE").DisplayLabel(), std::string("NOTE"));  // memo fields take no setting

        // Defaults of a new line: the visible combo fields with a non-blank default.
        lines.Append();
        doc.ApplyGridComboDefaults(&grid);
        QCOMPARE(ToQString(udf01.AsString()), data(ui("红", "紅")));
        QVERIFY(lines.FieldByName("UDF02").IsNull());
        QCOMPARE(lines.FieldByName("UDF51").AsFloat(), 12.5);
        lines.Post();
        udf01.SetVisible(false);
        lines.Append();
        doc.ApplyGridComboDefaults("gdBody1", &lines);
        QVERIFY(udf01.IsNull());
        lines.Cancel();

        // Defaults of a new header record: the visible mapped combos with Left > 0.
        TClientDataSet head;
        head.setObjectName("cdsMain");
        head.AddField<TStringField>("UDF01", 10);
        head.AddField<TStringField>("UDF02", 10);
        head.AddField<TStringField>("UDF03", 10);
        head.CreateDataSet();
        head.FieldByName("UDF01").SetReadOnly(true);  // read-only fields are written too
        TDataSource headSource;
        headSource.SetDataSet(&head);
        for (auto* c : {f.cboUDF01, f.cboUDF02, f.cboUDF03}) {
            c->dataSource = &headSource;
            c->dataField = c->objectName().mid(3);
        }
        head.Append();
        doc.ApplyComboDefaults(&f.form);
        QCOMPARE(head.FieldByName("UDF01").AsString(), std::string("2"));
        QVERIFY(head.FieldByName("UDF01").ReadOnly());
        QVERIFY(head.FieldByName("UDF02").IsNull());  // hidden
        QVERIFY(head.FieldByName("UDF03").IsNull());  // Left 0
        head.Cancel();

        // Every bad value was skipped, named and logged; nothing else was.
        QStringList problems;
        for (const std::string& p : doc.Problems())
            problems << QString::fromStdString(p).section(':', 0, 0);
        problems.sort();
        QCOMPARE(problems, QStringList({"edUDF03.Width", "edUDF51.Left", "gdBody1.QTY.DisplayWidth", "gdBody1.UDF02.Index"}));
        QString log = AlertLog("MT_Doc");
        QVERIFY2(log.contains("edUDF03.Width") && log.contains("abc"), qPrintable(log));
    }

    // "单尾" reaches the footer whichever script the designer wrote it in.
    void parentNamesInEitherScript_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("GB screen, GB name") << 936u << Q("单尾") << "pnlFoot";
        QTest::newRow("Big5 screen, GB name") << 950u << Q("单尾") << "pnlFoot";
        QTest::newRow("Big5 screen, Big5 name") << 950u << Q("單尾") << "pnlFoot";
        QTest::newRow("Big5 screen, Header") << 950u << Q("Header") << "pnlHead";
        QTest::newRow("Western screen, GB name") << 1252u << Q("单头") << "pnlHead";
        QTest::newRow("page caption") << 936u << Q("自定义") << "tbsUDF";
        QTest::newRow("unknown page") << 936u << Q("其他") << "tbsMain";
    }
    void parentNamesInEitherScript()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, parent);
        QFETCH(QString, expected);
        UseCodePage(acp);
        TCodeConverter converter;
        // The server's answer is wide text.
        QString xml = "<MT_User><Components><Component ID=\"edUDF53\"><Parent>" + parent +
                      "</Parent></Component></Components></MT_User>";
        std::string error;
        auto doc = TMT_Doc::FromFormat(Variant(xml.toStdU16String()), &error);
        QCOMPARE(error, std::string());
        doc->Converter = &converter;
        FakeForm f;
        doc->ApplyToForm(&f.form);
        QCOMPARE(f.edUDF53->parentWidget()->objectName(), expected);
    }

    // Index values reach their positions however they are ordered in the text.
    void indexesReachTheirPositions_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("indexes");  // field=index,...
        QTest::addColumn<QString>("order");
        QTest::newRow("2, 10, 1 applied as 1, 2, 10") << "A,B,C" << "A=2,B=10,C=1" << "C,A,B";
        QTest::newRow("a later move does not shift an earlier one") << "X,A,B" << "A=1,X=2" << "B,A,X";
        QTest::newRow("equal indexes keep field order") << "A,B,C" << "B=1,A=1" << "C,A,B";
        QTest::newRow("negative index is the front") << "A,B,C" << "C=-5" << "C,A,B";
        QTest::newRow("every field placed") << "A,B,C,D" << "D=0,C=1,B=2,A=3" << "D,C,B,A";
        QTest::newRow("no index leaves the order") << "A,B,C" << "" << "A,B,C";
    }
    void indexesReachTheirPositions()
    {
        QFETCH(QString, fields);
        QFETCH(QString, indexes);
        QFETCH(QString, order);
        TClientDataSet ds;
        for (const QString& name : fields.split(','))
            ds.AddField<TStringField>(name.toStdString(), 5);
        ds.CreateDataSet();
        TMT_Doc doc;
        pugi::xml_node grid = TMT_Doc::FindChild(doc.DocumentElement(), "gdHead", true);
        for (const QString& pair : indexes.split(',', Qt::SkipEmptyParts)) {
            pugi::xml_node field = TMT_Doc::FindChildByID(grid, "Field", true, pair.section('=', 0, 0).toStdString());
            TMT_Doc::FindChild(field, "Index", true).text() = pair.section('=', 1).toUtf8().constData();
        }
        doc.ApplyToGrid(&ds, doc.GridElement("gdHead"));
        QCOMPARE(FieldOrder(ds), order);
    }

    // A document that does not parse gives a clear error and the empty
    // settings; one already loaded stays as it was.
    void malformedDocuments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unclosed element") << QByteArray("<?xml version=\"1.0\" encoding=\"GB2312\"?><MT_User><Components>")
                                          << "offset";
        QTest::newRow("not XML") << QByteArray("GetFormat failed") << "offset";
        QTest::newRow("mismatched tags") << QByteArray("<MT_User><Components></MT_User></Components>") << "offset";
        QTest::newRow("unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"KLINGON\"?><MT_User/>") << "KLINGON";
        QTest::newRow("truncated GB text")
            << QByteArray::fromStdString(Gb(kDocument)).left(700) << "offset";
    }
    void malformedDocuments()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        bool raised = false;
        try {
            TMT_Doc doc(text.toStdString());
        } catch (const ESettingsError& e) {
            raised = true;
            QVERIFY2(QString(e.what()).startsWith("settings document: "), e.what());
            QVERIFY2(QString(e.what()).contains(reason), e.what());
        }
        QVERIFY(raised);

        std::string error;
        auto doc = TMT_Doc::FromFormat(Variant(text.toStdString()), &error);
        QVERIFY(QString::fromStdString(error).contains(reason));
        QCOMPARE(std::string(doc->DocumentElement().name()), std::string("MT_User"));
        QVERIFY(doc->ComponentsNode().first_child().empty());
        QVERIFY(IsMissingSetting(doc->GetComponentValue("edUDF03", "DataSource")));
        QVERIFY(AlertLog("MT_Doc").contains(QString::fromStdString(error)));

        TMT_Doc loaded(Gb(kDocument));
        QVERIFY_THROWS_EXCEPTION(ESettingsError, loaded.LoadXML(text.toStdString()));
        QCOMPARE(loaded.GetComponentValue("edUDF03", "DataSource"), std::string("Custom"));
    }

    // The server's answer, wide or GB, and an empty answer.
    void serverAnswers()
    {
        std::string error = "x";
        QVERIFY(TMT_Doc::FromFormat(Variant(), &error)->ComponentsNode());
        QCOMPARE(error, std::string());
        QVERIFY(TMT_Doc::FromFormat(Variant(u"  "), &error)->ComponentsNode());
        QCOMPARE(error, std::string());

        // Wide text keeps its characters whatever the declaration says; the
        // values come back in the process code page.
        for (unsigned acp : {936u, 950u}) {
            UseCodePage(acp);
            std::u16string wide = Q(kDocument).toStdU16String();
            auto fromWide = TMT_Doc::FromFormat(Variant(wide), &error);
            QCOMPARE(error, std::string());
            QCOMPARE(fromWide->GetComponentValue("frmTest", "Caption"), Utf8ToAnsi("员工限销商品", acp));
            auto fromGb = TMT_Doc::FromFormat(Variant(Gb(kDocument)), &error);
            QCOMPARE(fromGb->GetComponentValue("frmTest", "Caption"), Utf8ToAnsi("员工限销商品", acp));
        }
        // Declared Big5 and UTF-8 texts are read in their own code pages.
        UseCodePage(936);
        std::string big5 = "<?xml version=\"1.0\" encoding=\"Big5\"?><MT_User><Components><Component ID=\"a\"><Caption>" +
                           Utf8ToAnsi("員工", 950) + "</Caption></Component></Components></MT_User>";
        QCOMPARE(TMT_Doc(big5).GetComponentValue("a", "Caption"), Gb("員工"));
        std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MT_User><Components><Component ID=\"a\"><Caption>"
                           "员工</Caption></Component></Components></MT_User>";
        QCOMPARE(TMT_Doc(utf8).GetComponentValue("a", "Caption"), Gb("员工"));
        // Without a declaration the server's text is GB.
        std::string bare = Gb("<MT_User><Components><Component ID=\"a\"><Caption>员工</Caption></Component></Components></MT_User>");
        QCOMPARE(TMT_Doc(bare).GetComponentValue("a", "Caption"), Gb("员工"));
    }

    // ------------------------------------------------------------ voucher formats

    void voucherFormats()
    {
        QString file = client.ClientPath("UserDef.ini");
        QFile::remove(file);
        TUserDefIni ini;  // ClientPath + "UserDef.ini"
        QCOMPARE(QString::fromStdString(ini.FileName()), file);
        QVERIFY(ini.Lines().empty());
        QCOMPARE(ini.GetDefaultFormat("QTMI22", "A=1"), std::string("<New>"));

        ini.SetDefaultFormat("QTMI22", "TJ001=A01;TJ002=2", Gb("标准格式"));
        ini.SetDefaultFormat("QTMI22", "TJ001=A02", "Wide");
        ini.SetDefaultFormat("QTMI23", "TJ001=A01", "Other");
        QCOMPARE(ini.GetDefaultFormat("QTMI22", "TJ001=A01;TJ002=2"), Gb("标准格式"));
        QCOMPARE(ini.GetDefaultFormat("qtmi22", "TJ001=A02"), std::string("Wide"));  // keys ignore case
        QCOMPARE(ini.GetDefaultFormat("QTMI22", "TJ001=A03"), std::string("<New>"));
        QString text = ReadAll(file);
        QVERIFY(text.contains("[VoucherFormatDef]"));
        QVERIFY2(text.contains("QTMI22_TJ001$EQUAL$A01;TJ002$EQUAL$2="), qPrintable(text));
        QCOMPARE(ini.Lines().size(), size_t(3));

        // Another reader of the same file sees the same defaults.
        TUserDefIni again(file.toStdString());
        QCOMPARE(again.GetDefaultFormat("QTMI22", "TJ001=A01;TJ002=2"), Gb("标准格式"));

        // "<new>" in any case removes the default, as does DeleteDefaultFormat.
        ini.SetDefaultFormat("QTMI22", "TJ001=A02", "<new>");
        QCOMPARE(ini.GetDefaultFormat("QTMI22", "TJ001=A02"), std::string("<New>"));
        ini.DeleteDefaultFormat("QTMI23", "TJ001=A01");
        QCOMPARE(ini.GetDefaultFormat("QTMI23", "TJ001=A01"), std::string("<New>"));
        again.Reload();
        QCOMPARE(again.Lines(), std::vector<std::string>({"QTMI22_TJ001$EQUAL$A01;TJ002$EQUAL$2=" + Gb("标准格式")}));

        // A caption that cannot be stored on one line is refused, the file kept.
        QVERIFY_THROWS_EXCEPTION(EConvertError, ini.SetDefaultFormat("QTMI22", "K", "two\nlines"));
        QCOMPARE(TUserDefIni(file.toStdString()).Lines().size(), size_t(1));
        // A file that cannot be written is an error, not a silent loss.
        TUserDefIni nowhere(client.ClientPath("no/such/folder/UserDef.ini").toStdString());
        QVERIFY_THROWS_EXCEPTION(EInOutError, nowhere.SetDefaultFormat("R", "K", "F"));
    }

    // ------------------------------------------------------------ grid views

    void safePathParts_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("part");
        QTest::newRow("plain") << 936u << QByteArray("U001") << QByteArray("U001");
        QTest::newRow("parent") << 936u << QByteArray("../x") << QByteArray("___x");
        QTest::newRow("nested") << 936u << QByteArray("a/b") << QByteArray("a_b");
        QTest::newRow("backslash") << 936u << QByteArray("..\\..\\etc") << QByteArray("______etc");
        QTest::newRow("drive") << 936u << QByteArray("C:x") << QByteArray("C_x");
        QTest::newRow("dots only") << 936u << QByteArray("..") << QByteArray("__");
        QTest::newRow("dot") << 936u << QByteArray(".") << QByteArray("_");
        QTest::newRow("empty") << 936u << QByteArray("") << QByteArray("_");
        QTest::newRow("control") << 1252u << QByteArray("a\nb\tc") << QByteArray("a_b_c");
        // 許 in Big5 ends in 0x5C: a whole character, not a separator.
        QTest::newRow("Big5 trail 0x5C") << 950u << QByteArray::fromStdString(Utf8ToAnsi("許", 950) + "/")
                                         << QByteArray::fromStdString(Utf8ToAnsi("許", 950) + "_");
    }
    void safePathParts()
    {
        QFETCH(unsigned, acp);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, part);
        SetACP(acp);
        QCOMPARE(QByteArray::fromStdString(SafePathPart(text.toStdString())), part);
    }

    void gridViewsRoundTrip_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("folder");  // the user's folder under the grid-view folder
        QTest::newRow("plain user") << "U001" << "U001";
        QTest::newRow("parent folder") << "../x" << "___x";
        QTest::newRow("nested folder") << "a/b" << "a_b";
        QTest::newRow("no user") << "" << "";
    }
    void gridViewsRoundTrip()
    {
        QFETCH(QString, user);
        QFETCH(QString, folder);
        // A configured grid-view folder, relative to the client folder.
        test::WriteFile(client.ClientPath("MarshalC.ini"),
                        "[CodePage]\nUICodePage=936\n[Client Components]\nGridViewDataPath=views\\grid\n");
        auto restore = qScopeGuard([&] { UseCodePage(936); });
        QDir(client.ClientPath("views")).removeRecursively();
        QString views = client.ClientPath("views/grid/");
        QCOMPARE(QString::fromStdString(GridViewFolder()), views);

        TClientDataSet lines;
        MakeLines(lines);
        lines.FieldByName("UDF51").SetDisplayWidth(12);
        lines.FieldByName("UDF51").SetDisplayFormat("#,##0.00;-#,##0.00");
        lines.FieldByName("UDF51").SetIndex(3);
        lines.FieldByName("ITEM").SetDisplayWidth(30);
        lines.FieldByName("NOTE").SetIndex(0);
        const QString order = FieldOrder(lines);
        SaveGridView(user.toStdString(), "QTMI22C", &lines, 1);

        // Only the one file, inside the grid-view folder (a path leading
        // elsewhere would show up beside or below it).
        QString file = (folder.isEmpty() ? "" : folder + "/") + "QTMI22C.ugs";
        QCOMPARE(FilesUnder(client.ClientPath("views")), QStringList({"grid/" + file}));
        QStringList text = ReadAll(views + file).split('\n');
        for (QString& line : text)
            line = line.trimmed();
        QVERIFY2(text.contains("[cdsBody1_1]"), qPrintable(text.join('|')));
        QVERIFY2(text.contains("UDF51=4;12;#,##0.00;-#,##0.00"), qPrintable(text.join('|')));
        QVERIFY2(text.contains("QTY=5;10;"), qPrintable(text.join('|')));  // numeric: an empty format part
        QVERIFY2(text.contains("ITEM=3;30"), qPrintable(text.join('|')));  // text: none

        TClientDataSet fresh;
        MakeLines(fresh);
        LoadGridView(user.toStdString(), "QTMI22C", &fresh, 1);
        QCOMPARE(FieldOrder(fresh), order);
        QCOMPARE(fresh.FieldByName("UDF51").DisplayWidth(), 12);
        QCOMPARE(fresh.FieldByName("UDF51").DisplayFormat(), std::string("#,##0.00;-#,##0.00"));
        QCOMPARE(fresh.FieldByName("ITEM").DisplayWidth(), 30);
        // Another detail index is another section: nothing of this one applies.
        TClientDataSet other;
        MakeLines(other);
        LoadGridView(user.toStdString(), "QTMI22C", &other, 2);
        QCOMPARE(FieldOrder(other), QString("DOCNO,SEQ,ITEM,QTY,UDF01,UDF02,UDF51,NOTE"));
    }

    void gridViewFallbackAndBadEntries()
    {
        QDir(client.ClientPath("c_Data")).removeRecursively();
        QCOMPARE(QString::fromStdString(GridViewFolder()), client.ClientPath("c_Data/"));  // the default folder
        TClientDataSet head;
        head.setObjectName("cdsMain");
        head.AddField<TStringField>("TJ001", 10);
        head.AddField<TStringField>("TJ002", 10);
        head.AddField<TBCDField>("TJ010");
        head.AddField<TIntegerField>("TJ011");
        head.CreateDataSet();

        // Neither file: nothing changes.
        LoadGridView("U001", "QTMI22C", &head, 0);
        QCOMPARE(FieldOrder(head), QString("TJ001,TJ002,TJ010,TJ011"));

        // The folder's shared file when the user has none. The header data
        // set keeps its plain section name whatever the index; bad entries
        // are skipped whole, the others applied.
        test::WriteFile(client.ClientPath("c_Data/QTMI22C.ugs"),
                        "[cdsMain]\nTJ011=0;7;0.0\nTJ002=x;40\nTJ010=2;9;#,##0.0000\nTJ001=1;-3\nNOSUCH=0;5\nTJ002=3;41\n"
                        "[cdsMain_0]\nTJ001=0;99\n");
        LoadGridView("U001", "QTMI22C", &head, 0);
        QCOMPARE(FieldOrder(head), QString("TJ011,TJ001,TJ010,TJ002"));
        QCOMPARE(head.FieldByName("TJ011").DisplayWidth(), 7);
        QCOMPARE(head.FieldByName("TJ011").DisplayFormat(), std::string("0.0"));
        QCOMPARE(head.FieldByName("TJ010").DisplayFormat(), std::string("#,##0.0000"));
        QVERIFY(head.FieldByName("TJ002").DisplayWidth() != 40);  // "x" index: the whole entry skipped
        QVERIFY(head.FieldByName("TJ001").DisplayWidth() != -3 && head.FieldByName("TJ001").DisplayWidth() != 99);

        // The user's own file wins once it exists.
        test::WriteFile(client.ClientPath("c_Data/U001/QTMI22C.ugs"), "[cdsMain]\nTJ001=0;11\n");
        LoadGridView("U001", "QTMI22C", &head, 0);
        QCOMPARE(head.FieldByName("TJ001").DisplayWidth(), 11);
        QCOMPARE(head.FieldByName("TJ001").Index(), 0);
        // Unnamed data sets have no view.
        TClientDataSet unnamed;
        unnamed.AddField<TStringField>("TJ001", 10);
        unnamed.CreateDataSet();
        SaveGridView("U001", "QTMI22C", &unnamed);
        LoadGridView("U001", "QTMI22C", &unnamed);
        QCOMPARE(ReadAll(client.ClientPath("c_Data/U001/QTMI22C.ugs")), QString("[cdsMain]\nTJ001=0;11\n"));
    }

    // ------------------------------------------------------------ data-set routines

    void reopenSendsConditionAndOrder()
    {
        auto provider = std::make_shared<MemProvider>(3, 1);
        TClientDataSet ds;
        ds.setObjectName("cdsMain");
        ds.SetProvider(provider);
        ds.Open();
        ReopenDataSet(&ds, " all ", "DOCNO DESC");
        QVERIFY(ds.Active());
        QCOMPARE(ds.RecordCount(), 3);
        QCOMPARE(provider->requests.size(), size_t(1));
        Variant r = provider->requests[0];
        QCOMPARE(r[0].Type(), varOleStr);
        QCOMPARE(r[0].AsWide(), std::u16string());
        QCOMPARE(r[1].AsText(), std::string("DOCNO DESC"));

        // The condition is database text (GB): it reaches the provider as wide text.
        for (unsigned acp : {936u, 950u, 1252u}) {
            SetACP(acp);
            ReopenDataSet(&ds, Gb("NAME = '员工'"), "");
            QCOMPARE(provider->requests.back()[0].AsWide(), Q("NAME = '员工'").toStdU16String());
        }
    }

    void reopenFailureIsLoggedAndRaised()
    {
        auto provider = std::make_shared<MemProvider>(3, 1);
        TClientDataSet ds;
        ds.setObjectName("cdsMain");
        ds.SetProvider(provider);
        provider->failWith = "column QTY2 does not exist";
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ReopenDataSet(&ds, "QTY2 > 1", ""));
        QVERIFY(!ds.Active());
        QVERIFY(AlertLog("knlBase-103").contains("column QTY2 does not exist"));
        // The next reopen works again.
        provider->failWith.clear();
        ReopenDataSet(&ds, "All", "");
        QVERIFY(ds.Active());
    }

    // Against the demo server: the condition goes through the provider, a bad
    // one reaches the caller.
    void reopenOnTheDemoServer()
    {
        appserver::test::Databases dbs;
        auto config = dbs.New("sqlite");
        appserver::test::Client c;
        c.Attach(Variant(DispatchPtr(std::make_shared<appserver::AppServerObject>(config))));
        TClientDataSet main;
        main.setObjectName("cdsMain");
        main.RemoteServer = c.source.get();
        main.ProviderName = "pvdMain";
        main.PacketRecords = 5;
        main.FetchOnDemand = false;
        ReopenDataSet(&main, "ALL", "TJ001 DESC");
        QCOMPARE(main.RecordCount(), 5);
        std::string last = main.FieldByName("TJ001").AsString();
        ReopenDataSet(&main, "TJ001 = '" + last + "'", "");
        QCOMPARE(main.RecordCount(), 1);
        QCOMPARE(main.FieldByName("TJ001").AsString(), last);

        bool raised = false;
        try {
            ReopenDataSet(&main, "NOSUCHCOLUMN = 1", "");
        } catch (const std::exception& e) {
            raised = true;
            QVERIFY(AlertLog("knlBase-103").contains(QString::fromLocal8Bit(e.what())));
        }
        QVERIFY(raised);
        QVERIFY(!main.Active());

        // Paging through the result with "last".
        ReopenDataSet(&main, "All", "TJ001");
        int total = static_cast<int>(appserver::test::Count(config, "SELECT COUNT(*) FROM GSPTJ"));
        QVERIFY(total > 10);
        LastOrNextPacket(&main);  // to the last fetched record
        QCOMPARE(main.RecordCount(), 5);
        QCOMPARE(main.RecNo(), 5);
        LastOrNextPacket(&main);  // at the end: the next packet
        QCOMPARE(main.RecordCount(), 10);
    }

    void findEmptyRequired_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("found");  // empty: none
        QTest::newRow("first empty in list order") << "cdsMain:NAME,CODE,NOTE" << "CODE";
        QTest::newRow("entry of this data set only") << "cdsBody1:NOTE;CDSMAIN:QTY,NOTE" << "NOTE";
        QTest::newRow("blank counts as empty") << "cdsMain:BLANK" << "BLANK";
        QTest::newRow("read-only skipped") << "cdsMain:LOCKED,NOTE" << "NOTE";
        QTest::newRow("hidden skipped") << "cdsMain:HIDDEN" << "";
        QTest::newRow("computed skipped") << "cdsMain:CALC" << "";
        QTest::newRow("missing skipped") << "cdsMain:NOSUCH,NOTE" << "NOTE";
        QTest::newRow("all filled") << "cdsMain:NAME,QTY" << "";
        QTest::newRow("no entry") << "cdsBody1:NOTE" << "";
        QTest::newRow("empty list") << "" << "";
    }
    void findEmptyRequired()
    {
        QFETCH(QString, list);
        QFETCH(QString, found);
        TClientDataSet ds;
        ds.setObjectName("cdsMain");
        for (const char* n : {"NAME", "CODE", "NOTE", "BLANK", "LOCKED", "HIDDEN"})
            ds.AddField<TStringField>(n, 10);
        ds.AddField<TIntegerField>("QTY");
        ds.AddField<TStringField>("CALC", 10, fkCalculated);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("NAME").SetAsString("A");
        ds.FieldByName("QTY").SetAsInteger(0);
        ds.FieldByName("BLANK").SetAsString("   ");
        ds.FieldByName("LOCKED").SetReadOnly(true);
        ds.FieldByName("HIDDEN").SetVisible(false);
        TField* field = &ds.FieldByName("NAME");
        bool any = FindEmptyRequired(&ds, list.toStdString(), field);
        QCOMPARE(any, !found.isEmpty());
        QCOMPARE(field ? QString::fromStdString(field->FieldName()) : QString(), found);
    }

    void deleteDocumentWithItsLines_data()
    {
        QTest::addColumn<bool>("liveDetail");
        QTest::newRow("lines data set on the form") << true;
        QTest::newRow("no lines data set") << false;
    }
    void deleteDocumentWithItsLines()
    {
        QFETCH(bool, liveDetail);
        QObject module;  // the data module owning the data sets
        auto* main = new TClientDataSet(&module);
        main->setObjectName("cdsMain");
        main->SetProvider(std::make_shared<MemProvider>(3, 2));
        main->Open();
        TClientDataSet* body = nullptr;
        if (liveDetail) {
            body = new TClientDataSet(&module);
            body->setObjectName("cdsBody1");
            body->SetDataSetField(qobject_cast<TDataSetField*>(&main->FieldByName("qryBody")));
            body->Open();
        }
        std::vector<std::string> events;
        for (const char* e : {"AfterDelete", "AfterScroll", "BeforeDelete", "BeforeScroll"})
            *main->FindEvent(e) = [&events, e](TDataSet&) { events.push_back(e); };
        if (body)
            body->BeforeDelete = [&events](TDataSet&) { events.push_back("line"); };

        main->Next();  // D1002
        events.clear();
        QVERIFY(DeleteDocument(main, false, true));
        QVERIFY2(events.empty(), events.empty() ? "" : events.front().c_str());  // quiet: none of the handlers ran
        QCOMPARE(main->RecordCount(), 2);
        QVERIFY(!main->Locate("DOCNO", Variant("D1002")));
        // The delta deletes the document, each of its lines and their sub-rows.
        std::vector<std::string> delta = DeltaRows(*main);
        QCOMPARE(delta.front(), std::string("3:D1002"));
        int lines = 0, subs = 0;
        for (const std::string& d : delta) {
            lines += d.rfind("/3:", 0) == 0;
            subs += d.rfind("//3:", 0) == 0;
        }
        QCOMPARE(lines, 2);
        QCOMPARE(subs, 4);
        // The handlers are back.
        main->First();
        QVERIFY(!events.empty());
        events.clear();
        if (body) {
            QCOMPARE(body->RecordCount(), 2);  // the lines of the document now current
            QCOMPARE(body->FieldByName("DOCNO").AsString(), main->FieldByName("DOCNO").AsString());
        }

        // Not quiet: the handlers see the delete.
        QVERIFY(DeleteDocument(main, false, false));
        QVERIFY(std::find(events.begin(), events.end(), std::string("BeforeDelete")) != events.end());
        if (body)
            QVERIFY(std::find(events.begin(), events.end(), std::string("line")) != events.end());
        QCOMPARE(main->RecordCount(), 1);

        // After an error the handlers come back too.
        events.clear();
        main->SetReadOnlyDataSet(true);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, DeleteDocument(main, false, true));
        main->SetReadOnlyDataSet(false);
        QVERIFY(main->FindEvent("BeforeDelete") && *main->FindEvent("BeforeDelete"));
        QVERIFY(*main->FindEvent("AfterScroll"));
    }

    // A nested data set reached as a whole loses every record.
    void deleteWholeNestedDataSet()
    {
        TClientDataSet main;
        main.setObjectName("cdsMain");
        main.SetProvider(std::make_shared<MemProvider>(2, 3));
        main.Open();
        TClientDataSet body(&main);
        body.setObjectName("cdsBody1");
        body.SetDataSetField(qobject_cast<TDataSetField*>(&main.FieldByName("qryBody")));
        body.Open();
        QVERIFY(DeleteDocument(&body, true, false));
        QCOMPARE(body.RecordCount(), 0);
        QVERIFY(!body.ControlsDisabled());
        QCOMPARE(main.RecordCount(), 2);  // the document itself stays
        main.Next();
        QCOMPARE(body.RecordCount(), 3);  // other documents keep their lines
    }

    void lastOrNextPacketWalksThePackets()
    {
        auto provider = std::make_shared<MemProvider>(5, 0);
        TClientDataSet ds;
        ds.setObjectName("cdsMain");
        ds.SetProvider(provider);
        ds.PacketRecords = 2;
        ds.FetchOnDemand = true;  // "last" still stops at the rows fetched so far
        ds.Open();
        QCOMPARE(ds.RecordCount(), 2);
        LastOrNextPacket(&ds);
        QCOMPARE(ds.RecordCount(), 2);
        QCOMPARE(ds.RecNo(), 2);
        QVERIFY(ds.Eof());
        QVERIFY(ds.FetchOnDemand);
        LastOrNextPacket(&ds);  // at the end: the next packet
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.FieldByName("DOCNO").AsString(), DocNo(2));  // the cursor stays
        ds.Last();
        QCOMPARE(ds.RecordCount(), 5);  // an ordinary Last still fetches all
    }

    void fetchNextPacketQuietly()
    {
        auto provider = std::make_shared<MemProvider>(5, 0);
        TClientDataSet ds;
        ds.setObjectName("cdsMain");
        ds.SetProvider(provider);
        ds.PacketRecords = 2;
        ds.FetchOnDemand = false;
        ds.Open();
        TDataSource source;
        source.SetDataSet(&ds);
        int stateChanges = 0;
        source.OnStateChange = [&](TDataSource&) { ++stateChanges; };

        FetchNextPacketQuietly(&ds, &source);  // on the first row: not at the end
        QCOMPARE(ds.RecordCount(), 2);
        ds.Next();  // the last fetched row
        FetchNextPacketQuietly(&ds, &source);
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.RecNo(), 2);
        QVERIFY(!ds.ControlsDisabled());
        QVERIFY(source.OnStateChange);
        ds.Edit();  // not in browse state: nothing
        ds.Last();
        ds.Edit();
        FetchNextPacketQuietly(&ds, &source);
        QCOMPARE(ds.RecordCount(), 4);
        ds.Cancel();
        QVERIFY(stateChanges > 0);  // the handler still works
        FetchNextPacketQuietly(&ds, &source);
        QCOMPARE(ds.RecordCount(), 5);
        int fetches = provider->fetches;
        ds.Last();
        FetchNextPacketQuietly(&ds, &source);  // everything fetched: no call
        QCOMPARE(provider->fetches, fetches);
    }
};

ZENTAR_TEST_MAIN(TstSettings)
#include "tst_settings.moc"
