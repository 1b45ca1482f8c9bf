/*
 * Runs a TCP listener whose accept thread hands each connection to a worker thread of its own.
 * That worker signs the client on, then decodes calls, invokes the target objects and writes back
 * their replies. Start binds the socket and a wake pipe and launches AcceptLoop. Admit applies the
 * connection limits under lock_, calling MakeRoom to drop connections still signing on, and Serve
 * runs one connection's sign-on and call loop, reporting progress through Reached. Workers live in
 * workers_ under an increasing id, and a finished worker moves its thread into finished_ for
 * AcceptLoop or Stop to join; Stop does nothing unless Start got as far as opening the listener.
 */
#include "WireServer.h"

#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/WireFormat.h"
#include "platform/WireStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentar::appserver {
namespace {

// Values of a frame before the sign-on: Hello and Authenticate carry a handful.
constexpr size_t kSignOnValues = 64;
// Refusals before a sign-on logged per minute; the rest are counted.
constexpr int kRefusalsLogged = 20;

// Case-insensitive match of a member or object name, so "hello" or "HELLO" is taken as Hello.
bool Is(const std::string& member, const char* name) { return strcasecmp(member.c_str(), name) == 0; }

// Gives argument i as raw bytes only when it exists and is an array of bytes; any other shape
// gives an empty string, which the nonce-size check in Serve rejects.
std::string ByteArgument(const VariantArgs& args, size_t i)
{
    if (i >= args.size() || !args[i].IsArray() || args[i].Array().ElementType() != varByte)
        return {};
    return args[i].Array().Bytes();
}

}  // namespace

WireServer::WireServer(WireServerOptions options, SessionFactory factory, LogSink log)
    : options_(std::move(options)), factory_(std::move(factory)), log_(std::move(log))
{
}

// Destruction stops the server first, so no worker or accept thread outlives the object that its
// lambda captures through this.
WireServer::~WireServer() { Stop(); }

// Serve keeps the last entry whose name matches, so when two entries share a name the later one
// wins.
void WireServer::AddNamedObject(std::string progId, SessionFactory factory)
{
    named_.emplace_back(std::move(progId), std::move(factory));
}

// With an empty sink the line is dropped.
void WireServer::Log(const std::string& line)
{
    if (log_)
        log_(line);
}

// Logs at most kRefusalsLogged lines per one-minute window and counts the rest. The first refusal
// after the window has passed logs how many were held back, then opens a new window. Example: 25
// refusals within a minute log 20 lines; a refusal 70 seconds later logs "5 more ..." and then
// itself. Both log calls run after logLock_ is released, so a slow sink does not hold the lock.
void WireServer::LogRefusal(const std::string& line)
{
    std::string summary;
    bool show = false;
    {
        std::lock_guard g(logLock_);
        auto now = std::chrono::steady_clock::now();
        // logWindow_ starts at the clock's epoch, so the very first refusal always opens a fresh
        // window.
        if (now - logWindow_ >= std::chrono::minutes(1)) {
            if (unlogged_ > 0)
                summary = std::to_string(unlogged_) + " more connections were refused before signing on (not logged)";
            logWindow_ = now;
            logged_ = unlogged_ = 0;
        }
        show = logged_ < kRefusalsLogged;
        if (show)
            ++logged_;
        else
            ++unlogged_;
    }
    if (!summary.empty())
        Log(summary);
    if (show)
        Log(line);
}

