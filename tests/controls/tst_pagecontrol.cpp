// The page control of the document forms: tabs hidden while their pages
// stay, tab index counted among visible tabs, the veto asked before every
// change (click, keys, code) and the owner-drawn tabs.
#include "TestMain.h"

#include "controls/Colors.h"
#include "controls/ExtPageControl.h"

#include <QDir>
#include <QLabel>
#include <QPainter>

using namespace zentar;

namespace {

// Fixture for the tests: a shown window holding a page control with four pages, in order Header,
// User fields, Browse and Extra (indexes 0 to 3). The first three are TTabSheet objects and the
// last is a plain widget. It counts the veto questions and the change reports.
struct Pages {
    QWidget window;
    TExtPageControl* pg;
    TTabSheet* head1;
    TTabSheet* udf;
    TTabSheet* browse;
    QWidget* extra;
    // changing counts OnChanging calls and changed counts OnChange calls. allow is the answer the
    // veto gives.
    int changing = 0;
    int changed = 0;
    bool allow = true;

    Pages()
    {
        pg = new TExtPageControl(&window);
        pg->setObjectName("pgHead");
        // A TTabSheet built with the control as parent joins it as its next page with that
        // caption.
        head1 = new TTabSheet(pg, "Header");
        head1->setObjectName("tbsHead1");
        udf = new TTabSheet(pg, "User fields");
        udf->setObjectName("tbsUDF");
        browse = new TTabSheet(pg, "Browse");
        browse->setObjectName("tbsBrowse");
        extra = new QWidget;
        extra->setObjectName("tbsExtra");
        // The plain widget is added through AddPage. The '&' makes X its mnemonic, which the
        // "mnemonic" row of vetoedOrAllowed presses as Alt+X.
        pg->AddPage(extra, "E&xtra");
        pg->setGeometry(0, 0, 420, 200);
        window.resize(420, 200);
        // The handler reads allow when it is called, so a test can change the answer after the
        // fixture is built.
        pg->OnChanging = [this](bool& ok) {
            ++changing;
            ok = allow;
        };
        pg->OnChange = [this] { ++changed; };
        window.show();
        // The window must be exposed before tab rectangles and mouse clicks refer to real screen
        // positions.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Gives the centre of a page's tab in tab bar coordinates, as the point for mouse clicks. The
    // index comes from indexOf, which counts pages and not visible tabs.
    QPoint TabCentre(QWidget* page) { return pg->tabBar()->tabRect(pg->indexOf(page)).center(); }
};

}  // namespace

class TstPageControl : public QObject {
    Q_OBJECT
private slots:
    void hiddenTabKeepsItsPage()
    {
        Pages p;
        p.udf->SetTabVisible(false);
        // Hiding the tab keeps the page: four pages remain but only three tabs.
        QCOMPARE(p.pg->PageCount(), 4);
        QCOMPARE(p.pg->Pages(1), static_cast<QWidget*>(p.udf));
        QCOMPARE(p.pg->TabCount(), 3);
        QVERIFY(!p.udf->TabVisible());
        // A hidden tab has no tab index and answers -1.
        QCOMPARE(p.udf->TabIndex(), -1);
        // Tab 1 is the third page.
        QCOMPARE(p.pg->PageOfTabIndex(1), static_cast<QWidget*>(p.browse));
        QCOMPARE(p.pg->TabIndexOfPage(p.browse), 1);
        // Only tabs 0 to 2 are visible, so tab 3 gives no page.
        QCOMPARE(p.pg->PageOfTabIndex(3), nullptr);
        // SetTabIndex takes an index among visible tabs and returns true when the page changed.
        QVERIFY(p.pg->SetTabIndex(1));
        QCOMPARE(p.pg->ActivePage(), static_cast<QWidget*>(p.browse));
        // The same index is published as the TabIndex Qt property.
        QCOMPARE(p.pg->property("TabIndex").toInt(), 1);
        // Showing the tab again brings it back in order.
        QVERIFY(p.udf->setProperty("TabVisible", true));
        QCOMPARE(p.pg->PageOfTabIndex(1), static_cast<QWidget*>(p.udf));
        // FindPage is expected to match the object name regardless of case ("tbsBrowse" is found
        // as "TBSBROWSE").
        QCOMPARE(p.pg->FindPage("TBSBROWSE"), static_cast<QWidget*>(p.browse));
        // A sheet hidden before it joins the control joins hidden.
        TTabSheet lonely;
        lonely.SetTabVisible(false);
        lonely.SetCaption("Later");
        // An empty caption is passed, and the sheet keeps the caption it already had.
        p.pg->AddPage(&lonely, QString());
        QVERIFY(!p.pg->TabVisible(&lonely));
        QCOMPARE(lonely.Caption(), QString("Later"));
        // The stack-owned sheet is taken out of the control and unparented before it goes out of
        // scope.
        p.pg->removeTab(p.pg->indexOf(&lonely));
        lonely.setParent(nullptr);
    }

