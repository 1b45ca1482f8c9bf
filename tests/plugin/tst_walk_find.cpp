// Quick find as a clerk uses it: Ctrl+F on the browse grid and on the lines
// grid opens the find window preset to the grid's column; texts are found
// forward and backward, from the cursor and from the beginning; a text found
// nowhere leaves the cursor and is told; the window in three languages.
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QTimer>

#include <functional>

using namespace zentar;
using namespace zentar::test;

namespace {

// Presses Ctrl+F and runs `drive` on the find window once it shows; the
// window is closed with Escape afterwards when `drive` left it open. False
// when no find window came.
bool WithFindWindow(Program& p, const std::function<void(QWidget&)>& drive)
{
    bool came = false;
    // The timer dies with this call: when no window came, it never fires
    // into a finished call.
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->objectName() != "frmSearchDlg")
            return;
        came = true;
        drive(*window);
        if (window->isVisible())
            QTest::keyClick(window, Qt::Key_Escape);
    });
    p.Key(Qt::Key_F, Qt::ControlModifier);
    return came;
}

template <class T = QWidget>
T* In(QWidget& window, const char* name)
{
    T* w = window.findChild<T*>(name);
    if (!w)
        throw std::runtime_error(std::string("the find window has no ") + name);
    return w;
}

// Types the text into the window's text box and presses Enter (Next).
void FindNext(QWidget& window, const QString& text)
{
    auto* box = In<QComboBox>(window, "cbbText");
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(box->lineEdit(), text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

void Choose(QWidget& window, const char* button) { QTest::mouseClick(In<QAbstractButton>(window, button), Qt::LeftButton); }

// The column of a grid titled `title` (in any of the languages given).
int Column(QAbstractItemModel* m, const QStringList& titles)
{
    for (int c = 0; c < m->columnCount(); ++c)
        if (titles.contains(m->headerData(c, Qt::Horizontal).toString()))
            return c;
    return -1;
}

}  // namespace

class TstWalkFind : public QObject {
    Q_OBJECT
private slots:
    void init() { SetACP(936); }
    void cleanup() { SetACP(936); }

    void browseGrid_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("employee");  // the key column's title
        QTest::addColumn<QString>("nextButton");
        QTest::addColumn<QString>("blank");     // part of the blank-text message
        QTest::addColumn<QString>("notFound");  // part of the not-found message
        QTest::newRow("936") << "936" << 936u << U("快速定位") << U("员工编号") << U("下一个(&N)")
                             << U("查找的值不可为空") << U("没有找到");
        QTest::newRow("950") << "950" << 950u << U("快速定位") << U("員工編號") << U("下一個(&N)")
                             << U("查找的值不可為空") << U("沒有找到");
        QTest::newRow("437") << "437" << 936u << "Find in List" << "Employee" << "&Next"
                             << "cannot be blank" << "was not found";
    }

    // The browse grid: the window opens on the grid's column; forward from
    // the cursor, backward, from the beginning (then on from the cursor);
    // a blank text and a text found nowhere are told and move nothing.
    void browseGrid()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        QFETCH(QString, employee);
        QFETCH(QString, nextButton);
        QFETCH(QString, blank);
        QFETCH(QString, notFound);
        SetACP(acp);
        Program p(ui);
        auto db = p.Db();
        const std::string first = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ");
        QVERIFY(ClickDocument(p, QString::fromStdString(first)));
        auto* grid = p.W<QTableView>("gdHead");
        QAbstractItemModel* m = grid->model();
        const int keyColumn = Column(m, {employee});
        QVERIFY(keyColumn >= 0);
        QVERIFY(m->rowCount() >= 4);
        QStringList keys;
        for (int r = 0; r < 4; ++r)
            keys << m->data(m->index(r, keyColumn)).toString().trimmed();
        // The clerk clicks the key of the first row: that column is selected.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(m->index(0, keyColumn)).center());
        QCOMPARE(p.W("edTJ001")->text().trimmed(), keys[0]);
        (void)p.TakeMessages();

        auto shownKey = [&] { return p.W("edTJ001")->text().trimmed(); };
        QString title, field, next;
        QStringList landed;
        std::vector<std::string> blankMessages, missMessages;
        const bool came = WithFindWindow(p, [&](QWidget& w) {
            title = w.windowTitle();
            field = In<QComboBox>(w, "cbbFields")->currentText();
            next = In<QAbstractButton>(w, "btnNext")->text();
            QVERIFY(SaveScreenshot(&w, "dialog_find_" + ui));
            Choose(w, "chkWholeWords");
            FindNext(w, keys[2]);  // forward from the cursor
            landed << shownKey();
            Choose(w, "rbBackward");
            FindNext(w, keys[1]);  // backward from the cursor
            landed << shownKey();
            Choose(w, "rbForward");
            Choose(w, "rbBeginning");
            FindNext(w, keys[0]);  // from the beginning: the first row counts
            landed << shownKey();
            if (!In<QAbstractButton>(w, "rbCursor")->property("checked").toBool())
                landed << "the origin stayed at the beginning";
            FindNext(w, keys[3]);  // on from the cursor
            landed << shownKey();
            FindNext(w, "");
            blankMessages = p.TakeMessages();
            landed << shownKey();
            FindNext(w, "ZZ-NONE-9");
            missMessages = p.TakeMessages();
            landed << shownKey();
        });
        QVERIFY(came);
        QCOMPARE(title, caption);
        QCOMPARE(field, employee);
        QCOMPARE(next, nextButton);
        QCOMPARE(landed, (QStringList{keys[2], keys[1], keys[0], keys[3], keys[3], keys[3]}));
        QVERIFY(Contains(blankMessages, blank.toUtf8().constData()));
        QVERIFY(Contains(missMessages, "\"ZZ-NONE-9\""));
        QVERIFY(Contains(missMessages, notFound.toUtf8().constData()));
        QCOMPARE(grid->currentIndex().row(), 3);
        QVERIFY(Quiet(p));
    }

    // The lines grid of a document being changed: Ctrl+F there searches the
    // lines (the window opens on the lines' column), forward and backward;
    // Ctrl+F on a control that is no grid opens nothing.
    void linesGrid()
    {
        Program p("936");
        auto db = p.Db();
        const std::string doc = FirstText(
            *db, "SELECT MIN(TK001) FROM (SELECT TK001 FROM GSPTK GROUP BY TK001 HAVING COUNT(*) >= 3) AS T");
        QVERIFY2(!doc.empty(), "no document with three lines in the demo data");
        QVERIFY(ClickDocument(p, QString::fromStdString(doc)));
        p.Key(Qt::Key_Return);
        QTRY_COMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsHead1"));
        p.Key(Qt::Key_F7);
        QVERIFY(!WithFindWindow(p, [](QWidget&) {}));  // on the header's edit

        p.Key(Qt::Key_Down, Qt::ControlModifier);
        auto* lines = p.W<QTableView>("gdBody1");
        QAbstractItemModel* m = lines->model();
        QVERIFY(m->rowCount() >= 3);
        const int numberColumn = Column(m, {U("序号")});
        QVERIFY(numberColumn >= 0);
        QStringList items;
        for (int r = 0; r < m->rowCount(); ++r)
            items << m->data(m->index(r, numberColumn)).toString().trimmed();
        const int last = static_cast<int>(items.size()) - 1;
        // Each found only where it is.
        QVERIFY(items.indexOf(items[last]) == last && items.lastIndexOf(items[0]) == 0);
        lines->setCurrentIndex(m->index(0, numberColumn));
        p.Activate();
        lines->setFocus();
        QTRY_VERIFY(lines->hasFocus());
        auto* body = p.DataSet("cdsBody1");
        QVERIFY(body);
        QCOMPARE(body->RecNo(), 1);
        (void)p.TakeMessages();

        QString field;
        std::vector<int> recNos;
        std::vector<std::string> missMessages;
        QVERIFY(WithFindWindow(p, [&](QWidget& w) {
            field = In<QComboBox>(w, "cbbFields")->currentText();
            Choose(w, "chkWholeWords");
            FindNext(w, items[last]);
            recNos.push_back(body->RecNo());
            Choose(w, "rbBackward");
            FindNext(w, items[0]);
            recNos.push_back(body->RecNo());
            FindNext(w, items[0]);  // nothing before the first line
            missMessages = p.TakeMessages();
            recNos.push_back(body->RecNo());
        }));
        QCOMPARE(field, U("序号"));
        QCOMPARE(recNos, (std::vector<int>{last + 1, 1, 1}));
        QVERIFY(Contains(missMessages, "没有找到"));
        QCOMPARE(lines->currentIndex().row(), 0);
        p.Answer(mrOk);
        p.Key(Qt::Key_Escape);
    }
};

ZENTAR_TEST_MAIN(TstWalkFind)
#include "tst_walk_find.moc"
