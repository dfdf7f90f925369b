#include "browser/LoadRecovery.h"

#include "browser/WebBrowser.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

// A server that has sent nothing for half a minute is taken for one that never will; a slow
// network still gets its first bytes through well within that.
unsigned NoDataLimit = 30;

namespace {

std::string EscapeHtml(const std::string& text) {
    return glib::Take(g_markup_escape_text(text.c_str(), -1));
}

std::string HostOf(const std::string& uri) {
    const std::unique_ptr<GUri, glib::Deleter<g_uri_unref>> parsed(
        g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    return host ? host : uri;
}

// What our page says of each failure. A certificate that is not trusted is no fault of the
// network: its text never sends the user there.
std::string Reason(TLoadFailure failure, const std::string& failed) {
    switch (failure) {
    case TLoadFailure::NoAnswer:
        return "服务器没有应答。请检查网络连接，然后重新载入。";
    case TLoadFailure::Refused:
        return "服务器拒绝了连接：它可能暂时停止了服务。请稍后重新载入。";
    case TLoadFailure::Reset:
        return "连接被中断了：服务器没有发完应答就断开了连接。请重新载入。";
    case TLoadFailure::NameNotFound:
        return "找不到服务器“" + EscapeHtml(HostOf(failed)) +
               "”：这个名称无法解析。请检查网络连接和域名服务器设置，然后重新载入。";
    case TLoadFailure::Certificate:
        return "此网站的证书不受信任，为了保护您的信息，连接已被拒绝。";
    case TLoadFailure::Proxy:
        return "无法连接到代理服务器。请检查系统的代理设置，然后重新载入。";
    case TLoadFailure::NoData:
        return "服务器在 " + std::to_string(NoDataLimit) +
               " 秒内没有发来任何数据。请检查网络连接，然后重新载入。";
    case TLoadFailure::Other:
        break;
    }
    return "载入此页面时出错。请重新载入。";
}

} // namespace

TLoadFailure ClassifyLoadFailure(const GError* error, bool certificateRefused) {
    if (certificateRefused || g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE))
        return TLoadFailure::Certificate;
    if (error->domain == G_RESOLVER_ERROR)
        return TLoadFailure::NameNotFound;
    if (error->domain != G_IO_ERROR)
        return TLoadFailure::Other;
    switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
        return TLoadFailure::Refused;
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return TLoadFailure::NoAnswer;
    case G_IO_ERROR_CONNECTION_CLOSED: // a reset or a broken pipe, in GIO's words
    case G_IO_ERROR_PARTIAL_INPUT:     // closed before the answer was complete
    case G_IO_ERROR_NOT_CONNECTED:
        return TLoadFailure::Reset;
    case G_IO_ERROR_HOST_NOT_FOUND:
        return TLoadFailure::NameNotFound;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return TLoadFailure::Proxy;
    default:
        return TLoadFailure::Other;
    }
}

bool MayBeTheProxy(TLoadFailure failure) {
    return failure == TLoadFailure::NoAnswer || failure == TLoadFailure::Refused ||
           failure == TLoadFailure::NameNotFound;
}

std::string OwnPage(const char* title, const char* says, const std::string& detail,
                    const std::string& address, const std::string& retry) {
    return std::string(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") +
           title +
           "</title><style>body{font:14px sans-serif;color:#333;margin:2em}"
           "a{color:#0065ff}p.address{color:#888;word-break:break-all}</style></head><body><h3>" +
           says + "</h3><p>" + detail + "</p><p class=\"address\">" + EscapeHtml(address) +
           "</p><p><a href=\"" + EscapeHtml(retry) + "\">重新载入</a></p></body></html>";
}

std::string FailurePage(TLoadFailure failure, const std::string& failed, const std::string& retry) {
    return OwnPage("无法打开页面", "无法打开此页面。", Reason(failure, failed), failed, retry);
}

TLoadRecovery::TLoadRecovery(WebKitWebView* view, Actions actions)
    : m_view(view), m_actions(std::move(actions)), m_network(g_network_monitor_get_default()),
      m_networkAvailable(g_network_monitor_get_network_available(m_network)) {
    Connect<&TLoadRecovery::HandleLoadChanged>(m_view, "load-changed", this);
    Connect<&TLoadRecovery::HandleProgress>(m_view, "notify::estimated-load-progress", this);
    Connect<&TLoadRecovery::HandleTlsErrors>(m_view, "load-failed-with-tls-errors", this);
    Connect<&TLoadRecovery::HandleLoadFailed>(m_view, "load-failed", this);
    Connect<&TLoadRecovery::HandleMapped>(m_view, "map", this);
    Connect<&TLoadRecovery::HandleUnmapped>(m_view, "unmap", this);
    Connect<&TLoadRecovery::HandleNetworkChanged>(m_network, "network-changed", this);
}

TLoadRecovery::~TLoadRecovery() {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_network, this);
    StopListening();
    if (m_lookup)
        g_cancellable_cancel(m_lookup.get());
}

void TLoadRecovery::NoteOwnPage(const std::string& uri) {
    m_ownPageComing = uri;
}

void TLoadRecovery::NoteDocumentDrawn() {
    StopListening();
}

bool TLoadRecovery::Retry() {
    if ((!m_failed && !m_waiting) || m_retry.empty())
        return false;
    m_actions.load(m_retry);
    return true;
}

