// The table model over a client data set, watched by QAbstractItemModelTester:
// reading rows without moving the cursor, precise row changes, packets fetched
// on demand, the view's current row and the cursor kept together, texts in
// the three code pages.
#include "TestMain.h"

#include "controls/DataSetModel.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QTableView>

#include <memory>

using namespace zentar;

namespace {

// Builds the four-field layout shared by every packet below; the field order here fixes the value
// indices 0 to 3 that Articles writes, and only CODE carries pfKey.
TLayoutPtr ArticleLayout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"CODE", ftString, 10, pfKey, nullptr},
                 {"NAME", ftString, 30, 0, nullptr},
                 {"QTY", ftInteger, 0, 0, nullptr},
                 {"PRICE", ftFloat, 0, 0, nullptr}};
    return l;
}

// Formats a number as "A" plus four zero-padded digits, for example Code(3) gives "A0003"; the
// tests compare cells with these codes to tell which article sits on a given row.
std::string Code(int i)
{
    char b[16];
    std::snprintf(b, sizeof b, "A%04d", i);
    return b;
}

// Rows first..first+count-1: CODE A0001.., NAME "Item n" (every third a
// Chinese name in the process code page), QTY n, PRICE n × 1.5.
TDataPacket Articles(int first, int count)
{
    TDataPacket p;
    p.layout = ArticleLayout();
    p.rows = std::make_shared<TRowSet>();
    // Numbers run from first upward, so Articles(21, 20) yields A0021 to A0040; a count of zero
    // yields a packet with the layout and no rows.
    for (int i = first; i < first + count; ++i) {
        auto r = std::make_unique<TDataRow>();
        r->values.Reset(4);
        r->values.SetText(0, Code(i));
        // The Chinese name goes through Utf8ToAnsi, so its bytes depend on the code page set by
        // init or codePages; for i = 3 the first test expects the display text <商品3>.
        r->values.SetText(1, i % 3 == 0 ? Utf8ToAnsi("商品") + std::to_string(i) : "Item " + std::to_string(i));
        r->values.SetInt(2, i);
        // PRICE is i × 1.5, so article 4 has QTY 4, PRICE 6.0 and a computed TOTAL of 24, and
        // article 50 has PRICE 75.
        r->values.SetFloat(3, i * 1.5);
        p.rows->rows.push_back(std::move(r));
    }
    return p;
}

// Serves `total` articles in the packets the data set asks for.
class PagedProvider : public TProvider {
public:
    explicit PagedProvider(int total) : total_(total) {}
    // Counts the calls to GetRecords; fetchesPacketsOnDemand expects three after the opening
    // packet plus two more.
    int fetches = 0;
    Variant GetRecords(const TFetchRequest& req, int& recsOut) override
    {
        ++fetches;
        // The position is taken as the number of articles already delivered, so the packet starts
        // at position + 1; for position 40, count 20 and total 95 it returns A0041 to A0060.
        int first = static_cast<int>(req.position) + 1;
        // Clamped at zero so a request past the end returns an empty packet instead of a negative
        // count.
        int left = std::max(0, total_ - static_cast<int>(req.position));
        // A negative count asks for everything left; otherwise the packet is cut at what remains,
        // so position 80 with count 20 of 95 gives 15 rows.
        int n = req.count < 0 ? left : std::min(left, req.count);
        recsOut = n;
        return PacketToVariant(Articles(first, n));
    }
    Variant ApplyUpdates(const Variant&, int, int& errorCount) override
    {
        // Reports no update errors and returns an empty Variant.
        errorCount = 0;
        return Variant();
    }

private:
    int total_;
};

// The data set with persistent fields (so that a computed one can join).
struct Articles_ {
    TClientDataSet ds;
    TField* code;
    TField* name;
    TField* qty;
    TField* price;
    TField* total;
    int calcRuns = 0;
    // Counts calls of the NAME OnGetText handler installed by the first test, which uses it to
    // prove that attaching the model formats no row.
    int getTexts = 0;