// Checks the options before touching the network: a non-loopback address without a secret, or only
// one of certificate and key, throws. Then it binds the first resolved address that accepts both
// bind and listen, reads back the port, creates the wake pipe and starts the accept thread. A
// failure after binding closes the socket before throwing.
void WireServer::Start()
{
    if (!IsLoopbackAddress(options_.address) && options_.secret.empty())
        throw Exception("zentar-appserver: listening on " + options_.address +
                        " needs the installation's shared secret (SharedSecret); refusing to start without it");
    if (options_.tlsCertFile.empty() != options_.tlsKeyFile.empty())
        throw Exception("zentar-appserver: TLS needs both a certificate and its private key");
    if (!options_.tlsCertFile.empty())
        tls_ = WireTls::Server(options_.tlsCertFile, options_.tlsKeyFile);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE with a null host binds the wildcard address; AI_NUMERICSERV because the port is
    // always numeric text.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string port = std::to_string(options_.port);
    int rc = getaddrinfo(options_.address.empty() ? nullptr : options_.address.c_str(), port.c_str(), &hints, &res);
    if (rc != 0)
        throw Exception("zentar-appserver: cannot resolve " + options_.address + ": " + gai_strerror(rc));
    int fd = -1;
    std::string lastError;
    // Tries each resolved address in turn; lastError keeps the errno text of the last failed bind
    // or listen for the exception.
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        // SO_REUSEADDR lets a restarted server bind the port while old connections still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0)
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
    // Reading the bound address back means that with port 0 Port() reports the port the kernel
    // chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    // Stop writes one byte into this pipe to wake the accept thread out of poll.
    if (pipe2(wakeFd_, O_CLOEXEC) != 0) {
        close(fd);
        throw Exception("zentar-appserver: pipe failed");
    }
    listenFd_ = fd;
    // Cleared before the thread starts, so that after an earlier Stop the new AcceptLoop does not
    // exit at once.
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    Log("listening on " + options_.address + ":" + std::to_string(port_) + (tls_ ? " (TLS)" : ""));
}

// The order matters. The accept thread is joined first so Admit cannot add workers while they are
// collected. Each worker socket is then shut down, not closed, so its blocked read fails and Serve
// returns. Workers and finished_ are swapped out under lock_ and joined without it, because each
// worker takes lock_ on its way out. A worker that ends after the swap no longer finds itself in
// workers_, so its thread is joined from the local copy.
void WireServer::Stop()
{
    if (listenFd_ < 0)
        return;
    // Set before the wake byte, so the loop sees it as soon as poll returns.
    stopping_ = true;
    if (wakeFd_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_[1], &b, 1);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::map<uint64_t, Worker> workers;
    std::vector<std::thread> finished;
    {
        std::lock_guard g(lock_);
        // Safe: a worker leaves the map before it closes its descriptor.
        for (auto& [id, w] : workers_)
            shutdown(w.fd, SHUT_RDWR);
        workers.swap(workers_);
        finished.swap(finished_);
    }
    for (auto& [id, w] : workers)
        if (w.thread.joinable())
            w.thread.join();
    for (auto& t : finished)
        if (t.joinable())
            t.join();
    close(listenFd_);
    listenFd_ = -1;
    close(wakeFd_[0]);
    close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
    // Reports refusals still counted in the current window, which LogRefusal would only have
    // reported on a later call.
    if (unlogged_ > 0)
        Log(std::to_string(unlogged_) + " more connections were refused before signing on (not logged)");
    Log("stopped");
}

// Polls the listener and the wake pipe with a one-second timeout, so threads of closed connections
// are joined after every wake-up even when no one connects. stopping_ is checked again after poll,
// so a connection pending at Stop is never admitted.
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
        // Timeouts, poll errors and a wake byte alone go back to the top; only a readable listener
        // leads to accept.
        if (rc <= 0 || !(pfds[0].revents & POLLIN))
            continue;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop goes on.
        if (fd < 0)
            continue;
        // The peer's numeric address is the key of the per-address limit; a peer of another family
        // stays "?", so all such peers share one count.
        char host[INET6_ADDRSTRLEN] = "?";
        if (ss.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, host, sizeof host);
        else if (ss.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, host, sizeof host);
        int one = 1;
        // TCP_NODELAY so each small call or reply frame is sent without waiting to be coalesced.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Admit(fd, host);
    }
}

