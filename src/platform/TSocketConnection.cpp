#include "TSocketConnection.h"

#include "CodePage.h"
#include "Registry.h"
#include "SysUtils.h"
#include "WireStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace zentar::detail {

// One TCP connection; calls are serialised on it.
class SocketChannel : public std::enable_shared_from_this<SocketChannel> {
public:
    std::unique_ptr<WireStream> stream;
    std::mutex lock;
    WireLimits limits;
    int callTimeoutMs = 300000;
    std::string peer;
    // Weak, so a proxy lives only as long as its users hold it; strong entries would form a cycle
    // with each proxy's reference to the channel.
    std::map<uint64_t, std::weak_ptr<Dispatch>> proxies;
    WireObjectMapper mapper;

    // Read without the lock: asking must not wait for a call in progress.
    std::atomic<bool> open{false};

    void Shut()
    {
        open = false;
        // Once the stream is gone, every later Call fails with "is closed" instead of using the
        // socket.
        stream.reset();
    }

    [[noreturn]] void Lost(const std::string& why)
    {
        Shut();
        // Called from Call while the lock is held, so the shutdown cannot interleave with another
        // call.
        throw EOleError("connection to the application server " + peer + " lost: " + why);
    }

    WireReply Call(uint64_t object, std::string_view member, InvokeKind kind, const VariantArgs& args);
};

}  // namespace zentar::detail

