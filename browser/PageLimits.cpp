#include "browser/PageLimits.h"

#include <gtkmm.h>

#include <algorithm>

#include "browser/Download.h"
#include "browser/EngineContext.h"
#include "browser/PrintDialog.h"
#include "platform/GLibHandles.h"
#include "platform/Signals.h"
#include "platform/UserInput.h"

namespace sorvane::browser {

using sorvane::platform::Connect;
using sorvane::platform::TUserInput;

namespace glib = sorvane::glib;

namespace {

// Two dialogs of a page that the user dismissed within this time are enough: the page's further
// dialogs are answered without showing until it navigates.
constexpr gint64 RepeatedDialogWindowUs = 5 * G_USEC_PER_SEC;

// An address as the engine would load it: the default port dropped, an empty path made "/".
std::string Normalized(const std::string& address) {
    const std::unique_ptr<GUri, glib::Deleter<g_uri_unref>> uri(g_uri_parse(
        address.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
        nullptr));
    return uri ? glib::Take(g_uri_to_string(uri.get())) : address;
}

// Whether a view can show what is at the address: the web's own schemes, and what a page makes
// itself: an empty or inline frame (about:blank, about:srcdoc), a document or file made by its
// script (blob:), inline data (data:, which the engine itself keeps off a view's top). The engine
// would give any other address a page that says it cannot be shown, with no way back from it in
// the start view.
bool IsShownInView(const gchar* uri) {
    const glib::String scheme(g_uri_parse_scheme(uri));
    if (!scheme)
        return false;
    for (const char* shown : {"http", "https", "blob", "data"})
        if (g_ascii_strcasecmp(scheme.get(), shown) == 0)
            return true;
    return g_ascii_strcasecmp(uri, "about:blank") == 0 ||
           g_ascii_strcasecmp(uri, "about:srcdoc") == 0;
}

// Addresses that the desktop has a program for, which the user may want to follow from a page.
bool IsForDesktopHandler(const gchar* uri) {
    const glib::String scheme(g_uri_parse_scheme(uri));
    return scheme && (g_ascii_strcasecmp(scheme.get(), "mailto") == 0 ||
                      g_ascii_strcasecmp(scheme.get(), "tel") == 0);
}

// Opens an address with the desktop's program for its scheme.
void LaunchOnDesktop(GtkWindow* parent, const std::string& uri) {
    // As gtk_show_uri_on_window does, but what the program chose for its own engine stays out of
    // the desktop's programs, which may embed the same engine.
    GdkDisplay* display =
        parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
    const glib::Object<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
    gdk_app_launch_context_set_timestamp(context.get(), GDK_CURRENT_TIME);
    g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context.get()), EngineCompositingVariable);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                           &error)) {
        const glib::Error failed(error);
        g_warning("Cannot open %s on the desktop: %s", uri.c_str(), failed->message);
    }
}

// The window of a view as gtkmm's, or null.
Gtk::Window* WindowOf(WebKitWebView* view) {
    GtkWindow* window = ViewWindow(view);
    return window ? Glib::wrap(window) : nullptr;
}

} // namespace

std::function<void(GtkWindow*, const std::string&)> OpenInDesktopBrowser = LaunchOnDesktop;
std::function<void(GtkWindow*, const std::string&)> OpenWithDesktopHandler = LaunchOnDesktop;

