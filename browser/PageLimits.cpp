// What a page may do only at the user's word: save a download, show a print dialog, send an
// address to the desktop; how long it may go on with dialogs; and what a drop does.
// Pages come over plain HTTP and may be hostile.

#include <algorithm>

#include "browser/Download.h"
#include "browser/PrintDialog.h"
#include "browser/WebBrowser.h"
#include "platform/Application.h"
#include "platform/GLibHandles.h"
#include "platform/UserInput.h"

namespace sorvane::browser {

using namespace host;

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

// The control of a view, kept on the view: the engine may hold a view a while after its control.
constexpr const char* BrowserKey = "sorvane-browser";

// The address that a download comes from, or null.
const gchar* DownloadAddress(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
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

void RefuseDownload(WebKitDownload* download) {
    const gchar* uri = DownloadAddress(download);
    g_warning("Refused a download that the user did not ask for: %s", uri ? uri : "");
    // Nothing is saved, whatever the engine does before the cancel takes.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) { return TRUE; }), nullptr);
    webkit_download_cancel(download);
}

} // namespace

// Connected once, to the context that every view shares (GuardEngine), so with no control for
// its data.
void TWebBrowser::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // The shared context's downloads go to the control of their view; without one, nowhere.
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* browser =
        view ? static_cast<TWebBrowser*>(g_object_get_data(G_OBJECT(view), BrowserKey)) : nullptr;
    RunGuarded([&] {
        if (browser)
            browser->HandleDownload(download);
        else
            RefuseDownload(download);
    });
}

bool TWebBrowser::HandleButtonPress(GdkEventButton*) {
    HandleUserAction();
    return false; // on to the page
}

// The user acted in the view's page: a button or a key pressed in it.
void TWebBrowser::HandleUserAction() {
    m_userActions.Note();
    m_dropped.clear();
    HandleUserReturned();
}

void TWebBrowser::NoteUserLoad(const std::string& url) {
    if (!TUserInput::Handling())
        return;
    // A search that the user started: its answer may be a file to save. The engine reports the
    // address as it will ask for it.
    m_userActions.NoteSearch();
    m_dropped.clear();
    const gchar* active = webkit_web_view_get_uri(View());
    m_userLoad = active ? active : url;
}

// Only noted: the decision is left to the others.
void TWebBrowser::HandleUserNavigation(WebKitNavigationAction* action) {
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

void TWebBrowser::HandleNewPage() {
    m_userNavigation.clear();
    m_lastDialogDismissed = 0;
    m_dialogsSilenced = false;
}

void TWebBrowser::HandleDownload(WebKitDownload* download) {
    std::erase_if(m_downloads, [](const auto& d) { return d->Ended(); });
    const gchar* uri = DownloadAddress(download);
    // A download is the answer to a navigation that the user started, one per action.
    const bool asked = uri && m_userNavigation == uri;
    if (!asked || !m_userActions.Take(TUserActions::Download)) {
        RefuseDownload(download);
        return;
    }
    m_userNavigation.clear();
    m_downloads.push_back(std::make_unique<TDownload>(download, Toplevel()));
}

bool TWebBrowser::HandleRepeatedDialog(WebKitScriptDialog* dialog) {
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

// A page's dialog answered (HandleChildRemoved), or the print dialog.
void TWebBrowser::HandleDialogDismissed() {
    const gint64 now = g_get_monotonic_time();
    if (m_lastDialogDismissed != 0 && now - m_lastDialogDismissed < RepeatedDialogWindowUs)
        m_dialogsSilenced = true;
    m_lastDialogDismissed = now;
}

bool TWebBrowser::HandlePrint(WebKitPrintOperation*) {
    // An action asked for print while the dialog is up is used up all the same, or the dialog
    // would come back by itself once dismissed.
    if (!m_dialogsSilenced && m_userActions.Take(TUserActions::Print) &&
        !(m_printDialog && m_printDialog->Showing()))
        m_printDialog =
            std::make_unique<TPrintDialog>(View(), Toplevel(), [this] { HandleDialogDismissed(); });
    return true; // the engine's own dialog never shows
}

void TWebBrowser::HandleDragData(GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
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

bool TWebBrowser::HandleDroppedNavigation(WebKitPolicyDecision* decision,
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

bool TWebBrowser::HandleUnshownAddress(WebKitPolicyDecision* decision,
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
        OpenWithDesktopHandler(ToplevelWindow(), uri);
    return true;
}

void TWebBrowser::GuardEngine() {
    g_object_set_data(G_OBJECT(View()), BrowserKey, this);
    // The engine's own print dialog runs a loop of its own until it is answered, so that the
    // program could not even end; it never shows, also once this control has let go of the view.
    g_signal_connect(
        View(), "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }), nullptr);
    static const gulong downloads =
        g_signal_connect(webkit_web_view_get_context(View()), "download-started",
                         G_CALLBACK(OnDownloadStarted), nullptr);
    (void)downloads;
}

void TWebBrowser::ReleaseEngineGuards() {
    g_object_set_data(G_OBJECT(View()), BrowserKey, nullptr);
}

GtkWindow* TWebBrowser::ToplevelWindow() const {
    GtkWidget* toplevel = m_view ? gtk_widget_get_toplevel(GTK_WIDGET(View())) : nullptr;
    return toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

Gtk::Window* TWebBrowser::Toplevel() const {
    GtkWindow* window = ToplevelWindow();
    return window ? Glib::wrap(window) : nullptr;
}

} // namespace sorvane::browser
