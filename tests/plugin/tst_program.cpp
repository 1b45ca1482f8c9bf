// The restricted-sale goods program as a clerk meets it: the library loaded
// with dlopen and started through its controller as the shell does, against
// the in-process demo server or zentar-appserver over TCP on PostgreSQL;
// then keys and clicks on the real widgets.
#include "HostFixture.h"
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "../shell/ShellTestKit.h"
#include "platform/data/DBClient.h"
#include "sql/SqlDb.h"
#include "appserver/PgCluster.h"
#include "controls/Stamps.h"
#include "platform/Dates.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QPointer>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace zentar;
using namespace zentar::test;
using zentar::appserver::OpenSqlite;
using zentar::appserver::SqlConnection;
using zentar::appserver::SqlRow;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// One started program: host, controller and form.
struct Program {
    explicit Program(const QString& uiCodePage = {}, const char16_t* user = u"DS")
        : Program(ServerSetup{uiCodePage, {}, 0, {}}, user)
    {
    }
    explicit Program(const ServerSetup& setup, const char16_t* user = u"DS")
        : host(std::make_shared<Host>(QTMI22C_LIBRARY, setup)), pgConnInfo(setup.pgConnInfo)
    {
        Start(user);
    }
    // Another program on the same host: the same installation and database.
    explicit Program(std::shared_ptr<Host> shared, std::string pg = {}) : host(std::move(shared)), pgConnInfo(std::move(pg))
    {
        Start();
    }
    ~Program()
    {
        if (form)
            controller->CloseForm(true);
    }

    template <class T = QLineEdit>
    T* W(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    TClientDataSet* DataSet(const char* name) const { return form->findChild<TClientDataSet*>(name); }
    QString Panel(int n) const { return W<QLabel>(qPrintable(QString("StatusPanel%1").arg(n)))->text(); }
    // The form's state as the status bar names it (panel 0).
    QString State() const { return Panel(0); }
    bool Enabled(const char* button) const { return W<QToolButton>(button)->isEnabled(); }
    void Activate() const
    {
        // A dialog that closed, or another program's window, may have the
        // activation.
        form->activateWindow();
        QApplication::setActiveWindow(form);
    }
    // A key as the clerk presses it: to the control with the focus.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        Activate();
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != form)
            target = form;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
    // A click on a tool button of the form.
    void Click(const char* button) const
    {
        Activate();
        auto* b = W<QToolButton>(button);
        if (!b->isEnabled())
            throw std::runtime_error(std::string(button) + " is disabled");
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Types into an edit as a clerk does and leaves it with Enter.
    void Type(const char* name, const QString& text) const
    {
        QLineEdit* e = W(name);
        Activate();
        e->setFocus();
        if (!QTest::qWaitFor([e] { return e->hasFocus(); }))
            throw std::runtime_error(std::string("cannot focus ") + name);
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // The database the program saves to, read directly.
    std::unique_ptr<SqlConnection> Db() const
    {
        if (!pgConnInfo.empty()) {
#ifdef ZENTAR_HAVE_POSTGRESQL
            return zentar::appserver::OpenPostgres(pgConnInfo, 936);
#else
            throw std::runtime_error("this build has no PostgreSQL support");
#endif
        }
        return OpenSqlite(QDir(host->ServerPath()).filePath("zentar.db").toStdString(), false);
    }
    // The texts of the messages shown since the last call (by any program
    // of the host).
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> all = host->MessageTexts();
        std::vector<std::string> news(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return news;
    }
    // The clerk's answer to the next message box.
    void Answer(int modalResult) const { host->messages->Answer(modalResult); }

    std::shared_ptr<Host> host;
    std::string pgConnInfo;
    std::unique_ptr<TDLLBaseController> controller;
    QPointer<QWidget> form;
    size_t seen = 0;

private:
    void Start(const char16_t* user = u"DS")
    {
        seen = host->MessageTexts().size();
        controller = host->NewController();
        Variant params = Host::Params();
        params.Put(0, Variant(user));
        if (controller->CreateForm(params) != 0)
            throw std::runtime_error("CreateForm failed");
        form = Host::FormOf(*controller);
        controller->SetVisible(true);
        form->show();
        Activate();
        if (!QTest::qWaitForWindowExposed(form))
            throw std::runtime_error("the form was not shown");
    }
};

// zentar-appserver on a port of its own choosing for the program to reach
// over TCP. It dies with the test process however that ends (the kernel
// sends it SIGKILL), and is stopped when the fixture goes.
class AppServerDaemon {
public:
    ~AppServerDaemon() { Stop(); }
    // Empty once it listens; else what went wrong.
    QString Start(const QStringList& dbArgs, const QString& logFile)
    {
        const pid_t parent = getpid();
        process_.setChildProcessModifier([parent] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)  // the test went before the signal was armed
                _exit(1);
        });
        process_.start(APPSERVER_BIN, dbArgs + QStringList{"--listen", "127.0.0.1", "--port", "0", "--log", logFile});
        static const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
        QByteArray said;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            said += process_.readAllStandardOutput();
            QRegularExpressionMatch m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) {
                port = m.captured(1).toInt();
                return {};
            }
        }
        QFile log(logFile);
        log.open(QIODevice::ReadOnly);
        return "zentar-appserver did not start: " + QString::fromUtf8(said + process_.readAllStandardError() + log.readAll());
    }
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    int port = 0;

