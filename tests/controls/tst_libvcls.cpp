// Event handlers by name, writing texts into fields, and the controls bound to fields.
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"
#include "controls/LibVCLs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace zentar;

namespace {

// A data-aware edit: a line edit that publishes the field it shows.
class BoundEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER dataField)
public:
    // Setting the object name gives the field helpers a widget name to work with, and the field
    // itself is published through the DataField property declared above, so both are readable
    // without knowing this class.
    BoundEdit(const char* name, const char* field, QWidget* parent) : QLineEdit(parent), dataField(field)
    {
        setObjectName(name);
    }
    // Backs the DataField property. The edit built with "tj002" is still expected to be coloured
    // when the list names "TJ002".
    QString dataField;
};

}  // namespace

// Qt Test calls each private slot as one test and calls init() before every one of them.
class TstLibVCLs : public QObject {
    Q_OBJECT
private slots:
    // Several data rows of fieldTextKeepsCharactersWhole switch the ANSI code page, so it is reset
    // to 936 before each test to keep one test's page from reaching the next.
    void init() { SetACP(936); }

    // Saving a set of handlers both records them and detaches them from the object. Restoring puts
    // them back, so events between the two calls reach no handler.
    void dataSetEventsSavedAndRestored()
    {
        TClientDataSet ds;
        ds.AddField<TStringField>("CODE", 10);
        ds.CreateDataSet();
        // The counters are captured by reference, so the handlers report straight into this test.
        int posts = 0, scrolls = 0;
        ds.AfterPost = [&](TDataSet&) { ++posts; };
        ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
        TDataSetEventsRecord saved;
        // The record holds 10 entries although only two handlers are set, so it keeps one entry
        // for every event it covers, set or not. The saved handlers are cleared on ds.
        SaveDataSetEvents(&ds, saved);
        QCOMPARE(saved.handlers.size(), size_t(10));
        QVERIFY(!ds.AfterPost);
        ds.Append();
        ds.FieldByName("CODE").SetAsString("A");
        // This post happens while the handlers are detached, so the post counter does not move.
        ds.Post();
        QCOMPARE(posts, 0);  // switched off while saved
        RestoreDataSetEvents(&ds, saved);
        ds.Append();
        ds.FieldByName("CODE").SetAsString("B");
        ds.Post();
        // Only the post of "B", made after the restore, is counted.
        QCOMPARE(posts, 1);

        TNamedEvents kept;
        // Names the data set has no event for are dropped, so only AfterPost of the three is kept
        // and it is cleared on ds.
        SaveNamedEvents(&ds, {"AfterPost", "NoSuchEvent", "OnCalcFieldsX"}, kept);
        QCOMPARE(kept.size(), size_t(1));
        QVERIFY(!GetMethodPropByName(&ds, "AfterPost"));
        RestoreNamedEvents(&ds, kept);
        QVERIFY(GetMethodPropByName(&ds, "AfterPost"));
        // An unknown event name is refused with false rather than being created.
        QVERIFY(!SetMethodPropByName(&ds, "NoSuchEvent", nullptr));

        TDataSource source;
        source.SetDataSet(&ds);
        int changes = 0;
        source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
        TDataSourceEventsRecord all;
        // Saving a data source's events clears its own OnDataChange and also the handlers of the
        // data set it is linked to.
        SaveDataSourceEvents(&source, all);
        QVERIFY(!source.OnDataChange && !ds.AfterPost);
        // First moves the cursor while OnDataChange is detached, so nothing is counted.
        ds.First();
        QCOMPARE(changes, 0);
        RestoreDataSourceEvents(&source, all);
        ds.Next();
        // The data set holds "A" and "B" and First left the cursor on "A", so Next really moves
        // and OnDataChange fires now that it is restored.
        QVERIFY(changes > 0);
        // Restoring the source also restores the data set's handlers that were saved with it.
        QVERIFY(ds.AfterPost);
    }

