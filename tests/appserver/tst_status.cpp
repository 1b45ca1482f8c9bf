// The status transactions of the application server (confirm, unconfirm,
// invalidate, cancel the invalidation) on SQLite and on a throw-away
// PostgreSQL cluster: what each leaves in the header and the lines, the
// refusals with their message codes, packets a hostile client could send,
// and the saves through pvdMain that would go around the transactions.
#include "TestMain.h"

#include "ServerTestKit.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;

namespace {

// Wraps a UTF-8 literal as the wide-text Variant the server packets carry; every text field of a
// Call is built through it.
Variant W(const std::string& utf8) { return Variant(Utf8ToWide(utf8)); }
// Empty or null Variants become an empty string instead of being converted, so an absent answer
// field compares equal to "".
std::string U8(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : WideToUtf8(v.AsWide()); }

// The parts of a StatusTransaction call; a test changes one of them.
struct Call {
    // p is the outer packet of ten values, in the inner array of seven, and pair the second
    // argument of two; in is kept apart so a test can change it after Of and Run still sends the
    // change.
    std::vector<Variant> p, in, pair;
    // When false, Run sends only the packet, so the server receives one argument instead of two.
    bool pairGiven = true;

    // Builds the request the tests start from: the inner array holds the operation at 2, the key
    // at 3, FLAG at 4, the date at 5 and the program at 6; the date defaults to 20261130.
    static Call Of(const std::string& op, const std::string& key, int32_t flag, const std::string& date = "20261130")
    {
        Call c;
        c.in = {W(""), W("N"), W(op), W(key), Variant(flag), W(date), W("QTMI22")};
        // Slot 5 is left as an empty Variant so Run puts the inner array there; a test that writes
        // its own value into p[5] keeps that value, because the slot is then no longer empty.
        c.p = {W("TXNQTMI22"), W("DEMO"), W("S"), W("U001"), W(""), Variant(), Variant(int32_t{936}),
               Variant(int32_t{936}), Variant(false), Variant()};
        c.pair = {W("TransManager.TxnManager"), W("QTMI22")};
        return c;
    }
    Variant Run(const Variant& server, const char* member = "StatusTransaction") const
    {
        std::vector<Variant> packet = p;
        // The size guard matters for hostile packets: a packet emptied or cut to five values has
        // no slot 5, and nothing is substituted.
        if (packet.size() > 5 && packet[5].IsEmpty())
            packet[5] = VarArrayOf(in);
        Variant pk = VarArrayOf(packet);
        // Both branches send a copy, so Run can be called again on the same Call with the same
        // result.
        if (!pairGiven)
            return OleCall(server, member, {pk});
        return OleCall(server, member, {pk, VarArrayOf(pair)});
    }
};

// The answer [done, ReturnSeq, ErrorCode, ResultDesc, ErrorDescript], checked for its shape.
struct Answer {
    // Fields default to false, zero and empty, so an answer without a ResultDesc array leaves
    // kind, descCode and args empty.
    bool done = false;
    int32_t code = 0;
    std::string kind, descCode, text;
    std::vector<std::string> args;
};
// Throws when the answer is not a five-element array, so a malformed reply fails the test with
// that text; ReturnSeq (v[1]) is never read.
Answer Read(const Variant& v)
{
    Answer a;
    if (!v.IsArray() || v.Array().ElementCount() != 5)
        throw Exception("the answer is not an array of five");
    a.done = v[0].AsBoolean();
    a.code = v[2].AsInteger();
    // ResultDesc is decoded only when it is an array, read as [kind, message code, arguments].
    if (v[3].IsArray()) {
        a.kind = U8(v[3][0]);
        a.descCode = U8(v[3][1]);
        Variant args = v[3][2];
        // Every argument goes through U8, so a null argument shows up as an empty string in args.
        for (const Variant& x : args.Array().Items())
            a.args.push_back(U8(x));
    }
    a.text = U8(v[4]);
    return a;
}

}  // namespace

// Each data-driven test has rows for sqlite and postgresql; a PostgreSQL row is skipped when
// dbs_.Skip says so, with the cluster's reason.
class TestStatus : public QObject {
    Q_OBJECT

    Databases dbs_;
    // Caches one DbConfig per backend, so the tests that go through Db share one database.
    std::map<QString, DbConfig> configs_;