private:
    QProcess process_;
};

std::string FirstText(SqlConnection& db, const std::string& sql)
{
    std::string out;
    bool first = true;
    db.Query(sql, {}, [&](const SqlRow& r) {
        if (first)
            out = r.IsNull(0) ? std::string() : std::string(r.Text(0));
        first = false;
    });
    return out;
}

// True when nothing was shown since the last look; else says what was.
bool Quiet(Program& p)
{
    const std::vector<std::string> texts = p.TakeMessages();
    for (const std::string& t : texts)
        qWarning("shown: %s", t.c_str());
    return texts.empty();
}

bool Contains(const std::vector<std::string>& texts, const char* part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    for (const std::string& t : texts)
        qWarning("shown instead: %s", t.c_str());
    if (texts.empty())
        qWarning("nothing was shown");
    return false;
}

// The stamp shown on the header page (a null image when none).
QImage Stamp(Program& p)
{
    return p.W<QLabel>("ImgConfirm")->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Seal(TStamp kind) { return StampImage(kind, false).convertToFormat(QImage::Format_ARGB32); }

// The row of the browse grid that shows a document (-1 when none).
int BrowseRow(Program& p, const QString& key)
{
    auto* grid = p.W<QTableView>("gdHead");
    QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        // The employee column, titled in the language of the interface.
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        if (title != U("员工编号") && title != U("員工編號") && title != "Employee")
            continue;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->data(m->index(r, c)).toString().trimmed() == key)
                return r;
    }
    return -1;
}

// Brings a document into the browse grid the way a clerk does: a query
// (F6), then "last" (Ctrl+E) until the packet holding it has come, and a
// click on its row.
bool ClickDocument(Program& p, const QString& key)
{
    // The browse tab first, as a clerk clicks it (once the tab bar has laid
    // out the tab it shows again in browse); a query (F6) ends on the browse
    // page with every document.
    auto* pages = p.W<QTabWidget>("pgHead");
    QTabBar* tabs = pages->tabBar();
    const int browseTab = pages->indexOf(p.W<QWidget>("tbsBrowse"));
    QTest::qWaitFor([&] { return tabs->tabRect(browseTab).width() > 0 && tabs->tabRect(browseTab).left() >= 0; }, 2000);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(browseTab).center());
    if (pages->currentWidget()->objectName() != "tbsBrowse") {
        qWarning("a click on the browse tab did not open it (state %s)", qPrintable(p.State()));
        return false;
    }
    auto* grid = p.W<QTableView>("gdHead");
    if (BrowseRow(p, key) < 0) {
        p.Key(Qt::Key_F6);
        for (int i = 0; i < 50 && BrowseRow(p, key) < 0; ++i)
            p.Key(Qt::Key_E, Qt::ControlModifier);
    }
    const int row = BrowseRow(p, key);
    if (row < 0) {
        qWarning("%s is not in the browse grid (%d rows)", qPrintable(key), p.W<QTableView>("gdHead")->model()->rowCount());
        return false;
    }
    grid->scrollTo(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 1)).center());
    return p.W("edTJ001")->text().trimmed() == key;
}

