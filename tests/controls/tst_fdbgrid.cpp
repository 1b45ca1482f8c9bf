// The document grid on a small client data set, shown offscreen: the row
// colours as painted, the striped empty rows, appending by a click below the
// last row, check-box cells, title buttons and their sort image, Enter
// moving to the next column, a column's own editor and the rows selected for
// batch work.
#include "TestMain.h"

#include "controls/FDBGrid.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

using namespace zentar;

namespace {

// Lines: CODE, NAME, OK ("Y"/"N"/"y"), QTY.
TDataPacket Lines(int count)
{
    TDataPacket p;
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"CODE", ftString, 10, pfKey, nullptr},
                 {"NAME", ftString, 30, 0, nullptr},
                 {"OK", ftString, 1, 0, nullptr},
                 {"QTY", ftInteger, 0, 0, nullptr}};
    p.layout = l;
    p.rows = std::make_shared<TRowSet>();
    for (int i = 1; i <= count; ++i) {
        auto r = std::make_unique<TDataRow>();
        r->values.Reset(4);
        r->values.SetText(0, "L" + std::to_string(i));
        r->values.SetText(1, "Line " + std::to_string(i));
        r->values.SetText(2, i == 3 ? "y" : i % 2 ? "N" : "Y");
        r->values.SetInt(3, i);
        p.rows->rows.push_back(std::move(r));
    }
    return p;
}

struct Fixture {
    TClientDataSet ds;
    TDataSource source;
    TFDBGrid grid;

    explicit Fixture(int rows, int height = 220)
    {
        ds.SetData(PacketToVariant(Lines(rows)));
        source.SetDataSet(&ds);
        grid.setObjectName("gdBody1");
        grid.SetDataSource(&source);
        grid.resize(560, height);  // room for every column at its display width
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    QImage Shot() { return grid.viewport()->grab().toImage(); }
    // A pixel inside a cell, clear of its text (top left corner) and rules.
    QColor CellPixel(const QImage& shot, int row, int column)
    {
        QRect r = grid.visualRect(grid.DataModel()->index(row, column));
        return shot.pixelColor(r.left() + 2, r.top() + 2);
    }
    QPoint BelowLastRow(int column, int rowsBelow = 1)
    {
        QRect last = grid.visualRect(grid.DataModel()->index(grid.DataModel()->rowCount() - 1, column));
        return QPoint(last.center().x(), last.bottom() + last.height() * rowsBelow - last.height() / 2 + 1);
    }
};

QColor C(TColor color) { return ColorFromBGR(color); }

// Saves a picture for someone to look at (build/screenshots).
void SaveShot(QWidget& w, const QString& name)
{
    const QByteArray build = qgetenv("ZENTAR_BUILD_DIR");
    const QString folder = (build.isEmpty() ? QString(".") : QString::fromLocal8Bit(build)) + "/screenshots";
    QDir().mkpath(folder);
    w.grab().save(folder + "/" + name + ".png");
}

}  // namespace

class TstFDBGrid : public QObject {
    Q_OBJECT
private slots:
    void init() { SetACP(936); }
    void cleanup() { SetMessageService(std::make_shared<ScriptedMessageService>()); }