    // Gives a test a single backend column with one row per backend.
    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    // One demo database per backend; every test sets up the documents it uses.
    DbConfig Db(const QString& backend)
    {
        // The first request for a backend creates its database through dbs_.New, and later ones
        // reuse it; rows left by one test are therefore seen by the next, which is why every test
        // resets its documents with Prepare.
        auto it = configs_.find(backend);
        if (it == configs_.end())
            it = configs_.emplace(backend, dbs_.New(backend)).first;
        return it->second;
    }
    // Document `key` in status `status` (confirmer set for "Y"), FLAG `flag`,
    // three lines carrying the same status with FLAG 3, all stamped by X long ago.
    static void Prepare(const DbConfig& config, const std::string& key, const std::string& status, int flag = 7)
    {
        // Lines and header are deleted first, so calling Prepare again with the same key starts
        // from exactly these rows.
        auto db = OpenDatabase(config);
        db->Exec("DELETE FROM GSPTK WHERE TK001 = ?", {key});
        db->Exec("DELETE FROM GSPTJ WHERE TJ001 = ?", {key});
        // The confirmer TJ007 is "DS" only for status Y. MODIFIER "X" and MODI_DATE 20000101 make
        // any write by the server visible, because a transaction stamps U001 and a newer date.
        db->Exec("INSERT INTO GSPTJ (TJ001, TJ002, TJ003, TJ004, TJ007, TJ008, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, "
                 "MODIFIER, MODI_DATE, FLAG) VALUES (?, '20240101', '2', 'reason', ?, ?, 'DEMO', 'U001', 'G01', "
                 "'20240101', 'X', '20000101', ?)",
                 {key, std::string(status == "Y" ? "DS" : ""), status, int64_t{flag}});
        // Three lines, 0001 to 0003, carry the header's status in TK005 with FLAG 3, so a
        // successful transaction is expected to leave FLAG 4 on each line.
        for (const char* seq : {"0001", "0002", "0003"})
            db->Exec("INSERT INTO GSPTK (TK001, TK002, TK004, TK005, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, "
                     "MODI_DATE, FLAG) VALUES (?, ?, 'ITEM-00001', ?, 'DEMO', 'U001', 'G01', '20240101', 'X', "
                     "'20000101', 3)",
                     {key, std::string(seq), status});
    }
    // Header and lines as "|"-joined texts: status, confirmer, FLAG, modifier, change date.
    static std::string Header(const DbConfig& config, const std::string& key)
    {
        // FLAG is concatenated directly and the texts through COALESCE, so a NULL text column
        // reads as empty. For example, a fresh "N" header reads "N||7|X|20000101".
        auto v = Texts(config,
                       "SELECT COALESCE(TJ008, '') || '|' || COALESCE(TJ007, '') || '|' || FLAG || '|' || "
                       "COALESCE(MODIFIER, '') || '|' || COALESCE(MODI_DATE, '') FROM GSPTJ WHERE TJ001 = ?",
                       {key});
        // A missing header reads "(no row)", so a deleted document never compares equal to a saved
        // snapshot.
        return v.empty() ? std::string("(no row)") : v[0];
    }
    static std::vector<std::string> Lines(const DbConfig& config, const std::string& key)
    {
        // Ordered by TK002, so two snapshots compare line by line in sequence order.
        return Texts(config,
                     "SELECT COALESCE(TK005, '') || '|' || FLAG || '|' || COALESCE(MODIFIER, '') || '|' || "
                     "COALESCE(MODI_DATE, '') FROM GSPTK WHERE TK001 = ? ORDER BY TK002",
                     {key});
    }
    // Each call gets a fresh server object signed on as `user`, so no session state carries over
    // from an earlier request.
    static Variant Server(const DbConfig& config, const char* user = "U001")
    {
        Variant s(DispatchPtr(std::make_shared<AppServerObject>(config)));
        SignOn(s, user);
        return s;
    }

private slots:
    // The code page is set and the databases are started once for the whole run; cleanupTestCase
    // stops only the PostgreSQL cluster.
    void initTestCase()
    {
        SetACP(936);
        dbs_.Start();
    }
    void cleanupTestCase() { dbs_.pg.Stop(); }