    // Each row gives an ANSI code page, the bytes to write and the bytes a 10-byte string field
    // should hold afterwards.
    void fieldTextKeepsCharactersWhole_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        // Size 10: the 10th byte starts a double-byte character, so 9 bytes are kept.
        QTest::newRow("GB cut before a character") << 936u << QByteArray("ABCDEFGHI\xD6\xD0") << QByteArray("ABCDEFGHI");
        // "AB" plus four two-byte characters is exactly 10 bytes, so only the trailing X, the 11th
        // byte, is dropped.
        QTest::newRow("GB whole characters") << 936u << QByteArray("AB\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4X") << QByteArray("AB\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4");
        // The same cut must happen under code page 950: the 10th byte opens a character that would
        // not fit.
        QTest::newRow("Big5") << 950u << QByteArray("123456789\xA4\xA4") << QByteArray("123456789");
        // Under 1252 every byte is one character, so the cut falls plainly after the 10th byte and
        // one of the two high bytes stays.
        QTest::newRow("Western") << 1252u << QByteArray("ABCDEFGHI\xE9\xE9") << QByteArray("ABCDEFGHI\xE9");
        // Text shorter than the field is stored unchanged.
        QTest::newRow("short") << 936u << QByteArray("\xD6\xD0") << QByteArray("\xD6\xD0");
    }
    void fieldTextKeepsCharactersWhole()
    {
        QFETCH(unsigned, acp);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        SetACP(acp);
        TClientDataSet ds;
        auto& f = ds.AddField<TStringField>("TJ004", 10);
        ds.CreateDataSet();
        // The field is made read-only before writing, so SetFieldText has to lift that flag for
        // the write and set it again afterwards.
        f.SetReadOnly(true);
        ds.Append();
        // True reports that the text was written.
        QVERIFY(SetFieldText(&f, text.toStdString()));
        QCOMPARE(QByteArray::fromStdString(f.AsString()), stored);
        QVERIFY(f.ReadOnly());  // read-only again afterwards
        // A null field is answered with false, not a crash.
        QVERIFY(!SetFieldText(nullptr, "x"));
    }

    void numbersAsEditText()
    {
        TClientDataSet ds;
        auto& qty = ds.AddField<TIntegerField>("TK005");
        auto& plain = ds.AddField<TIntegerField>("TK006");
        ds.CreateDataSet();
        // The edit format uses group separators, and the expected 1234 shows that the edit text is
        // parsed by that format.
        qty.SetEditFormat("#,##0");
        ds.Append();
        // The third argument asks for the text to be taken as edit text. "1,234" becomes 1234
        // through the field's "#,##0" format.
        QVERIFY(SetFieldText(&qty, "1,234", true));
        QCOMPARE(qty.AsInteger(), 1234);
        // Without group separators in its edit format, the field refuses them itself.
        QVERIFY_THROWS_EXCEPTION(EConvertError, SetFieldText(&plain, "1,234", true));
        QVERIFY(plain.IsNull());
        // A failed assignment still restores the read-only flag.
        plain.SetReadOnly(true);
        // Even when the assignment throws, the read-only flag lifted for the write is set again.
        QVERIFY_THROWS_EXCEPTION(EConvertError, SetFieldText(&plain, "x", true));
        QVERIFY(plain.ReadOnly());
    }

    // IsBrowsing is expected to be true only in the last state here: open, holding a posted record
    // and not inserting. It is false for closed, null, empty and inserting.
    void browsing()
    {
        TClientDataSet ds;
        QVERIFY(!IsBrowsing(&ds));  // closed
        QVERIFY(!IsBrowsing(nullptr));
        ds.AddField<TStringField>("CODE", 10);
        ds.CreateDataSet();
        QVERIFY(!IsBrowsing(&ds));  // open but empty
        ds.Append();
        ds.FieldByName("CODE").SetAsString("A");
        QVERIFY(!IsBrowsing(&ds));  // inserting
        ds.Post();
        QVERIFY(IsBrowsing(&ds));
    }

    void colouringAndEnablingByField()
    {
        QWidget form;
        auto* a = new BoundEdit("edTJ001", "TJ001", &form);
        auto* b = new BoundEdit("edTJ002", "tj002", &form);
        auto* c = new BoundEdit("edTJ003", "TJ003", &form);
        // c's base colour is kept so the test can show that c is left alone.
        QColor before = c->palette().color(QPalette::Base);
        // The list is split at the separator, and each matching control's Base palette colour
        // becomes kKeyFieldColor, which the test expects to be (0, 200, 200).
        ColorFieldControls(&form, "TJ001,TJ002", ',', kKeyFieldColor);
        QCOMPARE(a->palette().color(QPalette::Base), QColor(0, 200, 200));
        QCOMPARE(b->palette().color(QPalette::Base), QColor(0, 200, 200));
        QCOMPARE(c->palette().color(QPalette::Base), before);
        // A list starting with an empty entry colours nothing, so TJ003 after it is never reached.
        ColorFieldControls(&form, ",TJ003", ',', kKeyFieldColor);  // stops at the first empty name
        QCOMPARE(c->palette().color(QPalette::Base), before);
        // Here the separator is ';'. "TJ001 desc" still disables a, so the text after the field
        // name is not expected to matter, and b stays enabled because TJ002 is not listed.
        EnableFieldControls(&form, "TJ001 desc;TJ003", ';', false);
        QVERIFY(!a->isEnabled() && !c->isEnabled() && b->isEnabled());
    }

    void listsGridsAndPages()
    {
        QListWidget source, target;
        source.addItems({"A", "B", "C"});
        source.setSelectionMode(QAbstractItemView::MultiSelection);
        source.item(0)->setSelected(true);
        source.item(2)->setSelected(true);
        target.addItem("A");
        // Items A and C are selected, but the target already holds A. Only C is added, which makes
        // two items with C second.
        CopySelectedItems(&target, &source);
        QCOMPARE(target.count(), 2);
        QCOMPARE(target.item(1)->text(), QString("C"));

        QWidget holder;
        // Holder and grid are both 600 wide, so three 50-pixel columns leave room for the fit to
        // widen them.
        holder.resize(600, 300);
        auto* grid = new QTableView(&holder);
        QStandardItemModel model(3, 3);
        grid->setModel(&model);
        grid->resize(600, 300);
        for (int col = 0; col < 3; ++col)
            grid->setColumnWidth(col, 50);
        // The holder is shown so the grid has real geometry before its columns are fitted.
        holder.show();
        // The fit is expected to widen all three columns by the same amount and to leave the grid
        // enabled.
        FitGridColumns(grid);
        QVERIFY(grid->columnWidth(0) > 50);
        QCOMPARE(grid->columnWidth(0), grid->columnWidth(2));
        QVERIFY(grid->isEnabled());

        QTabWidget pages;
        auto* browse = new QWidget;
        browse->setObjectName("TbsBrowse");
        // The edit on the browse page must not be chosen.
        new QLineEdit(browse);
        auto* head = new QWidget;
        head->setObjectName("TbsHead1");
        auto* l = new QVBoxLayout(head);
        auto* disabled = new QLineEdit(head);
        disabled->setObjectName("edDisabled");
        // The disabled edit comes before the enabled one on the header page, so it must be passed
        // over.
        disabled->setEnabled(false);
        auto* firstOk = new QLineEdit(head);
        firstOk->setObjectName("edTJ001");
        l->addWidget(disabled);
        l->addWidget(firstOk);
        auto* udf = new QWidget;
        udf->setObjectName("TbsUDF");
        auto* udfEdit = new QLineEdit(udf);
        // The edit on the UDF page is expected neither to be returned nor to be listed.
        udfEdit->setObjectName("edUDF01");
        pages.addTab(browse, "browse");
        pages.addTab(head, "head");
        pages.addTab(udf, "udf");
        QStringList names;
        // The first enabled control of the pages is expected to be firstOk, with only its name
        // collected: the browse and UDF pages and the disabled edit add nothing.
        QCOMPARE(FirstControlsOfPages(&pages, names), static_cast<QWidget*>(firstOk));
        QCOMPARE(names, QStringList{"edTJ001"});
    }
};

ZENTAR_TEST_MAIN(TstLibVCLs)
#include "tst_libvcls.moc"
