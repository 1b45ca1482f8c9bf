// Following a document link as a clerk does, with the program started
// through its controller as the shell starts it, in process on SQLite and
// over TCP to zentar-appserver on PostgreSQL: the applicant column of the
// document list is drawn as a link, the pointer over it with Ctrl held
// shows the hint and the hand, a Ctrl+click makes the host open a second
// window of the program with exactly that employee's documents, and a
// plain click opens nothing. Links of the lines and a definition that no
// row applies to run on a program opened after the definitions were added.
// The list with its link cells is photographed in the three languages.
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

using namespace zentar;
using namespace zentar::test;

namespace {

const QStringList kApplicant{U("申请者"), U("申請者"), "Applicant"};
const QStringList kEmployee{U("员工编号"), U("員工編號"), "Employee"};
const QStringList kDepartment{U("申请部门"), U("申請部門"), "Department"};
const QStringList kItem{U("品号"), U("品號"), "Item"};
const QString kHint = U("按住CTRL并单击鼠标以跟踪链接");

int ColumnTitled(QTableView* grid, const QStringList& titles)
{
    QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (titles.contains(m->headerData(c, Qt::Horizontal).toString()) && !grid->isColumnHidden(c))
            return c;
    return -1;
}

// The pointer moved onto a cell, with the keys held that `keys` names.
void Hover(QTableView* grid, const QModelIndex& cell, Qt::KeyboardModifiers keys)
{
    grid->scrollTo(cell);
    const QPoint at = grid->visualRect(cell).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(grid->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, keys);
    QApplication::sendEvent(grid->viewport(), &move);
}

void Click(QTableView* grid, const QModelIndex& cell, Qt::KeyboardModifiers keys)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, keys, grid->visualRect(cell).center());
}

// The hint the grid gives when the pointer rests at a cell (empty: none).
QString HintAt(QTableView* grid, const QModelIndex& cell)
{
    // A tip still showing goes first (it fades on a timer).
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
    const QPoint at = grid->visualRect(cell).center();
    QHelpEvent ask(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &ask);
    QApplication::processEvents();
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

bool Blue(QRgb p) { return qBlue(p) > 190 && qRed(p) < 80 && qGreen(p) < 80; }

// How a cell is drawn: whether it has blue text, and the longest
// horizontal run of blue pixels (an underline spans the text).
struct CellLook {
    int bluePixels = 0;
    int longestBlueRun = 0;
};
CellLook LookOf(QTableView* grid, const QModelIndex& cell)
{
    grid->scrollTo(cell);
    grid->viewport()->update();
    QApplication::processEvents();
    const QImage image = grid->viewport()->grab(grid->visualRect(cell)).toImage();
    CellLook look;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const bool blue = Blue(image.pixel(x, y));
            look.bluePixels += blue ? 1 : 0;
            run = blue ? run + 1 : 0;
            look.longestBlueRun = std::max(look.longestBlueRun, run);
        }
    }
    return look;
}

// Visible program windows of the host's program other than `except`.
QList<QWidget*> OtherWindows(QWidget* except)
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && w->objectName() == except->objectName())
            out << w;
    return out;
}

// The employees of the documents a program window lists, in order.
QStringList ListedEmployees(QWidget* form)
{
    auto* grid = form->findChild<QTableView*>("gdHead");
    QStringList out;
    if (!grid)
        return out;
    const int column = ColumnTitled(grid, kEmployee);
    QAbstractItemModel* m = grid->model();
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    for (int r = 0; column >= 0 && r < m->rowCount(); ++r)
        out << m->data(m->index(r, column)).toString().trimmed();
    out.sort();
    return out;
}

QStringList Column(SqlConnection& db, const std::string& sql)
{
    QStringList out;
    db.Query(sql, {}, [&](const SqlRow& r) { out << QString::fromStdString(std::string(r.Text(0))).trimmed(); });
    out.sort();
    return out;
}

// Closes a second program window and waits until the host has let it go.
void CloseWindow(QWidget* w)
{
    QPointer<QWidget> gone(w);
    w->close();
    QTRY_VERIFY(!gone || !gone->isVisible());
}