// Runs with lock_ held, from Admit. Pass 0 takes a Connected worker with less than a frame header
// waiting, pass 1 any Connected worker, pass 2 a Challenged one; the map's id order makes the
// oldest come first within a pass. A SignedOn worker is never chosen, and a non-null address
// limits the choice to that peer. The victim is only shut down and marked dropped: its own thread
// closes the descriptor and leaves the map.
bool WireServer::MakeRoom(const std::string* address)
{
    // The oldest connection that has not signed on gives way: first one that
    // has said nothing we have not read (a client that has just sent its
    // Hello is served in a moment: a flood of new connections must not push
    // it out before its thread has read it), then any that has not said
    // Hello, then one that has.
    auto quiet = [](int fd) {
        // FIONREAD gives the bytes received but not yet read; fewer than a frame header's worth,
        // or a failed ioctl, counts as quiet.
        int waiting = 0;
        return ioctl(fd, FIONREAD, &waiting) != 0 || waiting < static_cast<int>(kFrameHeaderSize);
    };
    for (int pass = 0; pass < 3; ++pass)
        for (auto& [id, w] : workers_)
            if (w.stage == (pass < 2 ? Stage::Connected : Stage::Challenged) && (pass != 0 || quiet(w.fd)) &&
                !w.dropped && (!address || w.address == *address)) {
                shutdown(w.fd, SHUT_RDWR);
                w.dropped = true;
                LogRefusal("dropped a connection from " + w.address + " that had not signed on, to make room" +
                           (pass == 2 ? " (it had said Hello)" : ""));
                return true;
            }
    return false;
}

// Counts the workers not yet dropped, in total and from this address. The socket is admitted only
// when both counts are under their limits, or when MakeRoom can drop a connection still signing
// on. A maxPerAddress of 0 turns the per-address check off. Example: with maxConnections 256 and
// 256 live workers, all signed on, MakeRoom finds none and the socket is refused. A worker that
// MakeRoom drops stops counting at once, so the newcomer takes its place while the old thread
// winds down.
void WireServer::Admit(int fd, const std::string& address)
{
    std::string refusal;
    {
        std::lock_guard g(lock_);
        int live = 0, fromAddress = 0;
        for (const auto& [id, w] : workers_)
            if (!w.dropped) {
                ++live;
                fromAddress += w.address == address;
            }
        if (live >= options_.maxConnections && !MakeRoom(nullptr))
            refusal = "too many connections";
        else if (options_.maxPerAddress > 0 && fromAddress >= options_.maxPerAddress && !MakeRoom(&address))
            refusal = "too many connections from this address";
        if (refusal.empty()) {
            uint64_t id = ++nextWorker_;
            // The entry exists before its thread starts, and the thread's first Reached waits for
            // lock_, so the thread always finds its entry unless Stop has swapped the map out.
            Worker& w = workers_[id];
            w.fd = fd;
            w.address = address;
            ++active_;
            // fd and address are captured by value. Locals go in reverse order, so g2 releases
            // lock_ before stream, declared first, is destroyed at the end of the lambda.
            w.thread = std::thread([this, id, fd, address] {
                WireStream stream(fd);
                Serve(id, stream, address);
                // Out of the map first, closed after: once the descriptor is
                // closed its number belongs to the next connection.
                std::lock_guard g2(lock_);
                auto it = workers_.find(id);
                if (it != workers_.end()) {
                    // A thread cannot join itself, so it hands its std::thread to finished_ for
                    // AcceptLoop or Stop to join.
                    finished_.push_back(std::move(it->second.thread));
                    workers_.erase(it);
                }
                // active_ counts threads that have not reached this point, including dropped ones
                // still winding down.
                --active_;
            });
        }
    }
    if (!refusal.empty()) {
        LogRefusal("refused a connection from " + address + ": " + refusal);
        // A refused socket is closed without any reply being sent.
        close(fd);
    }
}

// The stage is written under lock_ because MakeRoom reads it from the accept thread; an id no
// longer in the map is ignored.
void WireServer::Reached(uint64_t id, Stage stage)
{
    std::lock_guard g(lock_);
    auto it = workers_.find(id);
    if (it != workers_.end())
        it->second.stage = stage;
}

