// The application server's apply path and its edges, on SQLite and on a
// throw-away PostgreSQL cluster: the update counter that stops a stale
// writer, documents numbered by concurrent sessions, whole results larger
// than a statement's variables, a scheme delta without its owner column, and
// log lines that client text cannot break.
#include "TestMain.h"

#include "ServerTestKit.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <set>
#include <thread>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;

class TestApply : public QObject {
    Q_OBJECT

    Databases dbs_;

    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    static void Connect(Client& c, const DbConfig& config, const char* user)
    {
        c.Attach(Variant(DispatchPtr(std::make_shared<AppServerObject>(config))), user);
    }

    // What one client changes in its copy of document E0003. Only a stamped
    // header carries a FLAG the client advanced itself (its audit stamping).
    enum class Edit { Marker, Line, StampedHeader, OtherLine };
    static void Change(Client& c, Edit edit, const std::string& text)
    {
        switch (edit) {
        case Edit::Marker:
            c.main->Edit();
            c.main->FieldByName("TJ009").SetAsString(text);
            c.main->Post();
            break;
        case Edit::StampedHeader:
            c.main->Edit();
            c.main->FieldByName("TJ004").SetAsString(text);
            c.main->FieldByName("FLAG").SetAsInteger((c.main->FieldByName("FLAG").AsInteger() + 1) % 1000);
            c.main->Post();
            break;
        case Edit::Line:
        case Edit::OtherLine:
            c.body->First();
            if (edit == Edit::OtherLine)
                c.body->Next();
            c.body->Edit();
            c.body->FieldByName("TK004").SetAsString(text);
            c.body->Post();
            break;
        }
    }
    // Document E0003, open (a confirmed one is changed by the status
    // transactions only), with exactly two lines, 0001 and 0002, every counter 0.
    static DbConfig TwoLineDocument(Databases& dbs, const QString& backend)
    {
        DbConfig config = dbs.New(backend);
        auto db = OpenDatabase(config);
        db->Exec("DELETE FROM GSPTK WHERE TK001 = 'E0003'");
        db->Exec("UPDATE GSPTJ SET FLAG = 0, TJ009 = 'N', TJ008 = 'N', TJ007 = '' WHERE TJ001 = 'E0003'");
        for (const char* seq : {"0001", "0002"})
            db->Exec("INSERT INTO GSPTK (TK001, TK002, TK004, FLAG) VALUES ('E0003', ?, 'ITEM-00001', 0)",
                     {std::string(seq)});
        return config;
    }
    // The owner and change stamps of a document or one of its lines, "|"-joined.
    static std::string Stamps(const DbConfig& config, const std::string& key, const char* line = nullptr)
    {
        const char* cols = "COALESCE(CREATOR, '-') || '|' || COALESCE(COMPANY, '-') || '|' || COALESCE(CREATE_DATE, '-') "
                           "|| '|' || COALESCE(USR_GROUP, '-') || '|' || COALESCE(MODIFIER, '-') || '|' || "
                           "COALESCE(MODI_DATE, '-')";
        auto v = line ? Texts(config, std::string("SELECT ") + cols + " FROM GSPTK WHERE TK001 = ? AND TK002 = ?",
                              {key, std::string(line)})
                      : Texts(config, std::string("SELECT ") + cols + " FROM GSPTJ WHERE TJ001 = ?", {key});
        return v.empty() ? std::string("(no row)") : v[0];
    }
    // A layout without the named fields (nested layouts too): a client that
    // does not send them.
    static TLayoutPtr Without(const TLayoutPtr& layout, const std::set<std::string>& names)
    {
        auto l = std::make_shared<TRecordLayout>();
        for (const TFieldDesc& f : layout->fields) {
            if (names.count(f.name))
                continue;
            TFieldDesc copy = f;
            if (f.nested)
                copy.nested = Without(f.nested, names);
            l->fields.push_back(copy);
        }
        ValidateLayout(*l);
        return l;
    }

