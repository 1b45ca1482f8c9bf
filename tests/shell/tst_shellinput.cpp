// What the shell does with input it does not control: the lookup window's
// search text (filtered in the database, every row reachable by paging),
// picture jobs' key values and target folders, the calculator under a
// locale with a decimal comma, and the command line's --help.
#include "ShellTestKit.h"
#include "PrivateServer.h"
#include "TestMain.h"

#include "Calc.h"
#include "F2Dialogs.h"
#include "Schema.h"
#include "ServerConfig.h"
#include "Services.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <functional>

using namespace zentar;
using namespace zentar::shell;
using namespace zentar::test;

namespace {

// The 19-element array the broker hands to F2GetData.
Variant F2Params(const char* table, const char* kind, const char* text, const char* fields)
{
    return VarArrayOf({W(table), W(kind), Variant(), Variant(false), W(text), W("DEMO"), W("DEMO"), Variant(int64_t{0}),
                       Variant(1), Variant(false), Variant(1), W(""), W(""), W(fields), W(""), Variant(true),
                       Variant(true), Variant(), W("DS")});
}

// A locale whose decimal separator is a comma: an installed one, else one
// made for this run with localedef (LOCPATH); empty when neither works.
QString CommaLocale(const QTemporaryDir& dir)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            return name;
    QFile def(dir.filePath("comma.def"));
    if (!def.open(QIODevice::WriteOnly))
        return {};
    def.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    def.close();
    QProcess p;
    p.start("localedef", {"-c", "-i", def.fileName(), "-f", "ANSI_X3.4-1968", dir.filePath("xx_XX")});
    if (!p.waitForFinished(30000) || !QFile::exists(dir.filePath("xx_XX/LC_NUMERIC")))
        return {};
    setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
    return std::setlocale(LC_NUMERIC, "xx_XX") ? QString("xx_XX") : QString();
}

}  // namespace

