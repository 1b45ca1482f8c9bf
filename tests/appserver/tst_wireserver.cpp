// The daemon's connections: the challenge-response sign-on (the secret never
// travels, an answer cannot be replayed), TLS with certificates made for the
// run, the small frames and the deadlines before and after the sign-on,
// connections that give way, many connections opened and closed at once, and
// the daemon's command line.
#include "LoopbackPort.h"
#include "TestMain.h"

#include "TestCertificates.h"
#include "WireServer.h"
#include "platform/CodePage.h"
#include "platform/TSocketConnection.h"
#include "platform/WireFormat.h"
#include "platform/WireStream.h"

#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace zentar;
using namespace zentar::appserver;
using zentar::test::FreePort;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

class Echo : public AutoObject {
public:
    Echo()
    {
        Member("Echo", [](VariantArgs& a) { return a.empty() ? Variant() : a[0]; });
        Member("Big", [](VariantArgs& a) { return Variant(std::string(static_cast<size_t>(a.at(0).AsInteger()), 'x')); });
    }
};

// A WireServer on a free loopback port serving Echo objects, with its log.
class Server {
public:
    explicit Server(WireServerOptions o)
    {
        o.port = 0;
        server_ = std::make_unique<WireServer>(o, [] { return std::make_shared<Echo>(); },
                                               [this](const std::string& line) {
                                                   std::lock_guard g(lock_);
                                                   log_ += line + "\n";
                                               });
        server_->Start();
    }
    ~Server() { server_.reset(); }  // it logs while it stops
    int Port() const { return server_->Port(); }
    WireServer& operator*() { return *server_; }
    WireServer* operator->() { return server_.get(); }
    std::string Log()
    {
        std::lock_guard g(lock_);
        return log_;
    }
    // Waits (up to `within`) until the server has no more than n connections.
    bool SettlesTo(int n, std::chrono::milliseconds within = 5s)
    {
        auto end = std::chrono::steady_clock::now() + within;
        while (server_->ActiveConnections() > n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    std::unique_ptr<WireServer> server_;
    std::mutex lock_;
    std::string log_;
};

int Connect(int port, const char* from = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (from) {
        inet_pton(AF_INET, from, &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            qFatal("cannot bind to %s", from);
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        qFatal("cannot connect to port %d", port);
    return fd;
}

// A client that writes what it is told and reads replies as they come.
class RawClient {
public:
    explicit RawClient(int port, const char* from = nullptr) : stream_(Connect(port, from)) {}
    int Fd() const { return stream_.Fd(); }
    void Send(const std::string& bytes) { stream_.Write(bytes, WireClock::now() + 5s); }
    void Call(const std::string& member, VariantArgs args = {})
    {
        WireCall c;
        c.member = member;
        c.args = std::move(args);
        Send(EncodeFrame(CallToVariant(c)));
    }
    // The next reply; nothing when the server closed the connection first.
    std::optional<WireReply> Reply(std::chrono::milliseconds within = 5s)
    {
        try {
            return ReplyFromVariant(DecodeVariant(stream_.ReadFrame({}, WireClock::now() + within, within)));
        } catch (const EWireClosed&) {
            return std::nullopt;
        }
    }
    std::string Error()
    {
        auto r = Reply();
        return r ? r->error : std::string("(closed)");
    }
    // Whether the server closes the connection within the time (whatever it says first).
    bool ClosedWithin(std::chrono::milliseconds within)
    {
        auto end = WireClock::now() + within;
        try {
            for (;;)
                stream_.ReadFrame({}, end, within, end);
        } catch (const EWireTimeout&) {
            return false;
        } catch (const EWireClosed&) {
            return true;
        }
    }

private:
    WireStream stream_;
};

// Signs on by hand with `secret`; returns the last reply (Hello's when the
// server asks for nothing).
std::optional<WireReply> SignOn(RawClient& c, const std::string& secret)
{
    std::string clientNonce = WireRandomBytes(kSignOnNonceSize);
    c.Call("Hello", {Variant("Echo"), VarByteArray(clientNonce)});
    auto hello = c.Reply();
    if (!hello || !hello->ok || !hello->result.IsArray())
        return hello;
    std::string serverNonce = hello->result[1].Array().Bytes();
    c.Call("Authenticate", {VarByteArray(SignOnProof(secret, SignOnRole::Client, serverNonce, clientNonce))});
    return c.Reply();
}

// A relay between a client and the server that keeps every byte it passes,
// as someone on the network would see them.
class Tap {
public:
    explicit Tap(int target, const char* listenOn = "127.0.0.1") : target_(target)
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, listenOn, &a.sin_addr);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Tap()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }
    std::string FromClient()
    {
        std::lock_guard g(lock_);
        return up_;
    }
    std::string Both()
    {
        std::lock_guard g(lock_);
        return up_ + down_;
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd l{listen_, POLLIN, 0};
            if (poll(&l, 1, 50) != 1)
                continue;
            int client = accept(listen_, nullptr, nullptr);
            int server = Connect(target_);
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            for (bool open = true; open && !stop_;) {
                if (poll(p, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!p[i].revents)
                        continue;
                    char buf[65536];
                    ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    {
                        std::lock_guard g(lock_);
                        (i == 0 ? up_ : down_).append(buf, static_cast<size_t>(n));
                    }
                    send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
            }
            close(client);
            close(server);
        }
    }

    int target_, listen_, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::string up_, down_;
};

}  // namespace

class TestWireServer : public QObject {
    Q_OBJECT