// Types a code into a line cell: the cell made current, the code typed into
// its editor, Enter.
void TypeIntoLine(Program& p, const char* title, const QString& code)
{
    auto* grid = p.W<QTableView>("gdBody1");
    QAbstractItemModel* m = grid->model();
    int column = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == U(title))
            column = c;
    QVERIFY2(column >= 0, title);
    QModelIndex at = grid->currentIndex();
    grid->setCurrentIndex(m->index(at.isValid() ? at.row() : 0, column));
    p.Activate();
    grid->setFocus();
    // The first key opens the cell's editor; the rest go to the editor.
    for (QChar c : code)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// A new line below the last one, as the clerk asks for it: a click into
// the grid's empty area under the last line.
void NewLine(Program& p)
{
    auto* grid = p.W<QTableView>("gdBody1");
    const int rows = grid->model()->rowCount();
    int y = 4;
    if (rows > 0) {
        QRect last = grid->visualRect(grid->model()->index(rows - 1, 1));
        y = last.bottom() + last.height() / 2;
    }
    int x = grid->columnViewportPosition(1) + 4;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(x, y));
}

// The clerk's day with the program: a new document through the commands and
// the keys, the save starting the next one, a cancelled add, changing and
// closing, confirm, unconfirm, a refused duplicate, the kind that cannot be
// switched under existing lines, delete and invalidate. `db` reads what the
// program's server stored. Callers check QTest::currentTestFailed().
void ClerkWalkThrough(Program& p, SqlConnection& db)
{
    const std::string free = FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    const std::string taken = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ");
    QVERIFY(!free.empty() && !taken.empty());
    const QString key = QString::fromStdString(free);
    auto* head = p.DataSet("cdsMain");
    auto* body = p.DataSet("cdsBody1");
    QVERIFY(head && body);

    // ---- F5: a new document, the employee edit focused, the defaults in.
    QCOMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsBrowse"));
    p.Key(Qt::Key_F5);
    QCOMPARE(head->State(), dsInsert);
    QTRY_VERIFY(p.W("edTJ001")->hasFocus());
    QCOMPARE(p.W<QComboBox>("cboTJ003")->currentText(), U("1.商品分类"));
    QCOMPARE(head->FieldByName("TJ002").AsString(), FormatDateTime("yyyymmdd", Now()));
    QVERIFY(!p.Enabled("btnAdd") && p.Enabled("btnOK"));

    // The employee by typing: unknown and taken ones refused.
    p.Type("edTJ001", "NOBODY");
    QVERIFY(Contains(p.TakeMessages(), "不存在"));  // E 000001
    QVERIFY(p.W("edTJ001")->hasFocus());
    p.Type("edTJ001", QString::fromStdString(taken));
    QVERIFY(Contains(p.TakeMessages(), "已存在"));  // E 000002
    p.Type("edTJ001", key);
    QVERIFY(Quiet(p));
    QVERIFY(!p.W("txtTJ001C")->text().isEmpty());  // the employee's name

    // The applicant by F2: name and department come with the employee.
    WhenShown("F2LookupDialog", [](QDialog* d) {
        d->findChild<QTableView*>("gdLookup")->selectRow(0);
        d->accept();
    });
    p.W("edTJ011")->setFocus();
    p.Key(Qt::Key_F2);
    QTRY_VERIFY(!p.W("edTJ011")->text().isEmpty());
    p.Key(Qt::Key_Return);
    QVERIFY(Quiet(p));
    QVERIFY(!p.W("txtTJ011C")->text().isEmpty());
    QVERIFY(!p.W("edTJ010")->text().isEmpty());

    // The date: a wrong one refused, a right one also sets the restriction date.
    p.Type("edTJ002", "20030230");
    QVERIFY(Contains(p.TakeMessages(), "日期格式错误"));  // E 000005
    p.Type("edTJ002", "20030401");
    QVERIFY(Quiet(p));
    QCOMPARE(head->FieldByName("TJ005").AsString(), std::string("20030401"));

    // The reason by the phrase picker (F2).
    WhenShown("F2PhraseDialog", [](QDialog* d) {
        d->findChild<QLineEdit*>("edPhrase")->setText(U("家属在本店任职"));
        d->accept();
    });
    p.W("edTJ004")->setFocus();
    p.Key(Qt::Key_F2);
    QTRY_COMPARE(p.W("edTJ004")->text(), U("家属在本店任职"));

    // ---- Ctrl+Down: to the lines; the first line is there at once.
    p.Key(Qt::Key_Down, Qt::ControlModifier);
    QTRY_VERIFY(p.W<QTableView>("gdBody1")->hasFocus() || p.W<QTableView>("gdBody1")->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(Quiet(p));
    QCOMPARE(body->State(), dsInsert);  // the first line, being entered
    TypeIntoLine(p, "品号类别编号", "C001");
    QVERIFY2(p.TakeMessages().empty(), "the first category was refused");
    NewLine(p);
    TypeIntoLine(p, "品号类别编号", "C002");
    QVERIFY2(p.TakeMessages().empty(), "the second category was refused");
    // The item column is closed to a category document.
    QVERIFY(body->FieldByName("TK004").ReadOnly());

    // ---- F12: saved; a new document starts at once (keep adding).
    p.Key(Qt::Key_F12);
    QVERIFY2(p.TakeMessages().empty(), "the save showed a message");
    const std::string where = " WHERE TJ001 = '" + free + "'";
    QCOMPARE(FirstText(db, "SELECT TJ005 FROM GSPTJ" + where), std::string("20030401"));
    QCOMPARE(FirstText(db, "SELECT CREATOR FROM GSPTJ" + where), std::string("DS"));
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("N"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("2"));
    QCOMPARE(FirstText(db, "SELECT MAX(TK002) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("0002"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE '~%'"), std::string("0"));
    QCOMPARE(head->State(), dsInsert);
    QVERIFY(p.W("edTJ001")->text().isEmpty());

    // ---- Esc on the begun next document: "discard?" (C 000004), OK.
    p.Type("edTJ011", QString::fromStdString(taken));
    QVERIFY(Quiet(p));
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    QVERIFY(Contains(p.TakeMessages(), "确定要放弃新增的资料吗"));
    QCOMPARE(head->State(), dsBrowse);
    QCOMPARE(p.State(), U("浏览"));

    // ---- the new document in the browse grid; F7, a change, closing asks
    // D 000002, Yes saves.
    QVERIFY(ClickDocument(p, key));
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsEdit);
    QTRY_VERIFY(p.W("edTJ002")->hasFocus());
    QVERIFY(!p.W("edTJ001")->isEnabled());  // the key is not changed
    p.Type("edTJ004", "CHANGED");
    p.Answer(mrYes);
    p.form->close();  // the form decides, and closes itself
    QTRY_VERIFY(!p.form || !p.form->isVisible());
    QVERIFY(Contains(p.TakeMessages(), "修改的资料尚未保存"));
    QCOMPARE(FirstText(db, "SELECT TJ004 FROM GSPTJ" + where), std::string("CHANGED"));
}

