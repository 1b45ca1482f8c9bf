// The daemon killed (SIGKILL) at random moments while clients save documents
// with lines over TCP, then started again: every document is wholly saved or
// wholly absent, an update leaves all lines old or all new, and every save
// the server acknowledged is there. SQLite and a throw-away PostgreSQL
// cluster. ZENTAR_CRASH_SEED repeats a run.
#include "TestMain.h"

#include "ServerTestKit.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;

namespace {

constexpr int kSaves = 100;
constexpr int kLines = 5;

// What a document's lines and header carry: the tag of the save that wrote
// them. `pending` is a save whose answer never came (it may or may not have
// been committed when the server died).
struct Doc {
    std::string acked, pending;
};

// One save through cdsMain/cdsBody1: a new document with its lines, or every
// line and the header of an existing one to a new tag. True when the server
// answered without refusals.
bool Save(Client& c, const std::string& key, bool insert, const std::string& tag)
{
    if (insert) {
        c.Open("1=2");
        c.main->Append();
        c.main->FieldByName("TJ001").SetAsString(key);
        c.main->FieldByName("TJ003").SetAsString("1");
        c.main->FieldByName("TJ004").SetAsString(tag);
        c.main->FieldByName("FLAG").SetAsInteger(1);
        c.main->Post();
        for (int i = 1; i <= kLines; ++i) {
            c.body->Append();
            c.body->FieldByName("TK001").SetAsString(key);
            c.body->FieldByName("TK002").SetAsString("000" + std::to_string(i));
            c.body->FieldByName("TK004").SetAsString(tag);
            c.body->FieldByName("FLAG").SetAsInteger(1);
            c.body->Post();
        }
    } else {
        c.Open("GSPTJ.TJ001 = '" + key + "'");
        if (c.main->RecordCount() != 1)
            throw Exception("the document " + key + " was not read back");
        c.main->Edit();
        c.main->FieldByName("TJ004").SetAsString(tag);
        c.main->Post();
        for (c.body->First(); !c.body->Eof(); c.body->Next()) {
            c.body->Edit();
            c.body->FieldByName("TK004").SetAsString(tag);
            c.body->Post();
        }
    }
    c.refused.clear();
    return c.main->ApplyUpdates(0) == 0 && c.refused.empty();
}

}  // namespace

class TestCrash : public QObject {
    Q_OBJECT

    Databases dbs_;
    quint32 seed_ = 0;

    // The database after a crash: every document whole and of one save,
    // and every acknowledged save still there.
    static QString Check(const DbConfig& config, const std::map<std::string, Doc>& docs)
    {
        auto db = OpenDatabase(config);
        auto count = [&](const std::string& sql) {
            int64_t n = -1;
            db->Query(sql, {}, [&](const SqlRow& r) { n = r.Int(0); });
            return n;
        };
        if (int64_t n = count("SELECT COUNT(*) FROM GSPTJ WHERE TJ001 LIKE 'C%' AND NOT EXISTS "
                              "(SELECT 1 FROM GSPTK WHERE TK001 = TJ001)"))
            return QString("%1 document(s) without lines").arg(n);
        if (int64_t n = count("SELECT COUNT(*) FROM (SELECT TK001 FROM GSPTK WHERE TK001 LIKE 'C%' GROUP BY TK001 "
                              "HAVING COUNT(*) <> " + std::to_string(kLines) + ") x"))
            return QString("%1 document(s) with a part of their lines").arg(n);
        if (int64_t n = count("SELECT COUNT(*) FROM GSPTK JOIN GSPTJ ON TJ001 = TK001 WHERE TK001 LIKE 'C%' AND "
                              "TK004 <> TJ004"))
            return QString("%1 line(s) of another save than their document").arg(n);
        if (int64_t n = count("SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE 'C%' AND NOT EXISTS "
                              "(SELECT 1 FROM GSPTJ WHERE TJ001 = TK001)"))
            return QString("%1 line(s) without their document").arg(n);
        std::map<std::string, std::string> stored;
        db->Query("SELECT TJ001, TJ004 FROM GSPTJ WHERE TJ001 LIKE 'C%'", {},
                  [&](const SqlRow& r) { stored[std::string(r.Text(0))] = std::string(r.Text(1)); });
        for (auto& [key, d] : docs) {
            auto it = stored.find(key);
            std::string now = it == stored.end() ? std::string("(absent)") : it->second;
            bool ok = now == (d.acked.empty() ? std::string("(absent)") : d.acked) ||
                      (!d.pending.empty() && now == d.pending);
            if (!ok)
                return QString::fromStdString(key + " holds " + now + "; acknowledged " +
                                              (d.acked.empty() ? "nothing" : d.acked) + ", unanswered " +
                                              (d.pending.empty() ? "nothing" : d.pending));
        }
        for (auto& [key, tag] : stored)
            if (!docs.count(key))
                return QString::fromStdString(key + " was never saved");
        return {};
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        dbs_.Start();
        bool given = false;
        seed_ = qEnvironmentVariable("ZENTAR_CRASH_SEED").toUInt(&given);
        if (!given)
            seed_ = QRandomGenerator::global()->generate();
        qInfo("ZENTAR_CRASH_SEED=%u", seed_);
    }