namespace zentar {

using detail::SocketChannel;

namespace {

// The server object, or an object it handed out, seen through the connection.
class RemoteObject : public Dispatch {
public:
    RemoteObject(std::shared_ptr<SocketChannel> ch, uint64_t handle) : ch_(std::move(ch)), handle_(handle) {}
    uint64_t Handle() const { return handle_; }
    const SocketChannel* ChannelPtr() const { return ch_.get(); }

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        WireReply r = ch_->Call(handle_, member, kind, args);
        if (!r.ok)
            throw EOleError(Utf8ToAnsi(r.error));
        // Arguments the server sent back replace the caller's, up to the shorter of the two lists,
        // so values changed by the server reach the caller.
        for (size_t i = 0; i < args.size() && i < r.args.size(); ++i)
            args[i] = r.args[i];
        return r.result;
    }

private:
    std::shared_ptr<SocketChannel> ch_;
    uint64_t handle_;
};

// The installation's settings for remote servers: the environment first (one
// process, a test), else the machine registry.
std::string InstallationSetting(const char* environment, const char* value)
{
    // A variable that is set wins even when it is empty, so an empty value switches the registry
    // setting off.
    if (const char* env = getenv(environment))
        return env;
    return Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8(value);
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
    // Each resolved address is tried in turn with its own timeout; error keeps the text of the
    // last failure.
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int c = connect(fd, ai->ai_addr, ai->ai_addrlen);
        // The non-blocking connect completes when the socket becomes writable, and SO_ERROR then
        // tells whether it succeeded; a poll that ends without that counts as a timeout.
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
            int one = 1;
            // Turns off Nagle's delay so small request frames are sent at once.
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

WireReply SocketChannel::Call(uint64_t object, std::string_view member, InvokeKind kind, const VariantArgs& args)
{
    std::lock_guard g(lock);
    if (!stream)
        throw EOleError("the connection to the application server " + peer + " is closed");
    WireCall call;
    call.object = object;
    call.member = std::string(member);
    call.kind = kind;
    call.args = args;
    // The whole call, the request out and the answer back, has one deadline.
    // A value that cannot be sent is refused before anything travels; the connection stays.
    std::string request = EncodeFrame(CallToVariant(call), limits, &mapper);
    WireDeadline deadline = WireClock::now() + std::chrono::milliseconds(callTimeoutMs);
    try {
        stream->Write(request, deadline);
        std::string payload = stream->ReadFrame(limits, deadline, std::chrono::milliseconds(callTimeoutMs), deadline);
        return ReplyFromVariant(DecodeVariant(payload, limits, &mapper));
    } catch (const EWireTimeout&) {
        // Every transport failure shuts the channel before raising EOleError; the default of
        // 300000 ms reads as "no answer within 300 s".
        Lost("no answer within " + std::to_string(callTimeoutMs / 1000) + " s");
    } catch (const EWireClosed& e) {
        Lost(e.Message());
    } catch (const EWireError& e) {
        Lost(e.Message());
    }
}

TSocketConnection::TSocketConnection() = default;
TSocketConnection::~TSocketConnection() { Close(); }

void TSocketConnection::Open()
{
    // Any previous connection is closed first, so a failed Open leaves nothing open.
    Close();
    // The loopback address creates the server in this process, with no socket, no TLS and no
    // sign-on.
    if (IsLoopbackAddress(Address)) {
        appServer_ = CreateOleObject(ServerName);
        local_ = true;
        return;
    }
    std::string error;
    int fd = ConnectTcp(Address, Port, ConnectTimeoutMs, error);
    if (fd < 0)
        throw EOleError("cannot connect to the application server " + Address + ":" + std::to_string(Port) + ": " +
                        error);
    auto ch = std::make_shared<SocketChannel>();
    ch->stream = std::make_unique<WireStream>(fd);
    ch->open = true;
    ch->limits.maxFrame = MaxFrame;
    ch->callTimeoutMs = CallTimeoutMs;
    ch->peer = Address + ":" + std::to_string(Port);
    SocketChannel* raw = ch.get();
    // The lambdas capture the raw channel rather than a shared pointer, which would make the
    // channel own itself; they run from Call, under the channel's lock.
    ch->mapper.toHandle = [raw](const DispatchPtr& obj) -> uint64_t {
        auto* remote = dynamic_cast<RemoteObject*>(obj.get());
        // A handle means something only on its own connection, so objects of another connection or
        // of this process are refused.
        if (!remote || remote->ChannelPtr() != raw)
            throw EWireError("wire encoding: only objects of this server can be passed to it");
        return remote->Handle();
    };
    ch->mapper.fromHandle = [raw](uint64_t h) -> DispatchPtr {
        auto& slot = raw->proxies[h];
        if (auto p = slot.lock())
            return p;
        // A handle seen for the first time, or one whose proxy has died, gets a new proxy that
        // keeps the channel alive.
        auto p = std::make_shared<RemoteObject>(raw->shared_from_this(), h);
        slot = p;
        return p;
    };

    // An explicit TlsCaFile wins over the installation setting; with neither, the connection stays
    // plain TCP.
    std::string caFile = TlsCaFile.empty() ? InstallationSetting("ZENTAR_APPSERVER_CA_FILE", "TlsCaFile") : TlsCaFile;
    if (!caFile.empty()) {
        try {
            ch->stream->ConnectTls(*WireTls::Client(caFile), Address,
                                   WireClock::now() + std::chrono::milliseconds(ConnectTimeoutMs));
        } catch (const Exception& e) {
            throw EOleError("no secure connection to the application server " + ch->peer + ": " + e.Message());
        }
    }

    // The sign-on: the client's nonce goes with Hello; a server with a secret
    // answers with its own nonce and wants the proof over both.
    std::string clientNonce = WireRandomBytes(kSignOnNonceSize);
    // Handle 0 addresses the server object. A result that is not an array means the server wants
    // no secret, and the sign-on is complete.
    WireReply hello = ch->Call(0, "Hello", InvokeKind::Method, {Variant(ServerName), VarByteArray(clientNonce)});
    if (!hello.ok)
        throw EOleError("the application server " + ch->peer + " refused the connection: " + hello.error);
    if (hello.result.IsArray()) {
        const Variant& challenge = hello.result;
        // The challenge must be exactly [mechanism name, byte-array nonce], and the mechanism must
        // be the one this client implements.
        if (VarArrayDimCount(challenge) != 1 || challenge.Array().ElementCount() != 2 ||
            VarToStr(challenge[0]) != kSignOnMechanism || !challenge[1].IsArray() ||
            challenge[1].Array().ElementType() != varByte)
            throw EOleError("the application server " + ch->peer + " asks for a sign-on this client does not know");
        std::string serverNonce = challenge[1].Array().Bytes();
        std::string secret = Secret.empty() ? InstallationSetting("ZENTAR_APPSERVER_SECRET", "SharedSecret") : Secret;
        if (secret.empty())
            throw EOleError("the application server " + ch->peer +
                            " asks for the installation's shared secret (SharedSecret), and none is configured");
        // Both nonces go into the proof in the client role; the server must answer with the proof
        // in the server role, which is compared by SameBytes.
        WireReply answer =
            ch->Call(0, "Authenticate", InvokeKind::Method,
                     {VarByteArray(SignOnProof(secret, SignOnRole::Client, serverNonce, clientNonce))});
        if (!answer.ok)
            throw EOleError("the application server " + ch->peer + " refused the connection: " + answer.error);
        // The server proves it knows the secret too: a stranger that took the
        // connection over could not.
        if (!answer.result.IsArray() || answer.result.Array().ElementType() != varByte ||
            !SameBytes(answer.result.Array().Bytes(), SignOnProof(secret, SignOnRole::Server, serverNonce, clientNonce)))
            throw EOleError("the application server " + ch->peer + " did not prove that it knows the shared secret");
    }
    // The channel and the server object are stored only after the sign-on succeeds, so Connected()
    // stays false after any failure above.
    channel_ = ch;
    appServer_ = Variant(DispatchPtr(std::make_shared<RemoteObject>(ch, 0)));
    local_ = false;
}

void TSocketConnection::OpenFirst(const Variant& servers)
{
    std::string failures;
    if (!servers.IsArray() || VarArrayDimCount(servers) != 2)
        throw EOleError("no application server is configured");
    // Dimension 2 runs over the servers: row 0 holds the host and row 1 the port, and an empty
    // port means 211.
    for (int32_t i = VarArrayLowBound(servers, 2); i <= VarArrayHighBound(servers, 2); ++i) {
        std::string host = VarToStr(servers.At(0, i));
        Variant port = servers.At(1, i);
        Address = host;
        Port = port.IsEmptyOrNull() ? 211 : port.AsInteger();
        try {
            Open();
            return;
        } catch (const Exception& e) {
            // Each failure is recorded and the next server is tried; if every server fails,
            // Address and Port are left at the last entry.
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    // With no entries (high bound below low bound), the message says "empty server list".
    throw EOleError("no application server answered: " + (failures.empty() ? std::string("empty server list") : failures));
}

void TSocketConnection::Close()
{
    // Proxies already handed out keep the channel alive, but after Shut their calls fail with "is
    // closed".
    appServer_ = Variant();
    if (channel_) {
        // Taking the lock waits for a call in progress to finish before the stream is destroyed.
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
    // A channel shut by a failed call reads as not connected, even though channel_ is still set.
    return channel_ && channel_->open;
}

Variant TSocketConnection::AppServer() const
{
    if (!Connected())
        throw EOleError("the connection to the application server is not open");
    return appServer_;
}

}  // namespace zentar