    Articles_()
    {
        ds.setObjectName("cdsArticles");
        // The order of AddField fixes the model's columns: CODE 0, NAME 1, QTY 2, PRICE 3, TOTAL
        // 4, or one less each when CODE is hidden.
        code = &ds.AddField<TStringField>("CODE", 10);
        name = &ds.AddField<TStringField>("NAME", 30);
        qty = &ds.AddField<TIntegerField>("QTY");
        price = &ds.AddField<TFloatField>("PRICE");
        // TOTAL is fkCalculated, so it is not in the packet and gets its value only from
        // OnCalcFields.
        total = &ds.AddField<TFloatField>("TOTAL", fkCalculated);
        // Computes TOTAL from the current record's QTY and PRICE; the tests expect the model to
        // get a per-row value for rows the cursor is not on.
        ds.OnCalcFields = [this](TDataSet&) {
            ++calcRuns;
            total->SetAsFloat(qty->AsFloat() * price->AsFloat());
        };
    }
    // Replaces the data with articles 1..rows; Load(0) gives an open, empty set, which
    // editingReportsRows uses for op 2.
    void Load(int rows) { ds.SetData(PacketToVariant(Articles(1, rows))); }
};

// Writes down the structural signals of a model: "ins:2", "rem:0-1", "reset",
// "mov:3>1" (a row and where it ends up).
struct ShapeLog {
    QStringList events;
    explicit ShapeLog(QAbstractItemModel& m)
    {
        // A single row logs as "ins:5", a range as "ins:20-39", using the first and last rows of
        // the signal.
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            events << (a == b ? QString("ins:%1").arg(a) : QString("ins:%1-%2").arg(a).arg(b));
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            events << (a == b ? QString("rem:%1").arg(a) : QString("rem:%1-%2").arg(a).arg(b));
        });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int a, int, const QModelIndex&, int before) {
                             // rowsMoved gives the destination in the numbering from before the
                             // move, so a downward move is one less; row 0 moved before 4 logs
                             // "mov:0>3".
                             events << QString("mov:%1>%2").arg(a).arg(before > a ? before - 1 : before);
                         });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { events << "reset"; });
    }
    // Joins the events with commas and clears them, so each check sees only what happened since
    // the last Take; no events give an empty string.
    QString Take()
    {
        QString s = events.join(',');
        events.clear();
        return s;
    }
};

QString Cell(const QAbstractItemModel& m, int row, int col, int role = Qt::DisplayRole)
{
    // A role the model leaves empty converts to an empty QString, which the error cases compare
    // against.
    return m.data(m.index(row, col), role).toString();
}

}  // namespace

class TstDataSetModel : public QObject {
    Q_OBJECT
private slots:
    // Every test starts in code page 936; codePages switches it and puts it back with a scope
    // guard.
    void init() { SetACP(936); }
    // A fresh message service after each test keeps boxes recorded by one test out of the next
    // test's counts.
    void cleanup() { SetMessageService(std::make_shared<ScriptedMessageService>()); }

