// The objects a document form creates by name for the status changes and
// the item document: "TransManagerC.Class1" reaching the client's
// application server in this process and over TCP with the shared secret,
// "DmsC.DMSClass1" answering only files that may be opened, and the desktop
// service that checks a document again before opening it. The last test
// walks the form's chain: the validator's item document, the store, the
// desktop.
#include "TestMain.h"

#include "PrivateServer.h"
#include "ServerTestKit.h"

#include "DmsC.h"
#include "ServerConfig.h"
#include "WireServer.h"
#include "platform/DesktopService.h"
#include "support/RecordingDesktopService.h"
#include "support/ScriptedMessageService.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;
using zentar::test::PrivateServer;
using zentar::test::ServerSetup;

namespace {

Variant W(const std::string& utf8) { return Variant(Utf8ToWide(utf8)); }
std::string U8(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : WideToUtf8(v.AsWide()); }

// The packet the form builds for DoIt2, and its pair.
Variant Packet(const std::string& op, const std::string& key, int32_t flag)
{
    Variant in = VarArrayOf({W(""), W("N"), W(op), W(key), Variant(flag), W(TodayText()), W("QTMI22")});
    return VarArrayOf({W("TXNQTMI22"), W("DEMO"), W("S"), W("U001"), W(""), in, Variant(int32_t{936}),
                       Variant(int32_t{936}), Variant(false), Variant()});
}
Variant Pair() { return VarArrayOf({W("TransManager.TxnManager"), W("QTMI22")}); }

std::string Status(const DbConfig& config, const std::string& key)
{
    auto v = Texts(config, "SELECT COALESCE(TJ008, '') || '|' || FLAG FROM GSPTJ WHERE TJ001 = ?", {key});
    return v.empty() ? std::string("(no row)") : v[0];
}

void SetStatus(const DbConfig& config, const std::string& key, const std::string& status, int flag)
{
    auto db = OpenDatabase(config);
    db->Exec("UPDATE GSPTJ SET TJ008 = ?, FLAG = ? WHERE TJ001 = ?", {status, int64_t{flag}, key});
}

// A file with the given permissions (octal).
void WriteFile(const std::filesystem::path& p, const std::string& text, std::filesystem::perms perms)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(p, perms);
}

// The scripted message service of the test program, cleared.
ScriptedMessageService& Boxes()
{
    static std::shared_ptr<ScriptedMessageService> boxes = [] {
        auto b = std::make_shared<ScriptedMessageService>();
        SetMessageService(b);
        return b;
    }();
    return *boxes;
}

// An application server on a TCP port of its own that asks for the shared
// secret, serving the document store by name too; it counts the sessions.
struct TcpServer {
    std::atomic<int> sessions{0}, stores{0};
    std::unique_ptr<WireServer> server;

    TcpServer(const DbConfig& config, const std::string& secret)
    {
        WireServerOptions o;
        o.port = 0;
        o.secret = secret;
        server = std::make_unique<WireServer>(o, [this, config] {
            ++sessions;
            return std::make_shared<AppServerObject>(config);
        });
        server->AddNamedObject("DmsC.DMSClass1", [this, config] {
            ++stores;
            return std::make_shared<dms::TDmsServer>(config);
        });
        server->Start();
    }
    ~TcpServer() { server->Stop(); }
};

// The client's secret for the time of a test.
struct ClientSecret {
    QByteArray old = qgetenv("ZENTAR_APPSERVER_SECRET");
    bool had = qEnvironmentVariableIsSet("ZENTAR_APPSERVER_SECRET");
    explicit ClientSecret(const char* secret) { qputenv("ZENTAR_APPSERVER_SECRET", secret); }
    ~ClientSecret()
    {
        if (had)
            qputenv("ZENTAR_APPSERVER_SECRET", old);
        else
            qunsetenv("ZENTAR_APPSERVER_SECRET");
    }
};

}  // namespace

class TestObjects : public QObject {
    Q_OBJECT

    // The installation of the in-process tests: the client talks to
    // 127.0.0.1, the server folder holds the demo database and its documents.
    std::unique_ptr<PrivateServer> local_;
    DbConfig config_;
    std::filesystem::path documents_;

private slots:
    void initTestCase()
    {
        SetACP(936);
        local_ = std::make_unique<PrivateServer>();
        config_ = ConfigFromServerIni();
        QCOMPARE(config_.kind, DbKind::SQLite);
        auto db = OpenDatabase(config_, true);
        CreateSchema(*db);
        DemoOptions demo;
        demo.documentFolder = DemoDocumentFolder(config_.sqliteFile);
        documents_ = demo.documentFolder;
        CreateDemoData(*db, 936, demo);
    }
    void cleanupTestCase() { local_.reset(); }

