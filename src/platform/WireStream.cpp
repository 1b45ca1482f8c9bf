/*
 * Sets up TLS contexts, wraps a connected socket so that length-framed messages can be read and
 * byte strings written against absolute deadlines, and computes the HMAC proofs of the sign-on.
 * The stream runs in clear until ConnectTls or AcceptTls attaches an SSL object; from then on
 * ReadSome and Write go through OpenSSL, and before it they use recv and send directly. Every
 * point that would block goes through Wait, which polls the non-blocking socket until the deadline
 * passes. Each OpenSSL call that may write to the socket runs inside a SigPipeGuard, and ReadFrame
 * builds a whole frame from ReadSome calls that each return at least one byte.
 */
#include "WireStream.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace zentar {
namespace {

// Payload bytes asked of the socket at once: the buffer grows by what arrives.
constexpr size_t kReadChunk = 64 * 1024;

// Drains this thread's whole OpenSSL error queue into one message joined by "; ". Emptying the
// queue also keeps stale entries from misleading the next SSL_get_error or ERR_peek_error check.
std::string TlsErrors()
{
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += (text.empty() ? "" : "; ") + std::string(buf);
    }
    // An empty queue still yields a readable message rather than a bare prefix.
    return text.empty() ? std::string("unknown TLS error") : text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// other end has gone; a client library must not rely on its host process
// ignoring it. The signal is blocked in this thread for the call, and one
// that became pending meanwhile is taken back before unblocking.
class SigPipeGuard {
public:
    // Records whether SIGPIPE was already pending before blocking it; a signal that was pending
    // then is not this call's to consume.
    SigPipeGuard()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigPipeGuard()
    {
        // Only a SIGPIPE that turned up during the guarded call is taken back. sigtimedwait with a
        // zero timeout removes it without waiting.
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                sigtimedwait(&pipe_, nullptr, &zero);
            }
        }
        // The old mask is restored only after the pending signal has been consumed, so it is never
        // delivered.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

// inet_pton returns 1 only for a complete address in that family; the 16-byte buffer is large
// enough for IPv6.
bool IsIpLiteral(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// ------------------------------------------------------------------ TLS settings

std::shared_ptr<WireTls> WireTls::Server(const std::string& certFile, const std::string& keyFile)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw Exception("TLS: " + TlsErrors());
    // The context is owned by the shared_ptr before any setting is tried, so each throw below
    // frees it through the destructor.
    std::shared_ptr<WireTls> tls(new WireTls(ctx, true));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A client renegotiating over and over costs the server a handshake each time.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    // The chain file holds the server's certificate first and then its intermediates.
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
        throw Exception("TLS: cannot use the certificate " + certFile + ": " + TlsErrors());
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw Exception("TLS: cannot use the private key " + keyFile + ": " + TlsErrors());
    // Catches a key file and a certificate file that do not match before any client connects.
    if (SSL_CTX_check_private_key(ctx) != 1)
        throw Exception("TLS: the private key " + keyFile + " does not belong to the certificate " + certFile);
    return tls;
}

std::shared_ptr<WireTls> WireTls::Client(const std::string& caFile)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        throw Exception("TLS: " + TlsErrors());
    std::shared_ptr<WireTls> tls(new WireTls(ctx, false));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Only caFile is loaded and no default locations are added, so these are the only authorities
    // trusted.
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1)
        throw Exception("TLS: cannot read the certificate authorities in " + caFile + ": " + TlsErrors());
    // With SSL_VERIFY_PEER and no callback, a chain that does not verify makes the handshake fail;
    // Handshake reads the verify result to explain why.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return tls;
}

WireTls::~WireTls() { SSL_CTX_free(ctx_); }

// ------------------------------------------------------------------ the stream

WireStream::WireStream(int fd) : fd_(fd)
{
    // Non-blocking, so recv, send and OpenSSL return at once with EAGAIN or WANT_*, and all
    // waiting is done in Wait against a deadline. If F_GETFL fails, the flags are left unchanged.
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0)
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