    QTemporaryDir certs_;
    std::string Cert(const char* name) const { return certs_.filePath(name).toStdString(); }

private slots:
    void initTestCase()
    {
        // The client reads its secret and CA file from here when a test does not set them.
        qunsetenv("ZENTAR_APPSERVER_SECRET");
        qunsetenv("ZENTAR_APPSERVER_CA_FILE");
        testcerts::MakeAll(certs_.path().toStdString());
    }

    // Who may sign on, and what they are told otherwise.
    void signOn_data()
    {
        QTest::addColumn<std::string>("serverSecret");
        QTest::addColumn<std::string>("clientSecret");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("right secret") << std::string("s3cret") << std::string("s3cret") << QString();
        QTest::newRow("wrong secret") << std::string("s3cret") << std::string("s3creT") << "wrong shared secret";
        QTest::newRow("longer secret") << std::string("s3cret") << std::string("s3cret ") << "wrong shared secret";
        QTest::newRow("no secret on the client") << std::string("s3cret") << std::string() << "none is configured";
        QTest::newRow("no secret anywhere") << std::string() << std::string() << QString();
        QTest::newRow("no secret on the server") << std::string() << std::string("s3cret") << QString();
    }
    void signOn()
    {
        QFETCH(std::string, serverSecret);
        QFETCH(std::string, clientSecret);
        QFETCH(QString, refusal);
        WireServerOptions o;
        o.secret = serverSecret;
        Server server(o);
        TSocketConnection conn;
        conn.Address = "localhost";
        conn.Port = server.Port();
        conn.Secret = clientSecret;
        try {
            conn.Open();
            QVERIFY2(refusal.isEmpty(), "signed on");
            QCOMPARE(OleCall(conn.AppServer(), "Echo", {"pong"}).AsText(), std::string("pong"));
        } catch (const EOleError& e) {
            QVERIFY2(!refusal.isEmpty() && QString::fromStdString(e.Message()).contains(refusal), e.what());
        }
    }

    // The bytes on the wire: no secret in either direction, and a recorded
    // sign-on played back on a new connection is refused.
    void secretNeverTravelsAndAnswersDoNotReplay()
    {
        const std::string secret = "correct horse battery staple";
        WireServerOptions o;
        o.secret = secret;
        Server server(o);
        Tap tap(server.Port());
        {
            TSocketConnection conn;
            conn.Address = "localhost";
            conn.Port = tap.Port();
            conn.Secret = secret;
            conn.Open();
            QCOMPARE(OleCall(conn.AppServer(), "Echo", {"pong"}).AsText(), std::string("pong"));
        }
        std::string wire = tap.Both();
        QVERIFY(wire.find("pong") != std::string::npos);
        std::u16string wide = AnsiToWide(secret, 1252);
        QVERIFY(wire.find(secret) == std::string::npos);
        QVERIFY(wire.find(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)) == std::string::npos);
        QVERIFY(wire.find("horse") == std::string::npos);

