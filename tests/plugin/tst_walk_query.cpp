// Querying with a saved scheme as a clerk does it, with the program started
// through its controller, in process on SQLite and over TCP to
// zentar-appserver on PostgreSQL: F6, the documents of one applicant that
// have a line with one goods code (the line page), the list checked against
// the database; the conditions saved under a name, the program closed and
// started again, the scheme run from the query button's drop-down; renamed
// in the list and deleted. The query dialog and the name dialog are
// photographed in the three interface languages.
#include "DialogDriver.h"
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <set>

using namespace zentar;
using namespace zentar::test;

namespace {

// Runs `act` on the modal window of that name once it is the active modal
// one. The timer belongs to this object: it never fires into a call that has
// returned. A window `act` left open after a failed check is cancelled.
struct OnModal {
    bool shown = false;
    QTimer timer;
    OnModal(const char* name, std::function<void(QWidget&)> act)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, name, act] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || d->objectName() != name || !d->isVisible())
                return;
            timer.stop();
            shown = true;
            d->activateWindow();
            QApplication::setActiveWindow(d);
            QPointer<QWidget> guard(d);
            act(*d);
            if (guard && guard->isVisible() && QTest::currentTestFailed()) {
                for (const char* cancel : {"BBCancel", "btnCancel"})
                    if (auto* b = guard->findChild<QAbstractButton*>(cancel)) {
                        b->click();
                        break;
                    }
            }
        });
        timer.start();
    }
};

template <class T = QWidget>
T* In(QWidget& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    if (!w)
        throw std::runtime_error(std::string("no control ") + name);
    return w;
}

void Press(QWidget& d, const char* button) { QTest::mouseClick(In<QAbstractButton>(d, button), Qt::LeftButton); }

// The builder entry whose column is `column` (the entry ends with it).
void ChooseField(QComboBox* box, const QString& column)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).trimmed().endsWith(column) && !box->itemText(i).trimmed().endsWith(column + "C")) {
            box->setCurrentIndex(i);
            return;
        }
    QFAIL(qPrintable("no entry for " + column));
}

// Typed as the clerk types; Chinese text comes through the input method,
// which inserts it at the cursor.
void TypeInto(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(e, QString(c));
        else
            e->insert(QString(c));
    }
}

// The page of the query dialog with that sheet, clicked on its tab.
void ShowPage(QWidget& d, const char* sheet)
{
    auto* pages = In<QTabWidget>(d, "ExtPageControl1");
    const int at = pages->indexOf(In(d, sheet));
    QVERIFY(at >= 0);
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(at).center());
    QCOMPARE(pages->currentIndex(), at);
}

// The employee keys the browse grid lists.
std::set<std::string> ListedKeys(Program& p)
{
    std::set<std::string> keys;
    auto* grid = p.W<QTableView>("gdHead");
    QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        if (title != U("员工编号") && title != U("員工編號") && title != "Employee")
            continue;
        for (int r = 0; r < m->rowCount(); ++r)
            keys.insert(m->data(m->index(r, c)).toString().trimmed().toStdString());
    }
    return keys;
}

std::set<std::string> Keys(SqlConnection& db, const std::string& sql)
{
    std::set<std::string> out;
    db.Query(sql, {}, [&](const SqlRow& r) { out.insert(std::string(r.Text(0))); });
    return out;
}

QTreeWidgetItem* ListItem(QWidget& d, const QString& name)
{
    auto* list = In<QTreeWidget>(d, "lstCondition");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name)
            return list->topLevelItem(i);
    return nullptr;
}

QAction* MenuItem(Program& p, const QString& name)
{
    QMenu* menu = p.W<QToolButton>("btnQuery")->menu();
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == name)
            return a;
    return nullptr;
}

const std::string kSchemes = "SELECT COUNT(*) FROM DOCUS WHERE CREATOR = 'DS' AND PROGRAMME = 'QTMI22' AND NCONDITION = '";