class TestShellInput : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<TWorkCenterManager> manager_;
    Variant wc_, f2_;

    ShellDatabase& Db() { return manager_->Database(); }
    std::string Gb(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

    // A picture job as the approval code orders it: keys, JPG, folder + base name.
    void PictureJob(const std::vector<std::string>& keys, const QString& target)
    {
        std::vector<Variant> k;
        for (const std::string& s : keys)
            k.push_back(W(s.c_str()));
        Variant result;
        OleCall(wc_, "ExecWork",
                {VarArrayOf({W("DS"), W("DEMO"), W("QTMR22")}), Variant(),
                 VarArrayOf({Variant(11), Variant(0),
                             VarArrayOf({VarArrayOf(k), Variant(1), W(target.toUtf8().constData()), Variant(96), W("")})}),
                 Variant(0), ByRef(result)});
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        QVERIFY(dir_.isValid());
        manager_ = NewWorkCenter(dir_);
        wc_ = Variant(DispatchPtr(manager_));
        OleCall(wc_, "Connect");
        f2_ = OleCall(wc_, "Com_F2Window");

        // Items beyond any fixed window of rows, and names that test the search.
        appserver::InTransaction(Db().Db(), [&] {
            for (int i = 1; i <= 6000; ++i) {
                char code[16];
                snprintf(code, sizeof code, "Z%05d", i);
                Db().Db().Exec("INSERT INTO INVMB (MB001, MB002) VALUES (?, ?)", {std::string(code), std::string("z")});
            }
            const std::pair<const char*, const char*> named[] = {
                {"P00001", "100%纯果汁"}, {"P00002", "A_B 套装"}, {"P00003", "O'Brien 饼干"},
                {"P00004", "中国茶"},     {"P00005", "丄"},        {"P00006", "中文"}};
            for (auto& [code, name] : named)
                Db().Db().Exec("INSERT INTO INVMB (MB001, MB002) VALUES (?, ?)", {std::string(code), Gb(name)});
        });
    }
    void init() { SetACP(936); }

    // ---- the lookup window

    // The search runs in the database: every row can be found, whatever
    // its place, and the list pages through the rest.
    void lookupFindsEveryRowAndPages()
    {
        int64_t items = std::stoll(Db().FirstRow("SELECT COUNT(*) FROM INVMB", {})[0]);
        QVERIFY(items > 6000);
        int first = -1, afterMore = -1, afterScroll = -1, found = -1;
        bool moreAtFirst = false, moreAfterSearch = true;
        WhenShown("F2LookupDialog", [&](QDialog* d) {
            auto* grid = d->findChild<QTableView*>("gdLookup");
            auto* more = d->findChild<QPushButton*>("btnMore");
            first = grid->model()->rowCount();
            moreAtFirst = more->isEnabled();
            more->click();
            afterMore = grid->model()->rowCount();
            grid->scrollToBottom();
            QApplication::processEvents();
            afterScroll = grid->model()->rowCount();
            d->findChild<QLineEdit*>("edSearch")->setText("z05999");  // upper and lower case alike
            found = grid->model()->rowCount();
            moreAfterSearch = more->isEnabled();
            grid->selectRow(0);
            d->findChild<QDialogButtonBox*>("btnBox")->button(QDialogButtonBox::Ok)->click();
        });
        Variant params = F2Params("INVMB", "01", "", "MB001");
        Variant answer = OleCall(f2_, "F2GetData", {ByRef(params)});
        QCOMPARE(first, kLookupPageRows);
        QVERIFY(moreAtFirst);
        QCOMPARE(afterMore, 2 * kLookupPageRows);
        QCOMPARE(afterScroll, 3 * kLookupPageRows);
        QCOMPARE(found, 1);
        QVERIFY(!moreAfterSearch);
        QVERIFY(answer.IsArray());
        QCOMPARE(U8(answer[0][0]), std::string("Z05999"));

        // Paging reaches the last row, each row once.
        const LookupDef* def = FindLookup("INVMB", "01");
        std::set<std::string> seen;
        int64_t at = 0;
        for (bool more = true; more;) {
            LookupPage page = ReadLookupRows(Db(), *def, {}, QString(), at, 1000);
            for (const LookupRow& r : page.rows)
                QVERIFY2(seen.insert(r.values[0]).second, r.values[0].c_str());
            at = page.next;
            more = page.more;
        }
        QCOMPARE(static_cast<int64_t>(seen.size()), items);
    }

    // The search text is data: quotes and LIKE's wildcards are plain
    // characters, and double-byte names are matched by character.
    void lookupSearchTextIsPlain_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("codes");  // the P rows expected, in order
        QTest::newRow("percent") << "%" << QStringList{"P00001"};
        QTest::newRow("underscore") << "_" << QStringList{"P00002"};
        QTest::newRow("quote") << "'" << QStringList{"P00003"};
        QTest::newRow("quote and SQL") << "' OR '1'='1" << QStringList{};
        QTest::newRow("second character of a name") << "国" << QStringList{"P00004"};
        QTest::newRow("shared character") << "中" << QStringList{"P00004", "P00006"};
        // "丄" is 0x81 0x41 in GB: its second byte is an "A", which a byte
        // search finds and the character rule drops.
        QTest::newRow("letter inside a GB character") << "A" << QStringList{"P00002"};
        QTest::newRow("code prefix, any case") << "p0000" << QStringList{"P00001", "P00002", "P00003", "P00004",
                                                                          "P00005", "P00006"};
    }
    void lookupSearchTextIsPlain()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, codes);
        const LookupDef* def = FindLookup("INVMB", "01");
        LookupPage page = ReadLookupRows(Db(), *def, {}, search, 0, 100000);
        QVERIFY(!page.more);
        QStringList got;
        for (const LookupRow& r : page.rows)
            if (r.code.startsWith("P0000"))
                got << r.code;
        QCOMPARE(got, codes);
        for (const LookupRow& r : page.rows)  // and nothing but matches
            QVERIFY2(r.code.startsWith(search.trimmed(), Qt::CaseInsensitive) ||
                         r.name.contains(search.trimmed(), Qt::CaseInsensitive),
                     qPrintable(r.code + " " + r.name));
    }

    // ---- picture jobs

    // Files stay in the folder they are ordered into: key values with path
    // parts are refused, and only the configured picture folder is made.
    void pictureJobsStayInTheirFolder_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("target");    // relative to the test folder; {client} = ClientPath
        QTest::addColumn<QString>("written");   // the picture expected, empty when refused
        QTest::addColumn<QString>("error");
        QTest::newRow("existing folder") << QStringList{"E0001"} << "pics/E0001" << "pics/E0001-1.JPG" << "";
        QTest::newRow("configured folder is made") << QStringList{"E0002", "1"} << "{client}/c_temp/DEMO/E0002-1"
                                                   << "client/c_temp/DEMO/E0002-1-1.JPG" << "";
        QTest::newRow("missing folder") << QStringList{"E0001"} << "nope/deeper/E0001" << ""
                                        << "does not exist";
        QTest::newRow("key climbs out") << QStringList{"../../evil"} << "pics/../../evil" << ""
                                        << "cannot be part of a picture file name";
        QTest::newRow("key with a folder") << QStringList{"A/B"} << "pics/A/B" << ""
                                           << "cannot be part of a picture file name";
        QTest::newRow("key with a backslash") << QStringList{"A\\B"} << "pics/A\\B" << ""
                                              << "cannot be part of a picture file name";
        QTest::newRow("base name ..") << QStringList{"E0001"} << "pics/.." << "" << "no usable file name";
    }
    void pictureJobsStayInTheirFolder()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, target);
        QFETCH(QString, written);
        QFETCH(QString, error);
        QTemporaryDir root;
        QDir(root.path()).mkpath("pics");
        // A registry of the test's own: ClientPath in the test folder.
        QFile in(qEnvironmentVariable("ZENTAR_REGISTRY"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        QString libDir = QFileInfo(in.fileName()).absoluteDir().absoluteFilePath("../lib/");
        for (QString& l : lines) {
            if (l.startsWith("ClientPath="))
                l = "ClientPath=" + root.filePath("client");
            l.replace("Library=../lib/", "Library=" + libDir);
        }
        QFile out(root.filePath("registry.ini"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(lines.join('\n').toUtf8());
        out.close();
        QByteArray oldRegistry = qgetenv("ZENTAR_REGISTRY");
        qputenv("ZENTAR_REGISTRY", out.fileName().toUtf8());
        Registry::Reload();

        std::vector<std::string> k;
        for (const QString& s : keys)
            k.push_back(s.toStdString());
        QString full = target.startsWith("{client}") ? root.filePath("client") + target.mid(8) : root.filePath(target);
        std::string message;
        try {
            PictureJob(k, full);
        } catch (const EOleError& e) {
            message = e.what();
        }
        qputenv("ZENTAR_REGISTRY", oldRegistry);
        Registry::Reload();

        if (written.isEmpty()) {
            QVERIFY2(message.find(error.toStdString()) != std::string::npos, message.c_str());
        } else {
            QVERIFY2(message.empty(), message.c_str());
            QVERIFY(!QImage(root.filePath(written)).isNull());
        }
        // Nothing outside the folders the job may write, and no folder made from the request.
        QVERIFY(!QFileInfo::exists(root.filePath("nope")));
        QStringList pictures = QDir(root.path()).entryList({"*.JPG"}, QDir::Files) +
                               QDir(root.filePath("pics")).entryList({"*.JPG"}, QDir::Files) +
                               QDir(QFileInfo(root.path()).absolutePath()).entryList({"evil*"}, QDir::Files);
        QCOMPARE(pictures, written.startsWith("pics/") ? QStringList{QFileInfo(written).fileName()} : QStringList{});
    }

    // ---- the calculator

    // "1.5" is one and a half and the result is shown with a point, under a
    // process locale whose decimal separator is a comma.
    void calculatorReadsPointsUnderACommaLocale_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("decimals") << "1.5+1.25" << 2.75 << "2.75";
        QTest::newRow("leading point") << ".5*3" << 1.5 << "1.5";
        QTest::newRow("full-width digits") << "１.５×２" << 3.0 << "3";
        QTest::newRow("ten decimals") << "1/3" << 1.0 / 3 << "0.3333333333";
        QTest::newRow("negative") << "-(0.1+0.2)" << -(0.1 + 0.2) << "-0.3";
        QTest::newRow("large") << "123456789.5*1000" << 123456789500.0 << "123456789500";
    }
    void calculatorReadsPointsUnderACommaLocale()
    {
        QFETCH(QString, expression);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QString locale = CommaLocale(dir);
        if (locale.isEmpty())
            QSKIP("no locale with a decimal comma is installed and localedef could not make one");
        QCOMPARE(std::string(std::localeconv()->decimal_point), std::string(","));
        std::u16string text(reinterpret_cast<const char16_t*>(expression.utf16()), expression.size());
        double got = 0;
        std::string formatted;
        try {
            got = EvaluateArithmetic(text);
            formatted = FormatCalcResult(got);
        } catch (...) {
            std::setlocale(LC_NUMERIC, "C");
            throw;
        }
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        QCOMPARE(got, value);
        QCOMPARE(QString::fromStdString(formatted), shown);
    }

    // ---- the command line

    // --help needs no display: the text goes to standard output, exit 0.
    void shellHelpNeedsNoDisplay()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(v);
        p.setProcessEnvironment(env);
        p.start(SHELL_BIN, {"--help"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QString out = p.readAllStandardOutput(), err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains("Usage:") && out.contains("--user") && out.contains("--screenshot"), qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // The workflow's decision from the command line: signed on to a company
    // with approval on, the job of a waiting document is approved or
    // returned; a decision the workflow does not know, or a document never
    // sent, fails with the reason and changes nothing.
    void decideFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");    // in the output (standard output or error)
        QTest::addColumn<QString>("status");  // TJ009 of the document afterwards
        QTest::newRow("approve") << QStringList{"--decide", "approve", "--keys", "E0007", "--opinion", "同意"} << 0
                                 << "QTMI22 E0007 3" << "3";
        QTest::newRow("reject") << QStringList{"--decide", "reject", "--keys", "E0015"} << 0 << "QTMI22 E0015 2" << "2";
        QTest::newRow("in approval") << QStringList{"--decide", "4", "--keys", "E0023"} << 0 << "QTMI22 E0023 4" << "4";
        QTest::newRow("unknown decision") << QStringList{"--decide", "perhaps", "--keys", "E0031"} << 1 << "E200136"
                                          << "S";
        QTest::newRow("never sent") << QStringList{"--decide", "approve", "--keys", "E0001"} << 1 << "E200135" << "N";
        QTest::newRow("no keys") << QStringList{"--decide", "approve"} << 2 << "--keys" << "";
    }
    void decideFromTheCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, status);
        zentar::test::PrivateServer server;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZENTAR_REGISTRY", qgetenv("ZENTAR_REGISTRY"));
        p.setProcessEnvironment(env);
        p.start(SHELL_BIN, QStringList{"--user", "DS", "--company", "DEMO2", "--database", "DEMO2"} + args);
        QVERIFY(p.waitForFinished(60000));
        QString out = p.readAllStandardOutput() + p.readAllStandardError();
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(out.contains(said), qPrintable(out));
        if (status.isEmpty())
            return;
        auto db = appserver::OpenDatabase(appserver::ConfigFromServerIni());
        std::string keys = args[args.indexOf("--keys") + 1].toStdString(), got;
        db->Query("SELECT TJ009 FROM GSPTJ WHERE TJ001 = ?", {keys},
                  [&](const appserver::SqlRow& r) { got = std::string(r.Text(0)); });
        QCOMPARE(QString::fromStdString(got), status);
    }
};

ZENTAR_TEST_MAIN(TestShellInput)
#include "tst_shellinput.moc"