WireStream::~WireStream()
{
    if (ssl_) {
        // One polite close_notify, never waited for.
        SigPipeGuard guard;
        // Non-blocking: one close_notify attempt, whatever it returns.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    // The descriptor is closed only after the SSL object that uses it has been freed.
    if (fd_ >= 0)
        close(fd_);
}

void WireStream::Interrupt()
{
    // shutdown rather than close: any poll on the socket returns and the next recv or send fails,
    // while the descriptor stays open and valid until the owner's destructor closes it.
    if (fd_ >= 0)
        shutdown(fd_, SHUT_RDWR);
}

void WireStream::Wait(short events, WireDeadline deadline)
{
    for (;;) {
        auto now = WireClock::now();
        if (now >= deadline)
            throw EWireTimeout("timed out");
        // The +1 rounds up, because duration_cast truncates: with 0.4 ms left the count is 0, and
        // poll(0) would return at once and spin. With 1 ms the poll waits, and the check above
        // then throws.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd pfd{fd_, events, 0};
        // Clamped because WireDeadline::max() leaves far more milliseconds than poll's int
        // parameter can hold.
        int rc = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (rc > 0)
            return;  // ready, or an error the next call will report
        // rc == 0 means the poll timed out; EINTR and timeouts both loop back, so the remaining
        // time is recomputed and a deadline that has passed throws.
        if (rc < 0 && errno != EINTR)
            throw EWireClosed(std::string("poll: ") + strerror(errno));
    }
}

void WireStream::Handshake(WireDeadline deadline, bool client)
{
    for (;;) {
        // Clears the queue so SSL_get_error and ERR_peek_error judge only this call.
        ERR_clear_error();
        int rc;
        {
            SigPipeGuard guard;
            rc = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
        }
        if (rc == 1)
            return;
        int e = SSL_get_error(ssl_, rc);
        // WANT_READ and WANT_WRITE mean the same call must be repeated once the socket is ready.
        if (e == SSL_ERROR_WANT_READ)
            Wait(POLLIN, deadline);
        else if (e == SSL_ERROR_WANT_WRITE)
            Wait(POLLOUT, deadline);
        else {
            // The verify result is checked first so that a rejected certificate gets its own
            // message, not the generic handshake error.
            long verify = SSL_get_verify_result(ssl_);
            if (client && verify != X509_V_OK)
                throw EWireClosed(std::string("TLS: the server's certificate is not trusted: ") +
                                  X509_verify_cert_error_string(verify));
            // SYSCALL with an empty error queue is the peer closing or resetting the connection
            // mid-handshake.
            if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                throw EWireClosed("TLS: the connection was closed during the handshake");
            throw EWireClosed("TLS handshake failed: " + TlsErrors());
        }
    }
}

void WireStream::ConnectTls(const WireTls& tls, const std::string& host, WireDeadline deadline)
{
    if (tls.IsServer())
        throw Exception("TLS: a server's settings cannot open a client connection");
    // ssl_ is set before the checks below, so on a throw the destructor still frees it.
    ssl_ = SSL_new(tls.Context());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1)
        throw EWireClosed("TLS: " + TlsErrors());
    // The certificate must name the host as the client was told it.
    if (IsIpLiteral(host)) {
        // For an address literal, the certificate must list that IP address, and no server name
        // indication is sent.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1)
            throw EWireClosed("TLS: cannot check the address " + host);
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        // Together with SSL_set1_host, the certificate name is checked during the handshake; a
        // wildcard that covers only part of a label is not accepted.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl_, host.c_str()) != 1)
            throw EWireClosed("TLS: cannot check the host name " + host);
    }
    Handshake(deadline, true);
}

void WireStream::AcceptTls(const WireTls& tls, WireDeadline deadline)
{
    if (!tls.IsServer())
        throw Exception("TLS: a client's settings cannot accept a connection");
    ssl_ = SSL_new(tls.Context());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1)
        throw EWireClosed("TLS: " + TlsErrors());
    Handshake(deadline, false);
}

// MSG_PEEK leaves the byte in the socket, so a TLS handshake started afterwards still reads it
// from the beginning.
char WireStream::PeekByte(WireDeadline deadline)
{
    char c;
    RecvPlain(&c, 1, MSG_PEEK, deadline);
    return c;
}

// recv() on the plain socket, waiting for bytes until the deadline.
size_t WireStream::RecvPlain(char* p, size_t n, int flags, WireDeadline deadline)
{
    for (;;) {
        ssize_t got = recv(fd_, p, n, flags);
        if (got > 0)
            return static_cast<size_t>(got);
        // A zero return is an orderly close, so RecvPlain returns only counts above zero.
        if (got == 0)
            throw EWireClosed("closed by the other end");
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw EWireClosed(std::string("recv: ") + strerror(errno));
        Wait(POLLIN, deadline);
    }
}

// Returns between 1 and n bytes or throws; it never returns 0, which the loops in ReadFrame rely
// on to make progress.
size_t WireStream::ReadSome(char* p, size_t n, WireDeadline deadline)
{
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            int got;
            {
                // A read writes too: the TLS 1.3 session tickets the server
                // sends after the handshake, alerts, key updates.
                SigPipeGuard guard;
                // SSL_read takes an int count, hence the clamp.
                got = SSL_read(ssl_, p, static_cast<int>(std::min<size_t>(n, INT_MAX)));
            }
            if (got > 0)
                return static_cast<size_t>(got);
            int e = SSL_get_error(ssl_, got);
            if (e == SSL_ERROR_WANT_READ)
                Wait(POLLIN, deadline);
            else if (e == SSL_ERROR_WANT_WRITE)
                Wait(POLLOUT, deadline);
            else if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
                throw EWireClosed("closed by the other end");
            else
                throw EWireClosed("TLS: " + TlsErrors());
            continue;
        }
        return RecvPlain(p, n, 0, deadline);
    }
}

