/*
 * Serves pages over loopback HTTP and records requests with their targets as sent. The socket
 * service accepts a connection, wraps its input in a stream that copies the first line into a map
 * keyed by the connection's two addresses, and hands it to libsoup. Once libsoup has parsed the
 * request, the handler takes that line back, records it, and then holds, trickles, cuts short or
 * simply answers the request, as maps keyed by the raw path say. Messages kept open sit in lists
 * that own one reference each, given up when the message finishes, is released or cut, or at
 * shutdown.
 */
#include "tools/site/DemoSite.h"

#include "platform/GLibHandles.h"
#include "search/ServerPaths.h"
#include "tools/site/Pages.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sorvane::site {

// The first request line of each connection, by connection, as the recording stream saw it.
// Shared with the streams because a stream may outlive the site by a moment, and guarded because
// GIO may close or finalize a stream on a worker thread.
struct RequestLines {
    std::mutex mutex;
    // Keyed by ConnectionKey(). An entry leaves when ReadRequest() takes it or, if nobody did,
    // when the stream is finalized, so the map does not grow with past connections.
    std::map<std::string, std::string> first_lines;
};

namespace {

// libsoup parses the request target into a GUri, and GLib normalises it on the way (%41 becomes
// "A", %e6 becomes %E6, dot segments go, raw bytes get escaped). The tests must see what the
// program really sent, so each connection's input passes through this stream, which keeps the
// request line's bytes. One request per connection (every answer says Connection: close) means
// the first line is the only one to keep.
struct RecordingStream {
    // The parent instance has to come first, since GObject casts between the two types by address.
    // GObject allocates the struct as zeroed memory and runs no C++ constructors, which is why the
    // members below are plain pointers, filled in by HandleIncoming() and deleted in
    // RecordingFinalize().
    GFilterInputStream parent;
    // An owned reference to the socket connection, used to close it whole and to reach its socket
    // in CutOff().
    GIOStream* connection;
    std::shared_ptr<RequestLines>* capture;
    std::string* key;
    std::string* line;
    // Set once the line is stored or given up; later bytes then pass through without being looked
    // at.
    gboolean done;
};
struct RecordingStreamClass {
    GFilterInputStreamClass parent_class;
};

GType recording_stream_get_type();
void recording_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(RecordingStream, recording_stream, G_TYPE_FILTER_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              recording_stream_pollable_init))

constexpr size_t kMaxRequestLine = 64 * 1024;
// Marks a message that reached Handle(), so that HandleFinished() does not record it a second
// time.
constexpr const char* kHandledKey = "sorvane-site-handled";

RecordingStream* AsRecording(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, recording_stream_get_type(), RecordingStream);
}

GInputStream* BaseOf(RecordingStream* self) {
    return g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(self));
}

// Collects bytes until the first line that is not empty ends, then publishes it under the
// connection's key. The line may arrive over several reads, so the partial text stays in
// self->line between calls. End of input (0) and errors (-1) add nothing.
void Keep(RecordingStream* self, const void* buffer, gssize n) {
    if (self->done || n <= 0) {
        return;
    }
    const char* bytes = static_cast<const char*>(buffer);
    for (gssize i = 0; i < n && !self->done; ++i) {
        if (bytes[i] != '\n') {
            self->line->push_back(bytes[i]);
            if (self->line->size() > kMaxRequestLine) {
                self->done = TRUE; // too long for libsoup as well; nothing to keep
                self->line->clear();
            }
            continue;
        }
        // The line may end in CR LF or in LF alone. A bare CR LF leaves "\r" here, which becomes
        // empty and is skipped below.
        if (!self->line->empty() && self->line->back() == '\r') {
            self->line->pop_back();
        }
        if (self->line->empty()) {
            continue; // empty lines before the request line are allowed and ignored
        }
        self->done = TRUE;
        // The lock is taken only for the shared map; line and done belong to this stream alone.
        // The store happens during the read, before libsoup can parse what was read, so the
        // handler finds the line in place.
        std::lock_guard lock((*self->capture)->mutex);
        (*self->capture)->first_lines[*self->key] = *self->line;
    }
}

