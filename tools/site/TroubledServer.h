#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/GLibHandles.h"

namespace sorvane::site {

// A server on loopback that treats every connection the way a bad network or a broken server
// does, for the tests: it never answers, hangs up, resets, passes connections on late, or holds
// a certificate that nobody trusts.
//
// Like the demo site, it runs on the thread-default main context of the thread that creates it
// and has no threads of its own. Destroying it closes every connection it holds.
class TroubledServer {
public:
    enum class Behaviour {
        Silent, // accepts and sends nothing, holding the connection open
        HangUp, // closes each connection as soon as it has accepted it
        Reset,  // reads the first bytes of the request, then resets the connection (a TCP RST)
        Relay,  // after a delay, passes the connection through to another server, both ways
        Tls,    // a TLS handshake with the certificate it is given, then nothing
    };

    // Listens on a free port of address (IPv4 loopback only, else std::invalid_argument).
    explicit TroubledServer(Behaviour behaviour, std::string address = "127.0.0.1");
    ~TroubledServer();
    TroubledServer(const TroubledServer&) = delete;
    TroubledServer& operator=(const TroubledServer&) = delete;

    // For Relay: the server ("127.0.0.1:8080") and how long each connection waits before it
    // goes through.
    void SetTarget(std::string hostPort, guint delayMs = 0);
    // For Tls: the certificate (with its private key) that the handshake shows.
    void SetCertificate(GTlsCertificate* certificate);

    guint Port() const { return port_; }
    // "127.0.0.1:40123".
    std::string HostPort() const;
    // The connections accepted so far.
    size_t Connections() const { return connections_; }

    struct Held; // one connection; internal

private:
    static int HandleIncoming(GSocketService*, GSocketConnection* connection, void* source,
                              gpointer self);
    void Take(GSocketConnection* connection);
    void Forget(Held* held);
    void StartRelay(Held* held);
    static void ResetAfterRead(GObject* source, GAsyncResult* result, gpointer data);
    static int RelayDue(gpointer data);
    static void RelayConnected(GObject* source, GAsyncResult* result, gpointer data);
    static void RelayEnded(GObject* source, GAsyncResult* result, gpointer data);
    static void HandshakeEnded(GObject* source, GAsyncResult* result, gpointer data);

    Behaviour behaviour_;
    std::string address_;
    guint port_ = 0;
    std::string target_;
    guint delay_ms_ = 0;
    glib::Object<GTlsCertificate> certificate_;
    glib::Object<GSocketService> service_;
    glib::Object<GCancellable> cancel_;
    std::vector<std::shared_ptr<Held>> held_;
    size_t connections_ = 0;
};

} // namespace sorvane::site
