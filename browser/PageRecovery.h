#pragma once

#include <memory>
#include <set>
#include <string>

#include <webkit2/webkit2.h>

#include "browser/LoadRecovery.h"
#include "browser/NetworkCutOff.h"

namespace sorvane::browser {

// How a view gets its page back: it loads the addresses that the control asks for, ends a web
// process that no longer answers before it loads (that one would never start the load) and once
// more when one stops answering with a load waiting, loads a page whose process crashed once
// more (once per address until the user comes back to the view, then our page that says so),
// stops a load whose network process the memory watch ended, and gets over loads that fail
// (TLoadRecovery, which it owns).
class TPageRecovery {
public:
    TPageRecovery(WebKitWebView* view, TMemoryWatch& watch);
    ~TPageRecovery();
    TPageRecovery(const TPageRecovery&) = delete;
    TPageRecovery& operator=(const TPageRecovery&) = delete;

    // Loads an address that the program or the user asked for.
    void Load(const std::string& uri);
    // The user came back to the view: an action in its page, a navigation the program made for
    // them, or the view shown again by a switch to its mode. A page whose process died loads by
    // itself once more from here.
    void UserReturned();
    // The document has been parsed and drawn.
    void NoteDocumentDrawn() { m_loads->NoteDocumentDrawn(); }
    // Loads the address again when the view shows our failure page or waits for a load that has
    // not started to show; false when it has its page (TLoadRecovery::Retry).
    bool Retry() { return m_loads->Retry(); }

private:
    // The view's signals (platform/Signals.h).
    void HandleCrash(WebKitWebProcessTerminationReason reason);
    void HandleLoadChanged(WebKitLoadEvent event);
    bool HandleLoadFailed(WebKitLoadEvent, const char* uri, GError* error);
    void HandleResponsiveness(GParamSpec*);
    void HandleNetworkCutOff();

    // Shows a page of our own in the place of the document at uri.
    void ShowOwnPage(const std::string& html, const std::string& uri);
    // The address of the view's document, or the one last asked for.
    std::string CurrentAddress() const;

    WebKitWebView* m_view; // weak: the control that owns this object owns the view
    std::string m_lastUrl;
    std::string m_pendingUrl;                   // asked for and not yet committed
    bool m_pendingRestarted = false;            // in a new process, the old one hung
    std::set<std::string> m_reloadedAfterCrash; // since the user last came back to the view
    TNetworkCutOff m_networkCutOff;
    std::unique_ptr<TLoadRecovery> m_loads;
};

} // namespace sorvane::browser