    void pageWithoutTabCanBeActive()
    {
        // A control whose only tab is hidden still shows its page (a lines
        // page with no tab row), and code may bring a tab-less page up.
        QWidget window;
        TExtPageControl pg(&window);
        auto* body = new TTabSheet(&pg, "Lines");
        auto* label = new QLabel("rows", body);
        pg.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        body->SetTabVisible(false);
        // With its only tab hidden, the page stays active and visible.
        QCOMPARE(pg.ActivePage(), static_cast<QWidget*>(body));
        QVERIFY(body->isVisible() && label->isVisible());
        // The two counts differ here: the page has no tab index (-1), but it is still page 0.
        QCOMPARE(pg.TabIndex(), -1);
        QCOMPARE(pg.ActivePageIndex(), 0);
        // No tab row is left above the page.
        QTRY_VERIFY2(body->mapTo(&pg, QPoint(0, 0)).y() < 8, qPrintable(QString::number(body->mapTo(&pg, QPoint(0, 0)).y())));

        Pages p;
        p.udf->SetTabVisible(false);
        // The counters are reset so only the call below is counted.
        p.changing = p.changed = 0;
        // Bringing up a page without a tab still asks the veto once and reports the change once.
        QVERIFY(p.pg->SetActivePage(p.udf));
        QCOMPARE(p.pg->ActivePage(), static_cast<QWidget*>(p.udf));
        QVERIFY(p.udf->isVisible());
        QCOMPARE(p.changing, 1);
        QCOMPARE(p.changed, 1);
        // A click on a tab leaves it as usual.
        QTest::mouseClick(p.pg->tabBar(), Qt::LeftButton, {}, p.TabCentre(p.browse));
        QCOMPARE(p.pg->ActivePage(), static_cast<QWidget*>(p.browse));
        // The tab-less page hides once another page is active.
        QVERIFY(!p.udf->isVisible());
    }

    void vetoedOrAllowed_data()
    {
        // Nine ways of changing the page, each tried once allowed and once refused, make 18 rows.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("allow");
        for (bool allow : {true, false})
            for (const char* how : {"click", "ctrl+tab", "ctrl+pgdn", "arrow", "mnemonic", "SetActivePage",
                                    "setCurrentIndex", "setCurrentWidget", "TabIndex property"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(how, allow ? "allowed" : "refused"))) << how << allow;
    }
    void vetoedOrAllowed()
    {
        QFETCH(QString, how);
        QFETCH(bool, allow);
        Pages p;
        p.udf->SetTabVisible(false);  // every way passes it by
        // Every way starts from Header (tab 0). With User fields hidden, the next visible tab is
        // Browse.
        QVERIFY(p.pg->SetActivePage(p.head1));
        p.changing = p.changed = 0;
        p.allow = allow;
        // Browse is the expected new page in every row except the mnemonic row.
        QWidget* target = p.browse;
        if (how == "click") {
            QTest::mouseClick(p.pg->tabBar(), Qt::LeftButton, {}, p.TabCentre(p.browse));
        } else if (how == "ctrl+tab") {
            QTest::keyClick(p.pg, Qt::Key_Tab, Qt::ControlModifier);
        } else if (how == "ctrl+pgdn") {
            QTest::keyClick(p.pg, Qt::Key_PageDown, Qt::ControlModifier);
        } else if (how == "arrow") {
            p.pg->tabBar()->setFocus();
            QTest::keyClick(p.pg->tabBar(), Qt::Key_Right);
        } else if (how == "mnemonic") {
            target = p.extra;
            // Alt+X is the mnemonic of "E&xtra", so that row ends on the Extra page instead.
            QTest::keyClick(&p.window, Qt::Key_X, Qt::AltModifier);
        } else if (how == "SetActivePage") {
            // SetActivePage returns true only when the veto allows the change.
            QCOMPARE(p.pg->SetActivePage(p.browse), allow);
        } else if (how == "setCurrentIndex") {
            // This is the page index, not the tab index: page 2 is Browse.
            p.pg->setCurrentIndex(2);
        } else if (how == "setCurrentWidget") {
            p.pg->setCurrentWidget(p.browse);
        } else {
            // This counts visible tabs: Header is 0 and Browse is 1.
            p.pg->setProperty("TabIndex", 1);
        }
        // Every way asks exactly once. A refusal leaves Header active and sends no change report.
        QCOMPARE(p.changing, 1);
        QCOMPARE(p.pg->ActivePage(), allow ? target : static_cast<QWidget*>(p.head1));
        QCOMPARE(p.changed, allow ? 1 : 0);
    }