    static std::string Stored(const DbConfig& config, Edit edit)
    {
        const char* sql = edit == Edit::Marker          ? "SELECT TJ009 FROM GSPTJ WHERE TJ001 = 'E0003'"
                          : edit == Edit::StampedHeader ? "SELECT TJ004 FROM GSPTJ WHERE TJ001 = 'E0003'"
                          : edit == Edit::Line          ? "SELECT TK004 FROM GSPTK WHERE TK001 = 'E0003' AND TK002 = '0001'"
                                                        : "SELECT TK004 FROM GSPTK WHERE TK001 = 'E0003' AND TK002 = '0002'";
        auto v = Texts(config, sql);
        return v.empty() ? std::string("(no row)") : v[0];
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        dbs_.Start();
    }

    // Two clients read the same document; the first saves, the second saves
    // a change that leaves every counter as it was read (a marker column, or
    // a line alone). The second is refused as stale, and the first one's
    // change stays whole.
    void staleWriterIsRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        struct Case {
            const char* name;
            Edit first, second;
        };
        const Case cases[] = {
            {"marker after marker", Edit::Marker, Edit::Marker},
            {"line after line", Edit::Line, Edit::OtherLine},
            {"line after stamped header", Edit::StampedHeader, Edit::Line},
            {"marker after line", Edit::Line, Edit::Marker},
            {"stamped header after marker", Edit::Marker, Edit::StampedHeader},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::newRow((std::string(b) + "/" + c.name).c_str())
                    << QString(b) << static_cast<int>(c.first) << static_cast<int>(c.second);
    }
    void staleWriterIsRefused()
    {
        QFETCH(QString, backend);
        QFETCH(int, first);
        QFETCH(int, second);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = TwoLineDocument(dbs_, backend);
        Client a, b;
        Connect(a, config, "U001");
        Connect(b, config, "U002");
        a.Open("GSPTJ.TJ001 = 'E0003'");
        b.Open("GSPTJ.TJ001 = 'E0003'");
        QCOMPARE(a.body->RecordCount(), 2);
        auto edit1 = static_cast<Edit>(first), edit2 = static_cast<Edit>(second);
        std::string before2 = Stored(config, edit2);

        Change(a, edit1, "A");
        QCOMPARE(a.main->ApplyUpdates(0), 0);
        QVERIFY(a.refused.empty());
        QCOMPARE(Stored(config, edit1), std::string("A"));

        Change(b, edit2, "B");
        QVERIFY(b.main->ApplyUpdates(0) > 0);
        QVERIFY2(b.Refused("changed by another user since it was read"),
                 b.refused.empty() ? "nothing refused" : b.refused[0].c_str());
        QCOMPARE(Stored(config, edit1), std::string("A"));  // nothing of the first save is lost
        if (edit2 != edit1)
            QCOMPARE(Stored(config, edit2), before2);  // and nothing of the second is written

        // Read again, the second client's change goes through.
        b.refused.clear();
        b.Open("GSPTJ.TJ001 = 'E0003'");
        Change(b, edit2, "B");
        QCOMPARE(b.main->ApplyUpdates(0), 0);
        QCOMPARE(Stored(config, edit2), std::string("B"));
        if (edit2 != edit1)
            QCOMPARE(Stored(config, edit1), std::string("A"));
    }