// Confirm, unconfirm, refusals, the kind rule, delete and invalidate, on a
// program started again after the walk-through closed its form.
void StatusAndRules(Program& p, SqlConnection& db, const std::string& free)
{
    const QString key = QString::fromStdString(free);
    const std::string where = " WHERE TJ001 = '" + free + "'";
    const std::string lines = "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "' AND TK005 = ";
    auto* head = p.DataSet("cdsMain");
    auto* body = p.DataSet("cdsBody1");
    QVERIFY(ClickDocument(p, key));

    // ---- confirm: the seal, no edit or delete, Y stored on header and lines.
    p.Click("btnConfirm");
    QVERIFY2(p.TakeMessages().empty(), "the confirm showed a message");
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("Y"));
    QCOMPARE(FirstText(db, lines + "'Y'"), std::string("2"));
    QVERIFY(ClickDocument(p, key));
    QCOMPARE(head->FieldByName("TJ008").AsString(), std::string("Y"));
    QVERIFY(Stamp(p) == Seal(TStamp::Confirm));  // 核
    QVERIFY(!p.Enabled("btnEdit") && !p.Enabled("btnDelete") && !p.Enabled("btnConfirm"));
    QVERIFY(p.Enabled("btnUnConfirm"));
    // F7 does nothing on a confirmed document.
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsBrowse);

    // ---- unconfirm: N again on both.
    p.Click("btnUnConfirm");
    QVERIFY2(p.TakeMessages().empty(), "the unconfirm showed a message");
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("N"));
    QCOMPARE(FirstText(db, lines + "'N'"), std::string("2"));
    QVERIFY(ClickDocument(p, key));
    QVERIFY(Stamp(p).isNull());
    QVERIFY(p.Enabled("btnEdit") && p.Enabled("btnDelete"));

    // ---- the kind cannot be switched while a category line exists.
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsEdit);
    auto* kind = p.W<QComboBox>("cboTJ003");
    p.Activate();
    kind->setFocus();
    QTRY_VERIFY(kind->hasFocus());
    QTest::keyClick(kind, Qt::Key_Down);
    QCOMPARE(kind->currentIndex(), 0);
    QCOMPARE(head->FieldByName("TJ003").AsString(), std::string("1"));
    QVERIFY(Quiet(p));  // silently undone
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    QCOMPARE(head->State(), dsBrowse);
    p.TakeMessages();

    // ---- a new item document: the same item twice is refused (E 200119)
    // and OK stays enabled.
    const std::string other =
        FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    p.Key(Qt::Key_F5);
    QCOMPARE(head->State(), dsInsert);
    p.Type("edTJ001", QString::fromStdString(other));
    QVERIFY(Quiet(p));
    kind->setFocus();
    QTRY_VERIFY(kind->hasFocus());
    QTest::keyClick(kind, Qt::Key_Down);  // no lines yet: the switch is taken
    QCOMPARE(head->FieldByName("TJ003").AsString(), std::string("2"));
    QVERIFY(body->FieldByName("TK003").ReadOnly());
    p.Key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(body->State(), dsInsert);
    // A typed item code opens the quick lookup on it (the system's quick-code
    // setting); the clerk takes the first row it offers.
    auto takeFirstRow = [] {
        WhenShown("F2LookupDialog", [](QDialog* d) {
            d->findChild<QTableView*>("gdLookup")->selectRow(0);
            d->accept();
        });
    };
    takeFirstRow();
    TypeIntoLine(p, "品号", "ITEM-00001");
    QVERIFY(Quiet(p));
    QCOMPARE(body->FieldByName("TK004").AsString(), std::string("ITEM-00001"));
    NewLine(p);
    takeFirstRow();
    TypeIntoLine(p, "品号", "ITEM-00001");
    p.Key(Qt::Key_F12);
    QVERIFY(Contains(p.TakeMessages(), "品号重复"));  // E 200119
    QVERIFY(p.Enabled("btnOK"));
    QVERIFY(head->State() == dsInsert || head->State() == dsEdit);
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = '" + other + "'"), std::string("0"));
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    p.TakeMessages();
    QCOMPARE(head->State(), dsBrowse);

    // ---- delete after C 000001: header and lines gone.
    QVERIFY(ClickDocument(p, key));
    p.Answer(mrOk);
    p.Key(Qt::Key_F8);
    QVERIFY(Contains(p.TakeMessages(), "确定要删除本笔资料吗"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ" + where), std::string("0"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("0"));

    // ---- invalidate an open demo document after C 200002: the seal 废.
    const std::string open = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N'");
    QVERIFY(ClickDocument(p, QString::fromStdString(open)));
    p.Answer(mrOk);
    p.Click("btnInvalid");
    QVERIFY(Contains(p.TakeMessages(), "确定要执行作废"));
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ WHERE TJ001 = '" + open + "'"), std::string("V"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + open + "' AND TK005 <> 'V'"), std::string("0"));
    QVERIFY(ClickDocument(p, QString::fromStdString(open)));
    QVERIFY(Stamp(p) == Seal(TStamp::Invalid));  // 废
    QVERIFY(!p.Enabled("btnEdit") && !p.Enabled("btnDelete") && !p.Enabled("btnConfirm"));
}

// Two clerks on one server open the same document; the first confirms it
// while the second changes it: the second's save is refused with the
// server's reason, its typing stays on screen, and nothing of it reaches
// the database.
void TwoClerks(Program& a, Program& b, SqlConnection& db)
{
    const std::string open = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND CREATOR = 'DS'");
    QVERIFY(!open.empty());
    const QString key = QString::fromStdString(open);
    const std::string where = " FROM GSPTJ WHERE TJ001 = '" + open + "'";
    const std::string reason = FirstText(db, "SELECT TJ004" + where);
    QVERIFY(ClickDocument(a, key));
    QVERIFY(ClickDocument(b, key));

    b.Key(Qt::Key_F7);
    QCOMPARE(b.DataSet("cdsMain")->State(), dsEdit);
    b.Type("edTJ004", "REASON-B");

    a.Click("btnConfirm");
    QVERIFY(a.TakeMessages().empty());
    QCOMPARE(FirstText(db, "SELECT TJ008" + where), std::string("Y"));
    const std::string flag = FirstText(db, "SELECT FLAG" + where);

    b.Key(Qt::Key_F12);
    const std::vector<std::string> said = b.TakeMessages();
    QVERIFY2(!said.empty(), "the refused save said nothing");
    // The server's reason, then the form's "could not be saved".
    QVERIFY(Contains(said, "已审核或作废"));
    QVERIFY(Contains(said, "保存失败"));
    QCOMPARE(b.W("edTJ004")->text(), QString("REASON-B"));
    QVERIFY(b.DataSet("cdsMain")->State() == dsEdit);
    QVERIFY(b.Enabled("btnOK"));
    QCOMPARE(FirstText(db, "SELECT TJ004" + where), reason);
    QCOMPARE(FirstText(db, "SELECT TJ008" + where), std::string("Y"));
    QCOMPARE(FirstText(db, "SELECT FLAG" + where), flag);
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + open + "' AND TK005 <> 'Y'"),
             std::string("0"));
    b.Answer(mrOk);
    b.Key(Qt::Key_Escape);
    b.TakeMessages();
}

