// The lookup server "F2WindowS.Class1": created by name through the registry
// (in-process, as the data module's second connection does for the loopback
// address) and served by name over TCP next to the application server; its
// members answer the lookups' rows from the same database, on SQLite and
// PostgreSQL; bad requests are refused with what was wrong.
#include "TestMain.h"

#include "PrivateServer.h"
#include "ServerTestKit.h"

#include "F2WindowS.h"
#include "LookupData.h"
#include "ServerConfig.h"
#include "WireServer.h"
#include "platform/Registry.h"

#include <QProcess>

#include <set>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;
using zentar::lookupserver::TF2WindowServer;

namespace {

Variant W(const char* utf8) { return Variant(Utf8ToWide(utf8)); }
std::string U8(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : WideToUtf8(v.AsWide()); }

// The lookup window's array of 19 elements.
Variant Request(const char* table, const char* kind, Variant conditions = {}, const char* search = "",
                const char* refs = "", const char* fields = "")
{
    std::vector<Variant> p(19);
    p[0] = W(table);
    p[1] = W(kind);
    p[2] = std::move(conditions);
    p[3] = Variant(false);
    p[4] = W(search);
    p[5] = W("DEMO");
    p[8] = Variant(int32_t{1});
    p[11] = W(refs);
    p[13] = W(fields);
    return VarArrayOf(p);
}

int Rows(const Variant& rows) { return rows.IsEmpty() ? 0 : static_cast<int>(rows.Array().ElementCount()); }

}  // namespace

class TestLookupServer : public QObject {
    Q_OBJECT

    Databases dbs_;

    static Variant NewServer(const DbConfig& config)
    {
        return Variant(DispatchPtr(std::make_shared<TF2WindowServer>(config)));
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        dbs_.Start();
    }
    void cleanupTestCase() { dbs_.pg.Stop(); }

    // Created by name as the data module creates it for the loopback
    // address: through the registry's library, over the database of the
    // server configuration.
    void createdByNameThroughTheRegistry()
    {
        zentar::test::PrivateServer server;
        DbConfig config = ConfigFromServerIni();
        QCOMPARE(config.kind, DbKind::SQLite);
        {
            auto db = OpenDatabase(config, true);
            CreateSchema(*db);
            CreateDemoData(*db, 936);
        }
        TSocketConnection conn;
        conn.ServerName = "F2WindowS.Class1";
        conn.Address = "127.0.0.1";
        conn.Open();
        QVERIFY(conn.IsLocal());
        Variant lookups = conn.AppServer();
        SignOn(lookups, "U001");
        Variant rows = OleCall(lookups, "F2GetData", {Request("CMSMV", "01", {}, "E001")});
        QCOMPARE(Rows(rows), 10);  // E0010 ... E0019
        QCOMPARE(U8(rows[0][0]), std::string("E0010"));
        // A second object by the plain name: a session of its own, not signed on.
        Variant other = CreateOleObject("F2WindowS.Class1");
        try {
            OleCall(other, "F2GetData", {Request("CMSMV", "01")});
            QFAIL("answered before signing on");
        } catch (const EOleError& e) {
            QVERIFY2(std::string(e.what()).find("has not signed on") != std::string::npos, e.what());
        }
    }

    // The members answer from the database, on both backends.
    void membersAnswer_data()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    void membersAnswer()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        Variant s = NewServer(config);
        SignOn(s, "U004");

        // Employees by the start of the code, the answered columns as F2Field names them.
        Variant rows = OleCall(s, "F2GetData", {Request("CMSMV", "01", {}, "E012", "", "MV002,MV001")});
        QCOMPARE(Rows(rows), 10);
        QCOMPARE(static_cast<int>(rows[0].Array().ElementCount()), 2);
        QCOMPARE(U8(rows[0][1]), std::string("E0120"));
        QCOMPARE(WideToAnsi(rows[0][0].AsWide(), 936),
                 Texts(config, "SELECT MV002 FROM CMSMV WHERE MV001 = 'E0120'")[0]);

        // By name: a GB character anywhere in the name.
        rows = OleCall(s, "F2GetData", {Request("CMSMV", "01", {}, "王")});
        int64_t named = 0;
        for (const std::string& n : Texts(config, "SELECT MV002 FROM CMSMV"))
            named += QString::fromStdU16String(AnsiToWide(n, 936)).contains(QString::fromUtf8("王")) ? 1 : 0;
        QVERIFY(named > 0);
        QCOMPARE(Rows(rows), static_cast<int>(named));

        // Conditions on named columns (RefFieldID), and the extra column of categories.
        rows = OleCall(s, "F2GetData", {Request("CMSMV", "01", VarArrayOf({W("D02")}), "", "MV004")});
        QCOMPARE(Rows(rows), static_cast<int>(Count(config, "SELECT COUNT(*) FROM CMSMV WHERE MV004 = 'D02'")));
        for (int i = 0; i < Rows(rows); ++i)
            QCOMPARE(U8(rows[i][2]), std::string("D02"));
        QCOMPARE(Rows(OleCall(s, "F2GetData", {Request("INVMA", "02", VarArrayOf({W("1")}))})), 10);
        QVERIFY(OleCall(s, "F2GetData", {Request("INVMA", "02", VarArrayOf({W("2")}))}).IsEmpty());

