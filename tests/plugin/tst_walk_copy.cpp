// Copying a document as a clerk does it, with the program started through
// its controller as the shell starts it, in process on SQLite and over TCP
// to zentar-appserver on PostgreSQL: the copy command of the data menu, the
// wizard's two pages typed into, the save, and what the database then holds;
// a copy given up on the new key's page leaves nothing. The wizard is
// photographed in the three interface languages.
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace zentar;
using namespace zentar::test;

namespace {

// The wizard as the clerk sees it: found by name once it waits modally (the
// program library has its own copy of the dialog class, so it is driven
// through its widgets only). `act` runs once; a wizard it left open is
// cancelled so that no case can hang.
struct Wizard {
    bool shown = false;
    bool leftOpen = false;
    QTimer timer;
    explicit Wizard(std::function<void(QWidget&)> act)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || d->objectName() != "frmCopy" || !d->isVisible())
                return;
            timer.stop();
            shown = true;
            d->activateWindow();
            QApplication::setActiveWindow(d);
            act(*d);
            // A wizard the act closed has left its modal loop by the next
            // turn of the event loop; one still there was left open.
            QPointer<QWidget> wizard(d);
            QTimer::singleShot(100, &timer, [this, wizard] {
                if (wizard && wizard->isVisible() && QApplication::activeModalWidget() == wizard) {
                    leftOpen = true;
                    QTest::mouseClick(wizard->findChild<QPushButton*>("BBCancel"), Qt::LeftButton);
                }
            });
        });
        timer.start();
    }
};

template <class T = QLineEdit>
T* In(QWidget& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    if (!w)
        throw std::runtime_error(std::string("no control ") + name + " in the wizard");
    return w;
}

QString PageOf(QWidget& d) { return In<QTabWidget>(d, "PageControl1")->currentWidget()->objectName(); }

// Types into an edit of the wizard as the clerk does: the old text
// selected and typed over.
void TypeInto(QLineEdit* e, const QString& text)
{
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    e->selectAll();
    QTest::keyClicks(e, text);
}

// The copy command, where the clerk finds it: the data menu.
QAction* CopyCommand(Program& p)
{
    auto* item = p.form->findChild<QAction*>("miCopyDocument");
    auto* data = p.form->findChild<QMenu*>("MenuItem1");
    if (!item || !data || !data->actions().contains(item) || !item->isVisible())
        return nullptr;
    return item;
}

// The header columns the copy carries over, and the lines' own data.
const char* kHeadColumns = "TJ002, TJ003, TJ004, TJ005, TJ010, TJ011";

std::string Joined(SqlConnection& db, const std::string& sql)
{
    std::string out;
    db.Query(sql, {}, [&](const SqlRow& r) {
        for (int c = 0; c < r.Columns(); ++c)
            out += (r.IsNull(c) ? std::string() : std::string(r.Text(c))) + "|";
        out += "\n";
    });
    return out;
}

