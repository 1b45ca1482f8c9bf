// The connection to an application server. For the loopback address
// "127.0.0.1" the server object is created in this process by its name
// (CreateOleObject); for any other address a TCP connection is opened and
// AppServer() is a proxy whose calls travel in the wire encoding. Both answer
// the same members (AppServerProtocol.h for the provider calls).
//
// The remote end is zentar-appserver: a connection starts with "Hello"; a
// server with a shared secret then asks for the answer to its challenge,
// which proves that the client knows the installation's secret without
// sending it (Secret; by default ZENTAR_APPSERVER_SECRET or the registry
// value SharedSecret under Software\QVR\Marshal). With a CA file (TlsCaFile;
// by default ZENTAR_APPSERVER_CA_FILE or the registry value TlsCaFile there)
// the connection is TLS, and a server whose certificate that file does not
// vouch for, or that does not name the host dialled, is refused.
#pragma once

#include "Dispatch.h"
#include "WireFormat.h"

#include <memory>
#include <string>

namespace zentar {

namespace detail {
class SocketChannel;
}

class ZENTAR_API TSocketConnection {
public:
    TSocketConnection();
    ~TSocketConnection();
    TSocketConnection(const TSocketConnection&) = delete;
    TSocketConnection& operator=(const TSocketConnection&) = delete;

    std::string ServerName = "COPIS01S.Class1";
    std::string Address = "127.0.0.1";
    int Port = 211;
    std::string Secret;              // empty: the installation's secret
    std::string TlsCaFile;           // empty: the installation's CA file; none: in clear
    int ConnectTimeoutMs = 5000;
    int CallTimeoutMs = 300000;      // a call without an answer this long fails
    size_t MaxFrame = 64u << 20;

    // Opens the connection to Address:Port (or creates the local object).
    void Open();
    // Tries the hosts of a server list ([0..1, 0..n]: row 0 host texts,
    // row 1 ports, as the client configuration gives it) in order and keeps
    // the first that answers. Raises EOleError naming every failure.
    void OpenFirst(const Variant& servers);
    void Close();
    bool Connected() const;
    bool IsLocal() const { return local_; }

    // The server object: an object reference (Variant of a Dispatch).
    Variant AppServer() const;

private:
    std::shared_ptr<detail::SocketChannel> channel_;
    Variant appServer_;
    bool local_ = false;
};

}  // namespace zentar