// Blocking and pollable reads both go through Keep(), so the line is recorded whichever way the
// reader takes. The result and error of the base stream are passed on unchanged.
gssize RecordingRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
    RecordingStream* self = AsRecording(stream);
    gssize n = g_input_stream_read(BaseOf(self), buffer, count, cancellable, error);
    Keep(self, buffer, n);
    return n;
}

gssize RecordingReadNonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                GError** error) {
    RecordingStream* self = AsRecording(stream);
    // The interface method has no cancellable to pass on; GLib checks the caller's before it calls
    // this.
    gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(BaseOf(self)),
                                                        buffer, count, nullptr, error);
    Keep(self, buffer, n);
    return n;
}

// The other pollable methods cast the base stream without a check, so this one has to answer no
// for a base that cannot be polled.
gboolean RecordingCanPoll(GPollableInputStream* stream) {
    GInputStream* base = BaseOf(AsRecording(stream));
    return G_IS_POLLABLE_INPUT_STREAM(base) &&
           g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(base));
}

gboolean RecordingIsReadable(GPollableInputStream* stream) {
    return g_pollable_input_stream_is_readable(
        G_POLLABLE_INPUT_STREAM(BaseOf(AsRecording(stream))));
}

// Wraps the base stream's source in one that reports this stream to its callback. Without the
// wrapper the reader would be handed the base stream and could read past the recorder. The
// cancellable goes to the outer source only, and that source keeps its own reference to the inner
// one, hence the unref.
GSource* RecordingCreateSource(GPollableInputStream* stream, GCancellable* cancellable) {
    GSource* base = g_pollable_input_stream_create_source(
        G_POLLABLE_INPUT_STREAM(BaseOf(AsRecording(stream))), nullptr);
    GSource* source = g_pollable_source_new_full(stream, base, cancellable);
    g_source_unref(base);
    return source;
}

// Closing the input closes the whole connection, so the client sees the end at once.
gboolean RecordingClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_io_stream_close(AsRecording(stream)->connection, cancellable, error);
}

// Removes a line that nobody collected, such as that of a connection dropped before its headers
// were complete. The lock is in its own block because deleting capture may destroy the
// RequestLines that hold the mutex, when the site is already gone. The parent's finalize comes
// last, as GObject requires.
void RecordingFinalize(GObject* object) {
    RecordingStream* self = AsRecording(object);
    {
        std::lock_guard lock((*self->capture)->mutex);
        (*self->capture)->first_lines.erase(*self->key);
    }
    g_object_unref(self->connection);
    delete self->capture;
    delete self->key;
    delete self->line;
    G_OBJECT_CLASS(recording_stream_parent_class)->finalize(object);
}

// Nothing to set: GObject has zeroed the instance, so done starts as FALSE.
void recording_stream_init(RecordingStream*) {}

void recording_stream_class_init(RecordingStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = RecordingFinalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = RecordingRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = RecordingClose;
}

void recording_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = RecordingCanPoll;
    iface->is_readable = RecordingIsReadable;
    iface->create_source = RecordingCreateSource;
    iface->read_nonblocking = RecordingReadNonblocking;
}

std::string AddressText(GSocketAddress* address) {
    if (!G_IS_INET_SOCKET_ADDRESS(address)) {
        return "?";
    }
    GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(address);
    return glib::Take(g_inet_address_to_string(g_inet_socket_address_get_address(inet))) + ":" +
           std::to_string(g_inet_socket_address_get_port(inet));
}

std::string ConnectionKey(GSocketAddress* local, GSocketAddress* remote) {
    return AddressText(local) + " " + AddressText(remote);
}

// Completes an ordinary answer. no-store keeps the client from answering a later visit out of its
// cache, which would hide that visit from the record. The body is copied, since callers pass
// temporaries that are gone before libsoup writes.
void SetResponse(SoupServerMessage* msg, guint status, const std::string& content_type,
                 const std::string& body) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Connection", "close");
    soup_server_message_set_response(msg, content_type.c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
    soup_server_message_set_status(msg, status, nullptr);
}

} // namespace

// Tests has_query and not the query's text, so "/x?" keeps its question mark although its query is
// empty.
std::string DemoSite::Request::Target() const {
    return has_query ? path + "?" + query : path;
}