    void rowsPaintTheirRecordColour()
    {
        Fixture f(6);
        QAbstractItemModelTester tester(f.grid.DataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        f.ds.SetRecNo(5);
        QCOMPARE(f.grid.DataModel()->CursorRow(), 4);
        QImage shot = f.Shot();
        // Records 1, 2, 3: cream, green, cream; the current one blue whatever
        // its number.
        QCOMPARE(f.CellPixel(shot, 0, 1), C(15532027));
        QCOMPARE(f.CellPixel(shot, 1, 1), C(15202766));
        QCOMPARE(f.CellPixel(shot, 2, 1), C(15532027));
        QCOMPARE(f.CellPixel(shot, 3, 0), C(15202766));
        QCOMPARE(f.CellPixel(shot, 4, 0), C(15916215));
        QCOMPARE(f.CellPixel(shot, 4, 3), C(15916215));
        QCOMPARE(f.grid.RowColor(4), C(kFocusRecColor));

        // The focus colour follows the cursor moved by a program.
        f.ds.First();
        shot = f.Shot();
        QCOMPARE(f.CellPixel(shot, 0, 1), C(15916215));
        QCOMPARE(f.CellPixel(shot, 4, 1), C(15532027));

        // The per-cell hook has the last word, told the field, row and
        // whether it is the current row.
        QList<int> currentRows;
        f.grid.OnCalcCellColors = [&](TField* field, int row, bool isCurrent, QColor& bg, QColor&, QFont&) {
            if (isCurrent)
                currentRows << row;
            if (field && field->FieldName() == "QTY" && row == 2)
                bg = Qt::red;
        };
        shot = f.Shot();
        QCOMPARE(f.CellPixel(shot, 2, 3), QColor(Qt::red));
        QCOMPARE(f.CellPixel(shot, 2, 2), C(15532027));
        QVERIFY(!currentRows.isEmpty());
        QVERIFY(std::all_of(currentRows.begin(), currentRows.end(), [](int r) { return r == 0; }));
        // Painting never moved the cursor.
        QCOMPARE(f.ds.RecNo(), 1);
        // A hook that raises while painting leaves the defaults and shows no box.
        auto messages = std::make_shared<ScriptedMessageService>();
        SetMessageService(messages);
        f.grid.OnCalcCellColors = [](TField*, int, bool, QColor& bg, QColor&, QFont&) {
            bg = Qt::red;
            throw Exception("broken rule");
        };
        shot = f.Shot();
        QCOMPARE(messages->Count(), size_t(0));
        QCOMPARE(f.CellPixel(shot, 1, 1), C(15202766));
    }

    void indicatorMarksTheCurrentRecord()
    {
        Fixture f(3);
        f.ds.SetRecNo(2);
        QHeaderView* indicator = f.grid.verticalHeader();
        auto ink = [&](int row) {
            QImage shot = indicator->viewport()->grab().toImage();
            const int top = indicator->sectionViewportPosition(row);
            QImage cell = shot.copy(2, top + 2, indicator->width() - 4, indicator->sectionSize(row) - 4);
            int n = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    n += qGray(cell.pixel(x, y)) < 90 ? 1 : 0;
            return n;
        };
        QVERIFY(ink(1) > 4);
        QCOMPARE(ink(0), 0);
        QCOMPARE(ink(2), 0);
        // A new record shows another mark than a browsed one.
        const QImage browsing = indicator->viewport()->grab().toImage();
        f.ds.Append();
        QVERIFY(ink(3) > 4);
        QCOMPARE(ink(1), 0);
        const QImage inserting = indicator->viewport()->grab().toImage();
        const int b = indicator->sectionViewportPosition(1), i = indicator->sectionViewportPosition(3);
        const int h = indicator->sectionSize(1);
        QVERIFY(browsing.copy(0, b, indicator->width(), h) != inserting.copy(0, i, indicator->width(), h));
        // Without the indicator there is no such column.
        f.grid.SetIndicator(false);
        QVERIFY(!indicator->isVisible());
    }

    void colourSetterRelaysOnlyAChange()
    {
        Fixture f(3);
        QSignalSpy look(&f.grid, &TFDBGrid::LookChanged);
        f.grid.GridColors().SetOddRecColor(kOddRecColor);
        f.grid.GridColors().SetFocusRecColor(kFocusRecColor);
        QCOMPARE(look.count(), 0);
        f.grid.GridColors().SetEvenRecColor(RGBColor(200, 210, 220));
        QCOMPARE(look.count(), 1);
        f.ds.First();
        QImage shot = f.Shot();
        QCOMPARE(f.CellPixel(shot, 1, 1), QColor(200, 210, 220));
        f.grid.SetGrawGridInBlank(true);  // already on
        QCOMPARE(look.count(), 1);
    }

    void emptyRowsContinueTheStripes()
    {
        Fixture f(3, 260);
        f.ds.Last();  // the last record is the current one: its stripe still counts
        f.grid.SetCheckBoxField("OK", "Y", "N");
        f.grid.OnCalcTitleImage = [](TField* field) { return field->FieldName() == "CODE" ? 0 : -1; };
        SaveShot(f.grid, "fdbgrid_blank_rows");
        const int step = f.grid.verticalHeader()->defaultSectionSize();
        QRect last = f.grid.visualRect(f.grid.DataModel()->index(2, 1));
        QVERIFY2(f.grid.viewport()->height() > last.bottom() + 4 * step, "room for four empty rows");
        QImage shot = f.Shot();
        // Records 1..3 cream, green, cream(current: blue); the empty rows go
        // on green, cream, green, cream.
        const QColor expected[] = {C(15202766), C(15532027), C(15202766), C(15532027)};
        for (int n = 0; n < 4; ++n) {
            const int y = last.bottom() + 1 + n * step + 2;
            for (int column : {0, 3}) {
                const int x = f.grid.columnViewportPosition(column) + 2;
                QCOMPARE(shot.pixelColor(x, y), expected[n]);
            }
        }
        // Ruled like the records: the column rule runs on below them.
        const int ruleX = f.grid.columnViewportPosition(1) + f.grid.columnWidth(1) - 1;
        QCOMPARE(shot.pixelColor(ruleX, last.bottom() + step + step / 2), shot.pixelColor(ruleX, last.center().y()));
        QVERIFY(shot.pixelColor(ruleX, last.bottom() + step + step / 2) != expected[1]);
        // The indicator column goes on as raised title cells.
        QImage indicator = f.grid.verticalHeader()->viewport()->grab().toImage();
        QCOMPARE(indicator.pixelColor(5, last.bottom() + step + step / 2), ColorFromBGR(clBtnFace));

        // Right of the last column and, switched off, below the records:
        // nothing is painted.
        const QColor base = f.grid.palette().color(QPalette::Base);
        const int right = f.grid.columnViewportPosition(3) + f.grid.columnWidth(3);
        if (right + 3 < f.grid.viewport()->width())
            QCOMPARE(shot.pixelColor(right + 2, last.bottom() + step), base);
        f.grid.SetGrawGridInBlank(false);
        shot = f.Shot();
        QCOMPARE(shot.pixelColor(f.grid.columnViewportPosition(0) + 2, last.bottom() + step / 2 + 2), base);
    }

    void clickBelowTheLastRowAppends_data()
    {
        QTest::addColumn<bool>("allowInsert");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("readOnlyGrid");
        QTest::addColumn<bool>("readOnlyData");
        QTest::addColumn<bool>("appends");
        QTest::newRow("allowed") << true << true << false << false << true;
        QTest::newRow("no insert option") << false << true << false << false << false;
        QTest::newRow("no editing") << true << false << false << false << false;
        QTest::newRow("read-only grid") << true << true << true << false << false;
        QTest::newRow("read-only data set") << true << true << false << true << false;
    }
    void clickBelowTheLastRowAppends()
    {
        QFETCH(bool, allowInsert);
        QFETCH(bool, editing);
        QFETCH(bool, readOnlyGrid);
        QFETCH(bool, readOnlyData);
        QFETCH(bool, appends);
        Fixture f(3);
        QAbstractItemModelTester tester(f.grid.DataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        f.grid.SetAllowInsert(allowInsert);
        f.grid.SetEditing(editing);
        f.grid.SetReadOnly(readOnlyGrid);
        f.ds.SetReadOnlyDataSet(readOnlyData);
        f.ds.SetRecNo(2);

        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.BelowLastRow(2));
        if (!appends) {
            QCOMPARE(f.ds.State(), dsBrowse);
            QCOMPARE(f.grid.DataModel()->rowCount(), 3);
            QCOMPARE(f.ds.RecNo(), 2);
            return;
        }
        QCOMPARE(f.ds.State(), dsInsert);
        QCOMPARE(f.grid.DataModel()->rowCount(), 4);
        QCOMPARE(f.grid.DataModel()->CursorRow(), 3);
        QCOMPARE(f.grid.currentIndex().row(), 3);
        QCOMPARE(f.grid.SelectedField()->FieldName(), std::string("OK"));

        // Again below the untouched new record: only the column changes.
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.BelowLastRow(0));
        QCOMPARE(f.ds.State(), dsInsert);
        QCOMPARE(f.grid.DataModel()->rowCount(), 4);
        QCOMPARE(f.grid.SelectedColumn(), 0);

        // Once it holds a value the click posts it and appends the next one.
        f.ds.FieldByName("CODE").SetText("L4");
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.BelowLastRow(1));
        QCOMPARE(f.ds.State(), dsInsert);
        QCOMPARE(f.grid.DataModel()->rowCount(), 5);
        QCOMPARE(f.ds.RecordCount(), 4);
        QCOMPARE(f.grid.SelectedColumn(), 1);
    }

    void untouchedInsertElsewhereIsCancelledFirst()
    {
        Fixture f(3);
        f.ds.SetRecNo(2);
        f.ds.Insert();  // before record 2, untouched
        QCOMPARE(f.grid.DataModel()->CursorRow(), 1);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.BelowLastRow(1));
        QCOMPARE(f.ds.State(), dsInsert);
        QCOMPARE(f.grid.DataModel()->rowCount(), 4);
        QCOMPARE(f.grid.DataModel()->CursorRow(), 3);
        QCOMPARE(f.ds.RecordCount(), 3);
        // The records kept their order: the cancelled one left no gap.
        QCOMPARE(f.grid.DataModel()->data(f.grid.DataModel()->index(1, 0)).toString(), QString("L2"));
    }

    void downOnTheLastRecordAppendsEscapeDrops()
    {
        Fixture f(3);
        f.grid.setFocus();
        f.ds.Last();
        f.grid.SetSelectedColumn(1);
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.ds.State(), dsInsert);
        QCOMPARE(f.grid.DataModel()->rowCount(), 4);
        QCOMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(3, 1));
        // Down again on the untouched new record: nothing more.
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.grid.DataModel()->rowCount(), 4);
        // Escape drops it.
        QTest::keyClick(&f.grid, Qt::Key_Escape);
        QCOMPARE(f.ds.State(), dsBrowse);
        QCOMPARE(f.grid.DataModel()->rowCount(), 3);
        QCOMPARE(f.ds.RecordCount(), 3);
        // Escape also takes back the changes of an edited record.
        f.ds.Edit();
        f.ds.FieldByName("NAME").SetText("Changed");
        QTest::keyClick(&f.grid, Qt::Key_Escape);
        QCOMPARE(f.ds.State(), dsBrowse);
        QCOMPARE(f.ds.FieldByName("NAME").Text(), std::string("Line 3"));
        // Down on another record only moves; without AllowInsert the last
        // one stays the last.
        f.ds.First();
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.ds.RecNo(), 2);
        QCOMPARE(f.ds.State(), dsBrowse);
        f.grid.SetAllowInsert(false);
        f.ds.Last();
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.ds.State(), dsBrowse);
        QCOMPARE(f.ds.RecNo(), 3);
    }

    void checkBoxCellsWriteTheirValues()
    {
        Fixture f(4);
        f.grid.SetCheckBoxField("ok", "Y", "N");
        QCOMPARE(f.grid.ControlTypeOf("OK"), ctCheckBox);
        QCOMPARE(f.grid.ControlTypeOf("NAME"), ctDefault);
        TField* ok = f.ds.FindField("OK");
        // "N", "Y", "y" (case ignored), "Y".
        QCOMPARE(f.grid.IsChecked(0, ok), false);
        QCOMPARE(f.grid.IsChecked(1, ok), true);
        QCOMPARE(f.grid.IsChecked(2, ok), true);

        // The picture differs between the two states.
        QImage shot = f.Shot();
        auto picture = [&](int row) {
            QRect r = f.grid.visualRect(f.grid.DataModel()->index(row, 2));
            return shot.copy(r.adjusted(1, 1, -2, -2)).convertToFormat(QImage::Format_RGB32);
        };
        QImage unchecked = picture(0), checked = picture(2);
        int dark = 0;
        for (int y = 0; y < checked.height(); ++y)
            for (int x = 0; x < checked.width(); ++x)
                dark += qGray(checked.pixel(x, y)) < 60 && qGray(unchecked.pixel(x, y)) > 60 ? 1 : 0;
        QVERIFY2(dark > 4, "the tick shows in a checked cell only");

        // A click on record 1 checks it; the cursor went there to write.
        const QPoint cell0 = f.grid.visualRect(f.grid.DataModel()->index(0, 2)).center();
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, cell0);
        QCOMPARE(f.ds.RecNo(), 1);
        QCOMPARE(ok->Text(), std::string("Y"));
        QVERIFY(f.grid.IsChecked(0, ok));
        // Space on the current cell unchecks it again.
        QCOMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(0, 2));
        QTest::keyClick(f.grid.viewport(), Qt::Key_Space);
        QCOMPARE(ok->Text(), std::string("N"));
        QVERIFY(!f.grid.InplaceEditor());

        // A read-only grid shows the box and leaves the value alone.
        f.ds.Post();
        f.grid.SetReadOnly(true);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, cell0);
        QCOMPARE(f.ds.State(), dsBrowse);
        QCOMPARE(ok->Text(), std::string("N"));
    }

    void titleButtonsAndSortImage()
    {
        Fixture f(3);
        QStringList clicked;
        f.grid.OnTitleButtonClick = [&](TField* field) { clicked << QString::fromStdString(field->FieldName()); };
        QHeaderView* titles = f.grid.horizontalHeader();
        auto titleCentre = [&](int column) {
            return QPoint(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2, titles->height() / 2);
        };
        // Without title buttons a click is no button press.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, titleCentre(1));
        QVERIFY(clicked.isEmpty());
        f.grid.SetTitleButtons(true);
        QSignalSpy spy(&f.grid, &TFDBGrid::TitleButtonClicked);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, titleCentre(1));
        QCOMPARE(clicked, QStringList{"NAME"});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);

        // The sort image: pointing up for 0, down for 1, none for -1, drawn
        // at the title's right end.
        auto inkRows = [&](int image) {
            f.grid.OnCalcTitleImage = [image](TField* field) { return field->FieldName() == "NAME" ? image : -1; };
            QImage shot = titles->viewport()->grab().toImage();
            const int cx = titles->sectionViewportPosition(1) + titles->sectionSize(1) - 9;
            QList<int> widths;  // ink per pixel row around the triangle
            for (int y = 2; y < titles->height() - 2; ++y) {
                int n = 0;
                for (int x = cx - 6; x <= cx + 6; ++x)
                    n += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
                if (n)
                    widths << n;
            }
            return widths;
        };
        QVERIFY(inkRows(-1).isEmpty());
        // The title's colour hook.
        f.grid.OnCalcTitleAttributes = [](TField* field, QColor& bg, QFont&) {
            if (field->FieldName() == "QTY")
                bg = Qt::yellow;
        };
        {
            QImage shot = titles->viewport()->grab().toImage();
            QCOMPARE(shot.pixelColor(titles->sectionViewportPosition(3) + 3, 3), QColor(Qt::yellow));
            QCOMPARE(shot.pixelColor(titles->sectionViewportPosition(2) + 3, 3), ColorFromBGR(clBtnFace));
        }
        QList<int> up = inkRows(0), down = inkRows(1);
        QVERIFY(up.size() >= 3 && down.size() >= 3);
        QVERIFY2(up.first() < up.last(), "ascending: narrow at the top");
        QVERIFY2(down.first() > down.last(), "descending: wide at the top");
    }

    void enterMovesToTheNextColumn()
    {
        Fixture f(3);
        f.grid.setFocus();
        f.grid.setCurrentIndex(f.grid.DataModel()->index(0, 2));
        QSignalSpy colEnter(&f.grid, &TFDBGrid::ColEnter);

        // Off: Enter opens no column move.
        QTest::keyClick(&f.grid, Qt::Key_Return);
        QCOMPARE(f.grid.SelectedColumn(), 2);

        f.grid.SetEnterMovesToNextColumn(true);
        QTest::keyClick(&f.grid, Qt::Key_Return);
        QCOMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(0, 3));
        QCOMPARE(colEnter.count(), 1);
        // From the last column to the first of the next record.
        QTest::keyClick(&f.grid, Qt::Key_Enter);
        QCOMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(1, 0));
        QCOMPARE(f.ds.RecNo(), 2);

        // In the editor: the text is written, then the column moves.
        f.grid.setCurrentIndex(f.grid.DataModel()->index(1, 1));
        f.grid.edit(f.grid.currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(f.grid.InplaceEditor());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(1, 2));
        QCOMPARE(f.ds.FieldByName("NAME").Text(), std::string("Renamed"));
        QCOMPARE(f.ds.RecNo(), 2);
        // The last column of the last record stays.
        f.grid.setCurrentIndex(f.grid.DataModel()->index(2, 3));
        QTest::keyClick(&f.grid, Qt::Key_Return);
        QCOMPARE(f.grid.currentIndex(), f.grid.DataModel()->index(2, 3));
    }

    void refusedTextKeepsTheEditor()
    {
        auto messages = std::make_shared<ScriptedMessageService>();
        SetMessageService(messages);
        Fixture f(3);
        f.grid.SetEnterMovesToNextColumn(true);
        f.ds.FieldByName("NAME").OnSetText = [](TField& field, const std::string& text) {
            if (text == "BAD")
                throw Exception("No such name");
            field.SetAsString(text);
        };
        f.grid.setFocus();
        f.grid.setCurrentIndex(f.grid.DataModel()->index(0, 1));
        f.grid.edit(f.grid.currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(f.grid.InplaceEditor());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "BAD");
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(10);
        // The error was shown once; the text, the editor and the column stay.
        QCOMPARE(messages->Count(), size_t(1));
        QCOMPARE(f.grid.InplaceEditor(), static_cast<QWidget*>(editor));
        QCOMPARE(editor->text(), QString("BAD"));
        QCOMPARE(f.grid.SelectedColumn(), 1);
        QCOMPARE(f.ds.FieldByName("NAME").Text(), std::string("Line 1"));
        // Corrected, it goes in and the column moves on.
        editor->selectAll();
        QTest::keyClicks(editor, "Good");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.grid.SelectedColumn(), 2);
        QVERIFY(!f.grid.InplaceEditor());
        QCOMPARE(f.ds.FieldByName("NAME").Text(), std::string("Good"));
        // Escape drops a refused text.
        f.grid.setCurrentIndex(f.grid.DataModel()->index(0, 1));
        f.grid.edit(f.grid.currentIndex());
        editor = qobject_cast<QLineEdit*>(f.grid.InplaceEditor());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "BAD");
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(10);
        QVERIFY(f.grid.InplaceEditor());
        QTest::keyClick(f.grid.InplaceEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!f.grid.InplaceEditor());
        QCOMPARE(f.ds.FieldByName("NAME").Text(), std::string("Good"));
    }

    void untouchedEditorWritesNothing()
    {
        Fixture f(3);
        f.grid.setCurrentIndex(f.grid.DataModel()->index(1, 1));
        f.grid.edit(f.grid.currentIndex());
        QVERIFY(f.grid.InplaceEditor());
        QTest::keyClick(f.grid.InplaceEditor(), Qt::Key_Return);
        QTRY_VERIFY(!f.grid.InplaceEditor());
        QCOMPARE(f.ds.State(), dsBrowse);
    }

    void columnWithItsOwnEditor()
    {
        QWidget form;
        auto f = std::make_unique<Fixture>(3);
        auto* combo = new TDBComboDlg(&form);
        combo->setObjectName("cdlgName");
        QPointer<TDBComboDlg> kept(combo);
        int dialogs = 0;
        combo->OnCustomDlg = [&](TDBComboDlg* sender) {
            ++dialogs;
            sender->setText("From dialog");
        };
        f->grid.SetCustomEditor("NAME", combo);
        QCOMPARE(f->grid.ControlTypeOf("name"), ctCustomEdit);

        f->grid.setCurrentIndex(f->grid.DataModel()->index(1, 1));
        f->grid.edit(f->grid.currentIndex());
        QCOMPARE(f->grid.InplaceEditor(), static_cast<QWidget*>(combo));
        QVERIFY(combo->isVisible());
        QCOMPARE(combo->text(), QString("Line 2"));
        SaveShot(f->grid, "fdbgrid_custom_editor");
        // F2 and the button raise the dialog event.
        QTest::keyClick(combo, Qt::Key_F2);
        QCOMPARE(dialogs, 1);
        combo->Button()->click();
        QCOMPARE(dialogs, 2);
        QTest::keyClick(combo, Qt::Key_Return);
        QTRY_VERIFY(!f->grid.InplaceEditor());
        QCOMPARE(f->ds.FieldByName("NAME").Text(), std::string("From dialog"));
        // The editor was put away, not destroyed, and serves the next edit.
        QVERIFY(kept);
        QVERIFY(!combo->isVisible());
        QCOMPARE(combo->parentWidget(), &form);
        f->grid.setCurrentIndex(f->grid.DataModel()->index(2, 1));
        f->grid.edit(f->grid.currentIndex());
        QCOMPARE(f->grid.InplaceEditor(), static_cast<QWidget*>(combo));
        QCOMPARE(combo->text(), QString("Line 3"));
        // The grid going away while it edits hands the editor back too.
        f.reset();
        QVERIFY(kept);
        QCOMPARE(combo->parentWidget(), &form);
        QVERIFY(!combo->isVisible());
        // And the form may destroy it before the grid.
        Fixture g(2);
        g.grid.SetCustomEditor("NAME", combo);
        delete combo;
        QCOMPARE(g.grid.ControlTypeOf("NAME"), ctDefault);
    }

    void rowsSelectedForBatchWork()
    {
        Fixture f(5);
        f.grid.SetMultiSelect(true);
        QSignalSpy changed(&f.grid, &TFDBGrid::SelectedRowsChanged);
        f.grid.ToggleRowSelected(1);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          f.grid.visualRect(f.grid.DataModel()->index(3, 1)).center());
        QCOMPARE(f.grid.SelectedCount(), 2);
        QVERIFY(f.grid.IsRowSelected(1) && f.grid.IsRowSelected(3) && !f.grid.IsRowSelected(0));
        // Selected rows paint in the selection colour, the others keep theirs.
        f.ds.First();
        QImage shot = f.Shot();
        QCOMPARE(f.CellPixel(shot, 1, 1), ColorFromBGR(clHighlight));
        QCOMPARE(f.CellPixel(shot, 2, 1), C(kOddRecColor));
        // Bookmarks lead the batch to the records.
        QStringList codes;
        for (const TBookmark& mark : f.grid.SelectedRows()) {
            f.ds.GotoBookmark(mark);
            codes << QString::fromStdString(f.ds.FieldByName("CODE").Text());
        }
        QCOMPARE(codes, (QStringList{"L2", "L4"}));
        f.grid.ToggleRowSelected(1);
        QCOMPARE(f.grid.SelectedCount(), 1);
        f.grid.SelectAllRows();
        QCOMPARE(f.grid.SelectedCount(), 5);
        f.grid.ClearSelectedRows();
        QCOMPARE(f.grid.SelectedCount(), 0);
        QCOMPARE(changed.count(), 5);
    }

    void columnsTakeTheirFieldsWidth()
    {
        Fixture f(2);
        const int avg = f.grid.fontMetrics().averageCharWidth();
        // CODE: 10 characters; NAME: 30; QTY (a number): 10.
        QVERIFY(f.grid.columnWidth(1) > f.grid.columnWidth(0) + 15 * avg);
        QVERIFY(f.grid.columnWidth(0) >= 10 * avg);
        // A width the clerk set survives the data set being opened again.
        f.grid.setColumnWidth(1, 77);
        f.ds.SetData(PacketToVariant(Lines(3)));
        QCOMPARE(f.grid.DataModel()->rowCount(), 3);
        QCOMPARE(f.grid.columnWidth(1), 77);
    }

    void publishedProperties()
    {
        Fixture f(2);
        QVERIFY(f.grid.setProperty("ReadOnly", true));
        QVERIFY(f.grid.ReadOnly());
        QCOMPARE(f.grid.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(f.grid.setProperty("Left", 7));
        QVERIFY(f.grid.setProperty("Width", 300));
        QCOMPARE(f.grid.x(), 7);
        QCOMPARE(f.grid.width(), 300);
        QVERIFY(f.grid.setProperty("ReadOnly", false));
        QVERIFY(f.grid.editTriggers() & QAbstractItemView::AnyKeyPressed);
    }
};

ZENTAR_TEST_MAIN(TstFDBGrid)
#include "tst_fdbgrid.moc"
