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

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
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
    explicit Program(std::shared_ptr<Host> shared) : host(std::move(shared)) { Start(); }
    ~Program() { controller->CloseForm(true); }

    template <class T = QLineEdit>
    T* W(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    TClientDataSet* DataSet(const char* name) const { return form->findChild<TClientDataSet*>(name); }
    QString Panel(int n) const { return W<QLabel>(qPrintable(QString("sbPanel%1").arg(n)))->text(); }
    bool Save() const
    {
        bool ok = false;
        QMetaObject::invokeMethod(form, "SaveDocument", Q_RETURN_ARG(bool, ok));
        return ok;
    }
    // Types into an edit as a clerk does and leaves it with Enter.
    void Type(const char* name, const QString& text) const
    {
        QLineEdit* e = W(name);
        // A dialog that closed, or another program's window, may have the
        // activation.
        form->activateWindow();
        QApplication::setActiveWindow(form);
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

    std::shared_ptr<Host> host;
    std::string pgConnInfo;
    std::unique_ptr<TDLLBaseController> controller;
    QWidget* form = nullptr;
    size_t seen = 0;

private:
    void Start(const char16_t* user = u"DS")
    {
        controller = host->NewController();
        Variant params = Host::Params();
        params.Put(0, Variant(user));
        if (controller->CreateForm(params) != 0)
            throw std::runtime_error("CreateForm failed");
        form = Host::FormOf(*controller);
        form->show();
        form->activateWindow();
        QApplication::setActiveWindow(form);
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

// The clerk's walk-through of a new document: the employee checks, the
// applicant through the lookup window, the date checks, two category lines
// and a refused repeat, then the save; `db` reads the database the program's
// server saves to. Callers check QTest::currentTestFailed() afterwards.
void EnterDocumentWithTwoCategoryLines(Program& p, SqlConnection& db)
{
    const std::string free = FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    const std::string taken = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ");
    QVERIFY(!free.empty() && !taken.empty());

    auto* head = p.form->findChild<TClientDataSet*>("cdsMain");
    QVERIFY(head);
    head->Append();
    QCOMPARE(p.W<QComboBox>("cboTJ003")->currentText(), U("1.商品分类"));

    p.Type("edTJ001", "NOBODY");
    QVERIFY(Contains(p.TakeMessages(), "不存在"));  // E 000001
    QCOMPARE(p.W("edTJ001")->text(), QString("NOBODY"));
    QVERIFY(p.W("edTJ001")->hasFocus());

    p.Type("edTJ001", QString::fromStdString(taken));
    QVERIFY(Contains(p.TakeMessages(), "已存在"));  // E 000002

    p.Type("edTJ001", QString::fromStdString(free));
    QVERIFY(p.TakeMessages().empty());
    QVERIFY(!p.W("txtTJ001C")->text().isEmpty());  // the employee's name

    // The applicant through the lookup window (F2): name and department
    // come with the employee.
    WhenShown("F2LookupDialog", [](QDialog* d) {
        auto* grid = d->findChild<QTableView*>("gdLookup");
        grid->selectRow(0);
        d->accept();
    });
    QApplication::setActiveWindow(p.form);
    p.W("edTJ011")->setFocus();
    QTest::keyClick(p.W("edTJ011"), Qt::Key_F2);
    QTRY_VERIFY(!p.W("edTJ011")->text().isEmpty());
    QTest::keyClick(p.W("edTJ011"), Qt::Key_Return);
    QVERIFY(p.TakeMessages().empty());
    QVERIFY(!p.W("txtTJ011C")->text().isEmpty());
    QVERIFY(!p.W("edTJ010")->text().isEmpty());

    p.Type("edTJ002", "20030230");
    QVERIFY(Contains(p.TakeMessages(), "日期格式错误"));  // E 000005
    p.Type("edTJ002", "20030401");
    QVERIFY(p.TakeMessages().empty());
    QCOMPARE(p.W("edTJ005")->text().remove(QRegularExpression("[^0-9]")), QString("20030401"));

    // Two category lines, numbered, with the placeholder key until the save.
    auto* grid = p.W<QTableView>("gdBody1");
    QAbstractItemModel* lines = grid->model();
    auto column = [&](const char* title) {
        for (int c = 0; c < lines->columnCount(); ++c)
            if (lines->headerData(c, Qt::Horizontal).toString() == U(title))
                return c;
        return -1;
    };
    const int seq = column("序号"), cat = column("品号类别编号");
    QVERIFY(seq >= 0 && cat >= 0);
    auto* body = p.form->findChild<TClientDataSet*>("cdsBody1");
    QVERIFY(body);
    for (const char* code : {"C001", "C002"}) {
        body->Append();
        const int row = lines->rowCount() - 1;
        QVERIFY(lines->setData(lines->index(row, cat), QString(code), Qt::EditRole));
        QVERIFY2(p.TakeMessages().empty(), code);
    }
    QCOMPARE(lines->data(lines->index(0, seq)).toString(), QString("0001"));
    QCOMPARE(lines->data(lines->index(1, seq)).toString(), QString("0002"));
    // Until the save the lines hold the placeholder instead of the
    // header key the server has not seen yet.
    QCOMPARE(body->FieldByName("TK001").AsString(), std::string(10, '~'));

    // The same category again is refused when the line is posted.
    body->Append();
    QVERIFY(lines->setData(lines->index(lines->rowCount() - 1, cat), QString("C001"), Qt::EditRole));
    QVERIFY_THROWS_EXCEPTION(EAbort, body->Post());
    QVERIFY(Contains(p.TakeMessages(), "分类重复"));  // E 200120
    body->Cancel();
    QCOMPARE(lines->rowCount(), 2);

    QVERIFY(p.Save());
    QVERIFY2(p.TakeMessages().empty(), "the save showed a message");
    const std::string where = " WHERE TJ001 = '" + free + "'";
    QCOMPARE(FirstText(db, "SELECT TJ005 FROM GSPTJ" + where), std::string("20030401"));
    QCOMPARE(FirstText(db, "SELECT CREATOR FROM GSPTJ" + where), std::string("DS"));
    QCOMPARE(FirstText(db, "SELECT COMPANY FROM GSPTJ" + where), std::string("DEMO"));
    QCOMPARE(FirstText(db, "SELECT FLAG FROM GSPTJ" + where), std::string("1"));  // a new row's first count
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("2"));
    QCOMPARE(FirstText(db, "SELECT MAX(TK002) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("0002"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE '~%'"), std::string("0"));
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
        // Rights from the user's POWER_DATA: no longer the start-up set, and a
        // read-only user gets fewer.
        const qulonglong atCreation = ((1ull << 15) - 1) | (((1ull << 60) - 1) & ~((1ull << 22) - 1));  // {0-14, 22-59}
        const qulonglong rights = p.form->property("DataRightsBits").toULongLong();
        QVERIFY(rights != atCreation);
        {
            Program readOnly(QString(), u"U003");
            QVERIFY(readOnly.form->property("DataRightsBits").toULongLong() != rights);
        }

        // The first packet of 20 documents; the counters name the first.
        auto* browse = p.W<QTableView>("gdMain");
        QCOMPARE(browse->model()->rowCount(), 20);
        auto db = p.Db();
        const QString total = QString::fromStdString(FirstText(*db, "SELECT COUNT(*) FROM GSPTJ WHERE COMPANY = 'DEMO'"));
        QCOMPARE(p.Panel(2), U("单头笔数"));
        QCOMPARE(p.Panel(3), "1/" + total);
        // The lines of the current document are on the lines grid.
        const QString first = p.W("edTJ001")->text();
        const int lines = std::stoi(FirstText(*db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + first.toStdString() + "'"));
        QCOMPARE(p.W<QTableView>("gdBody1")->model()->rowCount(), lines);
        // Reaching the end of the first packet brings the next 20 (the view
        // asks as soon as its last row shows), and the cursor goes on into them.
        browse->setFocus();
        for (int i = 0; i < 25 && p.Panel(3) != "20/" + total; ++i)
            QTest::keyClick(browse, Qt::Key_Down);
        QCOMPARE(p.Panel(3), "20/" + total);
        QTest::keyClick(browse, Qt::Key_Down);
        QTRY_COMPARE(browse->model()->rowCount(), 40);
        QTRY_COMPARE(p.Panel(3), "21/" + total);
    }

    void clerkEntersADocumentWithTwoCategoryLines_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite in-process") << "sqlite";
        QTest::newRow("postgresql over tcp") << "postgresql";
    }
    void clerkEntersADocumentWithTwoCategoryLines()
    {
        QFETCH(QString, backend);
        if (backend == "sqlite") {
            Program p;
            auto db = p.Db();
            EnterDocumentWithTwoCategoryLines(p, *db);
            return;
        }
        // zentar-appserver on a PostgreSQL database with the demo data; the
        // client names it "localhost" (127.0.0.1 would mean the server in
        // this process), and the host's work center reads the same database.
        PgCluster cluster;
        if (!cluster.Start()) {
            if (cluster.skipReason.startsWith("PostgreSQL server binaries not found") ||
                cluster.skipReason.startsWith("this build has no PostgreSQL support"))
                QSKIP(qPrintable(cluster.skipReason));
            QFAIL(qPrintable(cluster.skipReason));
        }
        const std::string conn = cluster.NewDatabase();
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(APPSERVER_BIN, {"--create-demo-pg", QString::fromStdString(conn)});
        QVERIFY(demo.waitForFinished(120000));
        QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0, demo.readAll().constData());
        QTemporaryDir logs;
        const QString log = logs.filePath("appserver.log");
        AppServerDaemon daemon;
        const QString failed = daemon.Start({"--pg", QString::fromStdString(conn)}, log);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        {
            Program p(ServerSetup{{}, "localhost", daemon.port, conn});
            auto db = p.Db();
            EnterDocumentWithTwoCategoryLines(p, *db);
            if (QTest::currentTestFailed())
                return;
            // Neither the work center nor a server in this process fell back
            // on the demo SQLite file of the server folder.
            QVERIFY(!QFile::exists(QDir(p.host->ServerPath()).filePath("zentar.db")));
        }
        // The program's two connections (application and lookup server)
        // came to the daemon over TCP.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(f.readAll());
        QVERIFY2(said.count("connection from 127.0.0.1") >= 2, qPrintable(said));
    }

    // Two clerks change the same document: the first save wins; the second
    // is refused with the server's reason, logged, and leaves the second
    // clerk's typing on screen, ready to be kept or cancelled.
    void secondSaveOfTheSameDocumentIsRefused()
    {
        // A client folder of the test's own keeps the alert log apart.
        auto host = std::make_shared<Host>(QTMI22C_LIBRARY, ServerSetup{"936", {}, 0, {}});
        Program a(host), b(host);
        const QString key = a.W("edTJ001")->text();
        QVERIFY(!key.isEmpty());
        QCOMPARE(b.W("edTJ001")->text(), key);
        auto db = a.Db();
        const std::string where = " FROM GSPTJ WHERE TJ001 = '" + key.toStdString() + "'";
        const std::string flag = FirstText(*db, "SELECT FLAG" + where);
        QVERIFY(FirstText(*db, "SELECT TJ004" + where) != "REASON-A");

        for (Program* p : {&a, &b}) {
            TClientDataSet* head = p->DataSet("cdsMain");
            QVERIFY(head);
            head->Edit();
        }
        a.Type("edTJ004", "REASON-A");
        b.Type("edTJ004", "REASON-B");
        QCOMPARE(b.DataSet("cdsMain")->FieldByName("TJ004").AsString(), std::string("REASON-B"));
        QVERIFY(a.TakeMessages().empty());

        QVERIFY(a.Save());
        QVERIFY(a.TakeMessages().empty());
        QCOMPARE(FirstText(*db, "SELECT TJ004" + where), std::string("REASON-A"));
        const std::string saved = FirstText(*db, "SELECT FLAG" + where);
        QVERIFY(saved != flag);

        QVERIFY(!b.Save());
        QVERIFY(Contains(a.TakeMessages(), "was changed by another user"));
        // B changed nothing: A's reason and update counter stay.
        QCOMPARE(FirstText(*db, "SELECT TJ004" + where), std::string("REASON-A"));
        QCOMPARE(FirstText(*db, "SELECT FLAG" + where), saved);
        // B's reason is still what B sees and edits.
        QCOMPARE(b.W("edTJ004")->text(), QString("REASON-B"));
        TClientDataSet* head = b.DataSet("cdsMain");
        QVERIFY2(head->State() == dsEdit || head->State() == dsInsert, "the failed save left the edit state");
        QCOMPARE(head->FieldByName("TJ004").AsString(), std::string("REASON-B"));

        // The alert log of the client has the refusal's context and previous
        // error, under the failed-save text.
        QDir logs(host->ClientPath() + "/Log");
        QByteArray written;
        for (const QFileInfo& f : logs.entryInfoList({"Alert_*"}, QDir::Files)) {
            QFile in(f.absoluteFilePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            written += in.readAll();
        }
        const QString text = QString::fromStdString(AnsiToUtf8(written.toStdString(), 936));
        const QString context = U("保存失败Context :"), previous = U("保存失败PreviousError :");
        QVERIFY2(text.contains(context) && text.contains(previous), qPrintable("the log holds: " + text));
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
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        QCOMPARE(p.W("edTJ001")->property("Caption").toString(), caption);
        QVERIFY(!p.W("edTJ001")->text().isEmpty());
        QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
        const QString file = ZENTAR_BUILD_DIR "/screenshots/program_" + ui + ".png";
        QVERIFY(p.form->grab().save(file));
        qInfo("saved %s", qPrintable(file));
    }
};

ZENTAR_TEST_MAIN(TstProgram)
#include "tst_program.moc"