// zentar-appserver on PostgreSQL with the demo data for a test, or a reason
// to skip.
struct PgServer {
    PgCluster cluster;
    AppServerDaemon daemon;
    QTemporaryDir logs;
    std::string conn;
    QString skip, failure;

    PgServer()
    {
        if (!cluster.Start()) {
            if (cluster.skipReason.startsWith("PostgreSQL server binaries not found") ||
                cluster.skipReason.startsWith("this build has no PostgreSQL support"))
                skip = cluster.skipReason;
            else
                failure = cluster.skipReason;
            return;
        }
        conn = cluster.NewDatabase();
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(APPSERVER_BIN, {"--create-demo-pg", QString::fromStdString(conn)});
        if (!demo.waitForFinished(120000) || demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0) {
            failure = "demo data: " + QString::fromUtf8(demo.readAll());
            return;
        }
        failure = daemon.Start({"--pg", QString::fromStdString(conn)}, logs.filePath("appserver.log"));
    }
    // The client names the daemon "localhost" (127.0.0.1 would mean the
    // server in this process); the host's work center reads the same database.
    ServerSetup Setup() const { return ServerSetup{{}, "localhost", daemon.port, conn}; }
};

// The installation a walk-through runs on: the in-process demo server,
// or a throw-away PostgreSQL cluster behind zentar-appserver over TCP.
// No host when the cluster cannot run here (skipped) or failed.
void StartHost(const QString& backend, std::unique_ptr<PgServer>& pg, std::shared_ptr<Host>& host)
{
    if (backend != "postgresql") {
        host = std::make_shared<Host>(QTMI22C_LIBRARY, ServerSetup{"936", {}, 0, {}});
        return;
    }
    pg = std::make_unique<PgServer>();
    if (!pg->skip.isEmpty())
        QSKIP(qPrintable(pg->skip));
    QVERIFY2(pg->failure.isEmpty(), qPrintable(pg->failure));
    host = std::make_shared<Host>(QTMI22C_LIBRARY, pg->Setup());
}

}  // namespace

