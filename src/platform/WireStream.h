// Frames of the wire encoding over a connected socket, in clear or over TLS,
// with deadlines; and the sign-on both ends of a connection share. The client
// (TSocketConnection) and the daemon (zentar-appserver) use this one loop, so
// that a time limit or a buffer rule holds the same way on both ends.
//
// Deadlines are points in time, not waits per piece: a peer that sends one
// byte just before each wait would end keeps a per-piece wait alive forever,
// a point in time it cannot move.
#pragma once

#include "WireFormat.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace zentar {

// The connection ended: closed by the other end, broken, or out of time.
class ZENTAR_API EWireClosed : public Exception {
public:
    using Exception::Exception;
};

// A deadline passed.
class ZENTAR_API EWireTimeout : public EWireClosed {
public:
    using EWireClosed::EWireClosed;
};

using WireClock = std::chrono::steady_clock;
using WireDeadline = WireClock::time_point;

// One end's TLS settings, shared by its connections.
class ZENTAR_API WireTls {
public:
    // A server's certificate (PEM, the chain after it) and private key (PEM).
    static std::shared_ptr<WireTls> Server(const std::string& certFile, const std::string& keyFile);
    // A client that trusts the certificates in caFile (PEM) and no others,
    // and checks that the server's certificate names the host it dialled.
    static std::shared_ptr<WireTls> Client(const std::string& caFile);
    ~WireTls();
    WireTls(const WireTls&) = delete;
    WireTls& operator=(const WireTls&) = delete;

    ssl_ctx_st* Context() const { return ctx_; }
    bool IsServer() const { return server_; }

private:
    WireTls(ssl_ctx_st* ctx, bool server) : ctx_(ctx), server_(server) {}
    ssl_ctx_st* ctx_;
    bool server_;
};

class ZENTAR_API WireStream {
public:
    // Takes the connected socket (made non-blocking) and closes it at the end.
    explicit WireStream(int fd);
    ~WireStream();
    WireStream(const WireStream&) = delete;
    WireStream& operator=(const WireStream&) = delete;

    int Fd() const { return fd_; }
    bool Secure() const { return ssl_ != nullptr; }

    // TLS handshakes, finished by the deadline. The client refuses a server
    // whose certificate its CA file does not vouch for or that names another host.
    void ConnectTls(const WireTls& tls, const std::string& host, WireDeadline deadline);
    void AcceptTls(const WireTls& tls, WireDeadline deadline);

    // The first byte waiting, left in place (clear streams only): how a TLS
    // port tells a client that speaks in clear from one that says hello.
    char PeekByte(WireDeadline deadline);

    // Reads one frame and returns its payload. Its first byte must arrive by
    // firstByteBy, the whole frame within frameTime of that byte and never
    // after lastByteBy. The payload buffer grows with the bytes that arrive,
    // not with the length the header announces. A bad header raises
    // EWireError (the stream cannot be trusted after it); the connection
    // ending or a deadline, EWireClosed.
    std::string ReadFrame(const WireLimits& limits, WireDeadline firstByteBy, std::chrono::milliseconds frameTime,
                          WireDeadline lastByteBy = WireDeadline::max());
    // Sends every byte by the deadline.
    void Write(std::string_view bytes, WireDeadline deadline);

    // From another thread: makes every wait on this stream end at once. The
    // owner still closes it.
    void Interrupt();

private:
    size_t ReadSome(char* p, size_t n, WireDeadline deadline);
    size_t RecvPlain(char* p, size_t n, int flags, WireDeadline deadline);
    void Wait(short events, WireDeadline deadline);
    void Handshake(WireDeadline deadline, bool client);

    int fd_;
    ssl_st* ssl_ = nullptr;
};

// ------------------------------------------------------------------ sign-on
//
// A server with a shared secret answers "Hello" (carrying the client's nonce)
// with a challenge, its own nonce; the client answers with "Authenticate" and
// an HMAC-SHA-256 keyed with the secret over both nonces; the server answers
// with its own HMAC (another label), which proves to the client that the
// server knows the secret too. The secret never travels, and a response is
// worth nothing on another connection: its nonce is gone.

constexpr size_t kSignOnNonceSize = 32;
constexpr const char* kSignOnMechanism = "HMAC-SHA256";

enum class SignOnRole { Client, Server };

// Bytes from the system's random source (raises Exception when it fails).
std::string WireRandomBytes(size_t n);
std::string SignOnProof(std::string_view secret, SignOnRole role, std::string_view serverNonce,
                        std::string_view clientNonce);
// Same length and same bytes, in a time that does not tell where they differ.
bool SameBytes(std::string_view a, std::string_view b);

}  // namespace zentar