    // In this process for the loopback address: a confirm, the same confirm
    // again refused with its code, and a packet refused before any server is
    // asked; CloseCOM ends the session.
    void transManagerInProcess()
    {
        SetStatus(config_, "E0001", "N", 7);
        Variant tm = CreateOleObject("TransManagerC.Class1");
        QCOMPARE(OleCall(tm, "DoIt2", {Packet("DO", "E0001", 7), Pair()}).AsBoolean(), true);
        QCOMPARE(U8(OleGet(tm, "ReturnSeq")), std::string());
        QCOMPARE(Status(config_, "E0001"), std::string("Y|8"));

        QCOMPARE(OleCall(tm, "DoIt2", {Packet("DO", "E0001", 8), Pair()}).AsBoolean(), false);
        QCOMPARE(OleGet(tm, "ErrorCode").AsInteger(), 200901);
        Variant desc = OleGet(tm, "ResultDesc");
        QVERIFY(desc.IsArray());
        QCOMPARE(U8(desc[0]), std::string("E"));
        QCOMPARE(U8(desc[1]), std::string("200901"));
        QCOMPARE(U8(desc[2][0]), std::string("E0001"));
        QVERIFY(U8(OleGet(tm, "ErrorDescript")).find("E0001") != std::string::npos);
        OleCall(tm, "CloseCOM");

        QCOMPARE(OleCall(tm, "DoIt2", {Packet("UNDO", "E0001", 8), Pair()}).AsBoolean(), true);  // a new session
        QCOMPARE(Status(config_, "E0001"), std::string("N|9"));
        QCOMPARE(OleCall(tm, "DoIt2", {VarArrayOf({W("TXNQTMI22")}), Pair()}).AsBoolean(), false);
        QCOMPARE(OleGet(tm, "ErrorCode").AsInteger(), 200910);
        QCOMPARE(Status(config_, "E0001"), std::string("N|9"));
        OleCall(tm, "CloseCOM");
    }

    // DoCheck asks the same server without changing anything: true for a
    // change that could be made, the refusal in ResultDesc otherwise (here a
    // document already waiting for its approval).
    void transManagerCheck()
    {
        SetStatus(config_, "E0004", "N", 5);
        auto db = OpenDatabase(config_);
        db->Exec("DELETE FROM VLJOBQUE WHERE VL001 = 'DEMO' AND VL002 = 'QTMI22' AND VL003 = 'E0004'");
        db->Exec("UPDATE GSPTJ SET TJ009 = 'N' WHERE TJ001 = 'E0004'");
        Variant tm = CreateOleObject("TransManagerC.Class1");
        QCOMPARE(OleCall(tm, "DoCheck", {Packet("DO", "E0004", 5), Pair()}).AsBoolean(), true);
        QCOMPARE(Status(config_, "E0004"), std::string("N|5"));
        db->Exec("INSERT INTO VLJOBQUE (VL001, VL002, VL003, VL004, VL009) VALUES ('DEMO', 'QTMI22', 'E0004', "
                 "'20260101000000000', '0')");
        QCOMPARE(OleCall(tm, "DoCheck", {Packet("DO", "E0004", 5), Pair()}).AsBoolean(), false);
        QCOMPARE(OleGet(tm, "ErrorCode").AsInteger(), 200130);
        Variant desc = OleGet(tm, "ResultDesc");
        QVERIFY(desc.IsArray());
        QCOMPARE(U8(desc[0]), std::string("E"));
        QCOMPARE(U8(desc[1]), std::string("200130"));
        QVERIFY(!U8(OleGet(tm, "ErrorDescript")).empty());
        QCOMPARE(Status(config_, "E0004"), std::string("N|5"));
        OleCall(tm, "CloseCOM");
    }

    // Over TCP to zentar-appserver's server with the installation's shared
    // secret; a client with another secret, or with no server listening,
    // gets a failure it can show (ResultDesc empty, ErrorDescript set) and
    // nothing changes.
    void transManagerOverTcp_data()
    {
        QTest::addColumn<QString>("clientSecret");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("done");
        QTest::newRow("shared secret") << "s3cret-of-the-site" << true << true;
        QTest::newRow("another secret") << "guessed" << true << false;
        QTest::newRow("nobody listening") << "s3cret-of-the-site" << false << false;
    }
    void transManagerOverTcp()
    {
        QFETCH(QString, clientSecret);
        QFETCH(bool, listening);
        QFETCH(bool, done);
        SetStatus(config_, "E0002", "N", 3);
        TcpServer tcp(config_, "s3cret-of-the-site");
        int port = listening ? tcp.server->Port() : FreePort();
        PrivateServer client(ServerSetup{{}, "localhost", port, {}});
        ClientSecret secret(clientSecret.toUtf8().constData());
        Variant tm = CreateOleObject("TransManagerC.Class1");
        QCOMPARE(OleCall(tm, "DoIt2", {Packet("VOID", "E0002", 3), Pair()}).AsBoolean(), done);
        OleCall(tm, "CloseCOM");
        if (done) {
            QCOMPARE(Status(config_, "E0002"), std::string("V|4"));
            QCOMPARE(tcp.sessions.load(), 1);
            return;
        }
        QCOMPARE(OleGet(tm, "ErrorCode").AsInteger(), -1);
        QVERIFY(OleGet(tm, "ResultDesc").IsEmpty());
        QVERIFY(!U8(OleGet(tm, "ErrorDescript")).empty());
        QCOMPARE(Status(config_, "E0002"), std::string("N|3"));
    }