    // The counters a save leaves: advanced by (FLAG + 1) mod 1000 when the
    // client left them as read, kept when the client stamped them; a
    // document's counter moves when only its lines change.
    void counterRule_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("start");      // the header's FLAG in the database, "" for NULL
        QTest::addColumn<int>("clientFlag");     // what the client writes into FLAG, -1: nothing
        QTest::addColumn<bool>("lineOnly");      // change a line instead of the header
        QTest::addColumn<int>("expectedHead");
        for (const char* b : {"sqlite", "postgresql"}) {
            auto row = [&](const char* name) -> QTestData& { return QTest::newRow((std::string(b) + "/" + name).c_str()) << QString(b); };
            row("advanced by the server") << "5" << -1 << false << 6;
            row("wraps at 999") << "999" << -1 << false << 0;
            row("empty counts 0") << "" << -1 << false << 1;
            row("stamped by the client") << "5" << 6 << false << 6;
            row("client's own value kept") << "5" << 40 << false << 40;
            row("lines alone move the document") << "7" << -1 << true << 8;
        }
    }
    void counterRule()
    {
        QFETCH(QString, backend);
        QFETCH(QString, start);
        QFETCH(int, clientFlag);
        QFETCH(bool, lineOnly);
        QFETCH(int, expectedHead);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = TwoLineDocument(dbs_, backend);
        {
            auto db = OpenDatabase(config);
            db->Exec("UPDATE GSPTJ SET FLAG = " + (start.isEmpty() ? std::string("NULL") : start.toStdString()) +
                     " WHERE TJ001 = 'E0003'");
            db->Exec("UPDATE GSPTK SET FLAG = 998 WHERE TK001 = 'E0003' AND TK002 = '0001'");
        }
        Client c;
        Connect(c, config, "U001");
        c.Open("GSPTJ.TJ001 = 'E0003'");
        if (lineOnly) {
            Change(c, Edit::Line, "L");
        } else {
            c.main->Edit();
            c.main->FieldByName("TJ009").SetAsString("Y");
            if (clientFlag >= 0)
                c.main->FieldByName("FLAG").SetAsInteger(clientFlag);
            c.main->Post();
        }
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        QCOMPARE(Count(config, "SELECT FLAG FROM GSPTJ WHERE TJ001 = 'E0003'"), int64_t{expectedHead});
        QCOMPARE(Count(config, "SELECT FLAG FROM GSPTK WHERE TK001 = 'E0003' AND TK002 = '0001'"),
                 int64_t{lineOnly ? 999 : 998});
    }

    // Who made a new document and its lines, for which company and group,
    // and when, come from the signed-on session and the server's date:
    // whatever the packet says, and when it leaves the columns out.
    void insertStampsComeFromTheSession_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("forged");  // else the packet has no audit columns at all
        for (const char* b : {"sqlite", "postgresql"}) {
            QTest::newRow((std::string(b) + "/forged values").c_str()) << QString(b) << true;
            QTest::newRow((std::string(b) + "/columns left out").c_str()) << QString(b) << false;
        }
    }
    void insertStampsComeFromTheSession()
    {
        QFETCH(QString, backend);
        QFETCH(bool, forged);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
        SignOn(server, "U004");  // of group G03
        TLayoutPtr layout = MainLayoutOf(server);
        if (!forged)
            layout = Without(layout, {"CREATOR", "COMPANY", "CREATE_DATE", "USR_GROUP", "MODIFIER", "MODI_DATE"});
        TDataPacket delta = PacketFromVariant(InsertDocument(layout, "E0299", 2, "n"));
        if (forged) {
            auto forge = [](const TRecordLayout& l, TRowValues& v) {
                const std::pair<const char*, const char*> values[] = {
                    {"CREATOR", "DS"},           {"COMPANY", "OTHER"},  {"CREATE_DATE", "19990101"},
                    {"USR_GROUP", "G02"},        {"MODIFIER", "U001"}, {"MODI_DATE", "19990101"}};
                for (auto [name, value] : values)
                    v.SetText(Field(l, name), value);
            };
            TDataRow& head = *delta.rows->rows[0];
            forge(*delta.layout, head.values);
            size_t nested = Field(*delta.layout, "qryBody");
            for (auto& line : head.values.Nested(nested)->rows)
                forge(*delta.layout->fields[nested].nested, line->values);
        }
        Variant answer = OleCall(server, "AS_ApplyUpdates", {"pvdMain", PacketToVariant(delta), 0});
        QCOMPARE(answer[1].AsInteger(), 0);
        std::string expected = "U004|DEMO|" + TodayText() + "|G03|-|-";
        QCOMPARE(Stamps(config, "E0299"), expected);
        QCOMPARE(Stamps(config, "E0299", "0001"), expected);
        QCOMPARE(Stamps(config, "E0299", "0002"), expected);
    }

    // A change never hands a document to another owner: a client that
    // changes an owner column of the header or of a line is refused and
    // nothing is written; one that sends them as read saves, with the
    // session's user and the server's date as the change stamps.
    void ownerColumnsCannotBeChanged_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("column");  // "" none, "line:" prefix a line's column
        for (const char* b : {"sqlite", "postgresql"})
            for (const char* col : {"", "CREATOR", "COMPANY", "CREATE_DATE", "USR_GROUP", "line:CREATOR", "line:USR_GROUP"})
                QTest::newRow((std::string(b) + "/" + (*col ? col : "sent as read")).c_str()) << QString(b)
                                                                                               << QString(col);
    }
    void ownerColumnsCannotBeChanged()
    {
        QFETCH(QString, backend);
        QFETCH(QString, column);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = TwoLineDocument(dbs_, backend);
        {
            auto db = OpenDatabase(config);
            db->Exec("UPDATE GSPTK SET CREATOR = 'U005', COMPANY = 'DEMO', CREATE_DATE = '20240101', USR_GROUP = 'G03' "
                     "WHERE TK001 = 'E0003'");
        }
        std::string head = Stamps(config, "E0003"), line = Stamps(config, "E0003", "0001");
        Client c;
        Connect(c, config, "U001");
        c.Open("GSPTJ.TJ001 = 'E0003'");
        bool onLine = column.startsWith("line:");
        std::string name = column.mid(onLine ? 5 : 0).toStdString();
        c.main->Edit();
        c.main->FieldByName("TJ004").SetAsString("changed");
        c.main->FieldByName("MODIFIER").SetAsString("NOBODY");  // never taken from the packet
        if (column.isEmpty())
            c.main->FieldByName("CREATOR").SetAsString(c.main->FieldByName("CREATOR").AsString());
        else if (!onLine)
            c.main->FieldByName(name).SetAsString("FORGED");
        c.main->Post();
        c.body->First();
        c.body->Edit();
        c.body->FieldByName("TK004").SetAsString("ITEM-00002");
        if (onLine)
            c.body->FieldByName(name).SetAsString("FORGED");
        c.body->Post();
        int errors = c.main->ApplyUpdates(0);
        if (!column.isEmpty()) {
            QCOMPARE(errors, 1);
            QVERIFY2(c.Refused(name + " is set by the server"), c.refused.empty() ? "nothing" : c.refused[0].c_str());
            QCOMPARE(Stamps(config, "E0003"), head);
            QCOMPARE(Stamps(config, "E0003", "0001"), line);
            QCOMPARE(Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = 'E0003'")[0] == "changed", false);
            return;
        }
        QCOMPARE(errors, 0);
        std::string stamped = "|U001|" + TodayText();
        auto owner = [](const std::string& stamps) { return stamps.substr(0, stamps.rfind('|', stamps.rfind('|') - 1)); };
        QCOMPARE(Stamps(config, "E0003"), owner(head) + stamped);
        QCOMPARE(Stamps(config, "E0003", "0001"), owner(line) + stamped);
        QCOMPARE(Stamps(config, "E0003", "0002"), owner(line) + "|-|-");  // not changed, not stamped
        QCOMPARE(Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = 'E0003'")[0], std::string("changed"));
    }

    // A packet that claims other owner values as the ones read (no visible
    // change) writes nothing into the owner columns either.
    void ownerColumnsClaimedAsReadAreIgnored()
    {
        DbConfig config = TwoLineDocument(dbs_, "sqlite");
        std::string before = Stamps(config, "E0003");
        Client c;
        Connect(c, config, "U001");
        c.Open("GSPTJ.TJ001 = 'E0003'");
        c.main->Edit();
        c.main->FieldByName("TJ004").SetAsString("changed");
        c.main->FieldByName("CREATOR").SetAsString("U001");
        c.main->Post();
        TDataPacket delta = PacketFromVariant(c.main->Delta());
        TDataRow& row = *delta.rows->rows[0];
        QVERIFY(row.original);
        row.original->SetText(Field(*delta.layout, "CREATOR"), "U001");
        Variant answer = OleCall(c.server, "AS_ApplyUpdates", {"pvdMain", PacketToVariant(delta), 0});
        QCOMPARE(answer[1].AsInteger(), 0);
        QCOMPARE(Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = 'E0003'")[0], std::string("changed"));
        QCOMPARE(Stamps(config, "E0003").substr(0, before.find('|')), before.substr(0, before.find('|')));
        QVERIFY(before.rfind("U001|", 0) != 0);  // the document was not U001's to begin with
    }

    // Inserts numbered by the server in concurrent sessions: every one gets
    // a number of its own, none is refused, and the numbers have no gaps.
    void concurrentInsertsGetTheirOwnNumbers_data() { Backends(); }
    void concurrentInsertsGetTheirOwnNumbers()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        constexpr int kSessions = 4, kEach = 12, kLines = 4;
        std::atomic<int> ready{0};
        std::vector<std::string> failures(kSessions);
        std::vector<std::thread> threads;
        for (int t = 0; t < kSessions; ++t)
            threads.emplace_back([&, t] {
                try {
                    Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
                    SignOn(server);
                    OleCall(server, "SetIsSeq", {true});
                    TLayoutPtr layout = MainLayoutOf(server);
                    ++ready;
                    while (ready < kSessions)
                        std::this_thread::yield();
                    for (int i = 0; i < kEach; ++i) {
                        Variant answer = OleCall(server, "AS_ApplyUpdates",
                                                 {"pvdMain", InsertDocument(layout, "S00000000", kLines, "n"), 0});
                        if (answer[1].AsInteger() != 0) {
                            TDataPacket errors = PacketFromVariant(answer[0]);
                            for (const auto& r : errors.rows->rows)
                                if (r->error)
                                    failures[static_cast<size_t>(t)] += r->error->message + "\n";
                        }
                    }
                } catch (const std::exception& e) {
                    failures[static_cast<size_t>(t)] += e.what();
                }
            });
        for (auto& th : threads)
            th.join();
        for (const std::string& f : failures)
            QVERIFY2(f.empty(), f.c_str());
        const int total = kSessions * kEach;
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 LIKE 'S%'"), int64_t{total});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE 'S%'"), int64_t{total * kLines});
        std::vector<std::string> keys = Texts(config, "SELECT TJ001 FROM GSPTJ WHERE TJ001 LIKE 'S%' ORDER BY TJ001");
        QCOMPARE(keys.front(), std::string("S00000001"));
        QCOMPARE(keys.back(), "S000000" + std::to_string(total));
    }

    // A whole result (packet size -1) of more documents than a statement
    // takes variables (32766 in SQLite's default build, 65535 in
    // PostgreSQL) still carries every document's lines.
    void wholeResultOfManyDocuments_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("documents");
        QTest::newRow("sqlite") << "sqlite" << 33000;
        QTest::newRow("postgresql") << "postgresql" << 66000;
    }
    void wholeResultOfManyDocuments()
    {
        QFETCH(QString, backend);
        QFETCH(int, documents);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        {
            auto db = OpenDatabase(config);
            std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                  std::to_string(documents) + ") ";
            InTransaction(*db, [&] {
                db->Exec(numbers + "INSERT INTO GSPTJ (TJ001, TJ003, FLAG) SELECT 'B' || i, '1', 0 FROM n");
                db->Exec(numbers + "INSERT INTO GSPTK (TK001, TK002, TK004, FLAG) SELECT 'B' || i, '0001', 'L' || i, 0 "
                                   "FROM n");
            });
        }
        Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
        SignOn(server);
        Variant answer = OleCall(server, "AS_GetRecords",
                                 {"pvdMain", -1, 0, VarArrayOf({Variant("GSPTJ.TJ001 LIKE 'B%'"), Variant("")})});
        QCOMPARE(answer[1].AsInteger(), documents);
        TDataPacket p = PacketFromVariant(answer[0]);
        QCOMPARE(p.rows->rows.size(), static_cast<size_t>(documents));
        size_t nested = Field(*p.layout, "qryBody");
        const TRecordLayout& ll = *p.layout->fields[nested].nested;
        size_t tk004 = Field(ll, "TK004");
        int wrong = 0;
        for (const auto& r : p.rows->rows) {
            const TRowSetPtr& lines = r->values.Nested(nested);
            std::string key(r->values.Text(0));
            if (!lines || lines->rows.size() != 1 || lines->rows[0]->values.Text(tk004) != "L" + key.substr(1))
                ++wrong;
        }
        QCOMPARE(wrong, 0);
    }

    // A scheme delta whose layout has no CREATOR cannot show whose schemes
    // it changes: every row is refused, nothing is written.
    void schemeDeltaWithoutOwnerIsRefused()
    {
        DbConfig config = dbs_.New("sqlite");
        Variant server(DispatchPtr(std::make_shared<AppServerObject>(config)));
        SignOn(server, "DS");
        int64_t before = Count(config, "SELECT COUNT(*) FROM DOCUS");
        auto layout = std::make_shared<TRecordLayout>();
        for (const char* f : {"NCONDITION", "PROGRAMME", "VCONDITION"})
            layout->fields.push_back({f, ftString, 60, 0, nullptr});
        ValidateLayout(*layout);
        TDataPacket d;
        d.kind = TPacketKind::Delta;
        d.layout = layout;
        d.rows = std::make_shared<TRowSet>();
        for (uint32_t id : {1u, 2u}) {  // an insert and a change
            auto r = NewRow(*layout, id);
            r->values.SetText(0, "Nobody" + std::to_string(id));
            r->values.SetText(1, "QTMI22");
            r->values.SetText(2, "1=1");
            if (id == 2) {
                r->status = usModified;
                r->original = std::make_unique<TRowValues>(r->values);
                r->values.SetUnassigned(0);
                r->values.SetUnassigned(1);
            }
            d.rows->rows.push_back(std::move(r));
        }
        Variant answer = OleCall(server, "AS_ApplyUpdates", {"pvdConSave", PacketToVariant(d), -1});
        QCOMPARE(answer[1].AsInteger(), 2);
        TDataPacket errors = PacketFromVariant(answer[0]);
        for (const auto& r : errors.rows->rows)
            QVERIFY(r->error && r->error->message.find("own query schemes") != std::string::npos);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM DOCUS"), before);
    }

    // Log lines: control characters become escapes, other bytes (a GB text
    // whose trail byte is a backslash among them) pass unchanged.
    void logLinesEscapeControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("signed on: user U001") << QByteArray("signed on: user U001");
        QTest::newRow("CR LF") << QByteArray("user U001\r\n[2024/01/01] signed on: user ADMIN")
                               << QByteArray("user U001\\r\\n[2024/01/01] signed on: user ADMIN");
        QTest::newRow("tab, NUL, escape, DEL") << QByteArray("a\tb\0c\x1b[2Jd\x7f", 11)
                                               << QByteArray("a\\tb\\x00c\\x1b[2Jd\\x7f");
        QTest::newRow("GB text") << QByteArray(Utf8ToAnsi("用户 玩家", 936).c_str())
                                 << QByteArray(Utf8ToAnsi("用户 玩家", 936).c_str());
    }
    void logLinesEscapeControlCharacters()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, written);
        std::string out = EscapeLogLine(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        QCOMPARE(QByteArray::fromStdString(out), written);
        QVERIFY(out.find('\n') == std::string::npos && out.find('\r') == std::string::npos);
    }

    // The daemon's log: a user name with CR/LF cannot start a line of its own.
    void daemonLogCannotBeForged()
    {
        QTemporaryDir dir;
        QString file = dir.filePath("demo.db"), log = dir.filePath("server.log");
        QCOMPARE(QProcess::execute(APPSERVER_BIN, {"--create-demo", file}), 0);
        int port = FreePort();
        QProcess d;
        d.start(APPSERVER_BIN, {"--sqlite", file, "--port", QString::number(port), "--log", log});
        QVERIFY(d.waitForReadyRead(10000));
        {
            TSocketConnection conn;
            conn.Address = "localhost";
            conn.Port = port;
            conn.Open();
            Variant server = conn.AppServer();
            const char* forged = "NOBODY\r\n[2024/01/01 00:00:00:000] signed on: user ADMIN, company DEMO";
            Variant r = OleCall(server, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(Utf8ToWide(forged)),
                                                                Variant(u"DEMO"), Variant(u"DEMO"), Variant(u"True"),
                                                                Variant(u"False")})});
            QCOMPARE(r.AsInteger(), 1);  // no such user
        }
        d.terminate();
        QVERIFY(d.waitForFinished(10000));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QRegularExpression stamp("^\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] ");
        bool refusal = false;
        for (const QString& l : lines) {
            QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));
            QVERIFY2(!l.contains("] signed on: user ADMIN") || l.contains("NOBODY\\r\\n["), qPrintable(l));
            refusal |= l.contains("sign-on refused (1): user NOBODY\\r\\n[2024/01/01");
        }
        QVERIFY2(refusal, qPrintable(lines.join("\n")));
    }
};

ZENTAR_TEST_MAIN(TestApply)
#include "tst_apply.moc"