class TstProgram : public QObject {
    Q_OBJECT
private slots:
    // The clerk's machine is a Simplified Chinese one unless a case says
    // otherwise.
    void initTestCase() { SetACP(936); }

    void startsAsTheShellStartsIt()
    {
        Program p;
        QVERIFY2(p.form->windowTitle().startsWith(U("员工限销商品[")), qPrintable(p.form->windowTitle()));
        // Rights from the user's POWER_DATA: no longer the start-up set.
        const qulonglong atCreation = ((1ull << 15) - 1) | (((1ull << 60) - 1) & ~((1ull << 22) - 1));  // {0-14, 22-59}
        QVERIFY(p.form->property("DataRightsBits").toULongLong() != atCreation);

        // The browse page with the first packet of 20 documents; the
        // counters name the first.
        QCOMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsBrowse"));
        // Commands of what this build does not offer (approval, the flow
        // menu, attachments, the colour filter) are not on the tool bar.
        for (const char* hidden : {"btnFlow", "btnVellum", "btnAttach", "btnColorQuery"})
            QVERIFY2(!p.W<QWidget>(hidden)->isVisible(), hidden);
        QVERIFY(p.W<QWidget>("btnConfirm")->isVisible());
        auto* browse = p.W<QTableView>("gdHead");
        QCOMPARE(browse->model()->rowCount(), 20);
        auto db = p.Db();
        const QString total = QString::fromStdString(FirstText(*db, "SELECT COUNT(*) FROM GSPTJ WHERE COMPANY = 'DEMO'"));
        QCOMPARE(p.Panel(2), U("单头笔数"));
        QCOMPARE(p.Panel(3), "1/" + total);
        QCOMPARE(p.State(), U("浏览"));
        // The program never prints.
        QVERIFY(!p.Enabled("btnPrint"));
        // Reaching the end of the first packet brings the next 20.
        browse->setFocus();
        for (int i = 0; i < 25 && p.Panel(3) != "20/" + total; ++i)
            QTest::keyClick(browse, Qt::Key_Down);
        QCOMPARE(p.Panel(3), "20/" + total);
        QTest::keyClick(browse, Qt::Key_Down);
        QTRY_COMPARE(browse->model()->rowCount(), 40);
        QTRY_COMPARE(p.Panel(3), "21/" + total);
    }

