#include "browser/PageRecovery.h"

#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

namespace {

// Our page for a document whose page was stopped: its process ended, or the watch ended it.
std::string StoppedPage(const std::string& uri) {
    return OwnPage("页面已停止运行", "此页面已停止运行。", "显示此页面的进程意外结束了。", uri,
                   uri);
}

} // namespace

TPageRecovery::TPageRecovery(WebKitWebView* view, TMemoryWatch& watch) : m_view(view) {
    Connect<&TPageRecovery::HandleCrash>(view, "web-process-terminated", this);
    Connect<&TPageRecovery::HandleLoadChanged>(view, "load-changed", this);
    Connect<&TPageRecovery::HandleLoadFailed>(view, "load-failed", this);
    Connect<&TPageRecovery::HandleResponsiveness>(view, "notify::is-web-process-responsive", this);
    Connect<&TPageRecovery::UserReturned>(view, "map", this);
    m_networkCutOff.Watch(watch, [this] { HandleNetworkCutOff(); });
    // After the handlers above: the user's return is noted before a failed load is retried.
    m_loads = std::make_unique<TLoadRecovery>(
        view, TLoadRecovery::Actions{[this](const std::string& uri) { Load(uri); },
                                     [this](const std::string& html, const std::string& uri) {
                                         ShowOwnPage(html, uri);
                                     }});
}

TPageRecovery::~TPageRecovery() {
    g_signal_handlers_disconnect_by_data(m_view, this);
}

void TPageRecovery::Load(const std::string& uri) {
    if (!webkit_web_view_get_is_web_process_responsive(m_view))
        webkit_web_view_terminate_web_process(m_view);
    m_lastUrl = uri;
    m_pendingUrl = uri;
    m_pendingRestarted = false;
    m_loads->NoteLoadAsked(uri);
    webkit_web_view_load_uri(m_view, uri.c_str());
}

void TPageRecovery::ShowOwnPage(const std::string& html, const std::string& uri) {
    m_loads->NoteOwnPage(uri);
    webkit_web_view_load_alternate_html(m_view, html.c_str(), uri.c_str(), nullptr);
}

std::string TPageRecovery::CurrentAddress() const {
    const gchar* current = webkit_web_view_get_uri(m_view);
    return current && *current ? current : m_lastUrl;
}

void TPageRecovery::UserReturned() {
    m_reloadedAfterCrash.clear();
}

void TPageRecovery::HandleCrash(WebKitWebProcessTerminationReason reason) {
    // A termination we asked for is no crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // A view whose web process died keeps a stale picture and takes no input until it loads
    // again. Load the page once more; if it dies again before the user has done anything in the
    // view, say so and offer the link instead of looping.
    m_pendingUrl.clear();
    const std::string uri = CurrentAddress();
    if (uri.empty())
        return;
    if (m_reloadedAfterCrash.insert(uri).second)
        Load(uri);
    else
        ShowOwnPage(StoppedPage(uri), uri);
}

void TPageRecovery::HandleLoadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED)
        m_pendingUrl.clear();
}

bool TPageRecovery::HandleLoadFailed(WebKitLoadEvent, const char*, GError*) {
    m_pendingUrl.clear();
    return false; // our own page for it is the load recovery's, connected after this
}

void TPageRecovery::HandleResponsiveness(GParamSpec*) {
    // A web process that stopped answering with a load waiting would never start it; a new
    // process does. Once for each load: a new process that is slow to answer is left to it.
    if (webkit_web_view_get_is_web_process_responsive(m_view) || m_pendingUrl.empty() ||
        m_pendingRestarted)
        return;
    Load(m_pendingUrl);
    m_pendingRestarted = true;
}

void TPageRecovery::HandleNetworkCutOff() {
    if (!webkit_web_view_is_loading(m_view))
        return;
    const std::string uri = CurrentAddress();
    m_pendingUrl.clear();
    // Ended by us, which the engine does not count as a crash; our page shows in a new process.
    webkit_web_view_terminate_web_process(m_view);
    if (!uri.empty())
        ShowOwnPage(StoppedPage(uri), uri);
}

} // namespace sorvane::browser