void QueryWalkThrough(const std::shared_ptr<Host>& host, const std::string& pg)
{
    const QString name = U("申请者查询");
    const QString renamed = "E-lines";
    std::string applicant, goods;
    std::set<std::string> expected;
    {
        Program p(host, pg);
        auto db = p.Db();
        // An applicant with more than one document, one of which has a line
        // of a goods code: the line condition has something to leave out.
        const std::string pick =
            "SELECT TJ011 || '|' || TK004 FROM GSPTJ JOIN GSPTK ON TK001 = TJ001 WHERE TK004 <> '' AND TJ011 IN "
            "(SELECT TJ011 FROM GSPTJ GROUP BY TJ011 HAVING COUNT(*) > 1) ORDER BY TJ011, TK004";
        const std::string both = FirstText(*db, pick);
        QVERIFY2(!both.empty(), "no applicant with two documents and a goods line");
        applicant = both.substr(0, both.find('|'));
        goods = both.substr(both.find('|') + 1);
        expected = Keys(*db, "SELECT TJ001 FROM GSPTJ WHERE TJ011 = '" + applicant +
                                 "' AND EXISTS (SELECT 1 FROM GSPTK WHERE TK001 = TJ001 AND TK004 = '" + goods + "')");
        QVERIFY(!expected.empty());
        QVERIFY(Keys(*db, "SELECT TJ001 FROM GSPTJ WHERE TJ011 = '" + applicant + "'").size() > expected.size() ||
                Keys(*db, "SELECT TJ001 FROM GSPTJ WHERE EXISTS (SELECT 1 FROM GSPTK WHERE TK001 = TJ001 AND TK004 = '" +
                              goods + "')")
                        .size() > expected.size());

        // ---- F6: the applicant on the advanced page, the goods code on the
        // line page; saved under a name; OK.
        OnModal query("QBEForm", [&](QWidget& d) {
            ShowPage(d, "TabSheet2");
            ChooseField(In<QComboBox>(d, "cboField"), "TJ011");
            In<QComboBox>(d, "CbOperator")->setCurrentIndex(0);
            TypeInto(In<QLineEdit>(d, "cboValue"), QString::fromStdString(applicant));
            Press(d, "BbAssign");
            QVERIFY(In<QPlainTextEdit>(d, "Memo1")->toPlainText().contains(QString::fromStdString(applicant)));
            auto* lines = In<QCheckBox>(d, "chkBody");
            QVERIFY2(lines->isVisible(), "the dialog offers no line conditions");
            QTest::mouseClick(lines, Qt::LeftButton, {}, QPoint(8, lines->height() / 2));
            QVERIFY(lines->isChecked());
            ShowPage(d, "TabSheet3");
            ChooseField(In<QComboBox>(d, "cboField2"), "TK004");
            In<QComboBox>(d, "CbOperator2")->setCurrentIndex(0);
            TypeInto(In<QLineEdit>(d, "cboValue2"), QString::fromStdString(goods));
            Press(d, "BbAssign2");
            QVERIFY(In<QPlainTextEdit>(d, "Memo2")->toPlainText().contains(QString::fromStdString(goods)));

            OnModal ask("frmDocuCondition", [&](QWidget& n) {
                TypeInto(In<QLineEdit>(n, "edConName"), name);
                Press(n, "btnOk");
            });
            Press(d, "btnInsert");
            QVERIFY(ask.shown);
            QVERIFY(Quiet(p));
            QVERIFY2(ListItem(d, name), "the saved scheme is not listed");
            Press(d, "BBOK");
        });
        p.Key(Qt::Key_F6);
        QVERIFY(query.shown);
        QVERIFY(Quiet(p));
        QCOMPARE(ListedKeys(p), expected);
        QCOMPARE(FirstText(*db, kSchemes + Utf8ToAnsi(name.toStdString(), 936) + "'"), std::string("1"));
        QVERIFY2(MenuItem(p, name), "the query button offers the new scheme");
    }

    // ---- started again: the scheme from the query button's drop-down.
    {
        Program p(host, pg);
        auto db = p.Db();
        auto* button = p.W<QToolButton>("btnQuery");
        QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
        QAction* item = MenuItem(p, name);
        QVERIFY2(item, "the scheme is not in the query button's drop-down");
        item->trigger();
        QVERIFY(Quiet(p));
        QCOMPARE(ListedKeys(p), expected);

        // ---- renamed in the list (F2, typed over, Enter), then deleted.
        OnModal query("QBEForm", [&](QWidget& d) {
            auto* list = In<QTreeWidget>(d, "lstCondition");
            QTreeWidgetItem* scheme = ListItem(d, name);
            QVERIFY(scheme);
            list->setCurrentItem(scheme);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_F2);
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = list->findChild<QLineEdit*>()) != nullptr && editor->isVisible());
            editor->selectAll();
            QTest::keyClicks(editor, renamed);
            QTest::keyClick(editor, Qt::Key_Return);
            QVERIFY(Quiet(p));
            QCOMPARE(FirstText(*db, kSchemes + renamed.toStdString() + "'"), std::string("1"));
            QCOMPARE(FirstText(*db, kSchemes + Utf8ToAnsi(name.toStdString(), 936) + "'"), std::string("0"));
            QVERIFY(ListItem(d, renamed));
            QVERIFY2(MenuItem(p, renamed), "the drop-down follows the new name");

            list->setCurrentItem(ListItem(d, renamed));
            p.Answer(mrYes);
            Press(d, "btnDelete");
            QVERIFY(Contains(p.TakeMessages(), renamed.toStdString().c_str()));
            QCOMPARE(FirstText(*db, kSchemes + renamed.toStdString() + "'"), std::string("0"));
            QVERIFY(!ListItem(d, renamed));
            QVERIFY(!MenuItem(p, renamed));
            Press(d, "BBCancel");
        });
        p.Key(Qt::Key_F6);
        QVERIFY(query.shown);
        QVERIFY(Quiet(p));
    }
}

}  // namespace

class TstWalkQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    void clerkKeepsAQuery_data() { AddBackendRows(); }
    void clerkKeepsAQuery()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;
        QueryWalkThrough(host, pg ? pg->conn : std::string());
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("save");   // the list's save button
        QTest::addColumn<QString>("label");  // the name dialog's label
        QTest::newRow("chs") << "936" << 936u << U("保存(&N)") << U("方案名");
        QTest::newRow("cht") << "950" << 950u << U("保存(&N)") << U("方案名");
        QTest::newRow("eng") << "437" << 936u << "Sa&ve" << "Scheme name";
    }
    // The condition page with a row, the list with the demo schemes, and
    // the name dialog, saved under build/screenshots.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, save);
        QFETCH(QString, label);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        OnModal query("QBEForm", [&](QWidget& d) {
            QCOMPARE(In<QAbstractButton>(d, "btnInsert")->text(), save);
            auto* grid = In<QTableWidget>(d, "sg1");
            auto* field = qobject_cast<QComboBox*>(grid->cellWidget(0, 0));
            QVERIFY(field);
            QVERIFY(field->currentIndex() > 0);  // the key field's row
            TypeInto(qobject_cast<QLineEdit*>(grid->cellWidget(0, 2)), "E0001");
            QVERIFY(In<QTreeWidget>(d, "lstCondition")->topLevelItemCount() >= 3);  // the demo's schemes
            QVERIFY(SaveScreenshot(&d, "dialog_query_condition_" + ui));
            ShowPage(d, "TabSheet2");
            In<QTreeWidget>(d, "lstCondition")->setCurrentItem(In<QTreeWidget>(d, "lstCondition")->topLevelItem(0));
            QVERIFY(SaveScreenshot(&d, "dialog_query_schemes_" + ui));
            ShowPage(d, "TabSheet1");
            OnModal ask("frmDocuCondition", [&](QWidget& n) {
                QCOMPARE(In<QLabel>(n, "lblCondition")->text(), label);
                TypeInto(In<QLineEdit>(n, "edConName"), ui == "437" ? "Employee E0001" : U("员工E0001"));
                QVERIFY(SaveScreenshot(&n, "dialog_scheme_name_" + ui));
                Press(n, "btnCancel");
            });
            Press(d, "btnInsert");
            QVERIFY(ask.shown);
            Press(d, "BBCancel");
        });
        p.Key(Qt::Key_F6);
        QVERIFY(query.shown);
        p.TakeMessages();
    }
};

ZENTAR_TEST_MAIN(TstWalkQuery)
#include "tst_walk_query.moc"