    void killedDaemonLeavesWholeDocuments_data()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    void killedDaemonLeavesWholeDocuments()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        QStringList dbArgs = backend == "postgresql" ? QStringList{"--pg", QString::fromStdString(config.pgConnInfo)}
                                                     : QStringList{"--sqlite", QString::fromStdString(config.sqliteFile)};
        QRandomGenerator rng(seed_ ^ (backend == "postgresql" ? 0x9e3779b9u : 0u));
        std::map<std::string, Doc> docs;
        std::vector<std::string> keys;
        int saves = 0, rounds = 0, killedInSave = 0, next = 1;
        auto started = std::chrono::steady_clock::now();
        while (saves < kSaves) {
            ++rounds;
            int port = FreePort();
            QProcess daemon;
            daemon.start(APPSERVER_BIN, dbArgs + QStringList{"--listen", "127.0.0.1", "--port", QString::number(port)});
            QVERIFY2(daemon.waitForReadyRead(20000), qPrintable(daemon.readAllStandardError()));
            // The kill comes at a random moment of this round's saves (a
            // save takes a few milliseconds).
            auto delay = std::chrono::microseconds(rng.bounded(0, 15000));
            std::atomic<bool> signedOn{false}, killed{false};
            std::jthread killer([&, pid = daemon.processId()] {
                while (!signedOn)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(delay);
                killed = true;  // before the kill: a failure seen after it is always explained
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            });
            try {
                Client c;
                c.conn.Address = "localhost";  // 127.0.0.1 would mean the in-process server
                c.conn.Port = port;
                c.conn.Open();
                c.Attach(c.conn.AppServer());
                signedOn = true;
                while (saves < kSaves) {
                    bool insert = keys.empty() || rng.bounded(100) < 40;
                    std::string key = insert ? "C" + std::to_string(next++)
                                             : keys[rng.bounded(static_cast<quint32>(keys.size()))];
                    std::string tag = "v" + std::to_string(++saves);
                    Doc& d = docs[key];
                    d.pending = tag;
                    bool answered = false;
                    try {
                        answered = Save(c, key, insert, tag);
                    } catch (const std::exception&) {
                        if (killed)
                            ++killedInSave;
                        throw;
                    }
                    QVERIFY2(answered || killed, qPrintable("refused save " + QString::fromStdString(tag) + ": " +
                                                            QString::fromStdString(c.refused.empty() ? "" : c.refused[0])));
                    if (!answered)
                        break;
                    d.acked = tag;
                    d.pending.clear();
                    if (insert)
                        keys.push_back(key);
                }
            } catch (const std::exception& e) {
                // The server died under the client: what was sent last stays pending.
                signedOn = true;
                killer.join();
                QVERIFY2(killed, e.what());
            }
            signedOn = true;
            if (killer.joinable())
                killer.join();
            QVERIFY(daemon.waitForFinished(10000));
            QCOMPARE(daemon.exitStatus(), QProcess::CrashExit);
            QString broken = Check(config, docs);
            QVERIFY2(broken.isEmpty(), qPrintable(QString("round %1 (ZENTAR_CRASH_SEED=%2): %3")
                                                      .arg(rounds)
                                                      .arg(seed_)
                                                      .arg(broken)));
            // A document whose unanswered insert did not survive may be inserted again later.
            for (auto& [key, d] : docs)
                if (!d.pending.empty() && d.acked.empty() &&
                    Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = ?", {key}) == 1) {
                    d.acked = d.pending;
                    keys.push_back(key);
                }
            for (auto& [key, d] : docs)
                if (!d.pending.empty()) {
                    // The next save of this document must know which it is: read it back.
                    std::vector<std::string> now = Texts(config, "SELECT TJ004 FROM GSPTJ WHERE TJ001 = ?", {key});
                    d.acked = now.empty() ? std::string() : now[0];
                    d.pending.clear();
                }
        }
        qInfo("%s: %d saves in %d rounds, %d interrupted by the kill, %lld ms", qPrintable(backend), saves, rounds,
              killedInSave,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
        QVERIFY(rounds > 1);
    }
};

ZENTAR_TEST_MAIN(TestCrash)
#include "tst_crash.moc"
