// Colour management as a clerk meets it: switched on for the program, the
// browse grid shows the confirmed documents and those sent for approval in
// the company's colours (the cells as drawn); the colour dialog narrows the
// list to the confirmed documents, the colour menu to those sent for
// approval, and the next plain query lists everything again; switching
// colour management off in the dialog is stored for this program. Pictures
// of the coloured list and of the dialog in the three interface languages.
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <QWidgetAction>

#include <set>

using namespace zentar;
using namespace zentar::test;

namespace {

// The backgrounds of the demo rules (0x00BBGGRR): confirmed documents and
// those sent for approval.
const QColor kConfirmedBack(0xCC, 0xFF, 0xCC);  // 13434828
const QColor kSentBack(0xFF, 0xFF, 0x99);       // 10092543

const char* const kSwitch = "InputSettings003/IsColorManage";

// Colour management on for the clerk DS in this program, as the options
// dialog stores it.
void SwitchColoursOn(SqlConnection& db)
{
    const std::string company = Host::Params()[1].AsText();
    db.Exec("DELETE FROM USRDF WHERE UD002 = 'DS' AND UD004 = ?", {std::string(kSwitch)});
    db.Exec("INSERT INTO USRDF (UD001, UD002, UD003, UD004, UD005) VALUES (?, 'DS', 'QTMI22', ?, 'True')",
            {company, std::string(kSwitch)});
}

QStringList Sorted(const std::set<QString>& keys) { return QStringList(keys.begin(), keys.end()); }

std::set<QString> Keys(SqlConnection& db, const std::string& where)
{
    std::set<QString> keys;
    db.Query("SELECT TJ001 FROM GSPTJ WHERE " + where, {},
             [&](const SqlRow& r) { keys.insert(QString::fromStdString(std::string(r.Text(0))).trimmed()); });
    return keys;
}

int KeyColumn(QAbstractItemModel* m)
{
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        if (title == U("员工编号") || title == U("員工編號") || title == "Employee")
            return c;
    }
    return -1;
}

// Every document of the list: "last" until no packet comes.
std::set<QString> ListedKeys(Program& p)
{
    auto* grid = p.W<QTableView>("gdHead");
    QAbstractItemModel* m = grid->model();
    for (int before = -1; before != m->rowCount();) {
        before = m->rowCount();
        grid->setFocus();
        p.Key(Qt::Key_E, Qt::ControlModifier);
    }
    std::set<QString> keys;
    const int c = KeyColumn(m);
    for (int r = 0; r < m->rowCount(); ++r)
        keys.insert(m->data(m->index(r, c)).toString().trimmed());
    return keys;
}

// The browse page shown, as the clerk clicks its tab.
void ShowBrowsePage(Program& p)
{
    auto* pages = p.W<QTabWidget>("pgHead");
    QTabBar* tabs = pages->tabBar();
    const int browseTab = pages->indexOf(p.W<QWidget>("tbsBrowse"));
    (void)QTest::qWaitFor([&] { return tabs->tabRect(browseTab).width() > 0; }, 2000);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(browseTab).center());
}

// The background the grid drew for a row: a pixel of its key cell right of
// the (left-aligned, short) key.
QColor DrawnBackground(QTableView* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, KeyColumn(grid->model())));
    const QImage picture = grid->viewport()->grab().toImage();
    return picture.pixelColor(cell.right() - 5, cell.top() + cell.height() / 2);
}

// Runs `act` on the colour dialog opened by the colour button; returns once
// the dialog has closed.
bool WithColorDialog(Program& p, const std::function<void(QWidget*)>& act)
{
    bool came = false;
    // The timer lives as long as this call.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        QWidget* d = ShownWindow("ColorQBEForm");
        if (!d)
            return;
        timer.stop();
        came = true;
        d->activateWindow();
        QApplication::setActiveWindow(d);
        try {
            act(d);
        } catch (const std::exception& e) {
            QTest::qFail(e.what(), __FILE__, __LINE__);
        }
        // (A dialog `act` closed is visible until its loop ends.)
        if (QWidget* still = ShownWindow("ColorQBEForm"); still && QTest::currentTestFailed())
            QTest::mouseClick(Button(still, "BBCancel"), Qt::LeftButton);
    });
    timer.start();
    p.Click("btnColorQuery");
    return came;
}

void Tick(QWidget* dialog, const char* box, bool on)
{
    auto* b = dialog->findChild<QCheckBox*>(box);
    if (!b)
        throw std::runtime_error(std::string("the colour dialog has no ") + box);
    if (b->isChecked() != on)
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    if (b->isChecked() != on)
        throw std::runtime_error(std::string("a click did not change ") + box);
}

}  // namespace

class TstWalkColor : public QObject {
    Q_OBJECT

private slots:
    void init() { SetACP(936); }
    void cleanup() { SetACP(936); }

    void colouredListAndFilter_data() { AddBackendRows(); }
    void colouredListAndFilter()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;
        const std::string conn = pg ? pg->conn : std::string();
        {
            Program first(host, conn);
            SwitchColoursOn(*first.Db());
        }
        Program p(host, conn);
        auto db = p.Db();
        const std::set<QString> all = Keys(*db, "1 = 1");
        const std::set<QString> confirmed = Keys(*db, "TJ008 = 'Y'");
        const std::set<QString> sent = Keys(*db, "TJ009 = 'S' AND NOT TJ008 = 'Y'");
        QVERIFY2(!confirmed.empty() && !sent.empty() && confirmed.size() + sent.size() < all.size(),
                 "the demo data has confirmed, sent and plain documents");
        QVERIFY(p.W<QToolButton>("btnColorQuery")->isVisible());

