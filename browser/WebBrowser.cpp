#include "browser/WebBrowser.h"

#include <algorithm>
#include <stdexcept>

#include "browser/DocumentDrawn.h"
#include "browser/EngineContext.h"
#include "browser/FileChooser.h"
#include "browser/KeyboardBridge.h"
#include "browser/MemoryWatch.h"
#include "browser/OptionMenu.h"
#include "browser/PageConfinement.h"
#include "browser/PageRecovery.h"
#include "browser/ViewPicture.h"
#include "platform/Accessible.h"
#include "platform/LayoutValue.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using namespace host;

namespace glib = sorvane::glib;

namespace {

// Hidden scroll bars: the page still scrolls with the wheel and the keys.
constexpr const char* NoScrollBarsSheet =
    "html { scrollbar-width: none !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }";

} // namespace

TWebBrowser::TWebBrowser(std::string name) : TControl(std::move(name)) {}

Gtk::Frame& TWebBrowser::Frame() {
    if (!m_frame) {
        // A hidden page stays out of the accessibility tree.
        m_frame = std::make_unique<AccessibleFrame>();
        // The engine's own sunken border, until a host asks for none.
        m_frame->set_shadow_type(Gtk::SHADOW_IN);
        m_frame->get_style_context()->add_class("sv-browser-border");
    }
    return *m_frame;
}

TWebBrowser::~TWebBrowser() {
    if (!m_view)
        return;
    g_signal_handlers_disconnect_by_data(View(), this);
    m_documentDrawn.reset();
    m_recovery.reset();
    m_pageCursor.Detach();
    m_limits.reset();
    ForgetToplevel();
    m_keys.reset();
    m_confinement.reset();
    m_optionMenu.reset();
    m_fileChooser.reset();
    // The page is not closed but its process ended: a process that is still starting, asked to
    // close, trips over its own registration on the session bus (a GLib critical), and nothing of
    // a page needs to run once its window is gone. The view is taken out of its frame in C, as
    // gtkmm would keep a reference of its own to it, and with it the page and its process.
    webkit_web_view_terminate_web_process(View());
    gtk_container_remove(GTK_CONTAINER(m_frame->gobj()), GTK_WIDGET(View()));
    m_view.reset();
}

bool TWebBrowser::HasPicture() {
    return !m_view || ViewHasPicture(GTK_WIDGET(View()));
}

