/*
 * Accepts loopback connections and spoils each one in the way chosen at construction. Apart from
 * those closed at once, each connection becomes a Held, listed in held_ and also kept alive by the
 * tickets that pending calls carry as their callback data. A callback looks at the Held's server
 * pointer before it touches the server; Forget and the destructor clear that pointer when they
 * close the streams. Relay needs its target, and Tls its certificate, before the first connection
 * is taken.
 */
#include "tools/site/TroubledServer.h"

#include <gio/gio.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace sorvane::site {

// One accepted connection. The asynchronous calls on it hold it too, so that their callbacks,
// which GIO may deliver after the server has gone, find it alive and see that it is orphaned.
struct TroubledServer::Held {
    TroubledServer* server = nullptr; // null once the server has gone
    glib::Object<GIOStream> connection;
    glib::Object<GIOStream> other; // the relay's connection onwards, or the TLS layer
    guint due = 0;                 // the relay's wait
    // Lives here and not on a stack because the pending read writes into it after Take has
    // returned.
    char buffer[4096];
};

namespace {

using Ticket = std::shared_ptr<TroubledServer::Held>;

// Puts one more owner of the Held on the heap, to pass through a C callback. Each needs exactly
// one Release, or the Held is never freed.
gpointer Hold(const Ticket& held) {
    return new Ticket(held);
}

// The ticket that an asynchronous call was given, taken back.
std::unique_ptr<Ticket> Release(gpointer data) {
    // The caller's unique_ptr keeps the Held alive to the end of the callback, even once Forget
    // has dropped it from held_.
    return std::unique_ptr<Ticket>(static_cast<Ticket*>(data));
}

void CloseQuietly(GIOStream* stream) {
    if (stream && !g_io_stream_is_closed(stream))
        g_io_stream_close(stream, nullptr, nullptr);
}

} // namespace

TroubledServer::TroubledServer(Behaviour behaviour, std::string address)
    : behaviour_(behaviour), address_(std::move(address)), cancel_(g_cancellable_new()) {
    // Host names do not parse, so "localhost" is refused like any address outside loopback.
    const glib::Object<GInetAddress> inet(g_inet_address_new_from_string(address_.c_str()));
    if (!inet || g_inet_address_get_family(inet.get()) != G_SOCKET_FAMILY_IPV4 ||
        !g_inet_address_get_is_loopback(inet.get()))
        throw std::invalid_argument("troubled server: \"" + address_ +
                                    "\" is not an IPv4 loopback address (127.0.0.0/8)");
    service_.reset(g_socket_service_new());
    // Port 0 lets the system choose a free port; the effective address tells which one it was.
    const glib::Object<GSocketAddress> wanted(g_inet_socket_address_new(inet.get(), 0));
    GSocketAddress* effective = nullptr;
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), wanted.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                       &effective, &error))
        glib::ThrowIf(error, "troubled server: cannot listen on " + address_ + ": ");
    const glib::Object<GSocketAddress> bound(effective);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    // Connected after the last step that can throw, as a constructor that throws never runs the
    // destructor that disconnects it.
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&TroubledServer::HandleIncoming), this);
    g_socket_service_start(service_.get());
}

TroubledServer::~TroubledServer() {
    // New connections are shut out first. Cancelled calls still deliver their callbacks later from
    // the main loop, and by then the loop below has cleared each server pointer.
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    g_cancellable_cancel(cancel_.get());
    for (const auto& held : held_) {
        held->server = nullptr;
        // Removing the source also drops its ticket; the Held survives that because held_ still
        // owns it.
        if (held->due)
            g_source_remove(held->due);
        CloseQuietly(held->other.get());
        CloseQuietly(held->connection.get());
    }
}

// The delay is read when a connection is accepted but the target only when its wait is over, so a
// change can reach connections already waiting.
void TroubledServer::SetTarget(std::string hostPort, guint delayMs) {
    target_ = std::move(hostPort);
    delay_ms_ = delayMs;
}

void TroubledServer::SetCertificate(GTlsCertificate* certificate) {
    certificate_.reset(G_TLS_CERTIFICATE(g_object_ref(certificate)));
}

std::string TroubledServer::HostPort() const {
    return address_ + ":" + std::to_string(port_);
}

int TroubledServer::HandleIncoming(GSocketService*, GSocketConnection* connection, void*,
                                   gpointer self) {
    static_cast<TroubledServer*>(self)->Take(connection);
    return TRUE;
}

