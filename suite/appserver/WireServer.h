// The TCP host of zentar-appserver: one thread and one session object per
// connection, calls and replies in the wire encoding, object references as
// handles (0 = the session's root object).
//
// A connection signs on first (WireStream.h): "Hello", and with a shared
// secret the challenge and its answer. A server that listens beyond the
// loopback address refuses to start without a secret. Until the sign-on is
// done a connection costs little and lasts little: frames of a few KB, one
// short deadline for the whole sign-on, no session object. After it, each
// frame has a deadline of its own from its first byte, each reply one to be
// sent, and a silent connection is closed after the idle time.
//
// Connections still signing on give way: when the server or one address is
// at its limit, the oldest of them is dropped to make room for the new one
// (those that have not yet said a whole Hello before those that have), so
// clients that never finish signing on cannot keep others out.
#pragma once

#include "platform/Dispatch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentar {
class WireStream;
class WireTls;
}  // namespace zentar

namespace zentar::appserver {

struct WireServerOptions {
    using ms = std::chrono::milliseconds;

    std::string address = "127.0.0.1";
    int port = 211;                  // 0: any free port (see Port())
    std::string secret;              // required unless the address is loopback
    std::string tlsCertFile;         // with tlsKeyFile: every connection is TLS
    std::string tlsKeyFile;
    size_t maxFrame = 16u << 20;     // bytes of one call or reply
    size_t signOnFrame = 4096;       // bytes of one frame before the sign-on is done
    ms signOnTime{10000};            // from the connection to a finished sign-on
    ms frameTime{60000};             // one call, from its first byte to its last
    ms sendTime{60000};              // one reply
    ms idleTime{600000};             // a signed-on connection silent this long is closed
    int maxConnections = 256;
    int maxPerAddress = 64;          // 0: no limit
    unsigned textCodePage = 936;     // code page of the texts in error messages (the database's)
};

using SessionFactory = std::function<DispatchPtr()>;
using LogSink = std::function<void(const std::string& line)>;

class WireServer {
public:
    WireServer(WireServerOptions options, SessionFactory factory, LogSink log = {});
    ~WireServer();

    // Connections whose Hello names `progId` (any case) are served by objects
    // of `factory`; every other name, and a Hello without one, by the
    // default factory's. Call before Start().
    void AddNamedObject(std::string progId, SessionFactory factory);

    // Binds and starts accepting; raises Exception when it cannot.
    void Start();
    // Stops accepting, closes every connection and waits for their threads.
    void Stop();
    int Port() const { return port_; }
    int ActiveConnections() const { return active_.load(); }

private:
    // How far a connection got. Those that never said a whole Hello give way
    // first: an honest client says it within a round trip of connecting.
    enum class Stage { Connected, Challenged, SignedOn };
    struct Worker {
        std::thread thread;
        int fd = -1;             // valid while the worker is in the map: it leaves before closing
        std::string address;
        Stage stage = Stage::Connected;
        bool dropped = false;    // shut down to make room; its thread is on the way out
    };

    void AcceptLoop();
    void Admit(int fd, const std::string& address);
    bool MakeRoom(const std::string* address);
    void Serve(uint64_t id, WireStream& stream, const std::string& peer);
    void Reached(uint64_t id, Stage stage);
    void Log(const std::string& line);
    // Refusals before a sign-on come as fast as anyone can connect: a few
    // are logged, the rest counted.
    void LogRefusal(const std::string& line);

    WireServerOptions options_;
    SessionFactory factory_;
    std::vector<std::pair<std::string, SessionFactory>> named_;
    LogSink log_;
    std::shared_ptr<WireTls> tls_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    uint64_t nextWorker_ = 0;
    // By a counter (the oldest first): a descriptor number is reused as soon
    // as it is closed, a counter never.
    std::map<uint64_t, Worker> workers_;
    std::vector<std::thread> finished_;
    std::mutex logLock_;
    std::chrono::steady_clock::time_point logWindow_{};
    int logged_ = 0, unlogged_ = 0;
};

}  // namespace zentar::appserver