bool IsExternalLinkAllowed(const std::string& uri) {
    const glib::String scheme(g_uri_parse_scheme(uri.c_str()));
    return scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                      g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

const gchar* RequestedAddress(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

GtkWindow* ViewWindow(WebKitWebView* view) {
    GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

TPageLimits::TPageLimits(WebKitWebView* view, TEngineContext& engine)
    : m_view(view), m_engine(engine) {
    Connect<&TPageLimits::HandleDecidePolicy>(view, "decide-policy", this);
    Connect<&TPageLimits::HandleNewWindow>(view, "create", this);
    Connect<&TPageLimits::HandleLoadChanged>(view, "load-changed", this);
    Connect<&TPageLimits::HandleRepeatedDialog>(view, "script-dialog", this);
    Connect<&TPageLimits::HandleChildRemoved>(view, "remove", this);
    Connect<&TPageLimits::HandlePrint>(view, "print", this);
    Connect<&TPageLimits::HandleDragData>(view, "drag-data-received", this);
    // The engine's own print dialog runs a loop of its own until it is answered, so that the
    // program could not even end; it never shows, also once this object has let go of the view.
    g_signal_connect(
        view, "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }), nullptr);
    engine.RouteDownloads(view, [this](WebKitDownload* download) { HandleDownload(download); });
}

TPageLimits::~TPageLimits() {
    m_engine.RouteDownloads(m_view, nullptr);
    g_signal_handlers_disconnect_by_data(m_view, this);
    m_downloads.clear();
    m_printDialog.reset();
}

bool TPageLimits::HandleDecidePolicy(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    HandleUserNavigation(action);
    return HandleUnshownAddress(decision, action) || HandleDroppedNavigation(decision, action);
}

GtkWidget* TPageLimits::HandleNewWindow(WebKitNavigationAction* action) {
    // Links for a new window go to the desktop's browser; only the web's own schemes may. The
    // engine gets no view for them.
    const gchar* uri = RequestedAddress(action);
    if (!uri || !IsExternalLinkAllowed(uri))
        g_warning("Refused to open %s outside the window", uri ? uri : "(no address)");
    else if (!m_userActions.Take(TUserActions::Desktop))
        g_warning("Refused to open %s: one address per action of the user", uri);
    else
        OpenInDesktopBrowser(ViewWindow(m_view), uri);
    return nullptr;
}

void TPageLimits::NoteUserAction() {
    m_userActions.Note();
    m_dropped.clear();
}

void TPageLimits::NoteUserLoad(const std::string& url) {
    if (!TUserInput::Handling())
        return;
    // A search that the user started: its answer may be a file to save. The engine reports the
    // address as it will ask for it.
    m_userActions.NoteSearch();
    m_dropped.clear();
    const gchar* active = webkit_web_view_get_uri(m_view);
    m_userLoad = active ? active : url;
}

// Only noted: the decision is left to the others.
void TPageLimits::HandleUserNavigation(WebKitNavigationAction* action) {
    const gchar* uri = RequestedAddress(action);
    if (!uri)
        return;
    // The engine knows whether a click or a key in the page started it; a page cannot pretend.
    if (webkit_navigation_action_is_user_gesture(action) ||
        (!m_userLoad.empty() && m_userLoad == uri)) {
        m_userNavigation = uri;
        m_userLoad.clear();
    } else if (webkit_navigation_action_is_redirect(action) && !m_userNavigation.empty()) {
        m_userNavigation = uri;
    }
}

void TPageLimits::HandleLoadChanged(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    m_userNavigation.clear();
    m_lastDialogDismissed = 0;
    m_dialogsSilenced = false;
}

void TPageLimits::HandleDownload(WebKitDownload* download) {
    std::erase_if(m_downloads, [](const auto& d) { return d->Ended(); });
    const gchar* uri = DownloadAddress(download);
    // A download is the answer to a navigation that the user started, one per action.
    const bool asked = uri && m_userNavigation == uri;
    if (!asked || !m_userActions.Take(TUserActions::Download)) {
        RefuseDownload(download);
        return;
    }
    m_userNavigation.clear();
    m_downloads.push_back(std::make_unique<TDownload>(download, WindowOf(m_view)));
}

bool TPageLimits::HandleRepeatedDialog(WebKitScriptDialog* dialog) {
    if (!m_dialogsSilenced)
        return false;
    // Answered as if the user had said no: OK, false, null; a page that asks whether the user
    // wants to leave it may not keep the user.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return true;
}

// A child of the view gone: the dialog of the page, if one was shown, has been answered.
void TPageLimits::HandleChildRemoved(GtkWidget*) {
    HandleDialogDismissed();
}

void TPageLimits::HandleDialogDismissed() {
    const gint64 now = g_get_monotonic_time();
    if (m_lastDialogDismissed != 0 && now - m_lastDialogDismissed < RepeatedDialogWindowUs)
        m_dialogsSilenced = true;
    m_lastDialogDismissed = now;
}

bool TPageLimits::HandlePrint(WebKitPrintOperation*) {
    // An action asked for print while the dialog is up is used up all the same, or the dialog
    // would come back by itself once dismissed.
    if (!m_dialogsSilenced && m_userActions.Take(TUserActions::Print) &&
        !(m_printDialog && m_printDialog->Showing()))
        m_printDialog = std::make_unique<TPrintDialog>(m_view, WindowOf(m_view),
                                                       [this] { HandleDialogDismissed(); });
    return true; // the engine's own dialog never shows
}

void TPageLimits::HandleDragData(GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                 guint) {
    // The engine asks a drag for several kinds of data; the addresses among them are what it
    // would load when the page leaves the drop to it.
    if (drag != m_drag) {
        m_drag = drag;
        m_dropped.clear();
    }
    if (const glib::Strv uris{gtk_selection_data_get_uris(data)}) {
        for (gchar** uri = uris.get(); *uri; ++uri)
            m_dropped.push_back(Normalized(*uri));
    }
    const std::unique_ptr<guchar, glib::Deleter<g_free>> text(gtk_selection_data_get_text(data));
    if (text)
        m_dropped.push_back(Normalized(g_strstrip(reinterpret_cast<gchar*>(text.get()))));
}

bool TPageLimits::HandleDroppedNavigation(WebKitPolicyDecision* decision,
                                          WebKitNavigationAction* action) {
    // Dropped on a page that did not take the drop itself, the engine loads what was dropped: a
    // navigation that no click in the page started, to one of the dropped addresses. The page's
    // own drop handler has had the drop by then.
    if (m_dropped.empty())
        return false;
    const gchar* uri = RequestedAddress(action);
    if (!uri || webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER ||
        std::find(m_dropped.begin(), m_dropped.end(), Normalized(uri)) == m_dropped.end())
        return false;
    m_dropped.clear();
    webkit_policy_decision_ignore(decision);
    return true;
}

bool TPageLimits::HandleUnshownAddress(WebKitPolicyDecision* decision,
                                       WebKitNavigationAction* action) {
    // A view never leaves its page for an address that it cannot show. A mail or phone address
    // that the user clicked goes to the desktop's program for it, one per action.
    const gchar* uri = RequestedAddress(action);
    if (!uri || IsShownInView(uri))
        return false;
    webkit_policy_decision_ignore(decision);
    if (!IsForDesktopHandler(uri) || !webkit_navigation_action_is_user_gesture(action))
        g_warning("Refused to open %s in the window", uri);
    else if (!m_userActions.Take(TUserActions::Desktop))
        g_warning("Refused to open %s: one address per action of the user", uri);
    else
        OpenWithDesktopHandler(ViewWindow(m_view), uri);
    return true;
}

} // namespace sorvane::browser