    // Every operation from every status: what it leaves, or the refusal
    // with its code; a refusal changes nothing, header or lines.
    void statusChanges_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("storedFlag");
        QTest::addColumn<int>("sentFlag");
        QTest::addColumn<QString>("to");    // the status left, or empty when refused
        QTest::addColumn<QString>("code");  // the refusal's message code
        struct Row {
            const char *from, *op;
            int stored, sent;
            const char *to, *code;
        } rows[] = {
            {"N", "DO", 7, 7, "Y", ""},          {"", "DO", 7, 7, "Y", ""},
            {"U", "DO", 7, 7, "Y", ""},          {"N", "DO", 999, 999, "Y", ""},  // FLAG wraps to 0
            {"Y", "DO", 7, 7, "", "200901"},     {"V", "DO", 7, 7, "", "200903"},
            {"N", "DO", 7, 6, "", "200906"},     {"N", "DO", 7, 8, "", "200906"},  // stale or forged FLAG
            {"Y", "UNDO", 7, 7, "N", ""},        {"U", "UNDO", 7, 7, "N", ""},
            {"N", "UNDO", 7, 7, "", "200902"},   {"V", "UNDO", 7, 7, "", "200903"},
            {"Y", "UNDO", 7, 5, "", "200906"},   {"N", "VOID", 7, 7, "V", ""},
            {"", "VOID", 7, 7, "V", ""},         {"Y", "VOID", 7, 7, "", "200904"},
            {"U", "VOID", 7, 7, "", "200904"},   {"V", "VOID", 7, 7, "", "200903"},
            {"N", "VOID", 7, 0, "", "200906"},   {"V", "UNVOID", 7, 7, "N", ""},
            {"N", "UNVOID", 7, 7, "", "200905"}, {"Y", "UNVOID", 7, 7, "", "200905"},
            {"V", "unvoid", 7, 7, "N", ""},  // the operation in any case
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Row& r : rows)
                QTest::newRow(QString("%1/%2 %3 %4->%5").arg(b, *r.from ? r.from : "empty", r.op).arg(r.stored).arg(r.sent).toUtf8())
                    << QString(b) << QString(r.from) << QString(r.op) << r.stored << r.sent << QString(r.to)
                    << QString(r.code);
    }
    void statusChanges()
    {
        QFETCH(QString, backend);
        QFETCH(QString, from);
        QFETCH(QString, op);
        QFETCH(int, storedFlag);
        QFETCH(int, sentFlag);
        QFETCH(QString, to);
        QFETCH(QString, code);
        // Skipping happens before Db, so no PostgreSQL database is requested when the cluster is
        // unavailable.
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = Db(backend);
        const std::string key = "E0001";
        // The stored FLAG goes into the row, while sentFlag goes into the packet; when they
        // differ, the request stands for a stale or forged client.
        Prepare(config, key, from.toStdString(), storedFlag);
        std::string header = Header(config, key);
        std::vector<std::string> lines = Lines(config, key);
        QCOMPARE(lines.size(), size_t{3});

        Answer a = Read(Call::Of(op.toStdString(), key, sentFlag).Run(Server(config)));
        // For a refusal, every part of the answer is checked: not done, the numeric code, kind
        // "E", the code again as the message code, and the key as its only argument. Header and
        // lines must equal the snapshots taken before the call.
        if (!code.isEmpty()) {
            QVERIFY(!a.done);
            QCOMPARE(a.code, code.toInt());
            QCOMPARE(a.kind, std::string("E"));
            QCOMPARE(QString::fromStdString(a.descCode), code);
            QCOMPARE(a.args, std::vector<std::string>{key});
            QVERIFY2(a.text.find(key) != std::string::npos, a.text.c_str());  // the message, in the database's language
            QCOMPARE(Header(config, key), header);
            QCOMPARE(Lines(config, key), lines);
            return;
        }
        QVERIFY2(a.done, a.text.c_str());
        QCOMPARE(a.code, 0);
        std::string s = to.toStdString();
        // The expected confirmer is traced from the row. A status left at "Y" means U001.
        // Otherwise UNDO (in any case) clears the confirmer. Otherwise "DS" is kept only when the
        // document was "Y". For example, "V" with UNVOID leaves N and an empty confirmer.
        std::string confirmer = s == "Y" ? "U001" : op.toUpper() == "UNDO" ? "" : (from == "Y" ? "DS" : "");
        // Without a confirm date column the confirm date is the confirm's change date.
        std::string date = op == "DO" ? "20261130" : TodayText();
        // The header's FLAG is the stored one plus one, modulo 1000: 7 gives 8, and 999 gives 1000
        // % 1000 = 0.
        QCOMPARE(Header(config, key), s + "|" + confirmer + "|" + std::to_string((storedFlag + 1) % 1000) + "|U001|" + date);
        // Every line goes from FLAG 3 to 4 and takes the new status, modifier and date along with
        // the header.
        for (const std::string& line : Lines(config, key))
            QCOMPARE(line, s + "|4|U001|" + date);
    }

    // Requests that are not what the form sends: refused with a clear code,
    // nothing changed. Values reach the statements bound, so a key made of
    // SQL is only a key that does not exist.
    void hostilePackets_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        // A row carries only an index into Hostile(), and the test looks the case up again by that
        // index.
        for (const char* b : {"sqlite", "postgresql"})
            for (int i = 0; i < static_cast<int>(Hostile().size()); ++i)
                QTest::newRow((std::string(b) + "/" + Hostile()[static_cast<size_t>(i)].name).c_str()) << QString(b) << i;
    }
    void hostilePackets()
    {
        QFETCH(QString, backend);
        QFETCH(int, index);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        // The reference points into the function-local static vector, so it stays valid for the
        // rest of the run.
        const HostileCase& h = Hostile()[static_cast<size_t>(index)];
        DbConfig config = Db(backend);
        Prepare(config, "E0001", "N");
        std::string header = Header(config, "E0001");
        std::vector<std::string> lines = Lines(config, "E0001");
        // The starting request is a valid DO on an "N" document with the matching FLAG 7, so any
        // refusal comes from the change the case makes.
        Call c = Call::Of("DO", "E0001", 7);
        h.change(c);
        Answer a = Read(c.Run(Server(config)));
        QVERIFY(!a.done);
        QCOMPARE(a.code, h.code);
        // The message code in ResultDesc is the numeric code written as decimal text.
        QCOMPARE(a.descCode, std::to_string(h.code));
        QVERIFY(!a.text.empty());
        QCOMPARE(Header(config, "E0001"), header);
        QCOMPARE(Lines(config, "E0001"), lines);
    }

    // The definition table decides what a transaction touches: a program
    // whose header keeps a confirm date gets it there (and MODI_DATE the
    // server's date); a definition naming a column the table lacks fails the
    // call and changes nothing, so no name from it reaches a statement unchecked.
    void definitionDecides_data() { Backends(); }
    void definitionDecides()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        // Uses dbs_.New rather than Db, so the TXNDF changes below stay in a database no other
        // test reads.
        DbConfig config = dbs_.New(backend);
        Prepare(config, "E0001", "N");
        auto db = OpenDatabase(config);
        // Names UDF01 in TD006, and the test then expects the confirm date in that column of the
        // header.
        db->Exec("UPDATE TXNDF SET TD006 = 'UDF01' WHERE TD001 = 'QTMI22'");
        auto confirmDate = [&] { return Texts(config, "SELECT COALESCE(UDF01, '') FROM GSPTJ WHERE TJ001 = 'E0001'")[0]; };
        QVERIFY(Read(Call::Of("DO", "E0001", 7, "20261130").Run(Server(config))).done);
        QCOMPARE(confirmDate(), std::string("20261130"));
        // FLAG goes from 7 to 8. With a confirm date column, MODI_DATE is today's date rather than
        // the sent 20261130, unlike in statusChanges.
        QCOMPARE(Header(config, "E0001"), "Y|U001|8|U001|" + TodayText());
        // UNDO is sent with the new FLAG 8 and an empty date, and the confirm date column is
        // expected to be cleared.
        QVERIFY(Read(Call::Of("UNDO", "E0001", 8, "").Run(Server(config))).done);
        QCOMPARE(confirmDate(), std::string());

        // After DO and UNDO the FLAG is 9, so the request below sends the right FLAG; its failure
        // can only come from this definition value.
        db->Exec("UPDATE TXNDF SET TD004 = 'TJ008;DROP TABLE X' WHERE TD001 = 'QTMI22'");
        std::string header = Header(config, "E0001");
        // This failure surfaces as a thrown EOleError rather than a refusal answer; header and
        // lines are then compared with their state before the call.
        QVERIFY_THROWS_EXCEPTION(EOleError, Call::Of("DO", "E0001", 9).Run(Server(config)));
        QCOMPARE(Header(config, "E0001"), header);
        QCOMPARE(Lines(config, "E0001").size(), size_t{3});
    }

    // Only a signed-on session runs transactions.
    void needsSignOn()
    {
        DbConfig config = Db("sqlite");
        // The server object is built as in Server but SignOn is left out.
        Variant s(DispatchPtr(std::make_shared<AppServerObject>(config)));
        QVERIFY_THROWS_EXCEPTION(EOleError, Call::Of("DO", "E0001", 7).Run(s));
    }

    // Saves through pvdMain never go around the transactions: a confirmed,
    // unconfirmed or invalidated document is neither changed nor deleted
    // (its lines neither), and no save sets a status column to anything but
    // what is stored. The whole packet is refused, even when the client
    // would accept rows in error, and the refusal carries its code.
    void savesCannotChangeStatus_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("stored");  // status of E0001
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("code");  // 0: saved
        struct Row {
            const char *stored, *edit;
            int code;
        } rows[] = {
            {"N", "reason", 0},       {"N", "status as stored", 0}, {"N", "line", 0},
            {"Y", "reason", 200908},  {"U", "reason", 200908},      {"V", "delete", 200908},
            {"Y", "line", 200908},    {"V", "line delete", 200908}, {"N", "status Y", 200909},
            {"N", "status V", 200909}, {"N", "confirmer", 200909},  {"N", "line status Y", 200909},
            {"N", "new line Y", 200909}, {"N", "new document Y", 200909}, {"N", "new document N", 0},
            {"N", "new document confirmer", 200909},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Row& r : rows)
                QTest::newRow((std::string(b) + "/" + r.stored + " " + r.edit).c_str())
                    << QString(b) << QString(r.stored) << QString(r.edit) << r.code;
    }
    void savesCannotChangeStatus()
    {
        QFETCH(QString, backend);
        QFETCH(QString, stored);
        QFETCH(QString, edit);
        QFETCH(int, code);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = Db(backend);
        // key is the document under test, other carries a harmless change in the same packet, and
        // fresh is the key for documents the client appends.
        const std::string key = "E0001", other = "E0002", fresh = "E0299";
        Prepare(config, key, stored.toStdString());
        Prepare(config, other, "N");
        {
            auto db = OpenDatabase(config);
            // Removes a fresh header that an earlier "new document N" row saved, because the
            // refused rows expect no such document at the end.
            db->Exec("DELETE FROM GSPTJ WHERE TJ001 = ?", {fresh});
        }
        std::string header = Header(config, key), otherHeader = Header(config, other);
        std::vector<std::string> lines = Lines(config, key);

        Client c;
        c.Attach(Server(config));
        c.Open("GSPTJ.TJ001 IN ('E0001', 'E0002')");
        std::vector<int> codes;
        // Records each reconcile error's code and answers raSkip for every row, so all errors are
        // collected and their count can be compared with ApplyUpdates' result.
        auto onError = [&](TClientDataSet&, EReconcileError& e, TUpdateKind) {
            codes.push_back(e.ErrorCode());
            return raSkip;
        };
        c.main->OnReconcileError = onError;
        c.body->OnReconcileError = onError;
        // A harmless change of the other document travels in the same packet.
        QVERIFY(c.main->Locate("TJ001", Variant(other)));
        c.main->Edit();
        c.main->FieldByName("TJ004").SetAsString("other changed");
        c.main->Post();
        std::string e = edit.toStdString();
        // rfind with position 0 tests for a prefix, matching all three "new document" rows.
        if (e.rfind("new document", 0) == 0) {
            c.main->Append();
            c.main->FieldByName("TJ001").SetAsString(fresh);
            c.main->FieldByName("TJ003").SetAsString("1");
            c.main->FieldByName("TJ008").SetAsString(e == "new document Y" ? "Y" : "N");
            if (e == "new document confirmer")
                c.main->FieldByName("TJ007").SetAsString("U001");
            c.main->FieldByName("FLAG").SetAsInteger(1);
            c.main->Post();
        } else {
            QVERIFY(c.main->Locate("TJ001", Variant(key)));
            if (e == "delete") {
                c.main->Delete();
            } else if (e.rfind("line", 0) == 0 || e == "new line Y") {
                c.body->First();
                if (e == "line delete") {
                    c.body->Delete();
                } else if (e == "new line Y") {
                    c.body->Append();
                    c.body->FieldByName("TK001").SetAsString(key);
                    c.body->FieldByName("TK002").SetAsString("0009");
                    c.body->FieldByName("TK004").SetAsString("ITEM-00002");
                    c.body->FieldByName("TK005").SetAsString("Y");
                    c.body->FieldByName("FLAG").SetAsInteger(1);
                    c.body->Post();
                } else {
                    c.body->Edit();
                    c.body->FieldByName("TK004").SetAsString("ITEM-00003");
                    if (e == "line status Y")
                        c.body->FieldByName("TK005").SetAsString("Y");
                    c.body->Post();
                }
            } else {
                c.main->Edit();
                c.main->FieldByName("TJ004").SetAsString("changed");
                if (e == "status as stored")
                    c.main->FieldByName("TJ008").SetAsString(stored.toStdString());
                // substr(7) takes what follows "status ", so "status V" writes "V".
                if (e == "status Y" || e == "status V")
                    c.main->FieldByName("TJ008").SetAsString(e.substr(7));
                if (e == "confirmer")
                    c.main->FieldByName("TJ007").SetAsString("U001");
                c.main->Post();
            }
        }
        // Returns how many rows were in error; every refusal case compares it with the number of
        // codes collected.
        int errors = c.main->ApplyUpdates(-1);
        if (code == 0) {
            QCOMPARE(errors, 0);
            QVERIFY(codes.empty());
            QCOMPARE(Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = ?", {other})[0], std::string("other changed"));
            return;
        }
        // The refusal with its code; every other change reported as not saved.
        QCOMPARE(errors, static_cast<int>(codes.size()));
        QCOMPARE(std::count(codes.begin(), codes.end(), code), 1);
        QCOMPARE(std::count(codes.begin(), codes.end(), 5), static_cast<long>(codes.size()) - 1);
        QVERIFY(codes.size() >= 2);  // the other document's change at least
        QCOMPARE(Header(config, key), header);
        QCOMPARE(Lines(config, key), lines);
        QCOMPARE(Header(config, other), otherHeader);
        // The other document still reads "reason", the value Prepare wrote, so its harmless change
        // was not saved when the packet was refused.
        QCOMPARE(Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = ?", {other})[0], std::string("reason"));
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = ?", {fresh}), int64_t{0});
    }

    // The check before a send for approval answers as the transaction would,
    // refuses a document already queued or held by the workflow, and never
    // writes; the transaction itself refuses a document the workflow holds.
    void approvalCheck_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("approval");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("checkCode");        // 0: the check passes
        QTest::addColumn<int>("transactionCode");  // what DoIt2 would answer
        struct Row {
            const char *from, *approval;
            bool queued;
            const char* op;
            int check, transaction;
        } rows[] = {
            {"N", "N", false, "DO", 0, 0},           {"N", "3", false, "DO", 0, 0},
            {"Y", "0", false, "UNDO", 0, 0},         {"N", "2", false, "VOID", 0, 0},
            {"N", "N", true, "DO", 200130, 0},       {"Y", "N", false, "DO", 200901, 200901},
            {"N", "N", false, "UNDO", 200902, 200902}, {"N", "S", false, "DO", 200133, 200133},
            {"N", "1", false, "VOID", 200133, 200133}, {"Y", "6", false, "UNDO", 200133, 200133},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Row& r : rows)
                QTest::newRow(QString("%1/%2 %3%4 %5").arg(b, r.from, r.approval, r.queued ? " queued" : "", r.op).toUtf8())
                    << QString(b) << QString(r.from) << QString(r.approval) << r.queued << QString(r.op) << r.check
                    << r.transaction;
    }
    void approvalCheck()
    {
        QFETCH(QString, backend);
        QFETCH(QString, from);
        QFETCH(QString, approval);
        QFETCH(bool, queued);
        QFETCH(QString, op);
        QFETCH(int, checkCode);
        QFETCH(int, transactionCode);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = Db(backend);
        // A key of its own keeps the workflow rows apart from E0001, which the other tests use.
        const std::string key = "E0003";
        Prepare(config, key, from.toStdString());
        {
            auto db = OpenDatabase(config);
            // TJ009 holds the approval state taken from the row. Queue entries for this key left
            // by earlier rows are deleted, so only a "queued" row has one.
            db->Exec("UPDATE GSPTJ SET TJ009 = ? WHERE TJ001 = ?", {approval.toStdString(), key});
            db->Exec("DELETE FROM VLJOBQUE WHERE VL001 = 'DEMO' AND VL002 = 'QTMI22' AND VL003 = ?", {key});
            if (queued)
                db->Exec("INSERT INTO VLJOBQUE (VL001, VL002, VL003, VL004, VL009) VALUES ('DEMO', 'QTMI22', ?, "
                         "'20260101000000000', '0')",
                         {key});
        }
        std::string header = Header(config, key);
        std::vector<std::string> lines = Lines(config, key);
        // The check receives the same packet as the transaction; only the member name differs.
        Answer a = Read(Call::Of(op.toStdString(), key, 7).Run(Server(config), "StatusCheck"));
        QCOMPARE(a.done, checkCode == 0);
        if (checkCode) {
            QCOMPARE(a.code, checkCode);
            QCOMPARE(a.kind, std::string("E"));
            QCOMPARE(QString::fromStdString(a.descCode), QString::number(checkCode));
            QVERIFY(!a.text.empty());
        }
        // Whether it passes or refuses, the check must leave header and lines exactly as they
        // were.
        QCOMPARE(Header(config, key), header);
        QCOMPARE(Lines(config, key), lines);

        // The transaction can succeed where the check refused: the queued "N" DO row expects
        // 200130 from the check and 0 here.
        a = Read(Call::Of(op.toStdString(), key, 7).Run(Server(config)));
        QCOMPARE(a.done, transactionCode == 0);
        if (transactionCode) {
            QCOMPARE(a.code, transactionCode);
            // Only refusals are checked against the snapshot, since a successful transaction
            // changes the header.
            QCOMPARE(Header(config, key), header);
        }
    }

private:
    // A named change to a valid Call, with the code the server must refuse it with.
    struct HostileCase {
        const char* name;
        std::function<void(Call&)> change;
        int32_t code;
    };
    static const std::vector<HostileCase>& Hostile()
    {
        // A function-local static is built once, on first use, so the data function and the test
        // see the same cases at the same indices.
        static const std::vector<HostileCase> cases = {
            {"packet of nine", [](Call& c) { c.p.pop_back(); }, 200910},
            {"packet empty", [](Call& c) { c.p = {}; }, 200910},
            {"inner array a text", [](Call& c) { c.p[5] = W("E0001"); }, 200910},
            {"inner array one too long", [](Call& c) { c.in.insert(c.in.begin() + 4, W("0001")); }, 200910},
            {"unknown operation", [](Call& c) { c.in[2] = W("DELETE"); }, 200910},
            {"FLAG a text", [](Call& c) { c.in[4] = W("7"); }, 200910},
            {"FLAG a fraction", [](Call& c) { c.in[4] = Variant(7.0); }, 200910},
            {"key empty", [](Call& c) { c.in[3] = W("  "); }, 200910},
            {"key too long", [](Call& c) { c.in[3] = W("E0001E0001E"); }, 200910},
            {"key a number", [](Call& c) { c.in[3] = Variant(int32_t{1}); }, 200910},
            {"key made of SQL", [](Call& c) { c.in[3] = W("E0001' --"); }, 200907},
            {"no such document", [](Call& c) { c.in[3] = W("E9999"); }, 200907},
            {"confirm date not a date", [](Call& c) { c.in[5] = W("20261331"); }, 200910},
            {"confirm date missing", [](Call& c) { c.in[5] = W(""); }, 200910},
            {"another company", [](Call& c) { c.p[1] = W("OTHER"); }, 200912},
            {"another user", [](Call& c) { c.p[3] = W("DS"); }, 200910},
            {"another program", [](Call& c) { c.in[6] = W("QTMR22"); }, 200910},
            {"unknown transaction",
             [](Call& c) {
                 // The pair and the packet both name NOPE consistently and expect 200911; changing
                 // only the pair, as the next case does, expects 200910.
                 c.pair[1] = W("NOPE");
                 c.p[0] = W("TXNNOPE");
             },
             200911},
            {"packet names another transaction", [](Call& c) { c.pair[1] = W("OTHER"); }, 200910},
            {"not a server call", [](Call& c) { c.p[2] = W("C"); }, 200910},
            {"program flag a text", [](Call& c) { c.p[8] = W("True"); }, 200910},
            {"no pair", [](Call& c) { c.pairGiven = false; }, 200910},
            {"pair of one", [](Call& c) { c.pair.pop_back(); }, 200910},
        };
        // Returned by reference, so the cases are not copied on each lookup.
        return cases;
    }
};

ZENTAR_TEST_MAIN(TestStatus)
#include "tst_status.moc"
