#include "WireServer.h"

#include "platform/CodePage.h"
#include "platform/WireFormat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zentar::appserver {
namespace {

class EConnectionClosed : public Exception {
public:
    using Exception::Exception;
};

// Reads exactly n bytes, waiting at most idleMs for each piece.
void ReadFull(int fd, char* p, size_t n, int idleMs, const std::atomic<bool>& stopping)
{
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        int rc = poll(&pfd, 1, idleMs);
        if (stopping)
            throw EConnectionClosed("server stopping");
        if (rc == 0)
            throw EConnectionClosed("idle time-out");
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw EConnectionClosed(std::string("poll: ") + strerror(errno));
        }
        ssize_t got = recv(fd, p, n, 0);
        if (got == 0)
            throw EConnectionClosed("closed by the client");
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw EConnectionClosed(std::string("recv: ") + strerror(errno));
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
}

void WriteFull(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EConnectionClosed(std::string("send: ") + strerror(errno));
        }
        off += static_cast<size_t>(n);
    }
}

bool SameSecret(const std::string& given, const std::string& expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char diff = 0;  // compared in constant time
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address)
{
    if (address == "localhost" || address == "::1")
        return true;
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

WireServer::WireServer(WireServerOptions options, SessionFactory factory, LogSink log)
    : options_(std::move(options)), factory_(std::move(factory)), log_(std::move(log))
{
}

WireServer::~WireServer() { Stop(); }

void WireServer::Log(const std::string& line)
{
    if (log_)
        log_(line);
}

void WireServer::Start()
{
    if (!IsLoopbackAddress(options_.address) && options_.secret.empty())
        throw Exception("zentar-appserver: listening on " + options_.address +
                        " needs the installation's shared secret (SharedSecret); refusing to start without it");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string port = std::to_string(options_.port);
    int rc = getaddrinfo(options_.address.empty() ? nullptr : options_.address.c_str(), port.c_str(), &hints, &res);
    if (rc != 0)
        throw Exception("zentar-appserver: cannot resolve " + options_.address + ": " + gai_strerror(rc));
    int fd = -1;
    std::string lastError;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 64) == 0)
            break;
        lastError = strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0)
        throw Exception("zentar-appserver: cannot listen on " + options_.address + ":" + port + ": " + lastError);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (pipe2(wakeFd_, O_CLOEXEC) != 0) {
        close(fd);
        throw Exception("zentar-appserver: pipe failed");
    }
    listenFd_ = fd;
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    Log("listening on " + options_.address + ":" + std::to_string(port_));
}

void WireServer::Stop()
{
    if (listenFd_ < 0)
        return;
    stopping_ = true;
    if (wakeFd_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_[1], &b, 1);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::map<int, std::thread> workers;
    std::vector<std::thread> finished;
    {
        std::lock_guard g(lock_);
        for (auto& [sock, t] : workers_)
            shutdown(sock, SHUT_RDWR);
        workers.swap(workers_);
        finished.swap(finished_);
    }
    for (auto& [sock, t] : workers)
        if (t.joinable())
            t.join();
    for (auto& t : finished)
        if (t.joinable())
            t.join();
    close(listenFd_);
    listenFd_ = -1;
    close(wakeFd_[0]);
    close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
    Log("stopped");
}