    // CheckOut answers a path only for a file that may be opened, and says
    // why otherwise.
    void dmsCheckOut_data()
    {
        QTest::addColumn<Variant>("request");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("file");  // the path answered ends so
        auto r = [](const char* user, const char* mode, const char* doc, const char* rev) {
            return VarArrayOf({W(user), W(mode), W(doc), W(rev), W("")});
        };
        QTest::newRow("PDF") << r("U001", "R", "DOC000001", "A") << 0 << "ITEM-00001.pdf";
        QTest::newRow("text") << r("U004", "R", "DOC000002", "A") << 0 << "ITEM-00002.txt";
        QTest::newRow("file missing") << r("U001", "R", "DOC000090", "A") << -5 << "";
        QTest::newRow("directory") << r("U001", "R", "DOC000091", "A") << -6 << "";
        QTest::newRow("executable") << r("U001", "R", "DOC000092", "A") << -7 << "";
        QTest::newRow("program by its ending") << r("U001", "R", "DOC000093", "A") << -7 << "";
        QTest::newRow("not in the store") << r("U001", "R", "DOC000399", "A") << -4 << "";
        QTest::newRow("another revision") << r("U001", "R", "DOC000001", "B") << -4 << "";
        QTest::newRow("no document") << r("U001", "R", "", "") << -3 << "";
        QTest::newRow("unknown user") << r("NOBODY", "R", "DOC000001", "A") << -2 << "";
        QTest::newRow("writing") << r("U001", "W", "DOC000001", "A") << -1 << "";
        QTest::newRow("four elements") << VarArrayOf({W("U001"), W("R"), W("DOC000001"), W("A")}) << -1 << "";
        QTest::newRow("a number for the document") << VarArrayOf({W("U001"), W("R"), Variant(int32_t{1}), W("A"), W("")})
                                                    << -1 << "";
    }
    void dmsCheckOut()
    {
        QFETCH(Variant, request);
        QFETCH(int, result);
        QFETCH(QString, file);
        namespace fs = std::filesystem;
        {
            // The store's rows whose files are not documents.
            auto db = OpenDatabase(config_);
            db->Exec("DELETE FROM DMSDOC WHERE DC001 >= 'DOC000090'");
            WriteFile(documents_ / "tool", "#!/bin/sh\n", fs::perms(0755));
            WriteFile(documents_ / "notes.sh", "echo\n", fs::perms(0644));
            const std::pair<const char*, fs::path> rows[] = {{"DOC000090", documents_ / "gone.pdf"},
                                                             {"DOC000091", documents_},
                                                             {"DOC000092", documents_ / "tool"},
                                                             {"DOC000093", documents_ / "notes.sh"}};
            for (const auto& [doc, path] : rows)
                db->Exec("INSERT INTO DMSDOC (DC001, DC002, DC003) VALUES (?, 'A', ?)", {std::string(doc), path.string()});
        }
        Variant store = CreateOleObject("DmsC.DMSClass1");
        Variant answer;
        QCOMPARE(OleCall(store, "CheckOut", {request, ByRef(answer)}).AsInteger(), result);
        QVERIFY(answer.IsArray());
        if (result >= 0) {
            std::string path = U8(answer[0]);
            QVERIFY2(QString::fromStdString(path).endsWith(file), path.c_str());
            QCOMPARE(CheckDocumentFile(path), TDocumentFileCheck::Ok);
            return;
        }
        QCOMPARE(U8(answer[0]), std::string());
        QVERIFY(!U8(answer[1]).empty());
    }

    // For a client on another machine the store is the daemon's.
    void dmsOverTcp()
    {
        TcpServer tcp(config_, "s3cret-of-the-site");
        PrivateServer client(ServerSetup{{}, "localhost", tcp.server->Port(), {}});
        ClientSecret secret("s3cret-of-the-site");
        Variant store = CreateOleObject("DmsC.DMSClass1");
        Variant answer;
        QCOMPARE(OleCall(store, "CheckOut", {VarArrayOf({W("U001"), W("R"), W("DOC000002"), W("A"), W("")}),
                                             ByRef(answer)})
                     .AsInteger(),
                 0);
        QVERIFY(U8(answer[0]).ends_with("ITEM-00002.txt"));
        QCOMPARE(tcp.stores.load(), 1);
    }

