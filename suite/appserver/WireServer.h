// The TCP host of zentar-appserver: one thread and one session object per
// connection, calls and replies in the wire encoding, object references as
// handles (0 = the session's root object).
//
// A connection starts with a "Hello" call whose first argument is the shared
// secret of the installation; a server that listens beyond the loopback
// address refuses to start without one and refuses every connection that
// does not present it. Frames above the size limit, malformed frames and
// connections idle past the time limit are closed; other connections go on.
#pragma once

#include "platform/Dispatch.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentar::appserver {

struct WireServerOptions {
    std::string address = "127.0.0.1";
    int port = 211;                 // 0: any free port (see Port())
    std::string secret;             // required unless the address is loopback
    size_t maxFrame = 16u << 20;    // bytes of one call or reply
    int idleSeconds = 600;          // a connection silent this long is closed
    int maxConnections = 256;
    unsigned textCodePage = 936;    // code page of the texts in error messages (the database's)
};

using SessionFactory = std::function<DispatchPtr()>;
using LogSink = std::function<void(const std::string& line)>;

class WireServer {
public:
    WireServer(WireServerOptions options, SessionFactory factory, LogSink log = {});
    ~WireServer();

    // Binds and starts accepting; raises Exception when it cannot.
    void Start();
    // Stops accepting, closes every connection and waits for their threads.
    void Stop();
    int Port() const { return port_; }
    int ActiveConnections() const { return active_.load(); }

private:
    void AcceptLoop();
    void Serve(int fd, std::string peer);
    void Log(const std::string& line);

    WireServerOptions options_;
    SessionFactory factory_;
    LogSink log_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::map<int, std::thread> workers_;  // by socket
    std::vector<std::thread> finished_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);

}  // namespace zentar::appserver