void WireServer::AcceptLoop()
{
    while (!stopping_) {
        pollfd pfds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        int rc = poll(pfds, 2, 1000);
        {
            // Join the threads of closed connections.
            std::vector<std::thread> done;
            {
                std::lock_guard g(lock_);
                done.swap(finished_);
            }
            for (auto& t : done)
                t.join();
        }
        if (stopping_)
            break;
        if (rc <= 0 || !(pfds[0].revents & POLLIN))
            continue;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        char host[INET6_ADDRSTRLEN] = "?";
        if (ss.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, host, sizeof host);
        else if (ss.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, host, sizeof host);
        std::string peer = host;
        if (active_.load() >= options_.maxConnections) {
            Log("refused a connection from " + peer + ": too many connections");
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++active_;
        std::lock_guard g(lock_);
        workers_[fd] = std::thread([this, fd, peer] {
            Serve(fd, peer);
            close(fd);
            --active_;
            std::lock_guard g2(lock_);
            auto it = workers_.find(fd);
            if (it != workers_.end()) {
                finished_.push_back(std::move(it->second));
                workers_.erase(it);
            }
        });
    }
}

void WireServer::Serve(int fd, std::string peer)
{
    WireLimits limits;
    limits.maxFrame = options_.maxFrame;
    const int idleMs = options_.idleSeconds * 1000;

    // Handles of the objects this connection may call.
    std::map<uint64_t, DispatchPtr> objects;
    uint64_t nextHandle = 1;
    WireObjectMapper mapper;
    mapper.toHandle = [&](const DispatchPtr& obj) {
        for (auto& [h, o] : objects)
            if (o == obj)
                return h;
        objects[nextHandle] = obj;
        return nextHandle++;
    };
    mapper.fromHandle = [&](uint64_t h) -> DispatchPtr {
        auto it = objects.find(h);
        return it == objects.end() ? nullptr : it->second;
    };

    auto reply = [&](const WireReply& r) {
        std::string frame;
        try {
            frame = EncodeFrame(ReplyToVariant(r), limits, &mapper);
        } catch (const Exception& e) {
            WireReply failed;
            failed.ok = false;
            failed.error = std::string("the reply cannot be sent: ") + e.what();
            frame = EncodeFrame(ReplyToVariant(failed), limits, &mapper);
        }
        WriteFull(fd, frame);
    };
    auto refuse = [&](const std::string& why) {
        WireReply r;
        r.ok = false;
        r.error = why;
        try {
            reply(r);
        } catch (...) {
        }
    };

    bool greeted = false;
    try {
        for (;;) {
            char header[kFrameHeaderSize];
            ReadFull(fd, header, sizeof header, greeted ? idleMs : std::min(idleMs, 30000), stopping_);
            size_t n;
            Variant v;
            std::string frame(header, sizeof header);
            try {
                n = FramePayloadLength(frame, limits);
            } catch (const EWireError& e) {
                Log("refused a frame from " + peer + ": " + e.Message());
                refuse(e.Message());
                return;  // the stream cannot be trusted any more
            }
            frame.resize(sizeof header + n);
            ReadFull(fd, frame.data() + sizeof header, n, idleMs, stopping_);
            WireCall call;
            try {
                v = DecodeFrame(frame, limits, &mapper);
                call = CallFromVariant(v);
            } catch (const EWireError& e) {
                Log("refused a malformed call from " + peer + ": " + e.Message());
                refuse(e.Message());
                if (!greeted)
                    return;
                continue;  // the frame itself was whole: the connection goes on
            }
            if (!greeted) {
                if (strcasecmp(call.member.c_str(), "Hello") != 0) {
                    Log("refused " + peer + ": the connection did not start with Hello");
                    refuse("the connection must start with Hello");
                    return;
                }
                std::string secret = call.args.empty() ? std::string() : VarToStr(call.args[0]);
                if (!options_.secret.empty() && !SameSecret(secret, options_.secret)) {
                    Log("refused " + peer + ": wrong shared secret");
                    refuse("access denied: wrong shared secret");
                    return;
                }
                try {
                    objects[0] = factory_();
                } catch (const std::exception& e) {
                    refuse(std::string("the server object cannot be created: ") + e.what());
                    return;
                }
                greeted = true;
                Log("connection from " + peer);
                WireReply ok;
                ok.result = Variant(int32_t{1});
                reply(ok);
                continue;
            }
            WireReply r;
            auto it = objects.find(call.object);
            if (it == objects.end() || !it->second) {
                r.ok = false;
                r.error = "unknown object handle " + std::to_string(call.object);
            } else {
                try {
                    r.result = it->second->Invoke(call.member, call.kind, call.args);
                    r.args = std::move(call.args);
                } catch (const std::exception& e) {
                    r.ok = false;
                    // Messages carry key values in the database's code page;
                    // the wire carries UTF-8 and the client turns it into its own.
                    r.error = AnsiToUtf8(e.what(), options_.textCodePage);
                }
            }
            reply(r);
        }
    } catch (const EConnectionClosed& e) {
        if (greeted)
            Log("connection from " + peer + " ended: " + e.Message());
    } catch (const std::exception& e) {
        Log("connection from " + peer + " failed: " + e.what());
    }
}

}  // namespace zentar::appserver