        // The client's Hello and Authenticate, as recorded, on a new connection.
        std::string recorded = tap.FromClient();
        size_t hello = kFrameHeaderSize + FramePayloadLength(recorded);
        size_t authenticate = kFrameHeaderSize + FramePayloadLength(recorded.substr(hello));
        RawClient replay(server.Port());
        replay.Send(recorded.substr(0, hello + authenticate));
        auto challenge = replay.Reply();
        QVERIFY(challenge && challenge->ok);
        QCOMPARE(replay.Error(), std::string("access denied: wrong shared secret"));
        QVERIFY(replay.ClosedWithin(2s));

        // By hand: the right proof signs on; the old way, the secret as Hello's
        // argument, and a proof before any challenge are refused.
        RawClient good(server.Port());
        auto answer = SignOn(good, secret);
        QVERIFY(answer && answer->ok);
        RawClient old(server.Port());
        old.Call("Hello", {Variant(secret), Variant("COPIS01S.Class1")});
        QVERIFY(old.Error().find("challenge and response") != std::string::npos);
        RawClient early(server.Port());
        early.Call("Authenticate", {VarByteArray(std::string(32, 'x'))});
        QCOMPARE(early.Error(), std::string("the connection must start with Hello"));
        QVERIFY(server.Log().find("wrong shared secret") != std::string::npos);
    }

    // Before the sign-on a frame is a few KB and a call is a few values; after
    // it, frames up to the full size pass.
    void signOnFramesAreSmall()
    {
        WireServerOptions o;
        o.secret = "s3cret";
        Server server(o);
        RawClient big(server.Port());
        std::string header = "ZV\x01";
        header += '\0';
        uint32_t n = static_cast<uint32_t>(o.signOnFrame + 1);
        header.append(reinterpret_cast<const char*>(&n), 4);
        big.Send(header);
        QVERIFY(big.Error().find("exceeds the limit of 4096") != std::string::npos);
        QVERIFY(big.ClosedWithin(2s));

        // A Hello within the size limit carrying more values than a sign-on needs.
        RawClient bomb(server.Port());
        bomb.Call("Hello", {VarArrayOf({VarArrayOf({Variant(1), Variant(2)}), VarArrayOf(std::vector<Variant>(60))})});
        QVERIFY(bomb.Error().find("values in one frame") != std::string::npos);

        RawClient signedOn(server.Port());
        QVERIFY(SignOn(signedOn, "s3cret")->ok);
        signedOn.Call("Echo", {Variant(std::string(256 << 10, 'y'))});
        auto echoed = signedOn.Reply();
        QVERIFY(echoed && echoed->ok);
        QCOMPARE(echoed->result.AsText().size(), size_t(256 << 10));
    }

    // After the sign-on a malformed call or an unknown handle is answered with
    // an error, and the connection goes on.
    void malformedCallsAfterTheSignOn()
    {
        WireServerOptions o;
        o.secret = "s3cret";
        Server server(o);
        RawClient c(server.Port());
        QVERIFY(SignOn(c, "s3cret")->ok);
        c.Send(EncodeFrame(VarArrayOf({Variant(1), Variant(2)})));
        QCOMPARE(c.Error(), std::string("wire decoding: malformed call"));
        WireCall stranger;
        stranger.object = 99;
        stranger.member = "Echo";
        c.Send(EncodeFrame(CallToVariant(stranger)));
        QCOMPARE(c.Error(), std::string("unknown object handle 99"));
        c.Call("Echo", {Variant("still served")});
        auto r = c.Reply();
        QVERIFY(r && r->ok);
        QCOMPARE(r->result.AsText(), std::string("still served"));
    }