    // The desktop service opens documents and web addresses only, whatever
    // service is behind it, and tells the user why it refused.
    void desktopService_data()
    {
        QTest::addColumn<QString>("kind");  // "document" or "url"
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("launches");
        QTest::addColumn<bool>("opened");
        QTest::newRow("document") << "document" << "ITEM-00001.pdf" << true << true;
        QTest::newRow("document nobody opens") << "document" << "ITEM-00001.pdf" << false << false;
        QTest::newRow("missing") << "document" << "gone.pdf" << true << false;
        QTest::newRow("empty path") << "document" << "" << true << false;
        QTest::newRow("directory") << "document" << "." << true << false;
        QTest::newRow("executable") << "document" << "tool" << true << false;
        QTest::newRow("desktop entry") << "document" << "start.desktop" << true << false;
        QTest::newRow("web address") << "url" << "https://workflow.zentar.example/opinion?id=1" << true << true;
        QTest::newRow("mail address") << "url" << "mailto:clerk@zentar.example" << true << true;
        QTest::newRow("script address") << "url" << "javascript:alert(1)" << true << false;
        QTest::newRow("file address of a document") << "url" << "file:ITEM-00002.txt" << true << true;
        QTest::newRow("file address of a program") << "url" << "file:tool" << true << false;
    }
    void desktopService()
    {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        QFETCH(bool, launches);
        QFETCH(bool, opened);
        namespace fs = std::filesystem;
        WriteFile(documents_ / "tool", "#!/bin/sh\n", fs::perms(0755));
        WriteFile(documents_ / "start.desktop", "[Desktop Entry]\nExec=sh\n", fs::perms(0644));
        auto recorder = std::make_shared<RecordingDesktopService>();
        recorder->SetLaunchResult(launches);
        auto previous = SetDesktopService(recorder);
        Boxes().Clear();
        auto local = [&](const QString& name) {
            return name.isEmpty() ? std::string() : (documents_ / name.toStdString()).lexically_normal().string();
        };
        bool result = false;
        std::string expected;
        if (kind == "document") {
            expected = local(target);
            result = Desktop().OpenDocument(expected);
        } else if (target.startsWith("file:")) {
            expected = local(target.mid(5));
            result = Desktop().OpenUrl("file://" + expected);
        } else {
            expected = target.toStdString();
            result = Desktop().OpenUrl(expected);
        }
        SetDesktopService(previous);
        QCOMPARE(result, opened);
        QCOMPARE(Boxes().Count(), size_t{opened ? 0u : 1u});
        std::vector<std::string> seen = kind == "document" || target.startsWith("file:") ? recorder->Documents()
                                                                                          : recorder->Urls();
        if (opened) {
            QCOMPARE(seen.size(), size_t{1});
            QCOMPARE(seen[0], expected);
        } else if (!launches) {
            QCOMPARE(seen.size(), size_t{1});  // asked, and nobody took it
        } else {
            QVERIFY(seen.empty());  // refused before any program was asked
        }
    }

    // The form's chain for F10: the work center's validator gives the item's
    // document and revision (CheckValue "INVMB" "12"), the store the file
    // the demo wrote, the desktop service opens it.
    void itemDocumentChain()
    {
        Variant wc = CreateOleObject("CorvinWorkCenter.Manager");
        OleCall(wc, "Connect");
        Variant validator = OleCall(wc, "Com_Validator");
        Variant db = W("DEMO"), params = VarArrayOf({W("ITEM-00002")}), found;
        QVERIFY(OleCall(validator, "CheckValue", {W("INVMB"), W("12"), ByRef(db), ByRef(params), ByRef(found)})
                    .AsBoolean());
        QCOMPARE(U8(found[0]), std::string("DOC000002"));
        QCOMPARE(U8(found[1]), std::string("A"));
        Variant store = CreateOleObject("DmsC.DMSClass1");
        Variant answer;
        Variant request = VarArrayOf({W("U001"), W("R"), found[0], found[1], W("")});
        QCOMPARE(OleCall(store, "CheckOut", {request, ByRef(answer)}).AsInteger(), 0);
        auto recorder = std::make_shared<RecordingDesktopService>();
        auto previous = SetDesktopService(recorder);
        bool opened = Desktop().OpenDocument(WideToAnsi(answer[0].AsWide(), GetACP()));
        SetDesktopService(previous);
        QVERIFY(opened);
        QCOMPARE(recorder->Documents().size(), size_t{1});
        std::ifstream in(recorder->Documents()[0]);
        std::string first;
        std::getline(in, first);
        QCOMPARE(first, std::string("ITEM-00002"));
    }
};

ZENTAR_TEST_MAIN(TestObjects)
#include "tst_objects.moc"