    // The demo user U003 may only look.
    void readOnlyUserGetsNoAddEditOrDelete()
    {
        Program p(QString(), u"U003");
        QVERIFY(p.W<QTableView>("gdHead")->model()->rowCount() > 0);
        for (const char* command : {"btnAdd", "btnEdit", "btnDelete"})
            QVERIFY2(!p.Enabled(command), command);
        for (const char* item : {"miAdd", "miEdit", "miDelete"})
            QVERIFY2(!p.form->findChild<QAction*>(item)->isEnabled(), item);
        p.Key(Qt::Key_F5);
        QCOMPARE(p.DataSet("cdsMain")->State(), dsBrowse);
    }

    void clerkWalkThrough_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite in-process") << "sqlite";
        QTest::newRow("postgresql over tcp") << "postgresql";
    }
    void clerkWalkThrough()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        const std::string pgConn = pg ? pg->conn : std::string();
        std::string free;
        {
            Program p(host, pgConn);
            auto db = p.Db();
            free = FirstText(*db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
            ClerkWalkThrough(p, *db);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!p.form || !p.form->isVisible());  // closed after the save
        }
        {
            Program p(host, pgConn);
            auto db = p.Db();
            StatusAndRules(p, *db, free);
            if (QTest::currentTestFailed())
                return;
        }
        if (pg) {
            // Neither the work center nor a server in this process fell back
            // on the demo SQLite file; the program came to the daemon over TCP.
            QVERIFY(!QFile::exists(QDir(host->ServerPath()).filePath("zentar.db")));
            QFile f(pg->logs.filePath("appserver.log"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString said = QString::fromUtf8(f.readAll());
            QVERIFY2(said.count("connection from 127.0.0.1") >= 2, qPrintable(said));
        }
    }

    void twoClerksOnOneServer_data() { clerkWalkThrough_data(); }
    void twoClerksOnOneServer()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        const std::string pgConn = pg ? pg->conn : std::string();
        Program a(host, pgConn), b(host, pgConn);
        auto db = a.Db();
        TwoClerks(a, b, *db);
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::newRow("chs") << "936" << 936u << U("员工编号");
        QTest::newRow("cht") << "950" << 950u << U("員工編號");
        // An English interface on a machine that shows the GB data.
        QTest::newRow("eng") << "437" << 936u << U("Employee");
    }
    // The browse page, the header page, the lines page and a confirmed
    // document, saved under build/screenshots for someone to look at.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        QCOMPARE(p.W("edTJ001")->property("Caption").toString(), caption);
        QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
        auto shoot = [&](const char* what) {
            QApplication::processEvents();
            const QString file = ZENTAR_BUILD_DIR "/screenshots/program_" + ui + "_" + what + ".png";
            QVERIFY(p.form->grab().save(file));
            qInfo("saved %s", qPrintable(file));
        };
        shoot("browse");
        if (QTest::currentTestFailed())
            return;
        auto db = p.Db();
        const std::string confirmed = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'Y'");
        const std::string open = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND TJ003 = '1'");
        QVERIFY(ClickDocument(p, QString::fromStdString(open)));
        p.Key(Qt::Key_Return);  // Enter on the browse grid: the header page
        QTRY_COMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsHead1"));
        QVERIFY(!p.W("edTJ001")->text().isEmpty());
        shoot("header");
        p.Key(Qt::Key_F7);
        p.Key(Qt::Key_Down, Qt::ControlModifier);
        shoot("lines");
        p.Answer(mrOk);
        p.Key(Qt::Key_Escape);
        p.W<QTabWidget>("pgHead")->setCurrentWidget(p.W<QWidget>("tbsBrowse"));
        QVERIFY(ClickDocument(p, QString::fromStdString(confirmed)));
        p.Key(Qt::Key_Return);
        QTRY_COMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsHead1"));
        QVERIFY(!p.W<QLabel>("ImgConfirm")->pixmap().isNull());
        shoot("confirmed");
    }
};

ZENTAR_TEST_MAIN(TstProgram)
#include "tst_program.moc"