// The walk over the applicant column of the document list.
void ApplicantWalkThrough(Program& p, SqlConnection& db)
{
    // A document whose applicant is another employee with a document of
    // his own, and one further document for the plain look of a cell.
    const std::string document = FirstText(
        db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ011 <> TJ001 AND TJ011 IN (SELECT TJ001 FROM GSPTJ)");
    QVERIFY2(!document.empty(), "the demo has no applicant with a document");
    const std::string applicant = FirstText(db, "SELECT TJ011 FROM GSPTJ WHERE TJ001 = '" + document + "'");
    QVERIFY(ClickDocument(p, QString::fromStdString(document)));
    QVERIFY(Quiet(p));
    auto* grid = p.W<QTableView>("gdHead");
    const int row = BrowseRow(p, QString::fromStdString(document));
    const int applicantColumn = ColumnTitled(grid, kApplicant);
    const int employeeColumn = ColumnTitled(grid, kEmployee);
    QVERIFY(row >= 0 && applicantColumn >= 0 && employeeColumn >= 0);
    const QModelIndex link = grid->model()->index(row, applicantColumn);
    QCOMPARE(link.data().toString().trimmed(), QString::fromStdString(applicant));
    // Another row, away from the current cell's frame.
    const int other = row == 0 ? 1 : 0;

    // ---- drawn: the applicant blue and underlined, the employee not.
    const CellLook linkLook = LookOf(grid, link);
    QVERIFY2(linkLook.bluePixels > 0, "the applicant is not drawn blue");
    QVERIFY2(linkLook.longestBlueRun >= 15, "the applicant is not underlined");
    QCOMPARE(LookOf(grid, grid->model()->index(other, employeeColumn)).bluePixels, 0);
    QVERIFY(LookOf(grid, grid->model()->index(other, applicantColumn)).longestBlueRun >= 15);

    // ---- the pointer: the hint over the link, the hand only with Ctrl.
    Hover(grid, link, Qt::NoModifier);
    QCOMPARE(HintAt(grid, link), kHint);
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    Hover(grid, link, Qt::ControlModifier);
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(HintAt(grid, link), kHint);
    const QModelIndex plainCell = grid->model()->index(other, employeeColumn);
    Hover(grid, plainCell, Qt::ControlModifier);
    QCOMPARE(HintAt(grid, plainCell), QString());
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);

    // ---- a plain click, also after the pointer came with Ctrl: nothing opens.
    Hover(grid, link, Qt::ControlModifier);
    Click(grid, link, Qt::NoModifier);
    Hover(grid, link, Qt::NoModifier);
    Click(grid, link, Qt::NoModifier);
    QTest::qWait(100);
    QVERIFY(OtherWindows(p.form).isEmpty());
    QVERIFY(Quiet(p));

    // ---- Ctrl+click: a second window with the applicant's documents.
    Hover(grid, link, Qt::ControlModifier);
    Click(grid, link, Qt::ControlModifier);
    QTRY_COMPARE(OtherWindows(p.form).size(), 1);
    QWidget* second = OtherWindows(p.form).front();
    QVERIFY(Quiet(p));
    const QStringList expected =
        Column(db, "SELECT TJ001 FROM GSPTJ WHERE TJ001 = '" + applicant + "' ORDER BY TJ001");
    QCOMPARE(expected, QStringList{QString::fromStdString(applicant)});
    QTRY_COMPARE(ListedEmployees(second), expected);
    // The first window is as it was: the clicked document current, browsing.
    QCOMPARE(p.W("edTJ001")->text().trimmed(), QString::fromStdString(document));
    QCOMPARE(p.DataSet("cdsMain")->State(), dsBrowse);
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    CloseWindow(second);
}

}  // namespace

class TstWalkLinks : public QObject {
    Q_OBJECT
private slots:
    void init() { SetACP(936); }
    void cleanup() { SetACP(936); }