// The clerk copies an open document with lines to an employee without a
// document, saves it, and then starts a second copy and gives it up on the
// new key's page.
void CopyWalkThrough(Program& p, SqlConnection& db)
{
    const std::string source =
        FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND TJ001 IN (SELECT TK001 FROM GSPTK)");
    const std::string fresh = FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    QVERIFY(!source.empty() && !fresh.empty());
    const std::string sourceHead = Joined(db, std::string("SELECT ") + kHeadColumns + " FROM GSPTJ WHERE TJ001 = '" + source + "'");
    const std::string lines = "SELECT TK003, TK004 FROM GSPTK WHERE TK001 = '";
    const std::string sourceLines = Joined(db, lines + source + "' ORDER BY TK002");
    const std::string lineCount = FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + source + "'");
    auto* head = p.DataSet("cdsMain");
    auto* body = p.DataSet("cdsBody1");

    // ---- a list to work from; the copy command is there and enabled.
    QVERIFY(ClickDocument(p, QString::fromStdString(source)));
    QAction* copy = CopyCommand(p);
    QVERIFY2(copy, "no copy command in the data menu");
    QVERIFY(copy->isEnabled());

    // ---- page 1: the source's key typed, Next; page 2: the new key, OK.
    Wizard wizard([&](QWidget& d) {
        QCOMPARE(PageOf(d), QString("tbsSource"));
        TypeInto(In(d, "edSource1"), QString::fromStdString(source));
        QTest::mouseClick(In<QPushButton>(d, "BBOK"), Qt::LeftButton);
        QVERIFY(Quiet(p));
        QCOMPARE(PageOf(d), QString("tbsDest"));
        QTRY_VERIFY(In(d, "edDest1")->hasFocus());
        QTest::keyClicks(In(d, "edDest1"), QString::fromStdString(fresh));
        QTest::mouseClick(In<QPushButton>(d, "BBOK"), Qt::LeftButton);
    });
    copy->trigger();
    QTest::qWait(150);  // the check for a wizard left open
    QVERIFY(wizard.shown);
    QVERIFY(!wizard.leftOpen);
    QVERIFY(Quiet(p));
    QCOMPARE(head->State(), dsInsert);
    QCOMPARE(p.State(), U("新增"));
    QCOMPARE(p.W("edTJ001")->text().trimmed(), QString::fromStdString(fresh));
    QVERIFY(!p.W("txtTJ001C")->text().isEmpty());  // the new employee's name came with the key
    QCOMPARE(QString::number(body->RecordCount()), QString::fromStdString(lineCount));

    // ---- F12: the new document stored with the source's values.
    p.Key(Qt::Key_F12);
    QVERIFY(Quiet(p));
    const std::string where = " FROM GSPTJ WHERE TJ001 = '" + fresh + "'";
    QCOMPARE(Joined(db, std::string("SELECT ") + kHeadColumns + where), sourceHead);
    QCOMPARE(Joined(db, lines + fresh + "' ORDER BY TK002"), sourceLines);
    QCOMPARE(FirstText(db, "SELECT TJ008" + where), std::string("N"));
    // The management columns are the server's, for this clerk and now.
    QCOMPARE(FirstText(db, "SELECT CREATOR" + where), std::string("DS"));
    QCOMPARE(FirstText(db, "SELECT COMPANY" + where), std::string("DEMO"));
    QCOMPARE(FirstText(db, "SELECT CREATE_DATE" + where).substr(0, 8), FormatDateTime("yyyymmdd", Now()));
    QCOMPARE(FirstText(db, "SELECT COALESCE(TJ007, '')" + where), std::string());
    QCOMPARE(FirstText(db, "SELECT MIN(TK002) FROM GSPTK WHERE TK001 = '" + fresh + "'"), std::string("0001"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + fresh + "' AND TK005 = 'N'"), lineCount);
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE '~%'"), std::string("0"));
    // The source as it was.
    QCOMPARE(Joined(db, lines + source + "' ORDER BY TK002"), sourceLines);

    // ---- a second copy, given up on the new key's page: nothing is left.
    const std::string other = FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    p.Key(Qt::Key_Escape);  // the next new document the save started
    p.TakeMessages();
    QCOMPARE(head->State(), dsBrowse);
    QVERIFY(ClickDocument(p, QString::fromStdString(source)));
    Wizard givenUp([&](QWidget& d) {
        QTest::mouseClick(In<QPushButton>(d, "BBOK"), Qt::LeftButton);  // the current document offered
        QCOMPARE(PageOf(d), QString("tbsDest"));
        QTRY_VERIFY(In(d, "edDest1")->hasFocus());
        QTest::keyClicks(In(d, "edDest1"), QString::fromStdString(other));
        QTest::mouseClick(In<QPushButton>(d, "BBCancel"), Qt::LeftButton);
    });
    QVERIFY(CopyCommand(p)->isEnabled());
    CopyCommand(p)->trigger();
    QTest::qWait(150);
    QVERIFY(givenUp.shown);
    QVERIFY(!givenUp.leftOpen);
    QVERIFY(Quiet(p));
    QCOMPARE(head->State(), dsBrowse);
    QCOMPARE(p.State(), U("浏览"));
    QCOMPARE(head->ChangeCount(), 0);
    // Closing the program asks nothing: no unsaved work.
    p.form->close();
    QTRY_VERIFY(!p.form || !p.form->isVisible());
    QVERIFY(Quiet(p));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = '" + other + "'"), std::string("0"));
}

}  // namespace

class TstWalkCopy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    void clerkCopiesADocument_data()
    {
        AddBackendRows();
    }
    void clerkCopiesADocument()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        Program p(host, pg ? pg->conn : std::string());
        auto db = p.Db();
        CopyWalkThrough(p, *db);
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("source");  // the source frame's caption
        QTest::addColumn<QString>("next");
        QTest::newRow("chs") << "936" << 936u << U("来源") << U("下一步(&N)");
        QTest::newRow("cht") << "950" << 950u << U("來源") << U("下一步(&N)");
        QTest::newRow("eng") << "437" << 936u << "Copy from" << "&Next";
    }
    // Both pages of the wizard, saved under build/screenshots.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, source);
        QFETCH(QString, next);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        auto db = p.Db();
        const std::string open =
            FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND TJ001 IN (SELECT TK001 FROM GSPTK)");
        QVERIFY(ClickDocument(p, QString::fromStdString(open)));
        const QString employee = p.W("edTJ001")->property("Caption").toString();
        Wizard wizard([&](QWidget& d) {
            QCOMPARE(In<QGroupBox>(d, "GroupBox1")->title(), source);
            QCOMPARE(In<QPushButton>(d, "BBOK")->text(), next);
            QCOMPARE(In<QLabel>(d, "lblSource1")->text(), employee);
            QVERIFY(SaveScreenshot(&d, "dialog_copy_" + ui));
            QTest::mouseClick(In<QPushButton>(d, "BBOK"), Qt::LeftButton);
            QCOMPARE(PageOf(d), QString("tbsDest"));
            QCOMPARE(In<QLabel>(d, "lblDest1")->text(), employee);
            QTest::keyClicks(In(d, "edDest1"), "E0");
            QVERIFY(SaveScreenshot(&d, "dialog_copy_dest_" + ui));
            QTest::mouseClick(In<QPushButton>(d, "BBCancel"), Qt::LeftButton);
        });
        CopyCommand(p)->trigger();
        QTest::qWait(150);
        QVERIFY(wizard.shown);
        QVERIFY(!wizard.leftOpen);
        p.TakeMessages();
    }
};

ZENTAR_TEST_MAIN(TstWalkCopy)
#include "tst_walk_copy.moc"