        // A quick code passes the typed key as the first condition.
        QCOMPARE(Rows(OleCall(s, "F2GetData", {Request("PURMA", "01", VarArrayOf({W("S00")}))})), 3);

        // Users: code, name and group of the active ones, nothing more.
        rows = OleCall(s, "F2GetData", {Request("QVRMA", "01")});
        QCOMPARE(Rows(rows), static_cast<int>(Count(config, "SELECT COUNT(*) FROM QVRMA WHERE MA004 = 'Y'")));
        QCOMPARE(static_cast<int>(rows[0].Array().ElementCount()), 3);

        // A search text is a text: quotes and SQL in it find nothing and harm nothing.
        QVERIFY(OleCall(s, "F2GetData", {Request("CMSMV", "01", {}, "x'; DELETE FROM CMSMV; --")}).IsEmpty());
        QVERIFY(OleCall(s, "F2GetData", {Request("CMSMV", "01", VarArrayOf({W("' OR '1'='1")}), "", "MV004")})
                    .IsEmpty());
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM CMSMV"), int64_t{300});

        // The columns of a lookup with their captions.
        Variant columns = OleCall(s, "F2GetColumns", {W("INVMB"), W("63")});
        QCOMPARE(static_cast<int>(columns.Array().ElementCount()), 6);
        QCOMPARE(U8(columns[0][0]), std::string("MB001"));
        QCOMPARE(U8(columns[5][1]), std::string("条码"));
        QCOMPARE(U8(columns[5][3]), std::string("Bar code"));
    }

    // Pages follow each other by the offsets the server hands out, in the
    // lookup's order, each row once.
    void pagesFollowEachOther()
    {
        DbConfig config = dbs_.New("sqlite");
        Variant s = NewServer(config);
        SignOn(s);
        std::vector<std::string> codes;
        int64_t offset = 0;
        int pages = 0;
        for (bool more = true; more; ++pages) {
            Variant page = OleCall(s, "F2GetPage", {Request("INVMB", "01", {}, "", "", "MB001"), Variant(offset), 150});
            for (int i = 0; i < Rows(page[0]); ++i)
                codes.push_back(U8(page[0][i][0]));
            QVERIFY(page[1].AsInt64() > offset || !page[2].AsBoolean());
            offset = page[1].AsInt64();
            more = page[2].AsBoolean();
            QVERIFY(pages < 10);
        }
        QCOMPARE(static_cast<int64_t>(codes.size()), Count(config, "SELECT COUNT(*) FROM INVMB"));
        QCOMPARE(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
        QVERIFY(std::is_sorted(codes.begin(), codes.end()));
        QCOMPARE(pages, 3);
    }

    // What is refused, and why.
    void refusals_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<Variant>("args");
        QTest::addColumn<bool>("signOn");
        QTest::addColumn<QString>("reason");
        auto args = [](std::initializer_list<Variant> v) { return VarArrayOf(v); };
        QTest::newRow("before signing on") << "F2GetData" << args({Request("CMSMV", "01")}) << false
                                           << "the session has not signed on";
        QTest::newRow("unknown member") << "NoSuchMember" << args({}) << true
                                        << "Method 'NoSuchMember' not supported by automation object";
        QTest::newRow("unknown lookup") << "F2GetData" << args({Request("NOSUCH", "01")}) << true
                                        << "there is no lookup for table 'NOSUCH' kind '01'";
        QTest::newRow("unknown kind") << "F2GetColumns" << args({W("CMSMV"), W("99")}) << true
                                      << "there is no lookup for table 'CMSMV' kind '99'";
        QTest::newRow("a column the lookup has not") << "F2GetData"
                                                     << args({Request("QVRMA", "01", {}, "", "", "MA001,MA005")}) << true
                                                     << "the lookup QVRMA 01 has no field 'MA005'";
        QTest::newRow("a condition on a column it has not")
            << "F2GetData" << args({Request("QVRMA", "01", VarArrayOf({W("x")}), "", "MA005")}) << true
            << "has no field 'MA005'";
        QTest::newRow("categories without their kind") << "F2GetData" << args({Request("INVMA", "02")}) << true
                                                       << "needs the value of MA001";
        QTest::newRow("no lookup array") << "F2GetData" << args({W("CMSMV")}) << true << "expects the lookup array";
        QTest::newRow("negative offset") << "F2GetPage" << args({Request("CMSMV", "01"), Variant(int64_t{-1}), 10})
                                         << true << "the offset is negative";
        QTest::newRow("empty page") << "F2GetPage" << args({Request("CMSMV", "01"), 0, 0}) << true
                                    << "a page holds 1 to 500 rows";
        QTest::newRow("oversized page") << "F2GetPage" << args({Request("CMSMV", "01"), 0, 100000}) << true
                                        << "a page holds 1 to 500 rows";
        QTest::newRow("offset not a number") << "F2GetPage" << args({Request("CMSMV", "01"), W("x"), 10}) << true
                                             << "the offset and the count are numbers";
        QTest::newRow("sign-on too short") << "Connect" << args({args({W("QTMI22"), W("U001")})}) << false
                                           << "Connect: expects";
    }
    void refusals()
    {
        QFETCH(QString, member);
        QFETCH(Variant, args);
        QFETCH(bool, signOn);
        QFETCH(QString, reason);
        static DbConfig config = dbs_.New("sqlite");
        Variant s = NewServer(config);
        if (signOn)
            SignOn(s);
        VariantArgs values = args.Array().Items();
        try {
            s.AsDispatch()->Invoke(member.toStdString(), InvokeKind::Method, values);
            QFAIL("not refused");
        } catch (const EOleError& e) {
            QVERIFY2(std::string(e.what()).find(reason.toStdString()) != std::string::npos, e.what());
        }
    }

    // A refused sign-on leaves the session unsigned, with the reason's code.
    void signOnIsChecked()
    {
        DbConfig config = dbs_.New("sqlite");
        Variant s = NewServer(config);
        auto connect = [&](const char* program, const char* user, const char* company) {
            return OleCall(s, "Connect", {VarArrayOf({W(program), W(user), W(company), W("DEMO"), W("True"), W("False")})})
                .AsInteger();
        };
        {
            auto db = OpenDatabase(config);
            db->Exec("UPDATE QVRMA SET MA004 = 'N' WHERE MA001 = 'U002'");
        }
        QCOMPARE(connect("QTMI22", "NOBODY", "DEMO"), 1);
        QCOMPARE(connect("QTMI22", "U002", "DEMO"), 1);  // not active
        QCOMPARE(connect("QTMI22", "U001", "NOSUCH"), 2);
        QCOMPARE(connect("NOPROG", "U001", "DEMO"), 3);
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(s, "F2GetData", {Request("CMSMV", "01")}));
        QCOMPARE(connect("QTMI22", "U001", "DEMO"), 0);
        QVERIFY(!OleCall(s, "F2GetData", {Request("CMSMV", "01")}).IsEmpty());
        QCOMPARE(connect("QTMI22", "NOBODY", "DEMO"), 1);  // signing on again as nobody signs off
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(s, "F2GetData", {Request("CMSMV", "01")}));
    }

    // Over TCP the Hello's server name picks the object: the lookup server
    // by its name, the application server otherwise; the daemon does the same.
    void servedByNameOverTcp()
    {
        DbConfig config = dbs_.New("sqlite");
        WireServerOptions o;
        o.port = 0;
        WireServer server(o, [config] { return std::make_shared<AppServerObject>(config); });
        server.AddNamedObject("F2WindowS.Class1", [config] { return std::make_shared<TF2WindowServer>(config); });
        server.Start();
        TSocketConnection lookups, app;
        lookups.ServerName = "f2windows.class1";  // names are read in any case
        for (TSocketConnection* c : {&lookups, &app}) {
            c->Address = "localhost";
            c->Port = server.Port();
            c->Open();
            QVERIFY(!c->IsLocal());
            SignOn(c->AppServer());
        }
        QCOMPARE(Rows(OleCall(lookups.AppServer(), "F2GetData", {Request("CMSME", "01")})),
                 static_cast<int>(Count(config, "SELECT COUNT(*) FROM CMSME")));
        QVERIFY(OleCall(app.AppServer(), "SvrData").AsText().find("M11_TABLE=GSPTJ") != std::string::npos);
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(app.AppServer(), "F2GetData", {Request("CMSME", "01")}));
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(lookups.AppServer(), "SvrData"));
        lookups.Close();
        app.Close();
        server.Stop();

        QTemporaryDir dir;
        QString file = dir.filePath("demo.db");
        QCOMPARE(QProcess::execute(APPSERVER_BIN, {"--create-demo", file}), 0);
        int port = FreePort();
        QProcess d;
        d.start(APPSERVER_BIN, {"--sqlite", file, "--port", QString::number(port)});
        QVERIFY(d.waitForReadyRead(10000));
        {
            TSocketConnection c;
            c.ServerName = "F2WindowS.Class1";
            c.Address = "localhost";
            c.Port = port;
            c.Open();
            SignOn(c.AppServer());
            Variant columns = OleCall(c.AppServer(), "F2GetColumns", {W("CMSMV"), W("01")});
            QCOMPARE(U8(columns[1][0]), std::string("MV002"));
        }
        d.terminate();
        QVERIFY(d.waitForFinished(10000));
    }
};

ZENTAR_TEST_MAIN(TestLookupServer)
#include "tst_lookupserver.moc"