    // One deadline per frame, a short one for the whole sign-on, and one for
    // each reply; a silent signed-on connection lives until the idle time.
    void deadlines()
    {
        WireServerOptions o;
        o.signOnTime = 400ms;
        o.frameTime = 400ms;
        o.sendTime = 400ms;
        o.idleTime = 30s;
        Server server(o);

        // Silent before the sign-on, and trickling a Hello a byte at a time.
        RawClient silent(server.Port());
        RawClient trickler(server.Port());
        std::string hello;
        {
            WireCall c;
            c.member = "Hello";
            hello = EncodeFrame(CallToVariant(c));
        }
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            for (size_t i = 0; i < hello.size() && !stop; ++i) {
                if (send(trickler.Fd(), hello.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(50ms);
            }
        });
        auto started = WireClock::now();
        QVERIFY(trickler.ClosedWithin(3s));
        auto took = WireClock::now() - started;
        stop = true;
        trickle.join();
        QVERIFY(took >= 300ms);
        QVERIFY(silent.ClosedWithin(3s));

        // Signed on: a frame trickled after a pause is dropped; a client that
        // only waits is still served after longer than the frame time.
        RawClient slow(server.Port()), patient(server.Port());
        QVERIFY(SignOn(slow, "")->ok);
        QVERIFY(SignOn(patient, "")->ok);
        std::this_thread::sleep_for(600ms);
        std::string call;
        {
            WireCall c;
            c.member = "Echo";
            c.args = {Variant("x")};
            call = EncodeFrame(CallToVariant(c));
        }
        stop = false;
        std::thread trickle2([&] {
            for (size_t i = 0; i < call.size() && !stop; ++i) {
                if (send(slow.Fd(), call.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(50ms);
            }
        });
        QVERIFY(slow.ClosedWithin(3s));
        stop = true;
        trickle2.join();
        patient.Call("Echo", {Variant("still here")});
        auto r = patient.Reply();
        QVERIFY(r && r->ok);

        // A client that asks and never reads: its replies stop at the send deadline.
        RawClient deaf(server.Port());
        QVERIFY(SignOn(deaf, "")->ok);
        int before = server->ActiveConnections();
        for (int i = 0; i < 16; ++i)
            deaf.Call("Big", {Variant(8 << 20)});
        QVERIFY(server.SettlesTo(before - 1, 5s));
        QVERIFY(server.Log().find("ended: timed out") != std::string::npos);
    }

    // Connections that have not signed on give way to new ones when the server
    // or their address is full; signed-on ones do not.
    void unsignedConnectionsGiveWay()
    {
        WireServerOptions o;
        o.maxConnections = 4;
        o.maxPerAddress = 3;
        Server server(o);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
            idle.push_back(std::make_unique<RawClient>(server.Port(), from));
        // The server is full of connections that never said hello: the oldest gives way.
        TSocketConnection honest;
        honest.Address = "localhost";
        honest.Port = server.Port();
        honest.Open();
        QCOMPARE(OleCall(honest.AppServer(), "Echo", {1}).AsInteger(), 1);
        QVERIFY(idle[0]->ClosedWithin(2s));

        // Three signed on from one address: a fourth from there is refused,
        // one from elsewhere is let in.
        QVERIFY(server.SettlesTo(4));
        idle.clear();
        QVERIFY(server.SettlesTo(1));
        std::vector<std::unique_ptr<RawClient>> a;
        for (int i = 0; i < 2; ++i) {
            a.push_back(std::make_unique<RawClient>(server.Port(), "127.0.0.1"));
            QVERIFY(SignOn(*a.back(), "")->ok);
        }
        RawClient fourth(server.Port(), "127.0.0.1");
        QVERIFY(fourth.ClosedWithin(2s));
        RawClient other(server.Port(), "127.0.0.9");
        QVERIFY(SignOn(other, "")->ok);
        // And the whole server is full of signed-on connections now.
        RawClient fifth(server.Port(), "127.0.0.10");
        QVERIFY(fifth.ClosedWithin(2s));
        QVERIFY(server.Log().find("too many connections") != std::string::npos);
    }

    // A connection that has said Hello outlasts older ones that have said nothing.
    void silentConnectionsGiveWayFirst()
    {
        WireServerOptions o;
        o.secret = "s3cret";
        o.maxConnections = 3;
        Server server(o);
        RawClient challenged(server.Port());
        std::string clientNonce = WireRandomBytes(kSignOnNonceSize);
        challenged.Call("Hello", {Variant("Echo"), VarByteArray(clientNonce)});
        auto challenge = challenged.Reply();
        QVERIFY(challenge && challenge->ok);
        RawClient silent1(server.Port()), silent2(server.Port());
        TSocketConnection honest;
        honest.Address = "localhost";
        honest.Port = server.Port();
        honest.Secret = "s3cret";
        honest.Open();
        QVERIFY(silent1.ClosedWithin(2s));
        // The older, challenged connection can still finish its sign-on.
        challenged.Call("Authenticate", {VarByteArray(SignOnProof("s3cret", SignOnRole::Client,
                                                                  challenge->result[1].Array().Bytes(), clientNonce))});
        auto answer = challenged.Reply();
        QVERIFY(answer && answer->ok);
    }

    // Connections opened and closed from many threads at once, every way a
    // client can leave; the server keeps serving and stops cleanly.
    void manyConnectionsOpenAndClose()
    {
        WireServerOptions o;
        o.secret = "s3cret";
        auto server = std::make_unique<Server>(o);
        TSocketConnection keeper;
        keeper.Address = "localhost";
        keeper.Port = server->Port();
        keeper.Secret = "s3cret";
        keeper.Open();
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i) {
                    try {
                        switch ((t + i) % 4) {
                        case 0:
                            close(Connect(server->Port()));
                            break;
                        case 1: {
                            int fd = Connect(server->Port());
                            send(fd, "ZV\x01", 3, MSG_NOSIGNAL);
                            close(fd);
                            break;
                        }
                        case 2: {
                            RawClient c(server->Port());
                            c.Call("Hello", {Variant("x"), VarByteArray(WireRandomBytes(kSignOnNonceSize))});
                            break;
                        }
                        default: {
                            TSocketConnection conn;
                            conn.Address = "localhost";
                            conn.Port = server->Port();
                            conn.Secret = "s3cret";
                            conn.Open();
                            if (OleCall(conn.AppServer(), "Echo", {i}).AsInteger() != i)
                                ++failures;
                        }
                        }
                    } catch (const std::exception& e) {
                        qWarning("%s", e.what());
                        ++failures;
                    }
                }
            });
        for (int i = 0; i < 100; ++i)
            QCOMPARE(OleCall(keeper.AppServer(), "Echo", {i}).AsInteger(), i);
        for (auto& th : threads)
            th.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(OleCall(keeper.AppServer(), "Echo", {"last"}).AsText(), std::string("last"));
        keeper.Close();
        QVERIFY(server->SettlesTo(0));
        (*server)->Stop();
    }

    // TLS: the client checks the server's certificate and name; nothing of
    // the calls is readable on the wire.
    void tls_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("trusted, by name") << "server" << "ca.pem" << "localhost" << QString();
        QTest::newRow("trusted, by address") << "server" << "ca.pem" << "127.0.0.2" << QString();
        QTest::newRow("address not in the certificate") << "server" << "ca.pem" << "127.0.0.3" << "not trusted";
        QTest::newRow("unknown authority") << "server" << "stranger.pem" << "localhost" << "not trusted";
        QTest::newRow("another host's certificate") << "elsewhere" << "ca.pem" << "localhost" << "not trusted";
        QTest::newRow("client in clear") << "server" << "" << "localhost" << "TLS connections only";
    }
    void tls()
    {
        QFETCH(QString, cert);
        QFETCH(QString, ca);
        QFETCH(QString, host);
        QFETCH(QString, refusal);
        WireServerOptions o;
        o.secret = "s3cret";
        o.tlsCertFile = Cert(qPrintable(cert + ".pem"));
        o.tlsKeyFile = Cert(qPrintable(cert + ".key"));
        Server server(o);
        Tap tap(server.Port(), host == "localhost" ? "127.0.0.1" : qPrintable(host));
        TSocketConnection conn;
        conn.Address = host.toStdString();
        conn.Port = tap.Port();
        conn.Secret = "s3cret";
        if (!ca.isEmpty())
            conn.TlsCaFile = Cert(qPrintable(ca));
        try {
            conn.Open();
            QVERIFY2(refusal.isEmpty(), "connected");
            QCOMPARE(OleCall(conn.AppServer(), "Echo", {"a readable reply"}).AsText(), std::string("a readable reply"));
            conn.Close();
            // The tap keeps bytes before passing them on: the reply has been through it.
            std::string wire = tap.Both();
            QVERIFY(wire.size() > 500);
            QVERIFY(wire.find("readable") == std::string::npos);
            QVERIFY(wire.find("Hello") == std::string::npos);
            QVERIFY(wire.find("ZV\x01") == std::string::npos);
        } catch (const EOleError& e) {
            QVERIFY2(!refusal.isEmpty() && QString::fromStdString(e.Message()).contains(refusal), e.what());
        }
    }

    // Clients that finish the TLS handshake and vanish at once (a reset, no
    // close_notify): the server's first read still writes (its session
    // tickets) into the dead connection, and must come out of it with an
    // error for that connection, not a SIGPIPE that ends the whole server.
    void tlsPeerGoneAfterTheHandshake()
    {
        WireServerOptions o;
        o.secret = "s3cret";
        o.tlsCertFile = Cert("server.pem");
        o.tlsKeyFile = Cert("server.key");
        Server server(o);
        auto tls = WireTls::Client(Cert("ca.pem"));
        for (int i = 0; i < 20; ++i) {
            const int fd = Connect(server.Port());
            {
                WireStream stream(fd);
                stream.ConnectTls(*tls, "localhost", WireClock::now() + std::chrono::seconds(10));
                linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                stream.Interrupt();
            }  // closed with a reset
        }
        TSocketConnection conn;
        conn.Address = "localhost";
        conn.Port = server.Port();
        conn.Secret = "s3cret";
        conn.TlsCaFile = Cert("ca.pem");
        conn.Open();
        QCOMPARE(OleCall(conn.AppServer(), "Echo", {"still here"}).AsText(), std::string("still here"));
        conn.Close();
    }

    // The daemon itself: its help, its refusals of a bad command line, and a
    // TLS session with a secret through it.
    void daemonCommandLine()
    {
        QProcess help;
        help.start(APPSERVER_BIN, {"--help"});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        QString text = help.readAllStandardOutput();
        for (const char* option : {"--listen", "--secret-file", "--tls-cert", "--tls-key", "--sign-on-timeout", "--max-per-address"})
            QVERIFY2(text.contains(option), option);
        QVERIFY(help.readAllStandardError().isEmpty());
        for (QStringList bad : {QStringList{"--bogus"}, QStringList{"--port", "x"}, QStringList{"--port"},
                                QStringList{"stray"}, QStringList{"--sqlite", "a", "--pg", "b"}}) {
            QProcess p;
            p.start(APPSERVER_BIN, bad);
            QVERIFY(p.waitForFinished(10000));
            QVERIFY2(p.exitCode() == 2, qPrintable(bad.join(' ')));
            QVERIFY(p.readAllStandardError().contains("--help"));
        }
    }

    void daemonOverTlsWithASecret()
    {
        QTemporaryDir dir;
        QString db = dir.filePath("demo.db"), secret = dir.filePath("secret");
        QCOMPARE(QProcess::execute(APPSERVER_BIN, {"--create-demo", db}), 0);
        {
            std::ofstream out(secret.toStdString());
            out << "daemon secret\n";
        }
        QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
        int port = FreePort();
        QProcess d;
        d.start(APPSERVER_BIN, {"--sqlite", db, "--port", QString::number(port), "--secret-file", secret, "--tls-cert",
                                QString::fromStdString(Cert("server.pem")), "--tls-key",
                                QString::fromStdString(Cert("server.key"))});
        QVERIFY(d.waitForReadyRead(10000));
        {
            TSocketConnection conn;
            conn.Address = "localhost";
            conn.Port = port;
            conn.Secret = "daemon secret";
            conn.TlsCaFile = Cert("ca.pem");
            conn.Open();
            Variant r = OleCall(conn.AppServer(), "Connect",
                                {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"), Variant(u"DEMO"),
                                             Variant(u"True"), Variant(u"False")})});
            QCOMPARE(r.AsInteger(), 0);
            // Without the CA file the client will not talk to it in clear.
            TSocketConnection clear;
            clear.Address = "localhost";
            clear.Port = port;
            clear.Secret = "daemon secret";
            QVERIFY_THROWS_EXCEPTION(EOleError, clear.Open());
        }
        d.terminate();
        QVERIFY(d.waitForFinished(10000));
        QCOMPARE(d.exitCode(), 0);
        QString log = d.readAllStandardError();
        QVERIFY2(log.contains("(TLS)") && log.contains("signed on: user U001"), qPrintable(log));
    }
};

ZENTAR_TEST_MAIN(TestWireServer)
#include "tst_wireserver.moc"