    void showsRowsWithoutMovingTheCursor()
    {
        Articles_ a;
        a.Load(50);
        a.price->SetDisplayLabel(Utf8ToAnsi("单价"));
        a.price->SetDisplayFormat("#,##0.00");
        a.price->SetEditFormat("0.##");
        // With CODE hidden the columns are NAME, QTY, PRICE, TOTAL, so column 2 is PRICE and
        // FieldAt(3) is TOTAL.
        a.code->SetVisible(false);
        // Display text gets angle brackets and edit text does not, so the cells show which role
        // the model passed through.
        a.name->OnGetText = [&a](TField& f, std::string& text, bool display) {
            ++a.getTexts;
            text = display ? "<" + f.AsString() + ">" : f.AsString();
        };
        // RecNo is 1-based: record 10 is CursorRow 9.
        a.ds.SetRecNo(10);
        int scrolls = 0;
        // Both scroll events count, so a final zero proves no cell read moved the cursor.
        a.ds.BeforeScroll = a.ds.AfterScroll = [&](TDataSet&) { ++scrolls; };

        TDataSetModel model;
        model.SetDataSet(&a.ds);
        // Opening reads no row: nothing is shown yet.
        QCOMPARE(a.getTexts, 0);
        QCOMPARE(model.rowCount(), 50);
        // Fatal mode makes any breach of the item model contract fail the test at once.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

        // Visible fields only, labelled.
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("NAME"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("单价"));
        QCOMPARE(model.FieldAt(3), a.total);

        // Display through OnGetText and the display format; edit text plain.
        QCOMPARE(Cell(model, 0, 0), QString("<Item 1>"));
        QCOMPARE(Cell(model, 0, 0, Qt::EditRole), QString("Item 1"));
        QCOMPARE(Cell(model, 2, 0), QString::fromUtf8("<商品3>"));
        // Article 50 has PRICE 75, shown through "#,##0.00" as 75.00 and through the edit format
        // "0.##" as 75.
        QCOMPARE(Cell(model, 49, 2), QString("75.00"));
        QCOMPARE(Cell(model, 49, 2, Qt::EditRole), QString("75"));
        // Computed per row, not the cursor's value.
        QCOMPARE(Cell(model, 3, 3), QString::number(4 * 6.0));
        QCOMPARE(Cell(model, 39, 3), QString::number(40 * 60.0));
        // Numbers right, texts left.
        QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));

        // The cursor never moved and kept its own computed value.
        QCOMPARE(a.ds.RecNo(), 10);
        QCOMPARE(scrolls, 0);
        // Article 10 under the cursor: 10 × 15.0 = 150, unchanged by the reads of other rows.
        QCOMPARE(a.total->AsFloat(), 10 * 15.0);
        QCOMPARE(model.CursorRow(), 9);

        // A handler that cannot show its value shows nothing.
        a.name->OnGetText = [](TField&, std::string&, bool) { throw EConvertError("bad"); };
        QCOMPARE(Cell(model, 1, 0), QString());
    }

    void editingReportsRows_data()
    {
        // op picks a branch of the switch in editingReportsRows, and shape is the exact ShapeLog
        // text it must produce.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("shape");
        QTest::newRow("append, post") << 0 << "ins:5";
        QTest::newRow("insert, cancel") << 1 << "ins:2,rem:2";
        // Close and CreateDataSet each report a reset, then the insert and its cancel add and
        // remove row 0.
        QTest::newRow("insert into an empty set, cancel") << 2 << "reset,reset,ins:0,rem:0";
        QTest::newRow("delete") << 3 << "rem:3";
        QTest::newRow("edit, post") << 4 << "";
        QTest::newRow("edit moves it in the order") << 5 << "mov:0>3";
        QTest::newRow("insert, posted into the order") << 6 << "ins:1,mov:1>3";
        QTest::newRow("edit takes it out of the filter") << 7 << "rem:1";
        QTest::newRow("new record refused by the filter") << 8 << "ins:0,rem:0";
        QTest::newRow("new-record handler raises") << 9 << "ins:2,rem:2";
        QTest::newRow("filter changed") << 10 << "reset";
        QTest::newRow("order changed") << 11 << "reset";
        QTest::newRow("closed and opened") << 12 << "reset,reset";
        QTest::newRow("changes while controls are off") << 13 << "reset";
        QTest::newRow("changes undone") << 14 << "ins:5,reset";
    }
    void editingReportsRows()
    {
        QFETCH(int, op);
        QFETCH(QString, shape);
        Articles_ a;
        // Op 2 starts from an empty set; every other op from five articles.
        a.Load(op == 2 ? 0 : 5);
        if (op == 5 || op == 6)
            a.ds.SetIndexFieldNames("NAME");  // Item 1 .. Item 5, 商品3 last (GB bytes sort high)
        if (op == 7 || op == 8) {
            // The filter passes all five articles; op 7 and op 8 then write QTY 500 to push a
            // record out of it.
            a.ds.SetFilter("QTY < 100");
            a.ds.SetFiltered(true);
        }
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ShapeLog log(model);
        // Placed after ShapeLog is connected, so moving the cursor must log nothing; record 3 is
        // row 2, and the delete case uses record 4 (row 3).
        a.ds.SetRecNo(op == 3 ? 4 : 3);
        switch (op) {
        case 0:
            // Append puts the new row after the five existing ones, hence "ins:5"; CODE is visible
            // here, so column 0 shows it.
            a.ds.Append();
            a.code->SetAsString("N1");
            a.ds.Post();
            QCOMPARE(Cell(model, 5, 0), QString("N1"));
            break;
        case 1:
            // Insert opens a row at the cursor, row 2; Cancel removes it, and article 3 is back on
            // row 2.
            a.ds.Insert();
            QCOMPARE(model.rowCount(), 6);
            QCOMPARE(model.CursorRow(), 2);
            a.ds.Cancel();
            QCOMPARE(Cell(model, 2, 0), Code(3).c_str());
            break;
        case 2:
            a.ds.Close();
            a.ds.CreateDataSet();
            a.ds.Insert();
            a.ds.Cancel();
            break;
        case 3:
            a.ds.Delete();
            QCOMPARE(Cell(model, 3, 0), Code(5).c_str());
            break;
        case 4:
            a.ds.Edit();
            a.name->SetAsString("Renamed");
            QCOMPARE(Cell(model, 2, 1), QString("Renamed"));  // the edit buffer shows
            a.ds.Post();
            break;
        case 5:
            // Under the NAME order article 1 ("Item 1") is row 0; renamed "Item 9" it sorts after
            // "Item 5" and before 商品3, so it moves to row 3.
            a.ds.First();
            a.ds.Edit();
            a.name->SetAsString("Item 9");
            a.ds.Post();
            QCOMPARE(Cell(model, 3, 0), Code(1).c_str());
            QCOMPARE(model.CursorRow(), 3);
            break;
        case 6:
            // Row 1 is "Item 2"; the insert opens there, and "Item 4x" posts between "Item 4" and
            // "Item 5", landing on row 3.
            a.ds.First();
            a.ds.Next();
            a.ds.Insert();
            a.code->SetAsString("N1");
            a.name->SetAsString("Item 4x");
            a.ds.Post();
            QCOMPARE(Cell(model, 3, 0), QString("N1"));
            QCOMPARE(model.CursorRow(), 3);
            break;
        case 7:
            // Record 2 is row 1; QTY 500 fails QTY < 100, so posting removes that row and four
            // remain.
            a.ds.SetRecNo(2);
            a.ds.Edit();
            a.qty->SetAsInteger(500);
            a.ds.Post();
            QCOMPARE(model.rowCount(), 4);
            break;
        case 8:
            a.ds.First();
            a.ds.Insert();
            a.code->SetAsString("N1");
            a.qty->SetAsInteger(500);
            a.ds.Post();
            break;
        case 9:
            // The handler throws after the model has shown the inserted row 2, so that row must be
            // taken away again: "ins:2,rem:2".
            a.ds.OnNewRecord = [](TDataSet&) { throw Exception("no new records here"); };
            QVERIFY_THROWS_EXCEPTION(Exception, a.ds.Insert());
            break;
        case 10:
            // Only articles 3, 4 and 5 pass QTY > 2, and the change is reported as one reset.
            a.ds.SetFilter("QTY > 2");
            a.ds.SetFiltered(true);
            QCOMPARE(model.rowCount(), 3);
            break;
        case 11:
            a.ds.SetIndexFieldNames("QTY");
            a.ds.SetIndexFieldNames("NAME");
            // Two order changes may give one reset or two; removing duplicates lets the check
            // accept either.
            log.events.removeDuplicates();
            break;
        case 12:
            a.ds.Close();
            QCOMPARE(model.rowCount(), 0);
            QCOMPARE(model.columnCount(), 0);
            a.Load(5);
            break;
        case 13:
            // While controls are disabled the model hears nothing: one append and one delete leave
            // five rows, and EnableControls reports a single reset.
            a.ds.DisableControls();
            a.ds.Append();
            a.ds.Post();
            a.ds.First();
            a.ds.Delete();
            QCOMPARE(model.rowCount(), 5);  // told nothing yet
            a.ds.EnableControls();
            break;
        case 14:
            a.ds.Append();
            a.code->SetAsString("N1");
            a.ds.Post();
            // CancelUpdates drops the posted append, which the model reports as a reset after the
            // earlier "ins:5".
            a.ds.CancelUpdates();
            break;
        }
        QCOMPARE(log.Take(), shape);
        // Whatever the op, the model must end with the data set's row count and active row.
        QCOMPARE(model.rowCount(), a.ds.RowCount());
        QCOMPARE(model.CursorRow(), a.ds.ActiveRow());
    }

    void fetchesPacketsOnDemand()
    {
        Articles_ a;
        // 95 articles in packets of 20 make packets of 20, 20, 20, 20 and 15.
        auto provider = std::make_shared<PagedProvider>(95);
        a.ds.SetProvider(provider);
        a.ds.PacketRecords = 20;
        a.ds.Open();
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        ShapeLog log(model);
        QCOMPARE(model.rowCount(), 20);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        QCOMPARE(log.Take(), QString("ins:20-39"));
        QCOMPARE(Cell(model, 39, 0), Code(40).c_str());
        // The cursor's own walk past the end fetches too.
        a.ds.SetRecNo(40);
        a.ds.Next();
        QCOMPARE(log.Take(), QString("ins:40-59"));
        QCOMPARE(model.CursorRow(), 40);
        QCOMPARE(provider->fetches, 3);

        // The tester fetches whatever is left, watching every step.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The last two fetches add rows 60 to 79 and 80 to 94, with the tester attached.
        while (model.canFetchMore({}))
            model.fetchMore({});
        QCOMPARE(model.rowCount(), 95);
        QVERIFY(a.ds.AllFetched());
        QCOMPARE(Cell(model, 94, 0), Code(95).c_str());
        QVERIFY(!log.events.contains("reset"));
        QCOMPARE(model.CursorRow(), 40);

        // A sorted view cannot take rows on its end: it starts over.
        Articles_ b;
        b.ds.SetProvider(std::make_shared<PagedProvider>(50));
        b.ds.PacketRecords = 20;
        // Under the NAME order new rows can sort between existing ones; the test checks only that
        // all 50 arrive while the tester finds no breach.
        b.ds.SetIndexFieldNames("NAME");
        b.ds.Open();
        TDataSetModel sorted;
        sorted.SetDataSet(&b.ds);
        QAbstractItemModelTester tester2(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
        while (sorted.canFetchMore({}))
            sorted.fetchMore({});
        QCOMPARE(sorted.rowCount(), 50);
    }

    void failedFetchIsShownOnce()
    {
        struct Failing : PagedProvider {
            Failing() : PagedProvider(100) {}
            Variant GetRecords(const TFetchRequest& req, int& recs) override
            {
                // The first packet (position 0) succeeds and every later request throws, so the
                // failure shows up on the first fetchMore.
                if (req.position > 0)
                    throw Exception("connection lost");
                return PagedProvider::GetRecords(req, recs);
            }
        };
        auto boxes = std::make_shared<ScriptedMessageService>();
        SetMessageService(boxes);
        Articles_ a;
        a.ds.SetProvider(std::make_shared<Failing>());
        a.ds.PacketRecords = 20;
        a.ds.Open();
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        // The exception text reaches the user through exactly one box.
        QCOMPARE(boxes->Count(), size_t(1));
        QCOMPARE(boxes->Shown()[0].text, std::string("connection lost"));
        QVERIFY(!model.canFetchMore({}));  // a scrolling view does not ask again and again
        QCOMPARE(model.rowCount(), 20);
    }

    void viewAndCursorFollowEachOther()
    {
        auto boxes = std::make_shared<ScriptedMessageService>();
        SetMessageService(boxes);
        Articles_ a;
        a.Load(30);
        // With CODE required, a new record without a code cannot be posted, which the later
        // leaving test relies on.
        a.code->SetRequired(true);
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QTableView view;
        view.setModel(&model);
        // BindCursor ties the view's current index and the data set's cursor to each other in both
        // directions.
        BindCursor(&view, &model);
        view.resize(400, 300);
        view.show();
        // Waiting for the window lets key clicks and current-index changes act on a shown view.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.currentIndex().row(), 0);

        // Cursor → view.
        a.ds.SetRecNo(25);
        // Record 25 is row 24; Prior moves both to row 23.
        QCOMPARE(view.currentIndex().row(), 24);
        a.ds.Prior();
        QCOMPARE(view.currentIndex().row(), 23);

        // View → cursor.
        view.setCurrentIndex(model.index(5, 1));
        QCOMPARE(a.ds.RecNo(), 6);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(a.ds.RecNo(), 7);

        // A new record: the view goes to it; leaving it posts it.
        a.ds.Insert();
        QCOMPARE(view.currentIndex().row(), 6);
        a.code->SetAsString("N1");
        // Leaving the new record posts it: the state is back to browse and the cursor is on record
        // 1.
        view.setCurrentIndex(model.index(0, 0));
        QCOMPARE(a.ds.State(), dsBrowse);
        QCOMPARE(a.ds.RecNo(), 1);
        QCOMPARE(Cell(model, 6, 0), QString("N1"));

        // Leaving a new record that cannot be posted: the error is shown and
        // the view stays on the record.
        a.ds.Insert();
        a.name->SetAsString("no code");
        view.setCurrentIndex(model.index(10, 0));
        QCOMPARE(boxes->Count(), size_t(1));
        QCOMPARE(a.ds.State(), dsInsert);
        QCOMPARE(view.currentIndex().row(), 0);
        a.ds.Cancel();

        // A scroll handler that aborts silently keeps the cursor and the view.
        a.ds.SetRecNo(3);
        // Abort stops the scroll without a message, so the box count stays at one and the view
        // returns to row 2.
        a.ds.BeforeScroll = [](TDataSet&) { Abort(); };
        view.setCurrentIndex(model.index(8, 0));
        QCOMPARE(a.ds.RecNo(), 3);
        QCOMPARE(view.currentIndex().row(), 2);
        QCOMPARE(boxes->Count(), size_t(1));
        a.ds.BeforeScroll = nullptr;

        // Deleting the current row: the view takes the cursor's next row.
        a.ds.SetRecNo(30);
        a.ds.Delete();
        // After the delete the view follows whatever record the cursor lands on.
        QCOMPARE(view.currentIndex().row(), a.ds.RecNo() - 1);
    }

    void setDataWritesThroughTheField()
    {
        auto boxes = std::make_shared<ScriptedMessageService>();
        SetMessageService(boxes);
        Articles_ a;
        a.Load(10);
        a.price->SetReadOnly(true);
        a.name->OnValidate = [](TField& f) {
            if (f.AsString() == "refused")
                Abort();
        };
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

        // Another row: the cursor goes there and the record is edited.
        QVERIFY(model.setData(model.index(4, 2), "77"));
        QCOMPARE(a.ds.RecNo(), 5);
        QCOMPARE(a.ds.State(), dsEdit);
        QCOMPARE(a.qty->AsInteger(), 77);
        QCOMPARE(Cell(model, 4, 2), QString("77"));
        // TOTAL is computed again from the edit buffer: 77 × 7.5 = 577.5.
        QCOMPARE(Cell(model, 4, 4), QString::number(77 * 7.5));  // computed again

        // A value the field refuses: shown once, the record keeps its value.
        QVERIFY(!model.setData(model.index(4, 2), "many"));
        QCOMPARE(boxes->Count(), size_t(1));
        QCOMPARE(a.qty->AsInteger(), 77);
        // A handler's silent abort: nothing shown.
        QVERIFY(!model.setData(model.index(4, 1), "refused"));
        QCOMPARE(boxes->Count(), size_t(1));
        // Moving to another row posts the edited one first.
        QVERIFY(model.setData(model.index(0, 1), "First"));
        QCOMPARE(a.ds.RecNo(), 1);
        a.ds.Post();
        QCOMPARE(Cell(model, 4, 2), QString("77"));
        QCOMPARE(Cell(model, 0, 1), QString("First"));

        // Read-only fields, computed fields and read-only data sets take nothing.
        QVERIFY(!(model.flags(model.index(0, 3)) & Qt::ItemIsEditable));
        QVERIFY(!(model.flags(model.index(0, 4)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 3), "1"));
        a.ds.SetReadOnlyDataSet(true);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 1), "x"));
        // Refusals decided by the flags show no message: the count is still the one from "many".
        QCOMPARE(boxes->Count(), size_t(1));
    }

    void codePages_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("text");
        QTest::newRow("936") << 936u << QString::fromUtf8("查询结果 商品");
        QTest::newRow("950") << 950u << QString::fromUtf8("查詢結果 商品");
        QTest::newRow("1252") << 1252u << QString::fromUtf8("Crème brûlée");
    }
    void codePages()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, text);
        // Restores code page 936 even when a failing QCOMPARE returns early.
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Articles_ a;
        a.Load(3);
        // The label is stored as the process code page's bytes and must read back as the same
        // characters.
        a.name->SetDisplayLabel(FromQString(text));
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), text);
        QVERIFY(model.setData(model.index(1, 1), text));
        a.ds.Post();
        // Stored as the process code page's bytes, shown as the same characters.
        QCOMPARE(a.name->AsString(), FromQString(text));
        // FromQString must give the same bytes as an explicit conversion in the current code page.
        QCOMPARE(a.name->AsString(), WideToAnsi(text.toStdU16String(), acp));
        QCOMPARE(Cell(model, 1, 1), text);
        QCOMPARE(Cell(model, 1, 1, Qt::EditRole), text);
    }

    void rowsChangedThroughAnotherCursor()
    {
        Articles_ a;
        a.Load(8);
        TClientDataSet clone;
        // The clone works on the same data through its own cursor, so the model on a.ds gets no
        // edit events for the delete.
        clone.CloneCursor(a.ds, true);
        TDataSetModel model;
        model.SetDataSet(&a.ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ShapeLog log(model);
        clone.SetRecNo(2);
        // Record 2 is article 2; after it goes, row 1 holds article 3.
        clone.Delete();
        // The model learns of it when it next reads, and starts over once
        // control is back in the event loop.
        (void)Cell(model, 0, 0);
        // The reset is queued, so QTRY_COMPARE spins the event loop until the model shows seven
        // rows.
        QTRY_COMPARE(model.rowCount(), 7);
        QCOMPARE(log.Take(), QString("reset"));
        QCOMPARE(Cell(model, 1, 0), Code(3).c_str());
    }

    void linesFollowTheirDocument()
    {
        // Documents with nested lines; the lines' model follows the master.
        auto lineLayout = std::make_shared<TRecordLayout>();
        // Each document D1..D3 carries d lines, numbered 1..d, with item text such as I3-2.
        lineLayout->fields = {{"SEQ", ftString, 4, 0, nullptr}, {"ITEM", ftString, 20, 0, nullptr}};
        auto docLayout = std::make_shared<TRecordLayout>();
        docLayout->fields = {{"DOCNO", ftString, 10, 0, nullptr}, {"qryBody", ftDataSet, 0, 0, lineLayout}};
        TDataPacket p;
        p.layout = docLayout;
        p.rows = std::make_shared<TRowSet>();
        for (int d = 1; d <= 3; ++d) {
            auto r = std::make_unique<TDataRow>();
            r->values.Reset(2);
            r->values.SetText(0, "D" + std::to_string(d));
            auto lines = std::make_shared<TRowSet>();
            for (int k = 1; k <= d; ++k) {
                auto l = std::make_unique<TDataRow>();
                l->values.Reset(2);
                l->values.SetText(0, std::to_string(k));
                l->values.SetText(1, "I" + std::to_string(d) + "-" + std::to_string(k));
                lines->rows.push_back(std::move(l));
            }
            r->values.SetNested(1, lines);
            p.rows->rows.push_back(std::move(r));
        }
        TClientDataSet master, detail;
        master.SetData(PacketToVariant(p));
        // The detail reads the lines nested in the master's current record, so its row count
        // changes with the master's position.
        detail.SetDataSetField(static_cast<TDataSetField*>(master.FindField("qryBody")));
        detail.Open();
        TDataSetModel model;
        model.SetDataSet(&detail);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.rowCount(), 1);
        // Nested lines arrive with their document, so the model has nothing to fetch.
        QVERIFY(!model.canFetchMore({}));
        master.Last();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(Cell(model, 2, 1), QString("I3-3"));
        // The appended line belongs to D3, making four rows until the master moves to D1, which
        // has one.
        detail.Append();
        detail.FieldByName("SEQ").SetAsString("4");
        detail.Post();
        QCOMPARE(model.rowCount(), 4);
        master.First();
        QCOMPARE(model.rowCount(), 1);
        // With the master closed the detail shows no rows.
        master.Close();
        QCOMPARE(model.rowCount(), 0);
    }

    void dataSetFreedUnderTheGrid()
    {
        auto a = std::make_unique<Articles_>();
        a->Load(4);
        TDataSetModel model;
        model.SetDataSet(&a->ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.rowCount(), 4);
        // Destroying Articles_ destroys the data set under the model, which must drop it and show
        // no rows or columns.
        a.reset();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(model.DataSet(), nullptr);
    }
};

ZENTAR_TEST_MAIN(TstDataSetModel)
#include "tst_datasetmodel.moc"
