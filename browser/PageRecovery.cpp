#include "browser/LoadRecovery.h"
#include "browser/WebBrowser.h"

namespace sorvane::browser {

using namespace host;

namespace glib = sorvane::glib;

namespace {

// Our page for a document whose page was stopped: its process ended, or the watch ended it.
std::string StoppedPage(const std::string& uri) {
    return OwnPage("页面已停止运行", "此页面已停止运行。", "显示此页面的进程意外结束了。", uri,
                   uri);
}

} // namespace

void TWebBrowser::Load(const std::string& uri) {
    if (!webkit_web_view_get_is_web_process_responsive(View()))
        webkit_web_view_terminate_web_process(View());
    m_lastUrl = uri;
    m_pendingUrl = uri;
    m_pendingRestarted = false;
    m_recovery->NoteLoadAsked(uri);
    webkit_web_view_load_uri(View(), uri.c_str());
}

void TWebBrowser::ShowOwnPage(const std::string& html, const std::string& uri) {
    m_recovery->NoteOwnPage(uri);
    webkit_web_view_load_alternate_html(View(), html.c_str(), uri.c_str(), nullptr);
}

void TWebBrowser::HandleCrash(WebKitWebProcessTerminationReason reason) {
    // A termination we asked for is no crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // A view whose web process died keeps a stale picture and takes no input until it loads
    // again. Load the page once more; if it dies again before the user has done anything in the
    // view, say so and offer the link instead of looping.
    m_pendingUrl.clear();
    const gchar* current = webkit_web_view_get_uri(View());
    const std::string uri = current && *current ? current : m_lastUrl;
    if (uri.empty())
        return;
    if (m_reloadedAfterCrash.insert(uri).second)
        Load(uri);
    else
        ShowOwnPage(StoppedPage(uri), uri);
}

bool TWebBrowser::HandleLoadFailed(WebKitLoadEvent, const char*, GError* error) {
    m_pendingUrl.clear();
    // Turned into a download or refused by policy, the navigation ends without a page. Our own
    // page for a load that failed is the recovery's (connected after this).
    if (error->domain == WEBKIT_POLICY_ERROR)
        NavigateComplete();
    return false;
}

void TWebBrowser::HandleResponsiveness(GParamSpec*) {
    // A web process that stopped answering with a load waiting would never start it; a new
    // process does. Once for each load: a new process that is slow to answer is left to it.
    if (webkit_web_view_get_is_web_process_responsive(View()) || m_pendingUrl.empty() ||
        m_pendingRestarted)
        return;
    Load(m_pendingUrl);
    m_pendingRestarted = true;
}

void TWebBrowser::HandleNetworkCutOff() {
    if (!webkit_web_view_is_loading(View()))
        return;
    const gchar* current = webkit_web_view_get_uri(View());
    const std::string uri = current && *current ? current : m_lastUrl;
    m_pendingUrl.clear();
    // Ended by us, which the engine does not count as a crash; our page shows in a new process.
    webkit_web_view_terminate_web_process(View());
    if (!uri.empty())
        ShowOwnPage(StoppedPage(uri), uri);
}

void TWebBrowser::HandleUserReturned() {
    m_reloadedAfterCrash.clear();
}

} // namespace sorvane::browser