std::string WireStream::ReadFrame(const WireLimits& limits, WireDeadline firstByteBy,
                                  std::chrono::milliseconds frameTime, WireDeadline lastByteBy)
{
    char header[kFrameHeaderSize];
    // The first read is bounded by the earlier of the two deadlines and may return anywhere from 1
    // byte to the full header.
    size_t have = ReadSome(header, sizeof header, std::min(firstByteBy, lastByteBy));
    // From the first byte on, the frame has one deadline whatever it is cut into.
    auto now = WireClock::now();
    WireDeadline frameBy = lastByteBy;
    // The frame deadline is the earlier of first byte plus frameTime and lastByteBy. For example,
    // with frameTime 5 s and lastByteBy 60 s away, frameBy is 5 s from now; with lastByteBy 2 s
    // away, it stays lastByteBy.
    if (frameTime < std::chrono::duration_cast<std::chrono::milliseconds>(lastByteBy - now))
        frameBy = now + frameTime;
    while (have < sizeof header)
        have += ReadSome(header + have, sizeof header - have, frameBy);
    // The announced length is checked against limits here, before any payload memory is taken.
    size_t n = FramePayloadLength(std::string_view(header, sizeof header), limits);
    std::string payload;
    while (payload.size() < n) {
        size_t old = payload.size();
        // The buffer grows by at most one 64 KiB chunk and is trimmed to what arrived. For n =
        // 150000 with 1000 bytes waiting, it grows to 65536, receives 1000 and shrinks to 1000, so
        // a length that is announced but never sent costs little.
        size_t want = std::min(n - old, kReadChunk);
        payload.resize(old + want);
        size_t got = ReadSome(payload.data() + old, want, frameBy);
        payload.resize(old + got);
    }
    return payload;
}

void WireStream::Write(std::string_view bytes, WireDeadline deadline)
{
    size_t off = 0;
    while (off < bytes.size()) {
        size_t left = bytes.size() - off;
        if (ssl_) {
            ERR_clear_error();
            int sent;
            {
                SigPipeGuard guard;
                // SSL_write takes an int count; the loop advances by whatever was accepted until
                // every byte is sent.
                sent = SSL_write(ssl_, bytes.data() + off, static_cast<int>(std::min<size_t>(left, INT_MAX)));
            }
            if (sent > 0) {
                off += static_cast<size_t>(sent);
                continue;
            }
            int e = SSL_get_error(ssl_, sent);
            if (e == SSL_ERROR_WANT_WRITE)
                Wait(POLLOUT, deadline);
            else if (e == SSL_ERROR_WANT_READ)
                Wait(POLLIN, deadline);
            else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                throw EWireClosed(std::string("send: ") + (errno ? strerror(errno) : "closed by the other end"));
            else
                throw EWireClosed("TLS: " + TlsErrors());
            continue;
        }
        // MSG_NOSIGNAL keeps plain send from raising SIGPIPE, so no guard is needed on this path.
        ssize_t sent = send(fd_, bytes.data() + off, left, MSG_NOSIGNAL);
        if (sent >= 0) {
            off += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw EWireClosed(std::string("send: ") + strerror(errno));
        Wait(POLLOUT, deadline);
    }
}

// ------------------------------------------------------------------ sign-on

std::string WireRandomBytes(size_t n)
{
    std::string bytes(n, '\0');
    // Throws rather than return bytes that RAND_bytes did not fill.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw Exception("no random bytes for the sign-on: " + TlsErrors());
    return bytes;
}

std::string SignOnProof(std::string_view secret, SignOnRole role, std::string_view serverNonce,
                        std::string_view clientNonce)
{
    // The label keeps the two directions apart: what the server sends can
    // never be played back to it as a client's answer.
    std::string message = role == SignOnRole::Client ? "zentar-appserver sign-on: client" : "zentar-appserver sign-on: server";
    // The NUL byte ends the label, so label and nonces cannot run into each other.
    message.push_back('\0');
    // The server's nonce comes first for both roles, so both ends hash the same bytes for a given
    // role.
    message.append(serverNonce);
    message.append(clientNonce);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty key is still a key to HMAC; a null pointer is not.
    static const char kEmpty = 0;
    // HMAC is given a one-byte static buffer with length 0 when the secret is empty, so the key
    // pointer is never null.
    if (!HMAC(EVP_sha256(), secret.empty() ? &kEmpty : secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len))
        throw Exception("sign-on: HMAC failed: " + TlsErrors());
    // For SHA-256, len is 32.
    return std::string(reinterpret_cast<const char*>(mac), len);
}

bool SameBytes(std::string_view a, std::string_view b)
{
    // The lengths are public (a proof's length is fixed); only the bytes are compared in constant time.
    if (a.size() != b.size())
        return false;
    // An empty pair is equal without a call, which avoids handing CRYPTO_memcmp null data;
    // CRYPTO_memcmp's time does not depend on where the bytes differ.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zentar