    void noQuestionWithoutAChange()
    {
        Pages p;
        QVERIFY(p.pg->SetActivePage(p.head1));
        // A click on the tab that is already current neither asks nor reports.
        QTest::mouseClick(p.pg->tabBar(), Qt::LeftButton, {}, p.TabCentre(p.head1));
        QCOMPARE(p.changing, 0);
        QCOMPARE(p.changed, 0);
        // Hiding the active page's tab moves on without asking: there is
        // nothing to keep.
        p.allow = false;
        // allow is false, yet hiding the active tab still moves on, because no question is asked.
        p.head1->SetTabVisible(false);
        QCOMPARE(p.changing, 0);
        QVERIFY(p.pg->ActivePage() != static_cast<QWidget*>(p.head1));
        QCOMPARE(p.changed, 1);
        // A handler that raises refuses.
        p.pg->OnChanging = [](bool&) { throw Exception("not now"); };
        QWidget* before = p.pg->ActivePage();
        // The exception is expected to stay inside the control: SetActivePage answers false and
        // the page is unchanged.
        QVERIFY(!p.pg->SetActivePage(p.extra));
        QCOMPARE(p.pg->ActivePage(), before);
    }

    void ownerDrawnTabs()
    {
        Pages p;
        // User fields is made active so its tab can be checked for the active colour.
        QVERIFY(p.pg->SetActivePage(p.udf));
        const QImage bar = p.pg->tabBar()->grab().toImage();
        // The pixel sampled lies 4 pixels inside the top-left corner of the tab, clear of the
        // caption text.
        auto fillAt = [&](QWidget* page) {
            QRect r = p.pg->tabBar()->tabRect(p.pg->indexOf(page));
            return bar.pixel(r.left() + 4, r.top() + 4);
        };
        // The active tab is filled with clActiveCaption and the others with clInactiveCaption,
        // each converted from BGR.
        QCOMPARE(fillAt(p.udf), ColorFromBGR(clActiveCaption).rgb());
        QCOMPARE(fillAt(p.head1), ColorFromBGR(clInactiveCaption).rgb());
        QCOMPARE(fillAt(p.browse), ColorFromBGR(clInactiveCaption).rgb());
        // The active caption is bold: its tab is sized for the bold text.
        QFont bold = p.pg->tabBar()->font();
        bold.setBold(true);
        // Nothing is hidden yet, so tab 1 is User fields. Its width must exceed the bold width of
        // its caption.
        QVERIFY(p.pg->tabBar()->tabRect(1).width() > QFontMetrics(bold).horizontalAdvance("User fields"));
        {
            // The screenshot goes under ZENTAR_BUILD_DIR when it is set and under the current
            // folder otherwise. It is not compared.
            const QByteArray build = qgetenv("ZENTAR_BUILD_DIR");
            const QString folder = (build.isEmpty() ? QString(".") : QString::fromLocal8Bit(build)) + "/screenshots";
            QDir().mkpath(folder);
            p.window.grab().save(folder + "/extpagecontrol.png");
        }

        // OnDrawTab draws instead, told the tab index among visible tabs.
        p.head1->SetTabVisible(false);
        QList<QPair<int, bool>> drawn;
        // Once set, OnDrawTab paints each tab instead of the default drawing, and it is told the
        // visible index and whether the tab is active.
        p.pg->OnDrawTab = [&](TExtPageControl*, int tab, bool active, QPainter& painter, const QRect& rect) {
            drawn << qMakePair(tab, active);
            painter.fillRect(rect, Qt::magenta);
        };
        const QImage custom = p.pg->tabBar()->grab().toImage();
        QRect r = p.pg->tabBar()->tabRect(p.pg->indexOf(p.browse));
        // The centre of Browse's tab being magenta shows that the handler's painting is what
        // appears.
        QCOMPARE(custom.pixelColor(r.center()), QColor(Qt::magenta));
        QVERIFY(drawn.contains(qMakePair(0, true)));
        QVERIFY(drawn.contains(qMakePair(1, false)));
        // No tab 3 is drawn, because only three tabs are visible.
        QVERIFY(!drawn.contains(qMakePair(3, false)));
    }
};

ZENTAR_TEST_MAIN(TstPageControl)
#include "tst_pagecontrol.moc"