void TLoadRecovery::HandleLoadChanged(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED: {
        if (m_lookup)
            g_cancellable_cancel(m_lookup.get());
        m_lookup.reset();
        m_certificateRefused = false;
        // Where the view is going before any redirect: what the program or the user asked for,
        // or our own page in the place of a document. A load that comes first leaves our page
        // unloaded.
        const gchar* uri = webkit_web_view_get_uri(m_view);
        const std::string address = uri ? uri : "";
        m_ownPage = !m_ownPageComing.empty() && address == m_ownPageComing;
        m_ownPageComing.clear();
        if (m_ownPage) {
            StopListening();
            break;
        }
        m_retry = address;
        m_waiting = true;
        Listen();
        break;
    }
    case WEBKIT_LOAD_REDIRECTED:
        Listen();
        break;
    case WEBKIT_LOAD_COMMITTED:
        m_waiting = false;
        // Our failure page stands for the address; any other page is a document of its own,
        // which has until it shows to receive the rest of itself.
        m_failed = m_failed && m_ownPage;
        if (!m_ownPage)
            Listen();
        break;
    case WEBKIT_LOAD_FINISHED:
        m_waiting = false;
        StopListening();
        break;
    }
}

void TLoadRecovery::HandleProgress(GParamSpec*) {
    // Something arrived: the load starts its wait anew, until its document shows.
    if (m_silence)
        Listen();
}

void TLoadRecovery::Listen() {
    StopListening();
    m_silence = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, NoDataLimit,
        [](gpointer self) -> gboolean {
            bool again = false;
            sorvane::platform::RunGuarded(
                [&] { again = static_cast<TLoadRecovery*>(self)->HandleSilence(); });
            return again;
        },
        this, nullptr);
}

void TLoadRecovery::StopListening() {
    if (m_silence)
        g_source_remove(m_silence);
    m_silence = 0;
}

bool TLoadRecovery::HandleSilence() {
    m_silence = 0;
    const gchar* uri = webkit_web_view_get_uri(m_view);
    const std::string failed = uri && *uri ? uri : m_retry;
    // Our page takes the load's place, which ends it.
    m_waiting = false;
    ShowFailure(TLoadFailure::NoData, failed);
    return false;
}

bool TLoadRecovery::HandleTlsErrors(const char*, GTlsCertificate*, GTlsCertificateFlags) {
    m_certificateRefused = true;
    return false; // refused all the same; load-failed follows
}

bool TLoadRecovery::HandleLoadFailed(WebKitLoadEvent, const char* uri, GError* error) {
    // A load given up for another failed at nothing: the other one is under way.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return false;
    m_waiting = false;
    StopListening();
    // Turned into a download or refused by policy, a load ends without a page; nor is our own
    // page, or an address that no server could answer, a page to retry.
    if (m_ownPage || !uri || !IsExternalLinkAllowed(uri) || error->domain == WEBKIT_POLICY_ERROR ||
        error->domain == WEBKIT_PLUGIN_ERROR)
        return false;
    Fail(ClassifyLoadFailure(error, m_certificateRefused), uri);
    return true;
}

struct TLoadRecovery::ProxyLookup {
    TLoadRecovery* self; // alive unless the lookup was cancelled
    TLoadFailure failure;
    std::string failed;
};

void TLoadRecovery::Fail(TLoadFailure failure, const std::string& failed) {
    m_failed = true;
    if (!MayBeTheProxy(failure)) {
        ShowFailure(failure, failed);
        return;
    }
    // The engine reports a proxy that is gone as it reports a server that is: the system's
    // settings tell which it was, for the address that failed.
    m_lookup.reset(g_cancellable_new());
    g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), failed.c_str(), m_lookup.get(),
                                  &TLoadRecovery::ProxyLookedUp,
                                  new ProxyLookup{this, failure, failed});
}

void TLoadRecovery::ProxyLookedUp(GObject* resolver, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ProxyLookup> lookup(static_cast<ProxyLookup*>(data));
    GError* error = nullptr;
    const glib::Strv proxies(
        g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error));
    const glib::Error failedLookup(error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // another load has started, or the view is gone
    const bool direct = !proxies || !proxies.get()[0] || g_str_equal(proxies.get()[0], "direct://");
    sorvane::platform::RunGuarded([&] {
        lookup->self->ShowFailure(direct ? lookup->failure : TLoadFailure::Proxy, lookup->failed);
    });
}

void TLoadRecovery::ShowFailure(TLoadFailure failure, const std::string& failed) {
    m_failed = true;
    m_lookup.reset();
    m_actions.showOwnPage(FailurePage(failure, failed, m_retry), m_retry);
}

void TLoadRecovery::HandleNetworkChanged(gboolean available) {
    // A page that failed while the network was gone is tried again once it is back.
    const bool back = available && !m_networkAvailable;
    m_networkAvailable = available;
    if (back && m_failed)
        m_actions.load(m_retry);
}

void TLoadRecovery::HandleMapped() {
    // Back in view after a switch of mode: a page that failed is tried again.
    if (std::exchange(m_hidden, false) && m_failed)
        m_actions.load(m_retry);
}

void TLoadRecovery::HandleUnmapped() {
    m_hidden = true;
}

} // namespace sorvane::browser