        // The list: confirmed and sent documents in their colours, the
        // others in the grid's own.
        ShowBrowsePage(p);
        QVERIFY(QueryAll(p));
        auto* grid = p.W<QTableView>("gdHead");
        QAbstractItemModel* m = grid->model();
        const int keyColumn = KeyColumn(m);
        QVERIFY(keyColumn >= 0);
        int seen[3] = {0, 0, 0};
        const std::set<QString> listed = ListedKeys(p);
        QCOMPARE(Sorted(listed), Sorted(all));
        for (int r = 0; r < m->rowCount(); ++r) {
            grid->scrollTo(m->index(r, keyColumn));
            const QString key = m->data(m->index(r, keyColumn)).toString().trimmed();
            const QColor drawn = DrawnBackground(grid, r);
            if (confirmed.count(key)) {
                QCOMPARE(drawn, kConfirmedBack);
                ++seen[0];
            } else if (sent.count(key)) {
                QCOMPARE(drawn, kSentBack);
                ++seen[1];
            } else {
                QVERIFY2(drawn != kConfirmedBack && drawn != kSentBack,
                         qPrintable(key + " is coloured"));
                ++seen[2];
            }
        }
        QVERIFY2(seen[0] && seen[1] && seen[2], "the list holds every kind of document");
        QVERIFY(Quiet(p));

        // The colour dialog: "confirmed" ticked, OK.
        QVERIFY(WithColorDialog(p, [](QWidget* d) {
            QVERIFY(d->findChild<QCheckBox*>("chkColorManage")->isChecked());
            Tick(d, "chkColor0", true);
            Tick(d, "chkColor1", false);
            QTest::mouseClick(Button(d, "BBOK"), Qt::LeftButton);
        }));
        QVERIFY(Quiet(p));
        QCOMPARE(Sorted(ListedKeys(p)), Sorted(confirmed));
        QCOMPARE(p.W<QTabWidget>("pgHead")->currentWidget(), p.W<QWidget>("tbsBrowse"));

        // The menu: "sent for approval" alone (the first rule keeps the
        // confirmed ones among them in its colour, so they are listed too).
        const std::set<QString> sentAll = Keys(*db, "TJ009 = 'S'");
        auto* menu = p.form->findChild<QMenu*>("pmColorCondition");
        QVERIFY(menu);
        auto* item = menu->findChild<QWidgetAction*>("mnuColor1");
        QVERIFY(item);
        menu->popup(p.W<QToolButton>("btnColorQuery")->mapToGlobal(QPoint(0, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QWidget* drawnItem = item->defaultWidget();
        QVERIFY(drawnItem && drawnItem->isVisible());
        QTest::mouseClick(drawnItem, Qt::LeftButton);
        QVERIFY(Quiet(p));
        QCOMPARE(Sorted(ListedKeys(p)), Sorted(sentAll));

        // The next plain query carries no colour condition.
        QVERIFY(QueryAll(p));
        QCOMPARE(Sorted(ListedKeys(p)), Sorted(all));

        // Switched off in the dialog: stored for this program, the list
        // plain again and the button gone.
        QVERIFY(WithColorDialog(p, [](QWidget* d) {
            Tick(d, "chkColorManage", false);
            QTest::mouseClick(Button(d, "BBOK"), Qt::LeftButton);
        }));
        QVERIFY(Quiet(p));
        QCOMPARE(FirstText(*db, "SELECT UD005 FROM USRDF WHERE UD002 = 'DS' AND UD003 = 'QTMI22' AND UD004 = '" +
                                    std::string(kSwitch) + "'"),
                 std::string("False"));
        QCOMPARE(FirstText(*db, "SELECT COUNT(*) FROM USRDF WHERE UD003 = '" + std::string(20, '*') +
                                    "' AND UD004 = '" + std::string(kSwitch) + "'"),
                 std::string("0"));
        QVERIFY(!p.W<QToolButton>("btnColorQuery")->isVisible());
        QCOMPARE(Sorted(ListedKeys(p)), Sorted(all));
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("switchText");
        QTest::newRow("chs") << "936" << 936u << U("颜色筛选") << U("启用颜色管理");
        QTest::newRow("cht") << "950" << 950u << U("顏色篩選") << U("啟用顏色管理");
        QTest::newRow("eng") << "437" << 936u << "Colour Filter" << "Enable colour management";
    }
    void screenshots()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        QFETCH(QString, switchText);
        SetACP(acp);
        auto host = std::make_shared<Host>(QTMI22C_LIBRARY, ServerSetup{ui, {}, 0, {}});
        {
            Program first(host);
            SwitchColoursOn(*first.Db());
        }
        Program p(host);
        ShowBrowsePage(p);
        QVERIFY(QueryAll(p));
        QVERIFY(SaveScreenshot(p.form, "form_colours_" + ui));
        QVERIFY(WithColorDialog(p, [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), caption);
            QCOMPARE(d->findChild<QCheckBox*>("chkColorManage")->text(), switchText);
            QVERIFY(SaveScreenshot(d, "dialog_colours_" + ui));
            QTest::mouseClick(Button(d, "BBCancel"), Qt::LeftButton);
        }));
    }
};

ZENTAR_TEST_MAIN(TstWalkColor)
#include "tst_walk_color.moc"
