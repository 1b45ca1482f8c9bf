#include "TSocketConnection.h"

#include "CodePage.h"
#include "Registry.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace zentar {

// One TCP connection; calls are serialised on it.
struct TSocketConnection::Channel : std::enable_shared_from_this<Channel> {
    int fd = -1;
    std::mutex lock;
    WireLimits limits;
    int callTimeoutMs = 300000;
    std::string peer;
    std::map<uint64_t, std::weak_ptr<Dispatch>> proxies;
    WireObjectMapper mapper;

    ~Channel() { Shut(); }
    void Shut()
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    [[noreturn]] void Lost(const std::string& why)
    {
        Shut();
        throw EOleError("connection to the application server " + peer + " lost: " + why);
    }

    void Write(const std::string& data)
    {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Lost(strerror(errno));
            }
            off += static_cast<size_t>(n);
        }
    }
    void Read(char* p, size_t n)
    {
        while (n > 0) {
            pollfd pfd{fd, POLLIN, 0};
            int rc = poll(&pfd, 1, callTimeoutMs);
            if (rc == 0)
                Lost("no answer within " + std::to_string(callTimeoutMs / 1000) + " s");
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                Lost(strerror(errno));
            }
            ssize_t got = recv(fd, p, n, 0);
            if (got == 0)
                Lost("closed by the server");
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                Lost(strerror(errno));
            }
            p += got;
            n -= static_cast<size_t>(got);
        }
    }

    WireReply Call(uint64_t object, std::string_view member, InvokeKind kind, const VariantArgs& args);
};

namespace {

// The server object, or an object it handed out, seen through the connection.
class RemoteObject : public Dispatch {
public:
    RemoteObject(std::shared_ptr<TSocketConnection::Channel> ch, uint64_t handle) : ch_(std::move(ch)), handle_(handle) {}
    uint64_t Handle() const { return handle_; }
    const TSocketConnection::Channel* ChannelPtr() const { return ch_.get(); }

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        WireReply r = ch_->Call(handle_, member, kind, args);
        if (!r.ok)
            throw EOleError(Utf8ToAnsi(r.error));
        for (size_t i = 0; i < args.size() && i < r.args.size(); ++i)
            args[i] = r.args[i];
        return r.result;
    }

private:
    std::shared_ptr<TSocketConnection::Channel> ch_;
    uint64_t handle_;
};

std::string InstallationSecret()
{
    if (const char* env = getenv("ZENTAR_APPSERVER_SECRET"))
        return env;
    return Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8("SharedSecret");
}

int ConnectTcp(const std::string& host, int port, int timeoutMs, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string p = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), p.c_str(), &hints, &res);
    if (rc != 0) {
        error = gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int c = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (c != 0 && errno == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, timeoutMs) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                c = err == 0 ? 0 : -1;
                errno = err;
            } else {
                c = -1;
                errno = ETIMEDOUT;
            }
        }
        if (c == 0) {
            int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            break;
        }
        error = strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

}  // namespace

WireReply TSocketConnection::Channel::Call(uint64_t object, std::string_view member, InvokeKind kind,
                                           const VariantArgs& args)
{
    std::lock_guard g(lock);
    if (fd < 0)
        throw EOleError("the connection to the application server " + peer + " is closed");
    WireCall call;
    call.object = object;
    call.member = std::string(member);
    call.kind = kind;
    call.args = args;
    Write(EncodeFrame(CallToVariant(call), limits, &mapper));
    char header[kFrameHeaderSize];
    Read(header, sizeof header);
    std::string frame(header, sizeof header);
    size_t n;
    try {
        n = FramePayloadLength(frame, limits);
    } catch (const EWireError& e) {
        Lost(e.Message());
    }
    frame.resize(sizeof header + n);
    Read(frame.data() + sizeof header, n);
    try {
        return ReplyFromVariant(DecodeFrame(frame, limits, &mapper));
    } catch (const EWireError& e) {
        Lost(e.Message());
    }
}

TSocketConnection::TSocketConnection() = default;
TSocketConnection::~TSocketConnection() { Close(); }

void TSocketConnection::Open()
{
    Close();
    if (Address == "127.0.0.1") {
        appServer_ = CreateOleObject(ServerName);
        local_ = true;
        return;
    }
    std::string error;
    int fd = ConnectTcp(Address, Port, ConnectTimeoutMs, error);
    if (fd < 0)
        throw EOleError("cannot connect to the application server " + Address + ":" + std::to_string(Port) + ": " +
                        error);
    auto ch = std::make_shared<Channel>();
    ch->fd = fd;
    ch->limits.maxFrame = MaxFrame;
    ch->callTimeoutMs = CallTimeoutMs;
    ch->peer = Address + ":" + std::to_string(Port);
    Channel* raw = ch.get();
    ch->mapper.toHandle = [raw](const DispatchPtr& obj) -> uint64_t {
        auto* remote = dynamic_cast<RemoteObject*>(obj.get());
        if (!remote || remote->ChannelPtr() != raw)
            throw EWireError("wire encoding: only objects of this server can be passed to it");
        return remote->Handle();
    };
    ch->mapper.fromHandle = [raw](uint64_t h) -> DispatchPtr {
        auto& slot = raw->proxies[h];
        if (auto p = slot.lock())
            return p;
        auto p = std::make_shared<RemoteObject>(raw->shared_from_this(), h);
        slot = p;
        return p;
    };
    WireReply hello = ch->Call(0, "Hello", InvokeKind::Method,
                               {Variant(Secret.empty() ? InstallationSecret() : Secret), Variant(ServerName)});
    if (!hello.ok)
        throw EOleError("the application server " + ch->peer + " refused the connection: " + hello.error);
    channel_ = ch;
    appServer_ = Variant(DispatchPtr(std::make_shared<RemoteObject>(ch, 0)));
    local_ = false;
}

void TSocketConnection::OpenFirst(const Variant& servers)
{
    std::string failures;
    if (!servers.IsArray() || VarArrayDimCount(servers) != 2)
        throw EOleError("no application server is configured");
    for (int32_t i = VarArrayLowBound(servers, 2); i <= VarArrayHighBound(servers, 2); ++i) {
        std::string host = VarToStr(servers.At(0, i));
        Variant port = servers.At(1, i);
        Address = host;
        Port = port.IsEmptyOrNull() ? 211 : port.AsInteger();
        try {
            Open();
            return;
        } catch (const Exception& e) {
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    throw EOleError("no application server answered: " + (failures.empty() ? std::string("empty server list") : failures));
}

void TSocketConnection::Close()
{
    appServer_ = Variant();
    if (channel_) {
        std::lock_guard g(channel_->lock);
        channel_->Shut();
    }
    channel_.reset();
    local_ = false;
}

bool TSocketConnection::Connected() const
{
    if (local_)
        return appServer_.IsObject();
    return channel_ && channel_->fd >= 0;
}

Variant TSocketConnection::AppServer() const
{
    if (!Connected())
        throw EOleError("the connection to the application server is not open");
    return appServer_;
}

}  // namespace zentar
