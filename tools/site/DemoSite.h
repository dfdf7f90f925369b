#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GLibHandles.h"

typedef struct _GSocketService GSocketService;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace sorvane::site {

struct RequestLines; // the request lines as they came over the wire, by connection

// The demo web site: the start page, product pages and the shop search, served by libsoup on
// one port of several loopback addresses (two addresses are two origins). It is also the HTTP
// fixture of the GUI tests, so it records every request target exactly as it came over the
// wire and can be told to hang or to serve other pages.
//
// It runs on the thread-default main context of the thread that creates it and has no threads
// of its own: nothing is served unless that context is iterated. Use it from that thread only;
// Requests(), RequestsFor(), CountFor() and ClearRequests() may also be called from others.
class DemoSite {
public:
    struct Request {
        std::string method;
        std::string host;   // the Host header as sent, empty if none
        std::string cookie; // the Cookie header as sent, empty if none
        std::string path;   // the request target up to '?', byte for byte (still percent-encoded)
        std::string query;  // after the first '?', byte for byte; empty if none
        bool has_query = false;
        gint64 monotonic_us = 0; // g_get_monotonic_time() when the request had been read
        // The Authorization header as sent, empty if none.
        std::string authorization;

        // The request target as sent: path, then '?' and the query if there was a '?'.
        std::string Target() const;
    };

    // Listens on every address (IPv4 loopback only, else std::invalid_argument) at one port; port
    // 0 picks a free one. Throws std::runtime_error when it cannot listen.
    explicit DemoSite(std::vector<std::string> addresses = {"127.0.0.1", "127.0.0.2"},
                      guint port = 0);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    guint Port() const { return port_; }
    size_t AddressCount() const { return addresses_.size(); }
    // "127.0.0.1:40123" for the i-th address.
    std::string HostPort(size_t i) const;
    // "http://127.0.0.1:40123" + target; target should start with '/'.
    std::string Url(size_t i, std::string_view target) const;

    std::vector<Request> Requests() const;
    // The requests whose raw path equals path (the query does not count).
    std::vector<Request> RequestsFor(std::string_view path) const;
    size_t CountFor(std::string_view path) const;
    void ClearRequests();
    // Called on the site's thread for each request, after it was recorded. Requests that libsoup
    // refuses by itself (400 for a target GLib cannot parse) are recorded after their answer.
    void OnRequest(std::function<void(const Request&)> callback);

    // Requests for path are recorded and then held open without an answer, until ReleaseHung()
    // or the site's destruction (which closes them).
    void SetHang(std::string path, bool hang);
    size_t HungCount() const { return hung_.size(); }
    // Answers every held request with status and a small page.
    void ReleaseHung(guint status = 503);
    // Serves body with this Content-Type (used as given) at path, instead of or besides the
    // built-in pages. RemovePage() brings the built-in page back.
    void SetPage(std::string path, std::string content_type, std::string body);
    void RemovePage(const std::string& path);
    // Answers path with this status (the page set for it, else a small page); 0 undoes it.
    void SetStatus(std::string path, guint status);
    // Adds a header to every answer for path, besides those it has (Set-Cookie, a challenge, a
    // Content-Disposition); ClearHeaders() takes those added for path away again.
    void AddHeader(std::string path, std::string name, std::string value);
    void ClearHeaders(const std::string& path);
    // Answers path with the page set for it (or a small one) and then one byte a second, never
    // ending, until the client goes or the site is destroyed. false undoes it for new requests.
    void SetTrickle(std::string path, bool trickle);
    size_t TrickleCount() const { return trickling_.size(); }
    // Answers path with the first bytes of its page only, while announcing the whole length, and
    // holds the connection open there until CutOff() closes it: an answer broken mid-body.
    void SetCutOff(std::string path, size_t bytes);
    // The answers held mid-body, once the site has written their first bytes.
    size_t CutOffCount() const { return cut_.size(); }
    // Closes them, in order or with a reset (a TCP RST, as from a server that went away).
    void CutOff(bool reset = false);
    // Every answer of the shop search from now on lists this many thumbnails of 160 x 160 that no
    // earlier answer had ("/thumb/SERIAL-INDEX.jpg", made on request), as a marketplace's listings
    // carry new pictures for each search; 0 lists none.
    void SetThumbnails(size_t count) { thumbnails_ = count; }

private:
    struct Page {
        std::string content_type;
        std::string body;
    };
    static void HandleCallback(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                               gpointer self);
    static int HandleIncoming(GSocketService*, GSocketConnection* connection, void* source,
                              gpointer self);
    static void HandleFinished(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void HungFinished(SoupServerMessage* msg, gpointer self);
    static void TrickleFinished(SoupServerMessage* msg, gpointer self);
    static int TrickleTick(gpointer self);
    void StartTrickle(SoupServerMessage* msg, const Request& request);
    static void CutWrote(SoupServerMessage* msg, gpointer self);
    void Handle(SoupServerMessage* msg);
    void Record(const Request& request);
    Request ReadRequest(SoupServerMessage* msg) const;
    void Respond(SoupServerMessage* msg, const Request& request);
    void Listen(guint port);
    void Shutdown();

    std::vector<std::string> addresses_;
    guint port_ = 0;
    glib::Object<SoupServer> server_;
    glib::Object<GSocketService> service_;
    std::shared_ptr<RequestLines> capture_;

    mutable std::mutex requests_mutex_;
    std::vector<Request> requests_;
    std::function<void(const Request&)> on_request_;

    std::map<std::string, bool, std::less<>> hang_;
    std::map<std::string, Page, std::less<>> pages_;
    std::map<std::string, guint, std::less<>> status_;
    std::map<std::string, size_t, std::less<>> cut_after_;
    std::vector<SoupServerMessage*> hung_; // each holds a reference
    std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> headers_;
    std::map<std::string, bool, std::less<>> trickle_;
    std::vector<SoupServerMessage*> trickling_; // each holds a reference
    guint trickle_source_ = 0;
    std::vector<SoupServerMessage*> cut_; // each holds a reference
    size_t thumbnails_ = 0;
    unsigned long listings_ = 0; // the shop answers with thumbnails so far
};

} // namespace sorvane::site