    void clerkFollowsTheApplicant_data() { AddBackendRows(); }
    void clerkFollowsTheApplicant()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        Program p(host, pg ? pg->conn : std::string());
        auto db = p.Db();
        ApplicantWalkThrough(p, *db);
    }

    // Definitions added for the lines and for a department that applies
    // only to one kind of document; a program opened afterwards has them.
    void linksOfTheLinesAndChosenByKind()
    {
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost("sqlite", pg, host);
        Program first(host);
        auto db = first.Db();
        db->Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) "
                 "VALUES ('QTMI22', '', 'TJ003', 'TJ010', 'TJ010', 'QTMI22', 'TJ010', 'TJ010', '', '9', 2)");
        db->Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) "
                 "VALUES ('QTMI22', '', '', 'tk004', 'tk004', 'QTMI22', 'TJ001', 'TJ001', '', '', 3)");
        first.form->close();
        QTRY_VERIFY(!first.form || !first.form->isVisible());
        Program p(host);
        const std::string document = FirstText(
            *db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ003 = '2' AND TJ001 IN (SELECT TK001 FROM GSPTK WHERE TK004 <> '')");
        QVERIFY(!document.empty());
        QVERIFY(ClickDocument(p, QString::fromStdString(document)));
        p.TakeMessages();

        // ---- the department: a link, but no definition for this kind of
        // document; the clerk is told and nothing opens.
        auto* head = p.W<QTableView>("gdHead");
        const QModelIndex department =
            head->model()->index(BrowseRow(p, QString::fromStdString(document)), ColumnTitled(head, kDepartment));
        QVERIFY(department.isValid());
        QVERIFY(LookOf(head, department).longestBlueRun >= 15);
        Hover(head, department, Qt::ControlModifier);
        Click(head, department, Qt::ControlModifier);
        QVERIFY(Contains(p.TakeMessages(), "时没有链接设置"));
        QTest::qWait(100);
        QVERIFY(OtherWindows(p.form).isEmpty());

        // ---- the item of a line, defined in lower case: drawn, hinted and
        // followed all the same.
        auto* lines = p.W<QTableView>("gdBody1");
        QTRY_VERIFY(lines->model()->rowCount() > 0);
        const QModelIndex item = lines->model()->index(0, ColumnTitled(lines, kItem));
        QVERIFY(item.isValid());
        const QString code = item.data().toString().trimmed();
        QVERIFY(!code.isEmpty());
        QVERIFY(LookOf(lines, item).longestBlueRun >= 15);
        Hover(lines, item, Qt::ControlModifier);
        QCOMPARE(lines->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(HintAt(lines, item), kHint);
        Click(lines, item, Qt::ControlModifier);
        QTRY_COMPARE(OtherWindows(p.form).size(), 1);
        QWidget* second = OtherWindows(p.form).front();
        QVERIFY(Quiet(p));
        // The other program was asked for the documents keyed by the item: none.
        QCOMPARE(Column(*db, "SELECT TJ001 FROM GSPTJ WHERE TJ001 = '" + code.toStdString() + "'"), QStringList());
        QTest::qWait(100);
        QCOMPARE(ListedEmployees(second), QStringList());
        CloseWindow(second);
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("hint");
        QTest::newRow("chs") << "936" << 936u << kHint;
        QTest::newRow("cht") << "950" << 950u << U("按住CTRL並單擊鼠標以跟蹤鏈接");
        QTest::newRow("eng") << "437" << 936u << "Hold CTRL and click to follow the link";
    }
    // The document list with its link cells, the pointer resting on one.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, hint);
        SetACP(acp);
        Program p(ui);
        auto db = p.Db();
        const std::string document = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ");
        QVERIFY(ClickDocument(p, QString::fromStdString(document)));
        auto* grid = p.W<QTableView>("gdHead");
        const QModelIndex link =
            grid->model()->index(BrowseRow(p, QString::fromStdString(document)), ColumnTitled(grid, kApplicant));
        QVERIFY(link.isValid());
        QVERIFY(LookOf(grid, link).longestBlueRun >= 15);
        Hover(grid, link, Qt::ControlModifier);
        QCOMPARE(HintAt(grid, link), hint);
        QVERIFY(SaveScreenshot(p.form, "walk_links_" + ui));
        p.TakeMessages();
    }
};

ZENTAR_TEST_MAIN(TstWalkLinks)
#include "tst_walk_links.moc"
