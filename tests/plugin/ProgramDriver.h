// Drives the restricted-sale goods program as a clerk does: the library
// loaded with dlopen and started through its controller as the shell does,
// against the in-process demo server or zentar-appserver over TCP on
// PostgreSQL; then keys and clicks on the real widgets. Shared by the
// walk-through tests.
#pragma once

#include "DialogDriver.h"
#include "HostFixture.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "../shell/ShellTestKit.h"
#include "platform/data/DBClient.h"
#include "sql/SqlDb.h"
#include "appserver/PgCluster.h"
#include "platform/Dates.h"

#include <QAbstractItemModel>
#include <QApplication>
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

namespace zentar::test {

using zentar::appserver::OpenSqlite;
using zentar::appserver::SqlConnection;
using zentar::appserver::SqlRow;

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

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

inline std::string FirstText(SqlConnection& db, const std::string& sql)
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
inline bool Quiet(Program& p)
{
    const std::vector<std::string> texts = p.TakeMessages();
    for (const std::string& t : texts)
        qWarning("shown: %s", t.c_str());
    return texts.empty();
}

inline bool Contains(const std::vector<std::string>& texts, const char* part)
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

// The row of the browse grid that shows a document (-1 when none).
inline int BrowseRow(Program& p, const QString& key)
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

// A query (F6) for every document: the query dialog answered with OK as
// it opens, its key rows left empty.
inline bool QueryAll(Program& p)
{
    auto came = WhenDialogShows("QBEForm", [](QWidget* d) { QTest::mouseClick(Button(d, "BBOK"), Qt::LeftButton); });
    p.Key(Qt::Key_F6);
    if (!*came)
        qWarning("the query dialog did not open");
    return *came;
}

// Brings a document into the browse grid the way a clerk does: a query
// (F6), then "last" (Ctrl+E) until the packet holding it has come, and a
// click on its row.
inline bool ClickDocument(Program& p, const QString& key)
{
    // The browse tab first, as a clerk clicks it (once the tab bar has laid
    // out the tab it shows again in browse); a query (F6) ends on the browse
    // page with every document.
    auto* pages = p.W<QTabWidget>("pgHead");
    QTabBar* tabs = pages->tabBar();
    const int browseTab = pages->indexOf(p.W<QWidget>("tbsBrowse"));
    (void)QTest::qWaitFor([&] { return tabs->tabRect(browseTab).width() > 0 && tabs->tabRect(browseTab).left() >= 0; }, 2000);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(browseTab).center());
    if (pages->currentWidget()->objectName() != "tbsBrowse") {
        qWarning("a click on the browse tab did not open it (state %s)", qPrintable(p.State()));
        return false;
    }
    auto* grid = p.W<QTableView>("gdHead");
    if (BrowseRow(p, key) < 0) {
        QueryAll(p);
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
inline void TypeIntoLine(Program& p, const char* title, const QString& code)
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
inline void NewLine(Program& p)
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
inline void StartHost(const QString& backend, std::unique_ptr<PgServer>& pg, std::shared_ptr<Host>& host)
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

// The data rows of a walk-through run on both installations: "backend" is
// "sqlite" (in process) or "postgresql" (over TCP), as StartHost takes it.
inline void AddBackendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite in-process") << "sqlite";
    QTest::newRow("postgresql over tcp") << "postgresql";
}

// Saves a picture of a window under build/screenshots for someone to look at.
inline bool SaveScreenshot(QWidget* window, const QString& name)
{
    QApplication::processEvents();
    QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
    const QString file = ZENTAR_BUILD_DIR "/screenshots/" + name + ".png";
    if (!window->grab().save(file))
        return false;
    qInfo("saved %s", qPrintable(file));
    return true;
}

}  // namespace zentar::test