void TWebBrowser::Navigate(const std::string& url) {
    // GLib lets blanks and control characters through, which no address may hold.
    const bool plain = std::none_of(url.begin(), url.end(),
                                    [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    const glib::String scheme(g_uri_parse_scheme(url.c_str()));
    const bool absolute = plain && scheme && g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!absolute)
        throw std::invalid_argument("Invalid URL: " + url);
    EnsureEngine();
    m_recovery->UserReturned();
    m_recovery->Load(url);
    m_limits->NoteUserLoad(url);
}

void TWebBrowser::EnsureEngine() {
    if (m_view)
        return;
    // A hidden engine of its own would keep what it keeps apart from the program's, with no
    // limit on its memory.
    if (!m_engine)
        throw std::logic_error(Name() + ": navigated before it was given the engine context");
    // The control asks itself for the host interface, as the engine would ask its client site;
    // a plain control has none and keeps the engine's defaults.
    m_host = dynamic_cast<IDocHostUIHandler*>(this);

    const glib::Object<WebKitSettings> settings(webkit_settings_new());
    // The pages are drawn on the CPU; they have nothing that needs a GPU. The GL path costs each
    // web process memory, loads the start page later and makes the engine's overlay scroll bars,
    // which repaint without end, costly at idle (`make bench`, figures in the README).
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    TPageConfinement::Configure(settings.get());
    // No earlier page is kept whole for going back: the start view offers no way back, and the
    // result view shows one search after another, each page with pictures of its own; its Back
    // loads the page again.
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    const glib::Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Made floating, as every widget; the control holds the reference.
    m_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_engine->Context(), "settings",
                     settings.get(), "user-content-manager", content.get(), nullptr))));

    // Each gets its owner as its data, and is disconnected by it. The parts that must see a
    // signal before the control (a key, a navigation, a dialog) are made first.
    WebKitWebView* view = View();
    m_keys = std::make_unique<TKeyboardBridge>(
        view, [this](GdkEventKey* event) { return HandleKeyForPage(event); });
    m_limits = std::make_unique<TPageLimits>(view, *m_engine);
    Connect<&TWebBrowser::HandleLoadChanged>(view, "load-changed", this);
    Connect<&TWebBrowser::HandleLoadFailed>(view, "load-failed", this);
    Connect<&TWebBrowser::HandleContextMenu>(view, "context-menu", this);
    Connect<&TWebBrowser::HandleDecidePolicy>(view, "decide-policy", this);
    Connect<&TWebBrowser::HandleFocus>(view, "focus-in-event", this);
    Connect<&TWebBrowser::HandleFocus>(view, "focus-out-event", this);
    Connect<&TWebBrowser::HandleResize>(view, "size-allocate", this);
    Connect<&TWebBrowser::WatchToplevel>(view, "hierarchy-changed", this);
    Connect<&TWebBrowser::HandleScriptDialog>(view, "script-dialog", this);
    Connect<&TWebBrowser::HandleChildRemoved>(view, "remove", this);
    Connect<&TWebBrowser::HandleButtonPress>(view, "button-press-event", this);
    // After the control's own handlers: a failed load is noted here before it is recovered.
    m_recovery = std::make_unique<TPageRecovery>(view, m_engine->MemoryWatch());
    m_documentDrawn = std::make_unique<TDocumentDrawn>(view, [this] { HandleDocumentDrawn(); });
    m_pageCursor.Attach(view);
    m_confinement = std::make_unique<TPageConfinement>(view);
    m_optionMenu = std::make_unique<TOptionMenu>(view);
    m_fileChooser = std::make_unique<TFileChooser>(view);
    ApplyHostInfo();
    gtk_container_add(GTK_CONTAINER(Frame().gobj()), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

void TWebBrowser::ApplyHostInfo() {
    if (!m_host)
        return;
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    if (m_host->GetHostInfo(&info) != S_OK)
        return;
    if (info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER) {
        Frame().set_shadow_type(Gtk::SHADOW_NONE);
        Frame().get_style_context()->remove_class("sv-browser-border");
    }
    if (info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(View());
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(NoScrollBarsSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    // DOCHOSTUIFLAG_THEME: WebKitGTK draws form controls in the desktop theme already.
    // DOCHOSTUIDBLCLK_DEFAULT: a double-click does what the engine does anyway.
    // A host object for page scripts would be a script message handler; none is registered.
    IDispatch* external = nullptr;
    m_host->GetExternal(&external);
}

// ---------------------------------------------------------------------------------------------
// Engine signals

void TWebBrowser::HandleLoadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED)
        HandleLoadCommitted();
    if (event == WEBKIT_LOAD_FINISHED)
        HandleLoadFinished();
}

// The host's address translation, for what the page limits leave to load.
bool TWebBrowser::HandleDecidePolicy(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    if (!m_host || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    const gchar* uri = RequestedAddress(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    if (!uri)
        return false;
    if (!m_translated.empty() && m_translated == uri) {
        m_translated.clear();
        return false;
    }
    using Utf16 = std::unique_ptr<gunichar2, glib::Deleter<g_free>>;
    const Utf16 in(g_utf8_to_utf16(uri, -1, nullptr, nullptr, nullptr));
    if (!in)
        return false;
    OLECHAR* out = nullptr;
    const HRESULT result =
        m_host->TranslateUrl(0, reinterpret_cast<const OLECHAR*>(in.get()), &out);
    // S_FALSE, or no address, leaves the navigation as it is. A translated address is the
    // handler's allocation (g_malloc) and ours to free.
    const Utf16 held(reinterpret_cast<gunichar2*>(out));
    if (result != S_OK || !held)
        return false;
    const glib::String translated(g_utf16_to_utf8(held.get(), -1, nullptr, nullptr, nullptr));
    if (!translated)
        return false;
    m_translated = translated.get();
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(View(), m_translated.c_str());
    return true;
}

bool TWebBrowser::HandleLoadFailed(WebKitLoadEvent, const char*, GError* error) {
    // Turned into a download or refused by policy, the navigation ends without a page. Our own
    // page for a load that failed is the recovery's (connected after this).
    if (error->domain == WEBKIT_POLICY_ERROR)
        NavigateComplete();
    return false;
}

void TWebBrowser::HandleLoadCommitted() {
    // A new document brings its own commands: the host brings its interface up to date.
    if (m_host)
        m_host->UpdateUI();
    NavigateComplete();
}

void TWebBrowser::NavigateComplete() {
    if (OnNavigateComplete2) {
        const gchar* uri = webkit_web_view_get_uri(View());
        OnNavigateComplete2(this, View(), uri ? uri : "");
    }
}

void TWebBrowser::HandleDocumentDrawn() {
    m_recovery->NoteDocumentDrawn();
    if (OnDocumentDrawn)
        OnDocumentDrawn(this);
}

void TWebBrowser::HandleLoadFinished() {
    // WebKitGTK reports completed documents of the main frame only; frames finish inside it.
    if (OnDocumentComplete) {
        const gchar* uri = webkit_web_view_get_uri(View());
        OnDocumentComplete(this, View(), uri ? uri : "");
    }
}

bool TWebBrowser::HandleContextMenu(WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit) {
    if (!m_host)
        return false;
    DWORD kind = CONTEXT_MENU_DEFAULT;
    if (webkit_hit_test_result_context_is_link(hit))
        kind = CONTEXT_MENU_ANCHOR;
    else if (webkit_hit_test_result_context_is_image(hit))
        kind = CONTEXT_MENU_IMAGE;
    else if (webkit_hit_test_result_context_is_editable(hit))
        kind = CONTEXT_MENU_CONTROL;
    else if (webkit_hit_test_result_context_is_selection(hit))
        kind = CONTEXT_MENU_TEXTSELECT;
    // Where on the screen the menu was asked for; from the keyboard, the view's corner.
    gdouble x = 0, y = 0;
    if (!event || !gdk_event_get_root_coords(event, &x, &y)) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(View()));
        int left = 0, top = 0, originX = 0, originY = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(View()), toplevel, 0, 0, &left, &top);
        if (GdkWindow* window = gtk_widget_get_window(toplevel))
            gdk_window_get_origin(window, &originX, &originY);
        x = originX + left;
        y = originY + top;
    }
    POINT where{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    return m_host->ShowContextMenu(kind, &where, nullptr, nullptr) == S_OK;
}

// The view taking and losing the focus is the engine's user interface coming and going; in
// the window of a single document it is also that document window's activation.
bool TWebBrowser::HandleFocus(GdkEventFocus* event) {
    if (m_host) {
        if (event->in) {
            m_host->ShowUI(0, nullptr, nullptr, nullptr, nullptr);
            m_host->OnDocWindowActivate(true);
        } else {
            m_host->OnDocWindowActivate(false);
            m_host->HideUI();
        }
    }
    return false; // the view takes or loses the focus all the same
}

void TWebBrowser::HandleResize(GdkRectangle* allocation) {
    const int width = allocation->width, height = allocation->height;
    if (!m_host || (width == m_viewWidth && height == m_viewHeight))
        return;
    m_viewWidth = width;
    m_viewHeight = height;
    const RECT border{0, 0, width, height};
    m_host->ResizeBorder(&border, nullptr, false);
}

// The view came into a window or left one: the window's activation and its keys are watched
// for the window the view is on now.
void TWebBrowser::WatchToplevel(GtkWidget*) {
    GtkWidget* toplevel = GTK_WIDGET(ViewWindow(View()));
    if (toplevel == m_toplevel)
        return;
    ForgetToplevel();
    m_toplevel = toplevel;
    if (m_toplevel) {
        g_object_add_weak_pointer(G_OBJECT(m_toplevel), reinterpret_cast<gpointer*>(&m_toplevel));
        Connect<&TWebBrowser::HandleWindowActive>(m_toplevel, "notify::is-active", this);
        m_keys->WatchWindow(m_toplevel);
    }
}

void TWebBrowser::ForgetToplevel() {
    if (!m_toplevel)
        return;
    g_signal_handlers_disconnect_by_data(m_toplevel, this);
    m_keys->ForgetWindow(m_toplevel);
    g_object_remove_weak_pointer(G_OBJECT(m_toplevel), reinterpret_cast<gpointer*>(&m_toplevel));
    m_toplevel = nullptr;
}

void TWebBrowser::HandleWindowActive(GParamSpec*) {
    if (m_host)
        m_host->OnFrameWindowActivate(gtk_window_is_active(GTK_WINDOW(m_toplevel)));
}

// A script dialog is modal for the page: the host is told that its own windows may not be
// modeless meanwhile. The engine shows the dialog inside the view and takes it out again when
// it is answered.
bool TWebBrowser::HandleScriptDialog(WebKitScriptDialog*) {
    NoteScriptDialog(true);
    return false; // the engine shows its own dialog
}

// A child of the view gone: the dialog of the page, if one was shown, has been answered.
void TWebBrowser::HandleChildRemoved(GtkWidget*) {
    NoteScriptDialog(false);
}

void TWebBrowser::NoteScriptDialog(bool open) {
    if (!m_host || open == m_dialogOpen)
        return;
    m_dialogOpen = open;
    m_host->EnableModeless(!open);
}

bool TWebBrowser::HandleButtonPress(GdkEventButton*) {
    HandleUserAction();
    return false; // on to the page
}

bool TWebBrowser::HandleKeyForPage(GdkEventKey* event) {
    if (event->type == GDK_KEY_PRESS)
        HandleUserAction();
    if (m_host) {
        const MSG msg = KeyEventMessage(*event);
        if (m_host->TranslateAccelerator(&msg, nullptr, 0) == S_OK)
            return true;
    }
    // The engine binds no reload key of its own: F5 reloads, Ctrl+F5 and Shift+F5 bypass the
    // cache. Only the press acts.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->type == GDK_KEY_PRESS && event->keyval == GDK_KEY_F5 &&
        !(modifiers & GDK_MOD1_MASK)) {
        // The engine reloads only a page that it has: a load that failed or has not started to
        // show is asked for again.
        if (m_recovery->Retry())
            return true;
        if (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
            webkit_web_view_reload_bypass_cache(View());
        else
            webkit_web_view_reload(View());
        return true;
    }
    return false;
}

void TWebBrowser::HandleUserAction() {
    m_limits->NoteUserAction();
    m_recovery->UserReturned();
}

bool TWebBrowser::SetEvent(std::string_view event, const std::any& handler) {
    if (event != "OnDocumentComplete")
        return TControl::SetEvent(event, handler);
    auto complete = std::any_cast<TWebBrowserDocumentComplete>(&handler);
    if (!complete)
        throw LayoutError("the handler bound to OnDocumentComplete is of another kind");
    OnDocumentComplete = *complete;
    return true;
}

} // namespace sorvane::browser
