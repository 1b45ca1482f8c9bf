// The application server end to end: client data sets reading and saving
// documents through "pvdMain" in-process and over TCP, against SQLite and a
// throw-away PostgreSQL cluster; concurrent edits, failed applies, refused
// SQL and malformed wire input.
#include "TestMain.h"

#include "ServerTestKit.h"

#include "AppServer.h"
#include "Schema.h"
#include "SqlDb.h"
#include "SqlGuard.h"
#include "WireServer.h"
#include "platform/AppServerProvider.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/TSocketConnection.h"
#include "platform/WireFormat.h"
#include "platform/data/DBClient.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

using namespace zentar;
using namespace zentar::appserver;

namespace {

using appserver::test::Client;
using appserver::test::FreePort;

std::string U(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

}  // namespace

class TestAppServer : public QObject {
    Q_OBJECT

    appserver::test::Databases dbs_;

    DbConfig NewDb(const QString& backend) { return dbs_.New(backend); }
    // A demo document opened for changes: a confirmed, unconfirmed or
    // invalidated one is changed by the status transactions only.
    static void OpenForChanges(const DbConfig& config, const char* key)
    {
        OpenDatabase(config)->Exec("UPDATE GSPTJ SET TJ008 = 'N', TJ007 = '' WHERE TJ001 = ?", {std::string(key)});
    }
    bool SkipBackend(const QString& backend) { return dbs_.Skip(backend); }

    // The server object through the transport.
    std::unique_ptr<WireServer> server_;
    void Connect(Client& c, const DbConfig& config, const QString& transport, const char* user = "U001")
    {
        if (transport == "tcp") {
            if (!server_) {
                WireServerOptions o;
                o.port = 0;
                server_ = std::make_unique<WireServer>(o, [config] { return std::make_shared<AppServerObject>(config); });
                server_->Start();
            }
            c.conn.Address = "localhost";
            c.conn.Port = server_->Port();
            c.conn.Open();
            QVERIFY(!c.conn.IsLocal());
            c.Attach(c.conn.AppServer(), user);
        } else {
            c.Attach(Variant(DispatchPtr(std::make_shared<AppServerObject>(config))), user);
        }
    }

    static int64_t Count(const DbConfig& c, const std::string& sql, const SqlParams& p = {})
    {
        auto db = OpenDatabase(c);
        int64_t n = -1;
        db->Query(sql, p, [&](const SqlRow& r) { n = r.Int(0); });
        return n;
    }

    void Matrix(bool withTransport = true)
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("transport");
        for (const char* b : {"sqlite", "postgresql"})
            for (const char* t : {"inproc", "tcp"})
                if (withTransport || std::string(t) == "inproc")
                    QTest::newRow((std::string(b) + "/" + t).c_str()) << QString(b) << QString(t);
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        dbs_.Start();
    }
    void cleanupTestCase() { dbs_.pg.Stop(); }
    void cleanup() { server_.reset(); }

    // Paging, the request's condition and order, nested lines and name columns.
    void readsPagesOfDocuments_data() { Matrix(); }
    void readsPagesOfDocuments()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        Client c;
        Connect(c, config, transport);

        std::string svr = OleCall(c.server, "SvrData").AsText();
        for (const char* line : {"M11_TABLE=GSPTJ\r\n", "M11_KEY=TJ001\r\n", "D11_KEY=TK001,TK002\r\n", "MAX_RECORD=20\r\n",
                                 "USER_GROUP=G01\r\n", "GROUP_LIST='G01'\r\n"})
            QVERIFY2(svr.find(line) != std::string::npos, line);
        QVERIFY(svr.find("POWER_DATA=A,Y,N,") != std::string::npos);
        QCOMPARE(OleCall(c.server, "Whatis", {"SQLTYPE"}).AsInteger(), 1);

        // Category documents, newest key first, in packets of 7.
        c.Open("GSPTJ.TJ003 = '1'", 7, "GSPTJ.TJ001 desc");
        QCOMPARE(c.main->RecordCount(), 7);
        while (c.main->GetNextPacket() > 0) {
        }
        QVERIFY(c.main->AllFetched());
        std::vector<std::string> keys;
        auto db = OpenDatabase(config);
        db->Query("SELECT TJ001 FROM GSPTJ WHERE TJ003 = '1' ORDER BY TJ001 DESC", {},
                  [&](const SqlRow& r) { keys.emplace_back(r.Text(0)); });
        QVERIFY(keys.size() > 14);
        QCOMPARE(c.main->RecordCount(), static_cast<int>(keys.size()));
        QCOMPARE(OleCall(c.server, "GetRecCount").AsInteger(), static_cast<int>(keys.size()));
        c.main->First();
        for (const std::string& k : keys) {
            QCOMPARE(c.Text(*c.main, "TJ001"), k);
            int64_t lines = Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = ?", {k});
            QCOMPARE(c.body->RecordCount(), static_cast<int>(lines));
            c.main->Next();
        }
        // The name columns come from the master tables, in the database code page.
        c.main->First();
        std::string name;
        db->Query("SELECT MV002 FROM CMSMV WHERE MV001 = ?", {keys[0]}, [&](const SqlRow& r) { name = r.Text(0); });
        QCOMPARE(c.Text(*c.main, "TJ001C"), name);
        QVERIFY(!name.empty() && static_cast<unsigned char>(name[0]) >= 0x81);
        QVERIFY(!c.Text(*c.body, "TK003C").empty());

