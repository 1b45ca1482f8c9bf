// The options dialog as a clerk meets it: opened from the Tools menu of the
// program, two settings changed and kept over a restart of the program (the
// changed behaviour seen, not only the boxes), a save the server refuses
// told to the clerk with nothing claimed as saved, and pictures of the
// dialog in the three interface languages.
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace zentar;
using namespace zentar::test;

namespace {

QWidget* ShownOptions()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmOptions" && w->isVisible())
            return w;
    return nullptr;
}

template <class T = QWidget>
T* In(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(name);
    if (!w)
        throw std::runtime_error(std::string("the options dialog has no ") + name);
    return w;
}

void ClickBox(QWidget* dialog, const char* name)
{
    QWidget* box = In(dialog, name);
    // Pages and panels the box sits on are shown first, as the clerk would.
    if (QWidget* page = In(dialog, "tbsDisplay"); page->isAncestorOf(box)) {
        In<QTabWidget>(dialog, "pgcOptions")->setCurrentWidget(page);
        In<QListWidget>(dialog, "lstType")->setCurrentRow(In(dialog, "pnlMoney")->isAncestorOf(box) ? 1 : 0);
    } else {
        In<QTabWidget>(dialog, "pgcOptions")->setCurrentWidget(In(dialog, "tbsGeneral"));
    }
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

bool Checked(QWidget* dialog, const char* name) { return In(dialog, name)->property("Checked").toBool(); }

// Opens the options dialog from the Tools menu, runs `act` on it while it is
// shown (modal), and returns once it has closed. A dialog `act` leaves open
// is cancelled, so that a failing step cannot hang the run.
void WithOptions(Program& p, const std::function<void(QWidget*)>& act)
{
    bool ran = false;
    // The timer lives as long as this call, so it never fires into a call
    // that has returned (a failed check returns early).
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&timer, act, &ran] {
        QWidget* d = ShownOptions();
        if (!d)
            return;
        timer.stop();
        ran = true;
        try {
            act(d);
        } catch (const std::exception& e) {
            QTest::qFail(e.what(), __FILE__, __LINE__);
        }
        if (QWidget* still = ShownOptions())
            QTest::mouseClick(In<QPushButton>(still, "btnCancel"), Qt::LeftButton);
    });
    timer.start();
    p.Activate();
    auto* item = p.form->findChild<QAction*>("miOptions");
    QVERIFY(item && item->isEnabled());
    item->trigger();  // returns when the modal dialog has closed
    QVERIFY2(ran, "the options dialog did not show");
    QVERIFY(!ShownOptions());
}

