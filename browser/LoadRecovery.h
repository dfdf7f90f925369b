#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

// What went wrong with a load, as our page for it says.
enum class TLoadFailure {
    NoAnswer,     // the server or the network did not answer
    Refused,      // the server's machine refused the connection
    Reset,        // the connection broke off before the answer was complete
    NameNotFound, // the server's name did not resolve
    Certificate,  // the site's certificate is not trusted
    Proxy,        // the system's proxy cannot be reached
    NoData,       // nothing arrived for NoDataLimit seconds
    Other,
};

// The failure that an engine error stands for; certificateRefused when the engine reported the
// load's certificate as not trusted. Without the proxy: the error looks the same whether the
// connection went to the server or to a proxy (MayBeTheProxy).
TLoadFailure ClassifyLoadFailure(const GError* error, bool certificateRefused);
// Whether a failure of this kind would have been the proxy's, had the load gone through one.
bool MayBeTheProxy(TLoadFailure failure);

// A small page of our own, in the program's language: what it says, the address it stands for,
// and a link that loads retry.
std::string OwnPage(const char* title, const char* says, const std::string& detail,
                    const std::string& address, const std::string& retry);
// Our page for a load of failed that failed so; its link loads retry.
std::string FailurePage(TLoadFailure failure, const std::string& failed, const std::string& retry);

// How long, in seconds, a load may receive nothing before it ends with our page: a server that
// accepts and never answers must not leave the view blank for good. Read whenever a load starts
// or receives something; tests lower it, the program never changes it.
extern unsigned NoDataLimit;

// How a view gets over a load that fails. It keeps the address to try again (the one that the
// program or the user asked for, not where a server redirected it), ends a load that receives
// nothing for too long, puts our page in the place of a failed one, saying why, and tries again
// when the user comes back to the view or the network comes back.
class TLoadRecovery {
public:
    // What the control that owns the view does for it.
    struct Actions {
        std::function<void(const std::string& uri)> load;
        std::function<void(const std::string& html, const std::string& uri)> showOwnPage;
    };
    TLoadRecovery(WebKitWebView* view, Actions actions);
    ~TLoadRecovery();
    TLoadRecovery(const TLoadRecovery&) = delete;
    TLoadRecovery& operator=(const TLoadRecovery&) = delete;

    // A page of our own is about to load in the place of uri: its load is no address to retry.
    void NoteOwnPage(const std::string& uri);
    // The document has been parsed and drawn: what it still loads are sub-resources, which are
    // the engine's to wait for.
    void NoteDocumentDrawn();
    // Loads the address to retry again when the view shows our failure page or waits for a load
    // that has not started to show; false when it has its page.
    bool Retry();
    // The address that a retry loads, empty before the first load.
    const std::string& RetryAddress() const { return m_retry; }

private:
    void HandleLoadChanged(WebKitLoadEvent event);
    void HandleProgress(GParamSpec*);
    bool HandleTlsErrors(const char* uri, GTlsCertificate*, GTlsCertificateFlags);
    bool HandleLoadFailed(WebKitLoadEvent, const char* uri, GError* error);
    void HandleNetworkChanged(gboolean available);
    void HandleMapped();
    void HandleUnmapped();

    // Waits NoDataLimit seconds anew for the load to receive something.
    void Listen();
    void StopListening();
    bool HandleSilence();
    // Our page for the failed load, once we know whether it went through a proxy.
    void Fail(TLoadFailure failure, const std::string& failed);
    void ShowFailure(TLoadFailure failure, const std::string& failed);
    struct ProxyLookup;
    static void ProxyLookedUp(GObject* resolver, GAsyncResult* result, gpointer data);

    WebKitWebView* m_view;
    Actions m_actions;
    std::string m_retry;               // the address that the latest load asked for
    std::string m_ownPageComing;       // the address of our own page that is about to load
    bool m_ownPage = false;            // the load under way is a page of our own
    bool m_waiting = false;            // a load has started and not started to show
    bool m_failed = false;             // our failure page stands for m_retry
    bool m_certificateRefused = false; // in the load under way
    bool m_hidden = false;             // the view was hidden since it was first shown
    guint m_silence = 0;
    glib::Object<GCancellable> m_lookup; // the proxy lookup for a failure
    GNetworkMonitor* m_network;          // the process's own
    bool m_networkAvailable;
};

} // namespace sorvane::browser