// Checks and normalises the addresses, builds the server, and opens the sockets last, when the
// handlers are already connected. After it returns, requests are served as soon as the main
// context runs.
DemoSite::DemoSite(std::vector<std::string> addresses, guint port)
    : capture_(std::make_shared<RequestLines>()) {
    if (addresses.empty()) {
        throw std::invalid_argument("demo site: no address to listen on");
    }
    if (port > 65535) {
        throw std::invalid_argument("demo site: port " + std::to_string(port) + " out of range");
    }
    for (const std::string& text : addresses) {
        // Only numeric addresses parse; a host name such as "localhost" gives null and is refused
        // below.
        const glib::Object<GInetAddress> address(g_inet_address_new_from_string(text.c_str()));
        bool loopback = address &&
                        g_inet_address_get_family(address.get()) == G_SOCKET_FAMILY_IPV4 &&
                        g_inet_address_get_is_loopback(address.get());
        if (loopback) {
            addresses_.push_back(glib::Take(g_inet_address_to_string(address.get())));
        }
        if (!loopback) {
            throw std::invalid_argument("demo site: \"" + text +
                                        "\" is not an IPv4 loopback address (127.0.0.0/8)");
        }
        // Compares the addresses as GLib prints them, not as the caller spelt them. The newest
        // entry is already in the list, so a count above 1 means a repeat. The throw above makes
        // sure that the list is not empty here.
        if (std::count(addresses_.begin(), addresses_.end(), addresses_.back()) > 1) {
            throw std::invalid_argument("demo site: address " + text + " given twice");
        }
    }

    // Connections come from our socket service (to pass through the recording stream), so the
    // server has no listeners; libsoup then closes each connection after one answer anyway.
    // raw-paths keeps it from decoding the path and refusing encoded "..", so such requests
    // reach the handler and are recorded.
    server_.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr)));
    soup_server_add_handler(server_.get(), nullptr, &DemoSite::HandleCallback, this, nullptr);
    g_signal_connect(server_.get(), "request-finished", G_CALLBACK(&DemoSite::HandleFinished),
                     this);
    // A constructor that throws does not get its destructor run, so the teardown is called by hand
    // before the exception goes on.
    try {
        Listen(port);
    } catch (...) {
        Shutdown();
        throw;
    }
}

// Binds every address to one port, or throws. With port 0 the first address gets a port from the
// system, say 40123, and the others must then take 40123 too. If one of them finds it in use, the
// whole service is dropped and a new one starts over.
void DemoSite::Listen(guint port) {
    // A free port on the first address may be taken on the second; then try another one.
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        // Inactive until it listens everywhere: closing an active service makes GIO warn about
        // the accept it had pending.
        service_.reset(g_socket_service_new());
        g_socket_service_stop(service_.get());
        guint chosen = port;
        bool retry = false;
        for (size_t i = 0; i < addresses_.size() && !retry; ++i) {
            const glib::Object<GSocketAddress> wanted(
                g_inet_socket_address_new_from_string(addresses_[i].c_str(), chosen));
            GSocketAddress* effective = nullptr;
            GError* error = nullptr;
            gboolean ok = g_socket_listener_add_address(
                G_SOCKET_LISTENER(service_.get()), wanted.get(), G_SOCKET_TYPE_STREAM,
                G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
            if (ok) {
                const glib::Object<GSocketAddress> bound(effective);
                // From here on the loop asks for the port that was really bound. Asking for 0
                // again would give each address a port of its own.
                chosen = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
                continue;
            }
            const glib::Error failed(error);
            g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
            service_.reset();
            // Another try helps only if the system chose the port and a later address found it
            // taken. A fixed port, a failure on the first address, any other error or the eighth
            // attempt ends in the exception.
            if (port == 0 && i > 0 &&
                g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE) &&
                attempt < kAttempts) {
                // The loop condition sees retry and leaves the address loop; the outer loop then
                // begins the next attempt with chosen back at port.
                retry = true;
                continue;
            }
            throw std::runtime_error("demo site: cannot listen on " + addresses_[i] + ":" +
                                     std::to_string(chosen) + ": " + failed->message);
        }
        if (retry) {
            continue;
        }
        port_ = chosen;
        g_signal_connect(service_.get(), "incoming", G_CALLBACK(&DemoSite::HandleIncoming), this);
        g_socket_service_start(service_.get());
        return;
    }
}

DemoSite::~DemoSite() {
    Shutdown();
}