// A new document of one category line saved with F12; the state the head
// is in afterwards: insert when the form keeps adding, browse when not.
TDataSetState SaveNewDocument(Program& p, SqlConnection& db)
{
    const std::string free =
        FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    const std::string taken = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ");
    auto* head = p.DataSet("cdsMain");
    if (free.empty() || taken.empty() || !head)
        throw std::runtime_error("no free employee for a new document");
    p.Key(Qt::Key_F5);
    if (head->State() != dsInsert)
        throw std::runtime_error("F5 did not start a new document");
    p.Type("edTJ001", QString::fromStdString(free));
    p.Type("edTJ011", QString::fromStdString(taken));
    p.Key(Qt::Key_Down, Qt::ControlModifier);
    TypeIntoLine(p, "品号类别编号", "C001");
    p.Key(Qt::Key_F12);
    if (!Quiet(p))
        throw std::runtime_error("the save showed a message");
    if (FirstText(db, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = '" + free + "'") != "1")
        throw std::runtime_error("the document was not saved");
    return head->State();
}

}  // namespace

class TstWalkOptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetACP(936); }

    void settingsSurviveARestart_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void settingsSurviveARestart()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;
        const std::string conn = pg ? pg->conn : std::string();
        {
            Program p(host, conn);
            auto db = p.Db();
            // As it comes: a save starts the next document.
            QCOMPARE(SaveNewDocument(p, *db), dsInsert);
            p.Answer(mrOk);
            p.Key(Qt::Key_Escape);
            QCOMPARE(p.DataSet("cdsMain")->State(), dsBrowse);

            WithOptions(p, [](QWidget* d) {
                QVERIFY(Checked(d, "chkKeepOnAdd"));
                QVERIFY(Checked(d, "chkMoneyThousand"));
                QCOMPARE(In<QLabel>(d, "lblMoneySample")->text(), QString("9,999,999.90"));
                ClickBox(d, "chkKeepOnAdd");
                ClickBox(d, "chkMoneyThousand");
                QCOMPARE(In<QLabel>(d, "lblMoneySample")->text(), QString("9999999.90"));
                QTest::mouseClick(In<QPushButton>(d, "btnOK"), Qt::LeftButton);
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY(Quiet(p));
            // At once: a save ends in browse.
            QCOMPARE(SaveNewDocument(p, *db), dsBrowse);
            // Stored on the server for this user, for every program.
            QCOMPARE(FirstText(*db, "SELECT UD005 FROM USRDF WHERE UD002 = 'DS' AND UD003 = '" +
                                        std::string(20, '*') + "' AND UD004 = 'InputSettings002/IsKeepOnAdd'"),
                     std::string("False"));
        }
        {
            // The program closed and opened again: both still in force.
            Program p(host, conn);
            auto db = p.Db();
            QCOMPARE(SaveNewDocument(p, *db), dsBrowse);
            WithOptions(p, [](QWidget* d) {
                QVERIFY(!Checked(d, "chkKeepOnAdd"));
                QVERIFY(!Checked(d, "chkMoneyThousand"));
                QVERIFY(Checked(d, "chkMoneyAutoZero"));
                QCOMPARE(In<QLabel>(d, "lblMoneySample")->text(), QString("9999999.90"));
                QTest::mouseClick(In<QPushButton>(d, "btnCancel"), Qt::LeftButton);
            });
        }
    }

    void refusedSaveIsToldAndNothingIsClaimed()
    {
        Program p(QString("936"));
        auto db = p.Db();
        const std::string before = FirstText(*db, "SELECT COUNT(*) FROM USRDF");
        p.host->workCenter->refuse = {"SetUserDefine"};
        bool stayedOpen = false;
        WithOptions(p, [&](QWidget* d) {
            ClickBox(d, "chkKeepOnAdd");
            ClickBox(d, "chkNumberAutoZero");
            QTest::mouseClick(In<QPushButton>(d, "btnOK"), Qt::LeftButton);
            stayedOpen = d->isVisible();
            const std::vector<std::string> shown = p.TakeMessages();
            QVERIFY(Contains(shown, "未能保存"));
            QVERIFY(Contains(shown, "保存后继续录入下一笔"));
            QVERIFY(Contains(shown, "小数位自动补零"));
            // The clerk gives up.
            QTest::mouseClick(In<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
        QVERIFY2(stayedOpen, "the dialog closed as if the settings were saved");
        QVERIFY(!p.host->workCenter->refused.empty());
        QVERIFY(Quiet(p));
        QCOMPARE(FirstText(*db, "SELECT COUNT(*) FROM USRDF"), before);
        // The form goes on as before: a save starts the next document.
        p.host->workCenter->refuse.clear();
        QCOMPARE(SaveNewDocument(p, *db), dsInsert);
        p.Answer(mrOk);
        p.Key(Qt::Key_Escape);
        WithOptions(p, [](QWidget* d) {
            QVERIFY(Checked(d, "chkKeepOnAdd"));
            QVERIFY(Checked(d, "chkNumberAutoZero"));
        });
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::newRow("chs") << "936" << 936u << U("选项");
        QTest::newRow("cht") << "950" << 950u << U("選項");
        QTest::newRow("eng") << "437" << 936u << U("Options");
    }
    void screenshots()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        WithOptions(p, [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), caption);
            QVERIFY(SaveScreenshot(d, "dialog_options_" + ui));
            ClickBox(d, "chkMoneyAutoZero");
            QVERIFY(SaveScreenshot(d, "dialog_options_display_" + ui));
        });
    }
};

ZENTAR_TEST_MAIN(TstWalkOptions)
#include "tst_walk_options.moc"