void TroubledServer::Take(GSocketConnection* connection) {
    // Counted before the behaviour is applied, so connections that are hung up on count too.
    ++connections_;
    if (behaviour_ == Behaviour::HangUp) {
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return;
    }
    auto held = std::make_shared<Held>();
    held->server = this;
    // The signal only lends the connection; this reference keeps it open afterwards, which is all
    // that Silent relies on.
    held->connection.reset(G_IO_STREAM(g_object_ref(connection)));
    held_.push_back(held);
    switch (behaviour_) {
    case Behaviour::Reset:
        g_input_stream_read_async(g_io_stream_get_input_stream(held->connection.get()),
                                  held->buffer, sizeof held->buffer, G_PRIORITY_DEFAULT,
                                  cancel_.get(), &TroubledServer::ResetAfterRead, Hold(held));
        break;
    case Behaviour::Relay:
        // The ticket is released by the destroy function, which runs both after the timer fires
        // and when the destructor removes it.
        held->due = g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms_, &TroubledServer::RelayDue,
                                       Hold(held), [](gpointer data) { Release(data); });
        break;
    case Behaviour::Tls: {
        GError* error = nullptr;
        GIOStream* tls =
            g_tls_server_connection_new(held->connection.get(), certificate_.get(), &error);
        glib::ThrowIf(error, "troubled server: no TLS: ");
        held->other.reset(tls);
        g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, cancel_.get(),
                                         &TroubledServer::HandshakeEnded, Hold(held));
        break;
    }
    case Behaviour::Silent:
    case Behaviour::HangUp:
        break;
    }
}

// The caller must hold a ticket, since erasing the entry may drop the last other owner. The outer
// stream is closed first, while a TLS layer can still write to the connection beneath it.
void TroubledServer::Forget(Held* held) {
    CloseQuietly(held->other.get());
    CloseQuietly(held->connection.get());
    held->server = nullptr;
    std::erase_if(held_, [&](const auto& h) { return h.get() == held; });
}

void TroubledServer::ResetAfterRead(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = Release(data);
    // The outcome is ignored: data, end of stream and an error all lead to the reset.
    g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    TroubledServer* server = (*held)->server;
    if (!server)
        return;
    // Lingering for no time turns the close into a reset.
    GSocket* socket =
        g_socket_connection_get_socket(G_SOCKET_CONNECTION((*held)->connection.get()));
    const linger now{1, 0};
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    server->Forget(held->get());
}

int TroubledServer::RelayDue(gpointer data) {
    // Borrowed and not released, because the timer's destroy function deletes the ticket after
    // this returns.
    const Ticket& held = *static_cast<Ticket*>(data);
    // The source ends with this call, so the destructor must not try to remove its id.
    held->due = 0;
    if (held->server)
        held->server->StartRelay(held.get());
    return G_SOURCE_REMOVE;
}

void TroubledServer::StartRelay(Held* held) {
    // Finds the shared owner behind the raw pointer, so that a ticket can be made. It is there,
    // since a Held with a server is still in held_.
    const auto found =
        std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.get() == held; });
    const glib::Object<GSocketClient> client(g_socket_client_new());
    // Straight to the server: the tests may set a proxy for the program, not for the relay.
    g_socket_client_set_enable_proxy(client.get(), FALSE);
    g_socket_client_connect_to_host_async(client.get(), target_.c_str(), 0, cancel_.get(),
                                          &TroubledServer::RelayConnected, Hold(*found));
}

void TroubledServer::RelayConnected(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = Release(data);
    GSocketConnection* onwards =
        g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
    (*held)->other.reset(onwards ? G_IO_STREAM(onwards) : nullptr);
    TroubledServer* server = (*held)->server;
    // If the server went while the connect was finishing, its destructor never saw the onward
    // stream, so that is closed here.
    if (!server || !onwards) {
        if (server)
            server->Forget(held->get());
        else
            CloseQuietly((*held)->other.get());
        return;
    }
    // Without the flag to wait for both directions, the end of either one ends the relay and
    // closes both streams.
    g_io_stream_splice_async((*held)->connection.get(), (*held)->other.get(),
                             static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                                               G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                             G_PRIORITY_DEFAULT, server->cancel_.get(), &TroubledServer::RelayEnded,
                             Hold(*held));
}

void TroubledServer::RelayEnded(GObject*, GAsyncResult* result, gpointer data) {
    const auto held = Release(data);
    g_io_stream_splice_finish(result, nullptr);
    if ((*held)->server)
        (*held)->server->Forget(held->get());
}

void TroubledServer::HandshakeEnded(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = Release(data);
    // A client that does not trust the certificate gives up during the handshake.
    const bool shaken =
        g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, nullptr);
    // After a successful handshake the Held stays listed, so the connection remains open and
    // silent.
    if (!shaken && (*held)->server)
        (*held)->server->Forget(held->get());
}

} // namespace sorvane::site