        // The fixed MS-SQL forms are understood.
        c.Open("GSPTJ.TJ001 in (select top 3 TJ001 from $$GSPTJ GSPTJ (nolock) order by TJ001) and "
               "exists (select 1 from DB..GSPTK GSPTK with (nolock) where GSPTK.TK001 = GSPTJ.TJ001)",
               -1);
        QCOMPARE(c.main->RecordCount(), 3);
        QCOMPARE(c.Text(*c.main, "TJ001"), std::string("E0001"));
    }

    // The confirmer is a user: the name column comes from the users' names
    // (cut to the field on a character boundary), a confirmer code that is
    // only an employee's gives no name, and conditions may use the name.
    void confirmerNameComesFromTheUsers_data() { Matrix(); }
    void confirmerNameComesFromTheUsers()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        std::string longName = "A" + U("审核员甲乙丙丁戊");  // 17 bytes, the name field holds 10
        {
            auto db = OpenDatabase(config);
            db->Exec("UPDATE QVRMA SET MA002 = ? WHERE MA001 = 'U002'", {longName});
            db->Exec("UPDATE GSPTJ SET TJ007 = 'U002', TJ008 = 'Y' WHERE TJ001 = 'E0002'");
            db->Exec("UPDATE GSPTJ SET TJ007 = 'E0004', TJ008 = 'Y' WHERE TJ001 = 'E0004'");
            db->Exec("UPDATE GSPTJ SET TJ007 = 'DS', TJ008 = 'Y' WHERE TJ001 = 'E0001'");
        }
        Client c;
        Connect(c, config, transport);
        std::string svr = OleCall(c.server, "SvrData").AsText();
        QVERIFY2(svr.find("UN.MA002 AS TJ007C") != std::string::npos, svr.c_str());
        auto name = [&](const char* key) {
            c.Open(std::string("GSPTJ.TJ001 = '") + key + "'", 20);
            return c.Text(*c.main, "TJ007C");
        };
        QCOMPARE(name("E0001"), U("系统管理员"));
        QCOMPARE(name("E0002"), "A" + U("审核员甲"));  // 9 bytes: the next character would end at 11
        QCOMPARE(name("E0004"), std::string());       // an employee, not a user
        c.Open("UN.MA002 = '" + U("系统管理员") + "'", -1);
        QCOMPARE(c.main->RecordCount(),
                 static_cast<int>(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ007 = 'DS'")));
        for (c.main->First(); !c.main->Eof(); c.main->Next())
            QCOMPARE(c.Text(*c.main, "TJ007"), std::string("DS"));
    }

    // What the demo database offers a clerk's walk-through: more than two
    // packets of documents, every status, lines that differ within and
    // between documents, employees with and without a document, a user with
    // rights by owner and a settings document with the parts the forms read.
    void demoDataServesTheWalkThrough()
    {
        DbConfig config = NewDb("sqlite");
        Client c;
        Connect(c, config, "inproc", "U004");
        c.Open("", 20);
        int packets = 1;
        while (c.main->GetNextPacket() > 0)
            ++packets;
        QVERIFY2(packets > 2, std::to_string(packets).c_str());
        QVERIFY(c.main->RecordCount() >= 45);
        for (const char* status : {"N", "Y", "U", "V"})
            QVERIFY2(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ008 = ?", {std::string(status)}) > 0, status);
        // Confirmed documents name their confirmer, a user; line statuses follow the document's.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ LEFT JOIN QVRMA ON MA001 = TJ007 WHERE TJ008 = 'Y' AND "
                               "MA001 IS NULL"),
                 int64_t{0});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK JOIN GSPTJ ON TJ001 = TK001 WHERE TK005 <> TJ008"), int64_t{0});
        // No document names a category or an item twice; documents differ.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM (SELECT TK001 FROM GSPTK GROUP BY TK001, TK003, TK004 "
                               "HAVING COUNT(*) > 1) D"),
                 int64_t{0});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE NOT EXISTS (SELECT 1 FROM GSPTK WHERE TK001 = TJ001)"),
                 int64_t{0});
        int64_t docs = Count(config, "SELECT COUNT(*) FROM GSPTJ");
        std::set<std::string> lineSets;
        std::map<std::string, std::string> byDoc;
        auto db = OpenDatabase(config);
        db->Query("SELECT TK001, TK003, TK004 FROM GSPTK ORDER BY TK001, TK002", {}, [&](const SqlRow& r) {
            byDoc[std::string(r.Text(0))] += std::string(r.Text(1)) + "/" + std::string(r.Text(2)) + ";";
        });
        for (auto& [doc, lines] : byDoc)
            lineSets.insert(lines);
        QVERIFY2(static_cast<int64_t>(lineSets.size()) > docs * 3 / 4, std::to_string(lineSets.size()).c_str());
        // Employees with a document (refused as the key of a new one) and without.
        QVERIFY(Count(config, "SELECT COUNT(*) FROM CMSMV WHERE MV001 IN (SELECT TJ001 FROM GSPTJ)") >= 45);
        QVERIFY(Count(config, "SELECT COUNT(*) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)") > 0);
        // U004 has rights by owner, its own documents and its group's (G03).
        std::string svr = OleCall(c.server, "SvrData").AsText();
        QVERIFY2(svr.find("POWER_DATA=A,Y,Y,") != std::string::npos, svr.c_str());
        QVERIFY(svr.find("USER_GROUP=G03\r\n") != std::string::npos);
        QVERIFY(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE CREATOR = 'U004' AND TJ008 = 'N'") > 0);
        QVERIFY(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE CREATOR = 'U005' AND USR_GROUP = 'G03'") > 0);
        // The settings document: well-formed, with a required user field, a
        // hidden tab, line positions and combo defaults.
        std::u16string wide = OleCall(c.server, "GetFormat", {"DEMO", "QTMI22"}).AsWide();
        QString xml = QString::fromStdU16String(wide);
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        for (const char* part : {"<Required>-1</Required>", "<Component ID=\"tbsUDF\"><DCVisible>N</DCVisible>",
                                 "<gdBody1>", "<Index>10</Index>", "<DEFAULTTEXT>1</DEFAULTTEXT>",
                                 "<ControlType>Combo</ControlType><DefaultText>A</DefaultText>"})
            QVERIFY2(xml.contains(QString::fromUtf8(part)), part);
    }

    // Insert a document with three lines, change a line, delete a document.
    void savesDocuments_data() { Matrix(); }
    void savesDocuments()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        Client c;
        Connect(c, config, transport);
        c.Open("1=2", 20);
        QCOMPARE(c.main->RecordCount(), 0);

        const std::string key = "E0250";
        c.main->Append();
        c.main->FieldByName("TJ001").SetAsString(key);
        c.main->FieldByName("TJ002").SetAsString("20240611");
        c.main->FieldByName("TJ003").SetAsString("2");
        c.main->FieldByName("TJ004").SetAsString(U("新员工限购"));
        c.main->FieldByName("TJ008").SetAsString("N");
        c.main->FieldByName("FLAG").SetAsInteger(1);
        c.main->Post();
        for (int i = 1; i <= 3; ++i) {
            c.body->Append();
            c.body->FieldByName("TK001").SetAsString(key);
            c.body->FieldByName("TK002").SetAsString("000" + std::to_string(i));
            c.body->FieldByName("TK004").SetAsString("ITEM-0000" + std::to_string(i));
            c.body->FieldByName("FLAG").SetAsInteger(1);
            c.body->Post();
        }
        QCOMPARE(OleCall(c.server, "SetIsSeq", {false}).IsEmpty(), true);
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        QVERIFY(c.refused.empty());
        QCOMPARE(OleCall(c.server, "WhatIs", {"SEQNO"}).AsText(), key);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = ? AND TJ004 = ?", {key, U("新员工限购")}), 1);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = ?", {key}), 3);

        // Change the second line (the header's counter moves with it).
        c.Open("GSPTJ.TJ001 = '" + key + "'", 20);
        QCOMPARE(c.body->RecordCount(), 3);
        c.main->Edit();
        c.main->FieldByName("FLAG").SetAsInteger(2);
        c.main->Post();
        c.body->First();
        c.body->Next();
        c.body->Edit();
        c.body->FieldByName("TK004").SetAsString("ITEM-00099");
        c.body->FieldByName("FLAG").SetAsInteger(2);
        c.body->Post();
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = ? AND TK002 = '0002' AND TK004 = 'ITEM-00099' "
                               "AND FLAG = 2", {key}),
                 1);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = ? AND TK004 = 'ITEM-00099'", {key}), 1);

        // Delete another document with its lines.
        int64_t before = Count(config, "SELECT COUNT(*) FROM GSPTJ");
        c.Open("GSPTJ.TJ001 = 'E0002'", 20);
        QCOMPARE(c.main->RecordCount(), 1);
        while (c.body->RecordCount() > 0) {
            c.body->First();
            c.body->Delete();
        }
        c.main->Delete();
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'E0002'"), 0);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = 'E0002'"), 0);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ"), before - 1);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = ?", {key}), 3);
    }

    // Two clients edit one document: the second save is refused with the
    // reason, and the first one's data stays.
    void secondEditIsRefused_data() { Matrix(false); }
    void secondEditIsRefused()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        Client a, b;
        Connect(a, config, transport, "U001");
        Connect(b, config, transport, "U002");
        OpenForChanges(config, "E0003");
        a.Open("GSPTJ.TJ001 = 'E0003'", 20);
        b.Open("GSPTJ.TJ001 = 'E0003'", 20);
        for (Client* c : {&a, &b}) {
            c->main->Edit();
            c->main->FieldByName("TJ004").SetAsString(c == &a ? "first" : "second");
            c->main->FieldByName("FLAG").SetAsInteger(c->main->FieldByName("FLAG").AsInteger() + 1);
            c->main->Post();
        }
        QCOMPARE(a.main->ApplyUpdates(0), 0);
        QCOMPARE(b.main->ApplyUpdates(0), 1);
        QCOMPARE(b.refused.size(), size_t{1});
        QVERIFY2(b.refused[0].find("changed by another user since it was read") != std::string::npos,
                 b.refused[0].c_str());
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'E0003' AND TJ004 = 'first' AND FLAG = 1"), 1);

        // A document deleted meanwhile is reported as such.
        b.Open("GSPTJ.TJ001 = 'E0004'", 20);
        {
            auto db = OpenDatabase(config);
            db->Exec("DELETE FROM GSPTK WHERE TK001 = 'E0004'");
            db->Exec("DELETE FROM GSPTJ WHERE TJ001 = 'E0004'");
        }
        b.refused.clear();
        b.main->Edit();
        b.main->FieldByName("TJ004").SetAsString("late");
        b.main->Post();
        QCOMPARE(b.main->ApplyUpdates(0), 1);
        QVERIFY(!b.refused.empty() && b.refused[0].find("deleted by another user") != std::string::npos);
    }

    // A failure in the middle of an apply leaves the database as it was.
    void failedApplyWritesNothing_data() { Matrix(false); }
    void failedApplyWritesNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QString, transport);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        Client c;
        Connect(c, config, transport);
        int64_t heads = Count(config, "SELECT COUNT(*) FROM GSPTJ"), lines = Count(config, "SELECT COUNT(*) FROM GSPTK");
        OpenForChanges(config, "E0005");
        c.Open("GSPTJ.TJ001 = 'E0005'", 20);
        c.main->Edit();
        c.main->FieldByName("TJ004").SetAsString("changed");
        c.main->FieldByName("FLAG").SetAsInteger(1);
        c.main->Post();
        c.main->Append();
        c.main->FieldByName("TJ001").SetAsString("E0280");
        c.main->FieldByName("FLAG").SetAsInteger(1);
        c.main->Post();
        for (const char* seq : {"0001", "0002", "0002"}) {  // the last line repeats a key
            c.body->Append();
            c.body->FieldByName("TK001").SetAsString("E0280");
            c.body->FieldByName("TK002").SetAsString(seq);
            c.body->FieldByName("FLAG").SetAsInteger(1);
            c.body->Post();
        }
        QCOMPARE(c.main->ApplyUpdates(0), 1);
        QCOMPARE(c.refused.size(), size_t{1});
        QVERIFY2(c.refused[0].find("already exists") != std::string::npos, c.refused[0].c_str());
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ"), heads);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK"), lines);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ004 = 'changed'"), 0);
        QVERIFY(c.main->ChangeCount() > 0);  // the changes stay with the client

        // A line that is too long for its column is refused, not cut.
        Client d;
        Connect(d, config, transport);
        d.Open("1=2", 20);
        d.main->Append();
        d.main->FieldByName("TJ001").SetAsString("E0281");
        d.main->FieldByName("FLAG").SetAsInteger(1);
        d.main->Post();
        TDataPacket delta = PacketFromVariant(d.main->Delta());
        size_t tj004 = static_cast<size_t>(delta.layout->IndexOf("TJ004"));
        delta.rows->rows[0]->values.SetText(tj004, std::string(300, 'x'));
        std::string message;
        try {
            OleCall(d.server, "AS_ApplyUpdates", {"pvdMain", PacketToVariant(delta), 0});
        } catch (const EOleError& e) {
            message = e.what();  // the packet itself does not hold the text
        }
        QVERIFY2(message.find("exceeds the limit of 255") != std::string::npos, message.c_str());
        // A packet that claims a wider column is refused by the column check.
        auto wider = std::make_shared<TRecordLayout>(*delta.layout);
        wider->fields[tj004].size = 400;
        delta.layout = wider;
        Variant answer = OleCall(d.server, "AS_ApplyUpdates", {"pvdMain", PacketToVariant(delta), 0});
        QCOMPARE(answer[1].AsInteger(), 1);
        TDataPacket errors = PacketFromVariant(answer[0]);
        QVERIFY(errors.rows->rows[0]->error->message.find("holds 255") != std::string::npos);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'E0281'"), 0);
    }

    // Client SQL that tries more than a read of its tables is refused, and
    // the server goes on serving.
    void refusesUnsafeSql_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("reason");
        struct Case {
            const char* name;
            const char* condition;
            const char* reason;
        };
        const Case cases[] = {
            {"second statement", "1=1; DROP TABLE GSPTK", "only one statement"},
            {"write in a sub-query", "exists (delete from GSPTK returning 1)", "DELETE"},
            {"write through a function", "1 = (select setval('x', 1))", "SETVAL"},
            {"table outside the call", "GSPTJ.TJ001 in (select MA001 from QVRMA)", "QVRMA may not be read"},
            {"schema table", "exists (select 1 from sqlite_master)", "SQLITE_MASTER may not be read"},
            {"comment", "1=1 -- and 1=2", "comments"},
            {"oversized", nullptr, "at most 32768"},
            {"unclosed quote", "GSPTJ.TJ001 = 'E0001", "not closed"},
            {"attach", "1=1 union select 1 from GSPTJ; attach database 'x' as y", "only one statement"},
            {"pragma", "pragma(1)", "PRAGMA"},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::newRow((std::string(b) + "/" + c.name).c_str())
                    << QString(b)
                    << (c.condition ? QString(c.condition)
                                    : QString("GSPTJ.TJ001 = '%1'").arg(QString(40000, 'x')))
                    << QString(c.reason);
    }
    void refusesUnsafeSql()
    {
        QFETCH(QString, backend);
        QFETCH(QString, condition);
        QFETCH(QString, reason);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        static std::map<QString, DbConfig> dbs;
        if (!dbs.count(backend))
            dbs[backend] = NewDb(backend);
        const DbConfig& config = dbs[backend];
        Client c;
        Connect(c, config, "inproc");
        int64_t lines = Count(config, "SELECT COUNT(*) FROM GSPTK");
        std::string message;
        try {
            c.Open(condition.toStdString(), 20);
        } catch (const Exception& e) {
            message = e.what();
        }
        QVERIFY2(message.find(reason.toStdString()) != std::string::npos, message.c_str());
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK"), lines);
        // The same session still serves a good query.
        c.Open("GSPTJ.TJ001 = 'E0001'", 20);
        QCOMPARE(c.main->RecordCount(), 1);
    }

    // The database's own fence holds when the text fence is bypassed.
    void restrictedStatementsStayReadOnly_data() { Matrix(false); }
    void restrictedStatementsStayReadOnly()
    {
        QFETCH(QString, backend);
        if (SkipBackend(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        auto db = OpenDatabase(config);
        SqlAccess access{{"GSPTJ", "GSPTK"}};
        auto refused = [&](const char* sql) {
            try {
                db->QueryRestricted(sql, access, {});
            } catch (const ESqlRefused&) {
                return true;
            } catch (const ESqlError& e) {
                qWarning("not refused but failed: %s", e.what());
            }
            return false;
        };
        QVERIFY(refused("DELETE FROM GSPTK"));
        QVERIFY(refused("SELECT 1 FROM GSPTJ; DELETE FROM GSPTK"));
        QVERIFY(refused("SELECT MA001 FROM QVRMA"));
        QVERIFY(refused("UPDATE GSPTJ SET TJ004 = 'x'"));
        QVERIFY(Count(config, "SELECT COUNT(*) FROM GSPTK") > 0);
        int64_t n = 0;
        db->QueryRestricted("SELECT COUNT(*) FROM GSPTJ", access, [&](const SqlRow& r) { n = r.Int(0); });
        QCOMPARE(n, int64_t{60});
    }

    // Saved query schemes, the settings document and the session rules.
    void schemesAndSessionMembers()
    {
        DbConfig config = NewDb("sqlite");
        Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(server, "SvrData"));
        Variant bad = OleCall(server, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"NOBODY"), Variant(u"DEMO"),
                                                              Variant(u"DEMO"), Variant(u"True"), Variant(u"False")})});
        QCOMPARE(bad.AsInteger(), 1);
        Client c;
        c.Attach(server, "DS");
        QCOMPARE(OleCall(server, "Whatis", {"TODAY"}).AsText().size(), size_t{8});
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(server, "WhatIs", {"NOSUCH"}));
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(server, "NoSuchMember"));
        std::u16string xml = OleCall(server, "GetFormat", {"DEMO", "QTMI22"}).AsWide();
        QVERIFY(WideToUtf8(xml).find("<MT_User") != std::string::npos);
        QVERIFY(WideToUtf8(xml).find("内部员工限购") != std::string::npos);

        auto text = [](std::initializer_list<Variant> v) { return VarArrayOf(v); };
        OleCall(server, "LoadTable", {text({"DS", "QTMI22"})});
        QCOMPARE(OleCall(server, "InsertConTable",
                         {text({"Mine", "DS", "20240611", "QTMI22", "500\x07", 1, false})}).AsText(),
                 std::string());
        QVERIFY(!OleCall(server, "InsertConTable", {text({"Mine", "DS", "20240611", "QTMI22", "x", 0, false})})
                     .AsText()
                     .empty());
        QCOMPARE(OleCall(server, "InsertConTable", {text({"Mine", "DS", "20240612", "QTMI22", "y", 2, true})}).AsText(),
                 std::string());
        QVERIFY(!OleCall(server, "InsertConTable", {text({std::string(21, 'n'), "DS", "20240611", "QTMI22", "", 0, false})})
                     .AsText()
                     .empty());
        QVERIFY(!OleCall(server, "InsertConTable", {text({"Theirs", "U001", "20240611", "QTMI22", "", 0, false})})
                     .AsText()
                     .empty());
        QCOMPARE(OleCall(server, "ChangeConName", {text({"Mine", "DS", "QTMI22"}), text({"Renamed", "DS", "QTMI22"})})
                     .AsText(),
                 std::string());
        TClientDataSet schemes;
        schemes.RemoteServer = c.source.get();
        schemes.ProviderName = "pvdConSave";
        schemes.Open();
        QCOMPARE(schemes.RecordCount(), 4);  // the three demo schemes and this one
        QVERIFY(schemes.Locate("NCONDITION", Variant("Renamed")));
        QCOMPARE(schemes.FieldByName("VCONDITION").AsString(), std::string("y"));
        QCOMPARE(schemes.FieldByName("ActivePage").AsInteger(), 2);
        QCOMPARE(OleCall(server, "DeleteConTable", {text({"Renamed", "DS", "QTMI22"})}).AsText(), std::string());
        QVERIFY(!OleCall(server, "DeleteConTable", {text({"Renamed", "DS", "QTMI22"})}).AsText().empty());
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(server, "LoadTable", {text({"U001", "QTMI22"})}));
    }

    // A client that does not use the query dialog cannot store what the
    // dialog could never read back: names are measured in stored bytes (a
    // Chinese character takes two), control bytes are refused, and every
    // refusal names its code. Nothing refused reaches the table.
    void schemeRefusals_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("first");
        QTest::addColumn<QVariantList>("second");
        QTest::addColumn<QString>("code");
        auto row = [](std::initializer_list<QVariant> v) { return QVariantList(v); };
        const QString cn20 = QString::fromUtf8("查询方案查询方案查询方案查询方案查询方案");  // 40 bytes
        const QString cn10 = QString::fromUtf8("查询方案查询方案查询");                    // 20 bytes
        QTest::newRow("empty name") << "InsertConTable" << row({"  ", "DS", "20240611", "QTMI22", "500\x07", 0, false})
                                    << QVariantList() << "[E920001]";
        QTest::newRow("21 bytes") << "InsertConTable"
                                  << row({QString(21, 'n'), "DS", "20240611", "QTMI22", "500\x07", 0, false})
                                  << QVariantList() << "[E920003]";
        QTest::newRow("20 Chinese characters") << "InsertConTable"
                                               << row({cn20, "DS", "20240611", "QTMI22", "500\x07", 0, false})
                                               << QVariantList() << "[E920003]";
        QTest::newRow("control in name") << "InsertConTable"
                                         << row({"a\x08" "b", "DS", "20240611", "QTMI22", "500\x07", 0, false})
                                         << QVariantList() << "[E920002]";
        QTest::newRow("another user") << "InsertConTable"
                                      << row({"x", "U001", "20240611", "QTMI22", "500\x07", 0, false})
                                      << QVariantList() << "[E920010]";
        QTest::newRow("long program") << "InsertConTable"
                                      << row({"x", "DS", "20240611", QString(21, 'P'), "500\x07", 0, false})
                                      << QVariantList() << "[E920011]";
        QTest::newRow("bad date") << "InsertConTable" << row({"x", "DS", "2024-6-1", "QTMI22", "500\x07", 0, false})
                                  << QVariantList() << "[E920012]";
        QTest::newRow("huge scheme") << "InsertConTable"
                                     << row({"x", "DS", "20240611", "QTMI22", QString(20000, 'a'), 0, false})
                                     << QVariantList() << "[E920013]";
        QTest::newRow("NUL in scheme") << "InsertConTable"
                                       << row({"x", "DS", "20240611", "QTMI22", QString("500\x07" "a") + QChar(0) + "b", 0,
                                               false})
                                       << QVariantList() << "[E920014]";
        QTest::newRow("page 7") << "InsertConTable" << row({"x", "DS", "20240611", "QTMI22", "500\x07", 7, false})
                                << QVariantList() << "[E920015]";
        QTest::newRow("page text") << "InsertConTable"
                                   << row({"x", "DS", "20240611", "QTMI22", "500\x07", "1 OR 1=1", false})
                                   << QVariantList() << "[E920015]";
        QTest::newRow("rename to 20 Chinese") << "ChangeConName" << row({cn10, "DS", "QTMI22"})
                                              << row({cn20, "DS", "QTMI22"}) << "[E920003]";
        QTest::newRow("rename to control") << "ChangeConName" << row({cn10, "DS", "QTMI22"})
                                           << row({"a\tb", "DS", "QTMI22"}) << "[E920002]";
        QTest::newRow("rename across programs") << "ChangeConName" << row({cn10, "DS", "QTMI22"})
                                                << row({"y", "DS", "OTHER"}) << "[E920010]";
        QTest::newRow("rename onto another") << "ChangeConName" << row({cn10, "DS", "QTMI22"})
                                             << row({QString::fromUtf8("本月单据"), "DS", "QTMI22"}) << "[E920020]";
        QTest::newRow("delete another user's") << "DeleteConTable" << row({cn10, "U001", "QTMI22"}) << QVariantList()
                                               << "[E920010]";
        QTest::newRow("delete missing") << "DeleteConTable" << row({"nothing", "DS", "QTMI22"}) << QVariantList()
                                        << "[E920021]";
    }
    void schemeRefusals()
    {
        QFETCH(QString, member);
        QFETCH(QVariantList, first);
        QFETCH(QVariantList, second);
        QFETCH(QString, code);
        DbConfig config = NewDb("sqlite");
        Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
        Client c;
        c.Attach(server, "DS");
        auto wire = [](const QVariantList& list) {
            std::vector<Variant> items;
            for (const QVariant& v : list) {
                if (v.typeId() == QMetaType::Int)
                    items.push_back(Variant(int32_t{v.toInt()}));
                else if (v.typeId() == QMetaType::Bool)
                    items.push_back(Variant(v.toBool()));
                else
                    items.push_back(Variant(v.toString().toStdU16String()));
            }
            return VarArrayOf(items);
        };
        // A scheme of 20 bytes to rename, next to the demo's.
        const QString cn10 = QString::fromUtf8("查询方案查询方案查询");
        QCOMPARE(OleCall(server, "InsertConTable",
                         {wire({cn10, "DS", "20240611", "QTMI22", "500\x07", 0, false})}).AsText(),
                 std::string());
        const std::string query = "SELECT COUNT(*) FROM DOCUS";
        const int64_t before = Count(config, query);
        std::string answer = second.isEmpty() ? OleCall(server, qPrintable(member), {wire(first)}).AsText()
                                              : OleCall(server, qPrintable(member), {wire(first), wire(second)}).AsText();
        QVERIFY2(answer.rfind(code.toStdString(), 0) == 0, answer.c_str());
        QCOMPARE(Count(config, query), before);
        int64_t kept = 0;
        auto db = OpenDatabase(config);
        db->Query("SELECT COUNT(*) FROM DOCUS WHERE NCONDITION = ?", {Utf8ToAnsi(cn10.toStdString(), 936)},
                  [&](const SqlRow& r) { kept = r.Int(0); });
        QCOMPARE(kept, int64_t{1});
    }

    // The object is found by name through the registry and the server file.
    void createdByNameFromRegistry()
    {
        QTemporaryDir dir;
        DbConfig config;
        config.sqliteFile = (dir.path() + "/server/demo.db").toStdString();
        QDir().mkpath(dir.path() + "/server");
        {
            auto db = OpenSqlite(config.sqliteFile, true);
            CreateSchema(*db);
            CreateDemoData(*db, 936);
        }
        std::ofstream(dir.filePath("server/MarshalS.ini").toStdString())
            << "[DBE Setting]\nMainDBType=SQLITE\nMainDBName=demo.db\n[CodePage]\nDBCodePage=936\n";
        std::ofstream(dir.filePath("registry.ini").toStdString())
            << "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nServerPath=" << dir.path().toStdString()
            << "/server\nClientPath=" << dir.path().toStdString() << "/client\n\n[HKEY_CLASSES_ROOT\\COPIS01S.Class1]\n"
            << "Library=" << APPSERVER_MODULE << "\nFactory=CreateAutomationObject\n";
        QByteArray old = qgetenv("ZENTAR_REGISTRY");
        qputenv("ZENTAR_REGISTRY", dir.filePath("registry.ini").toLocal8Bit());
        Registry::Reload();
        {
            TSocketConnection conn;
            conn.Address = "127.0.0.1";
            conn.Open();
            QVERIFY(conn.IsLocal());
            Client c;
            c.Attach(conn.AppServer(), "U001");
            c.Open("", 20);
            QCOMPARE(c.main->RecordCount(), 20);
        }
        qputenv("ZENTAR_REGISTRY", old);
        Registry::Reload();
    }

    // A refusal that quotes a value in the database's code page reaches a
    // remote client with the same bytes the server meant.
    void refusalTextsKeepTheirCharacters()
    {
        class Refuser : public AutoObject {
        public:
            Refuser()
            {
                Member("Hello", [](VariantArgs&) { return Variant(int32_t{1}); });
                Member("Refuse", [](VariantArgs&) -> Variant {
                    throw Exception(Utf8ToAnsi("the employee 员工 is unknown", 936));
                });
            }
        };
        WireServerOptions o;
        o.port = 0;
        o.textCodePage = 936;
        WireServer server(o, [] { return std::make_shared<Refuser>(); });
        server.Start();
        TSocketConnection conn;
        conn.Address = "localhost";
        conn.Port = server.Port();
        conn.Open();
        unsigned acp = GetACP();
        SetACP(936);
        try {
            OleCall(conn.AppServer(), "Refuse");
            QFAIL("not refused");
        } catch (const EOleError& e) {
            QVERIFY2(e.Message().find(Utf8ToAnsi("员工", 936)) != std::string::npos, e.what());
        }
        SetACP(acp);
    }

    // A database made for another layout is refused with what to do about it.
    void refusesADatabaseOfAnotherLayout()
    {
        QTemporaryDir dir;
        std::string file = dir.filePath("old.db").toStdString();
        auto db = OpenSqlite(file, true);
        CreateSchema(*db);
        CheckSchemaVersion(*db);
        db->ExecScript("UPDATE ZTSCHEMA SET VERSION = 1");
        QVERIFY_THROWS_EXCEPTION(ESqlError, CheckSchemaVersion(*db));
        db->ExecScript("DROP TABLE ZTSCHEMA");
        try {
            CheckSchemaVersion(*db);
            QFAIL("accepted");
        } catch (const ESqlError& e) {
            QVERIFY2(e.Message().find("layout version 0") != std::string::npos, e.what());
            QVERIFY(e.Message().find("--create-demo") != std::string::npos);
        }
    }

    // Malformed and hostile wire input is refused; other clients go on.
    void wireRefusesBadInput()
    {
        DbConfig config = NewDb("sqlite");
        WireServerOptions o;
        o.port = 0;
        o.secret = "s3cret";
        o.maxFrame = 1 << 20;
        WireServer server(o, [config] { return std::make_shared<AppServerObject>(config); });
        server.Start();

        Client good;
        good.conn.Address = "localhost";
        good.conn.Port = server.Port();
        good.conn.Secret = "s3cret";
        good.conn.Open();
        good.Attach(good.conn.AppServer());

        auto raw = [&](const std::string& bytes) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(server.Port()));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            std::string reply;
            char buf[4096];
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                reply.append(buf, static_cast<size_t>(n));
            close(fd);
            if (reply.size() < kFrameHeaderSize)
                return std::string("(closed)");
            // Every reply's error text, joined with "|".
            std::string errors;
            for (size_t at = 0; at + kFrameHeaderSize <= reply.size();) {
                size_t n = FramePayloadLength(std::string_view(reply).substr(at));
                WireReply r = ReplyFromVariant(DecodeFrame(std::string_view(reply).substr(at, kFrameHeaderSize + n)));
                errors += (at ? "|" : "") + r.error;
                at += kFrameHeaderSize + n;
            }
            return errors;
        };
        QVERIFY(raw("GET / HTTP/1.0\r\n\r\n").find("bad signature") != std::string::npos);
        std::string huge = "ZV\x01";
        huge += '\0';
        huge += std::string("\xff\xff\xff\x7f", 4);
        QVERIFY(raw(huge).find("exceeds the limit") != std::string::npos);
        WireCall early;
        early.member = "SvrData";
        QVERIFY(raw(EncodeFrame(CallToVariant(early))).find("must start with Hello") != std::string::npos);
        // The sign-on itself (wrong secrets, replays) and malformed calls after
        // it are tested with the connections in tst_wireserver.
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(good.server, "NoSuchMember"));
        QVERIFY_THROWS_EXCEPTION(EOleError,
                                 OleCall(good.server, "AS_GetRecords", {"pvdMain", 20, 0, VarArrayOf({"1=1; drop", ""})}));
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(good.server, "AS_GetRecords", {"pvdSecret", 20}));
        // The good client is still served.
        good.Open("", 5);
        QCOMPARE(good.main->RecordCount(), 5);
        server.Stop();
    }

    // The daemon: a refusal to listen openly without a secret, and a clean
    // stop on SIGTERM.
    void daemonStartsAndStops()
    {
        QTemporaryDir dir;
        QString file = dir.filePath("demo.db");
        QCOMPARE(QProcess::execute(APPSERVER_BIN, {"--create-demo", file}), 0);
        QVERIFY(QProcess::execute(APPSERVER_BIN, {"--create-demo", file}) != 0);  // never over an existing file
        QProcess open;
        open.start(APPSERVER_BIN, {"--sqlite", file, "--listen", "0.0.0.0", "--port", "0"});
        QVERIFY(open.waitForFinished(10000));
        QCOMPARE(open.exitCode(), 1);
        QVERIFY(QString(open.readAllStandardError()).contains("shared secret"));

        int port = FreePort();
        QProcess d;
        d.start(APPSERVER_BIN, {"--sqlite", file, "--port", QString::number(port)});
        QVERIFY(d.waitForReadyRead(10000));
        Client c;
        c.conn.Address = "localhost";
        c.conn.Port = port;
        c.conn.Open();
        c.Attach(c.conn.AppServer());
        c.Open("", 10);
        QCOMPARE(c.main->RecordCount(), 10);
        d.terminate();
        QVERIFY(d.waitForFinished(10000));
        QCOMPARE(d.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.exitCode(), 0);
        QString log = d.readAllStandardError();
        QVERIFY2(log.contains("signed on: user U001") && log.contains("shutting down on SIGTERM"), qPrintable(log));
    }
};

ZENTAR_TEST_MAIN(TestAppServer)
#include "tst_appserver.moc"