// Takes everything down in order: no new connections, no more timer ticks, no callbacks into this
// object, and only then the open connections. It copes with a site whose Listen() failed, where
// service_ is empty.
void DemoSite::Shutdown() {
    if (service_) {
        g_signal_handlers_disconnect_by_data(service_.get(), this);
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        service_.reset();
    }
    if (trickle_source_) {
        g_source_remove(trickle_source_);
        trickle_source_ = 0;
    }
    // Held requests die with their connections; the references keep the messages valid until
    // libsoup has let go of them.
    std::vector<SoupServerMessage*> hung = std::exchange(hung_, {});
    for (SoupServerMessage* msg : std::exchange(trickling_, {})) {
        hung.push_back(msg);
    }
    std::vector<SoupServerMessage*> cut = std::exchange(cut_, {});
    hung.insert(hung.end(), cut.begin(), cut.end());
    for (SoupServerMessage* msg : hung) {
        g_signal_handlers_disconnect_by_data(msg, this);
    }
    if (server_) {
        // Disconnecting the server's signals before its connections keeps requests that end here
        // from being recorded on a site that is going away.
        g_signal_handlers_disconnect_by_data(server_.get(), this);
        soup_server_disconnect(server_.get());
    }
    for (SoupServerMessage* msg : hung) {
        g_object_unref(msg);
    }
    server_.reset();
}

std::string DemoSite::HostPort(size_t i) const {
    if (i >= addresses_.size()) {
        throw std::out_of_range("demo site: no address " + std::to_string(i));
    }
    return addresses_[i] + ":" + std::to_string(port_);
}

std::string DemoSite::Url(size_t i, std::string_view target) const {
    return "http://" + HostPort(i) + std::string(target);
}

// Returns a copy made under the lock, so the caller can walk it while new requests are being
// recorded.
std::vector<DemoSite::Request> DemoSite::Requests() const {
    std::lock_guard lock(requests_mutex_);
    return requests_;
}

// Compares raw paths: a request for "/a%20b" is found under "/a%20b" and not under "/a b".
std::vector<DemoSite::Request> DemoSite::RequestsFor(std::string_view path) const {
    std::lock_guard lock(requests_mutex_);
    std::vector<Request> found;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(found),
                 [&](const Request& r) { return r.path == path; });
    return found;
}

size_t DemoSite::CountFor(std::string_view path) const {
    std::lock_guard lock(requests_mutex_);
    return std::count_if(requests_.begin(), requests_.end(),
                         [&](const Request& r) { return r.path == path; });
}

void DemoSite::ClearRequests() {
    std::lock_guard lock(requests_mutex_);
    requests_.clear();
}

void DemoSite::OnRequest(std::function<void(const Request&)> callback) {
    on_request_ = std::move(callback);
}

// The path is matched as sent, still percent-encoded, like the paths of the other setters.
// Requests already held stay held when hang is turned off; ReleaseHung() answers those.
void DemoSite::SetHang(std::string path, bool hang) {
    if (hang) {
        hang_[std::move(path)] = true;
    } else {
        hang_.erase(path);
    }
}

void DemoSite::ReleaseHung(guint status) {
    // The list is emptied before any answer goes out, and each message loses its finished handler,
    // so HungFinished() cannot drop the reference that is dropped here.
    std::vector<SoupServerMessage*> hung = std::exchange(hung_, {});
    for (SoupServerMessage* msg : hung) {
        g_signal_handlers_disconnect_by_data(msg, this);
        SetResponse(msg, status, "text/html; charset=utf-8",
                    pages::StatusPage(status, "The request was held and is now answered."));
        // The answer has to be complete before the message is unpaused, since libsoup may write it
        // from then on.
        soup_server_message_unpause(msg);
        g_object_unref(msg);
    }
}

void DemoSite::SetPage(std::string path, std::string content_type, std::string body) {
    pages_[std::move(path)] = Page{std::move(content_type), std::move(body)};
}

void DemoSite::RemovePage(const std::string& path) {
    pages_.erase(path);
}

void DemoSite::SetStatus(std::string path, guint status) {
    if (status == 0) {
        status_.erase(path);
    } else {
        status_[std::move(path)] = status;
    }
}

void DemoSite::AddHeader(std::string path, std::string name, std::string value) {
    headers_[std::move(path)].emplace_back(std::move(name), std::move(value));
}