// Runs one connection to its end on its worker thread. That means the TLS handshake if configured,
// then the sign-on under signOnLimits and the single deadline signOnBy. After that it loops: read
// a frame, decode the call, invoke the target and reply. Every return ends the connection; closing
// and other failures are caught at the bottom and only logged.
void WireServer::Serve(uint64_t id, WireStream& stream, const std::string& peer)
{
    WireLimits limits;
    limits.maxFrame = options_.maxFrame;
    WireLimits signOnLimits;
    signOnLimits.maxFrame = options_.signOnFrame;
    signOnLimits.maxValues = kSignOnValues;
    // One deadline covers the TLS handshake and every sign-on read and reply, so trickling bytes
    // cannot stretch the sign-on.
    const WireDeadline signOnBy = WireClock::now() + options_.signOnTime;
    bool signedOn = false;

    // Handles of the objects this connection may call.
    std::map<uint64_t, DispatchPtr> objects;
    uint64_t nextHandle = 1;
    WireObjectMapper mapper;
    // An object already handed out keeps its handle, found by pointer equality; a new one takes
    // the next number. Handles start at 1 because 0 is the root object, and entries stay until the
    // connection ends.
    mapper.toHandle = [&](const DispatchPtr& obj) {
        for (auto& [h, o] : objects)
            if (o == obj)
                return h;
        objects[nextHandle] = obj;
        return nextHandle++;
    };
    // An unknown handle decodes to a null reference instead of failing; a call's own target is
    // checked separately in the loop below.
    mapper.fromHandle = [&](uint64_t h) -> DispatchPtr {
        auto it = objects.find(h);
        return it == objects.end() ? nullptr : it->second;
    };

    // When encoding throws, a short error reply goes out in its place. Writes during the sign-on
    // share signOnBy; after it each write gets sendTime from now.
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
        stream.Write(frame, signedOn ? WireClock::now() + options_.sendTime : signOnBy);
    };
    // Swallows any failure to send, so a refusal never throws out of Serve and the caller decides
    // whether the connection goes on.
    auto refuse = [&](const std::string& why) {
        WireReply r;
        r.ok = false;
        r.error = why;
        try {
            reply(r);
        } catch (...) {
        }
    };
    // The object the client's Hello asked for (its first argument).
    const SessionFactory* factory = &factory_;
    // Stores the root object as handle 0 and answers the sign-on with result. If the factory
    // throws, it sends a refusal and returns false, and Serve ends the connection. signedOn turns
    // true only after creation succeeds, so that refusal is still written under the sign-on
    // deadline.
    auto openSession = [&](const Variant& result) {
        // Signed on from here: the session may take a while to open, and the
        // connection must not be taken for one that is still signing on.
        Reached(id, Stage::SignedOn);
        try {
            objects[0] = (*factory)();
        } catch (const std::exception& e) {
            refuse(std::string("the server object cannot be created: ") + e.what());
            return false;
        }
        signedOn = true;
        Log("connection from " + peer + (stream.Secure() ? " (TLS)" : ""));
        WireReply ok;
        ok.result = result;
        reply(ok);
        return true;
    };

    try {
        if (tls_) {
            // A client that speaks in clear gets a reason it can read.
            if (stream.PeekByte(signOnBy) == 'Z') {
                LogRefusal("refused " + peer + ": a connection in clear on a TLS port");
                refuse("this server accepts TLS connections only: the client needs the server's CA file (TlsCaFile)");
                return;
            }
            stream.AcceptTls(*tls_, signOnBy);
        }
        // serverNonce stays empty until a challenge is sent; it is what lets Authenticate in and
        // keeps a second Hello out.
        std::string serverNonce, clientNonce;
        for (;;) {
            std::string payload;
            try {
                // Before the sign-on every read is bounded by signOnBy; after it each frame gets
                // idleTime to begin and frameTime for the whole frame.
                payload = signedOn ? stream.ReadFrame(limits, WireClock::now() + options_.idleTime, options_.frameTime)
                                   : stream.ReadFrame(signOnLimits, signOnBy, options_.signOnTime, signOnBy);
            } catch (const EWireError& e) {
                (signedOn ? Log("refused a frame from " + peer + ": " + e.Message())
                          : LogRefusal("refused a frame from " + peer + ": " + e.Message()));
                refuse(e.Message());
                return;  // the stream cannot be trusted any more
            }
            WireCall call;
            try {
                // The decode limits follow the stage too, so sign-on frames are also held to
                // kSignOnValues values.
                call = CallFromVariant(DecodeVariant(payload, signedOn ? limits : signOnLimits, &mapper));
            } catch (const Exception& e) {
                // Before the sign-on a malformed call ends the connection; after it, only that
                // call is refused.
                if (!signedOn) {
                    LogRefusal("refused a malformed call from " + peer + ": " + e.Message());
                    refuse(e.Message());
                    return;
                }
                Log("refused a malformed call from " + peer + ": " + e.Message());
                refuse(e.Message());
                continue;  // the frame itself was whole: the connection goes on
            }
            if (!signedOn) {
                // A second Hello after a challenge falls through to the refusal below, because
                // serverNonce is no longer empty.
                if (Is(call.member, "Hello") && serverNonce.empty()) {
                    // Only a text first argument selects a named factory; a missing, non-text or
                    // unmatched name keeps the default.
                    if (!call.args.empty() && (call.args[0].Type() == varOleStr || call.args[0].Type() == varString)) {
                        std::string name = VarToStr(call.args[0]);
                        for (const auto& [progId, f] : named_)
                            if (Is(name, progId.c_str()))
                                factory = &f;
                    }
                    // Without a secret, Hello alone signs on, and the reply's result is the
                    // integer 1.
                    if (options_.secret.empty()) {
                        if (!openSession(Variant(int32_t{1})))
                            return;
                        continue;
                    }
                    // The client's nonce must be exactly kSignOnNonceSize bytes; a missing or
                    // non-byte argument gives an empty string and is refused here.
                    clientNonce = ByteArgument(call.args, 1);
                    if (clientNonce.size() != kSignOnNonceSize) {
                        LogRefusal("refused " + peer + ": no challenge-response sign-on");
                        refuse("access denied: this server signs on by challenge and response, which this client "
                               "does not offer");
                        return;
                    }
                    // A fresh server nonce goes back with the mechanism name, and the worker's
                    // stage moves to Challenged, so MakeRoom now prefers it last.
                    serverNonce = WireRandomBytes(kSignOnNonceSize);
                    Reached(id, Stage::Challenged);
                    WireReply challenge;
                    challenge.result = VarArrayOf({Variant(kSignOnMechanism), VarByteArray(serverNonce)});
                    reply(challenge);
                    continue;
                }
                if (Is(call.member, "Authenticate") && !serverNonce.empty()) {
                    // The client must answer with the client-role proof over the secret and both
                    // nonces. On success the reply carries the server-role proof over the same
                    // nonces, so the client can check the server in turn.
                    if (!SameBytes(ByteArgument(call.args, 0),
                                   SignOnProof(options_.secret, SignOnRole::Client, serverNonce, clientNonce))) {
                        LogRefusal("refused " + peer + ": wrong shared secret");
                        refuse("access denied: wrong shared secret");
                        return;
                    }
                    if (!openSession(VarByteArray(SignOnProof(options_.secret, SignOnRole::Server, serverNonce,
                                                              clientNonce))))
                        return;
                    continue;
                }
                // Any other call before the sign-on ends the connection, and the message says
                // which step was expected.
                LogRefusal("refused " + peer + ": the connection did not start with Hello");
                refuse(serverNonce.empty() ? "the connection must start with Hello"
                                           : "the sign-on expects Authenticate after Hello");
                return;
            }
            WireReply r;
            // call.object is a handle: 0 for the root object, others from toHandle. A null entry
            // counts as unknown too.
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
    } catch (const EWireClosed& e) {
        // EWireClosed is how a connection normally ends; before the sign-on it goes through the
        // rate-limited LogRefusal.
        if (signedOn)
            Log("connection from " + peer + " ended: " + e.Message());
        else
            LogRefusal("dropped " + peer + " before it signed on: " + e.Message());
    } catch (const std::exception& e) {
        // Any other exception ends the connection with one unthrottled log line, whether or not
        // the client had signed on.
        Log("connection from " + peer + " failed: " + e.what());
    }
}

}  // namespace zentar::appserver