void DemoSite::ClearHeaders(const std::string& path) {
    headers_.erase(path);
}

void DemoSite::SetTrickle(std::string path, bool trickle) {
    if (trickle) {
        trickle_[std::move(path)] = true;
    } else {
        trickle_.erase(path);
    }
}

// Applies to requests handled from now on; a second call for the same path replaces the limit.
void DemoSite::SetCutOff(std::string path, size_t bytes) {
    cut_after_[std::move(path)] = bytes;
}

void DemoSite::CutOff(bool reset) {
    // The connection taken from libsoup, which stops writing, and closed under the client.
    for (SoupServerMessage* msg : std::exchange(cut_, {})) {
        const glib::Object<GIOStream> stream(soup_server_message_steal_connection(msg));
        if (stream && reset) {
            // Lingering for no time turns the close into a reset. The socket is under libsoup's
            // filters and the recording stream.
            GInputStream* in = g_io_stream_get_input_stream(stream.get());
            // The recording stream is a filter stream as well, so the walk has to stop at it by
            // type. Going on would end at the socket's own input stream, which has no connection
            // field to follow.
            while (G_IS_FILTER_INPUT_STREAM(in) &&
                   !G_TYPE_CHECK_INSTANCE_TYPE(in, recording_stream_get_type())) {
                in = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(in));
            }
            if (G_TYPE_CHECK_INSTANCE_TYPE(in, recording_stream_get_type())) {
                GSocket* socket = g_socket_connection_get_socket(
                    G_SOCKET_CONNECTION(AsRecording(in)->connection));
                // The fields are l_onoff = 1 and l_linger = 0. The option must be set before the
                // close below, because the close is what it changes.
                const linger now{1, 0};
                setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
        }
        if (stream) {
            g_io_stream_close(stream.get(), nullptr, nullptr);
        }
        g_object_unref(msg);
    }
}

// Runs for each accepted connection: builds the recording stream over its input, pairs that with
// the untouched output, and gives the pair to libsoup. TRUE tells GIO that the connection was
// dealt with, also when libsoup refused it; the references held here then go at the end of the
// scope.
int DemoSite::HandleIncoming(GSocketService*, GSocketConnection* connection, void*, gpointer self) {
    auto* site = static_cast<DemoSite*>(self);
    const glib::Object<GSocketAddress> local(
        g_socket_connection_get_local_address(connection, nullptr));
    const glib::Object<GSocketAddress> remote(
        g_socket_connection_get_remote_address(connection, nullptr));
    if (!local || !remote) {
        return FALSE; // already gone; GIO closes it
    }

    const glib::Object<RecordingStream> recording(
        AsRecording(g_object_new(recording_stream_get_type(), "base-stream",
                                 g_io_stream_get_input_stream(G_IO_STREAM(connection)), nullptr)));
    // These fields must be filled before libsoup gets the stream: reading, closing and finalizing
    // all use them without a null check.
    recording->connection = G_IO_STREAM(g_object_ref(connection));
    recording->capture = new std::shared_ptr<RequestLines>(site->capture_);
    recording->key = new std::string(ConnectionKey(local.get(), remote.get()));
    recording->line = new std::string;
    const glib::Object<GIOStream> stream(g_simple_io_stream_new(
        G_INPUT_STREAM(recording.get()), g_io_stream_get_output_stream(G_IO_STREAM(connection))));

    GError* error = nullptr;
    if (!soup_server_accept_iostream(site->server_.get(), stream.get(), local.get(), remote.get(),
                                     &error)) {
        const glib::Error failed(error);
        g_warning("demo site: cannot take a connection: %s", failed->message);
    }
    return TRUE;
}

void DemoSite::HandleCallback(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                              gpointer self) {
    static_cast<DemoSite*>(self)->Handle(msg);
}

void DemoSite::HandleFinished(SoupServer*, SoupServerMessage* msg, gpointer self) {
    // A request that libsoup answered by itself, such as a 400 for a target GLib cannot parse,
    // never reached the handler; it was received all the same.
    if (!g_object_get_data(G_OBJECT(msg), kHandledKey)) {
        static_cast<DemoSite*>(self)->Record(static_cast<DemoSite*>(self)->ReadRequest(msg));
    }
}

// The client went away before ReleaseHung(), so the held message is forgotten and HungCount() goes
// down by one.
void DemoSite::HungFinished(SoupServerMessage* msg, gpointer self) {
    auto* site = static_cast<DemoSite*>(self);
    auto it = std::find(site->hung_.begin(), site->hung_.end(), msg);
    if (it != site->hung_.end()) {
        site->hung_.erase(it);
        g_signal_handlers_disconnect_by_data(msg, self);
        g_object_unref(msg);
    }
}

void DemoSite::CutWrote(SoupServerMessage* msg, gpointer self) {
    // The first bytes are out and the body waits for more, which never come.
    auto* site = static_cast<DemoSite*>(self);
    // The handler removes itself at the first chunk, so a message enters cut_ once. Only from then
    // on does CutOffCount() include it, which lets a caller wait until the first bytes are
    // written.
    g_signal_handlers_disconnect_by_data(msg, self);
    site->cut_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
}

// Combines the headers as libsoup parsed them with the method and target from the recorded line.
// It takes that line out of the shared map, so a second call for the same message would fall back
// to the parsed URI.
DemoSite::Request DemoSite::ReadRequest(SoupServerMessage* msg) const {
    Request request;
    request.monotonic_us = g_get_monotonic_time();
    const char* method = soup_server_message_get_method(msg);
    request.method = method ? method : "";
    const char* host =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    request.host = host ? host : "";
    const char* cookie =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
    request.cookie = cookie ? cookie : "";
    const char* authorization =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
    request.authorization = authorization ? authorization : "";

    std::string line;
    {
        std::lock_guard lock(capture_->mutex);
        auto it =
            capture_->first_lines.find(ConnectionKey(soup_server_message_get_local_address(msg),
                                                     soup_server_message_get_remote_address(msg)));
        if (it != capture_->first_lines.end()) {
            line = std::move(it->second);
            capture_->first_lines.erase(it);
        }
    }
    // "METHOD SP request-target SP HTTP-version"; libsoup has already checked the form.
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    // Cutting at the first and the last space keeps a raw space inside the target. For "GET
    // /p%41?x=1?y HTTP/1.1" the spaces are at 3 and 15, the target is the 11 characters between
    // them, the path is "/p%41" and the query "x=1?y". An empty line, or one with a single space,
    // goes to the fallback.
    if (first != std::string::npos && last > first) {
        request.method = line.substr(0, first);
        std::string target = line.substr(first + 1, last - first - 1);
        size_t question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos) {
            request.has_query = true;
            request.query = target.substr(question + 1);
        }
    } else {
        // Not seen on the wire (should not happen); the parsed form is the best there is.
        GUri* uri = soup_server_message_get_uri(msg);
        request.path = uri ? g_uri_get_path(uri) : "";
        const char* query = uri ? g_uri_get_query(uri) : nullptr;
        request.has_query = query != nullptr;
        request.query = query ? query : "";
    }
    return request;
}

void DemoSite::Record(const Request& request) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.push_back(request);
    }
    // The callback runs after the lock is released, so it may call Requests() or CountFor()
    // itself; with the mutex still held that would deadlock.
    if (on_request_) {
        on_request_(request);
    }
}

// Records first, so a request counts even if it is never answered. Then the modes are tried in
// order: a path set both to hang and to trickle hangs, and a cut-off applies only to an ordinary
// answer.
void DemoSite::Handle(SoupServerMessage* msg) {
    g_object_set_data(G_OBJECT(msg), kHandledKey, GINT_TO_POINTER(1));
    Request request = ReadRequest(msg);
    Record(request);
    if (hang_.count(request.path)) {
        // Pausing stops libsoup from sending an answer when the handler returns. The extra
        // reference keeps the message valid until it is released or finishes.
        soup_server_message_pause(msg);
        hung_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
        g_signal_connect(msg, "finished", G_CALLBACK(&DemoSite::HungFinished), this);
        return;
    }
    if (trickle_.count(request.path)) {
        StartTrickle(msg, request);
        return;
    }
    Respond(msg, request);
    auto cut = cut_after_.find(request.path);
    if (cut != cut_after_.end()) {
        // The whole length announced, and only the first bytes in the body, which stays open.
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        // The flattened bytes hold their own reference, so they survive the truncation below. With
        // a body of 5000 bytes and a limit of 100, the client is told 5000 and gets 100; a limit
        // above the length is brought down to it.
        GBytes* whole = soup_message_body_flatten(body);
        const gsize length = g_bytes_get_size(whole);
        GBytes* first = g_bytes_new_from_bytes(whole, 0, std::min(cut->second, length));
        soup_message_body_truncate(body);
        soup_message_body_append_bytes(body, first);
        g_bytes_unref(first);
        g_bytes_unref(whole);
        soup_message_headers_set_content_length(soup_server_message_get_response_headers(msg),
                                                length);
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(&DemoSite::CutWrote), this);
    }
}

// Sends a 200 with the opening of a page and leaves the body open for TrickleTick(). Chunked
// encoding is needed because the length is not known. Statuses and extra headers set for the path
// are not looked up here.
void DemoSite::StartTrickle(SoupServerMessage* msg, const Request& request) {
    auto page = pages_.find(request.path);
    const std::string start =
        page != pages_.end() ? page->second.body
                             : "<!DOCTYPE html><html><head><title>Trickle</title></head><body>";
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Content-Type",
                                 page != pages_.end() ? page->second.content_type.c_str()
                                                      : "text/html; charset=utf-8");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             start.data(), start.size());
    trickling_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    g_signal_connect(msg, "finished", G_CALLBACK(&DemoSite::TrickleFinished), this);
    // One timer serves all trickling answers; it starts with the first and is removed with the
    // last.
    if (!trickle_source_) {
        trickle_source_ = g_timeout_add_seconds(1, &DemoSite::TrickleTick, this);
    }
}

int DemoSite::TrickleTick(gpointer self) {
    auto* site = static_cast<DemoSite*>(self);
    for (SoupServerMessage* msg : site->trickling_) {
        // The literal lives as long as the program, so libsoup can use it without a copy.
        // Unpausing wakes a message that had run out of data to write.
        soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC,
                                 ".", 1);
        soup_server_message_unpause(msg);
    }
    return G_SOURCE_CONTINUE;
}

// Ends the site's hold on an answer whose client has gone. Resetting the source id to 0 lets the
// next StartTrickle() start the timer again.
void DemoSite::TrickleFinished(SoupServerMessage* msg, gpointer self) {
    auto* site = static_cast<DemoSite*>(self);
    auto it = std::find(site->trickling_.begin(), site->trickling_.end(), msg);
    if (it != site->trickling_.end()) {
        site->trickling_.erase(it);
        g_signal_handlers_disconnect_by_data(msg, self);
        g_object_unref(msg);
    }
    if (site->trickling_.empty() && site->trickle_source_) {
        g_source_remove(site->trickle_source_);
        site->trickle_source_ = 0;
    }
}

// Picks the answer in order: a page set for the path, with the status set for it or 200; then a
// status alone, with a small page; then the built-in pages. With both a page and status 404 set,
// the client gets that page under a 404.
void DemoSite::Respond(SoupServerMessage* msg, const Request& request) {
    if (auto extra = headers_.find(request.path); extra != headers_.end()) {
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        for (const auto& [name, value] : extra->second) {
            // These go in before SetResponse(), which replaces Cache-Control and Connection, so
            // extra headers with those two names give way to its own values.
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    auto status = status_.find(request.path);
    auto page = pages_.find(request.path);
    if (page != pages_.end()) {
        guint code = status != status_.end() ? status->second : guint(SOUP_STATUS_OK);
        SetResponse(msg, code, page->second.content_type, page->second.body);
        return;
    }
    if (status != status_.end()) {
        SetResponse(msg, status->second, "text/html; charset=utf-8",
                    pages::StatusPage(status->second, "This status was asked for."));
        return;
    }
    pages::Listing listing;
    if (thumbnails_ && request.path == ShopSearchPath) {
        // The serial goes up only for searches answered here with thumbnails, starting at 1, so no
        // two of these listings share one. A search answered by a set page or status returns
        // earlier and uses none.
        listing = {thumbnails_, ++listings_};
    }
    pages::Response response =
        pages::Serve(request.path, request.query, request.has_query, listing);
    SetResponse(msg, response.status, response.content_type, response.body);
}

} // namespace sorvane::site
