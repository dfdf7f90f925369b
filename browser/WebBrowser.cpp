#include "browser/WebBrowser.h"

#include <algorithm>
#include <stdexcept>

#include "browser/DocumentDrawn.h"
#include "browser/Download.h"
#include "browser/FileChooser.h"
#include "browser/HostWorld.h"
#include "browser/LoadRecovery.h"
#include "browser/MemoryWatch.h"
#include "browser/OptionMenu.h"
#include "browser/PageConfinement.h"
#include "browser/PrintDialog.h"
#include "browser/SandboxFolders.h"
#include "browser/ViewPicture.h"
#include "browser/WebsiteData.h"
#include "platform/Accessible.h"
#include "platform/Application.h"
#include "platform/LayoutValue.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using namespace host;

namespace glib = sorvane::glib;

namespace {

// How often, in seconds, a web process measures its own memory to release its caches when it has
// grown: each measurement reads the process's whole memory map, some 18 ms of CPU, so it looks as
// seldom as the engine does by default. The limit itself is the memory watch's.
constexpr double MemoryPollInterval = 30.0;

// How long the end of the program waits for the engine's processes to end, to remove what their
// sandbox leaves; they end within milliseconds of their views.
constexpr int EngineEndWaitMs = 2000;

// The sandbox's folders of this program, known from before the first process of the engine.
const TSandboxFolders* SandboxFolders = nullptr;

// One engine context for every browser of the program, with the web processes sandboxed. Each
// view still gets a web process, settings and user content of its own: views that share a
// process also share style sheets and script handlers, and die together.
//
// What the engine keeps of the web (cookies, local storage, IndexedDB, its cache) it keeps
// between runs, in the user's data and cache folders under the program's name (WebsiteData.h),
// so that a user who signs in stays signed in, also after an upgrade. The program itself keeps
// nothing.
WebKitWebContext* EngineContext() {
    static WebKitWebContext* context = [] {
        // Classic scroll bars, not the engine's overlay ones: those stay two seconds after every
        // load, scroll or pointer movement and then fade out over three more at 60 frames a
        // second, each frame a repaint in the web process and a redraw here, about a quarter of
        // a second of CPU per fade without GL (several times that with it). The engine takes
        // this from the GTK setting for all its views; the start view hides its bars anyway and
        // the pickers' lists use classic bars of their own.
        g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);

        const WebsiteDataFolders kept = KeptWebsiteData();
        const glib::Object<WebKitWebsiteDataManager> manager(
            webkit_website_data_manager_new("base-data-directory", kept.data.c_str(),
                                            "base-cache-directory", kept.cache.c_str(), nullptr));
        const glib::String cookies(g_build_filename(kept.data.c_str(), "cookies.sqlite", nullptr));
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

        // A page that grows without end is ended at the limit instead of taking the machine's
        // memory, by the watch, which also sees a page that keeps the engine from looking and
        // the network process; the engine releases its caches before that.
        WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(memory, WebProcessMemoryLimit);
        webkit_memory_pressure_settings_set_poll_interval(memory, MemoryPollInterval);
        TMemoryWatch::SetEngine(new TMemoryWatch(WebProcessMemoryLimit, NetworkProcessMemoryLimit));
        SandboxFolders = new TSandboxFolders();

        WebKitWebContext* c = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                         "memory-pressure-settings", memory, nullptr));
        webkit_memory_pressure_settings_free(memory);
        webkit_web_context_set_sandbox_enabled(c, TRUE);
        return c;
    }();
    return context;
}

// Hidden scroll bars: the page still scrolls with the wheel and the keys.
constexpr const char* NoScrollBarsSheet =
    "html { scrollbar-width: none !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }";

// The engine's switch for GL compositing, set for the engine only (PrepareEngine).
constexpr const char* EngineCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

// Our page for a document whose page was stopped: its process ended, or the watch ended it.
std::string StoppedPage(const std::string& uri) {
    return OwnPage("页面已停止运行", "此页面已停止运行。", "显示此页面的进程意外结束了。", uri,
                   uri);
}

WPARAM VirtualKey(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
        return 'A' + (upper - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return 0x70 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return 0x09;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return 0x12;
    case GDK_KEY_Pause:
        return 0x13;
    case GDK_KEY_Caps_Lock:
        return 0x14;
    case GDK_KEY_Escape:
        return 0x1B;
    case GDK_KEY_space:
        return 0x20;
    case GDK_KEY_Page_Up:
        return 0x21;
    case GDK_KEY_Page_Down:
        return 0x22;
    case GDK_KEY_End:
        return 0x23;
    case GDK_KEY_Home:
        return 0x24;
    case GDK_KEY_Left:
        return 0x25;
    case GDK_KEY_Up:
        return 0x26;
    case GDK_KEY_Right:
        return 0x27;
    case GDK_KEY_Down:
        return 0x28;
    case GDK_KEY_Insert:
        return 0x2D;
    case GDK_KEY_Delete:
        return 0x2E;
    case GDK_KEY_Menu:
        return 0x5D;
    case GDK_KEY_KP_Multiply:
        return 0x6A;
    case GDK_KEY_KP_Add:
        return 0x6B;
    case GDK_KEY_KP_Subtract:
        return 0x6D;
    case GDK_KEY_KP_Decimal:
        return 0x6E;
    case GDK_KEY_KP_Divide:
        return 0x6F;
    default:
        return 0;
    }
}

} // namespace

// Measured (README): the heaviest demo page holds 14.4 MB of the process's own memory, a page of
// 50 MB of text 328 MB; a limit of 1 GB leaves real pages ample room. The network process holds
// some 12 MB, and 30 to 60 MB while pages load; half a gigabyte keeps the whole tree, one page
// at its limit included, below 2 GB.
unsigned WebProcessMemoryLimit = 1024;
unsigned NetworkProcessMemoryLimit = 512;

void PrepareEngine() {
    // Every view draws without GL (EnsureEngine); said once for the process before the engine
    // starts, the engine also skips setting up GL for compositing that it would never use, and
    // the window is placed some 70 ms sooner (measured with `make bench`'s observer). Like the
    // backend, it is the program's choice, not the environment's.
    g_setenv(EngineCompositingVariable, "1", TRUE);
}

void FinishEngine() {
    if (SandboxFolders)
        SandboxFolders->RemoveEnded(EngineEndWaitMs);
}

namespace {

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

} // namespace

std::function<void(GtkWindow*, const std::string&)> OpenInDesktopBrowser = LaunchOnDesktop;
std::function<void(GtkWindow*, const std::string&)> OpenWithDesktopHandler = LaunchOnDesktop;

bool IsExternalLinkAllowed(const std::string& uri) {
    const glib::String scheme(g_uri_parse_scheme(uri.c_str()));
    return scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                      g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

MSG KeyEventMessage(const GdkEventKey& event) {
    const bool down = event.type == GDK_KEY_PRESS;
    // X reports the modifiers as they were before the event, so Alt's own press would not count
    // as Alt held; the system forms begin with it.
    const bool alt = (event.state & GDK_MOD1_MASK) != 0 || event.keyval == GDK_KEY_Alt_L ||
                     event.keyval == GDK_KEY_Alt_R;
    MSG msg{};
    msg.message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    msg.wParam = VirtualKey(event.keyval);
    // Repeat count 1, the hardware code as scan code, the context and transition bits.
    LPARAM lParam = 1 | (static_cast<LPARAM>(event.hardware_keycode & 0xff) << 16);
    if (alt)
        lParam |= LPARAM(1) << 29;
    if (!down)
        lParam |= LPARAM(3) << 30;
    msg.lParam = lParam;
    return msg;
}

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
    ReleaseEngineGuards();
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(View()), this);
    m_tabAnswerLate.disconnect();
    for (GdkEvent* held : m_heldKeys)
        gdk_event_free(held);
    m_downloads.clear();
    m_printDialog.reset();
    m_confinement.reset();
    m_optionMenu.reset();
    m_fileChooser.reset();
    ForgetToplevel();
    // The page goes with its control, at once: a page's handlers for its going away may run for
    // ever, and its process would outlive the window and hold the program's end up. A process that
    // is still starting, asked to close, would also trip over its own registration on the session
    // bus (a GLib critical). The view is taken out of its frame in C, as gtkmm would keep a
    // reference of its own to it, and with it the page and its process.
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
    HandleUserReturned();
    Load(url);
    NoteUserLoad(url);
}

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

void TWebBrowser::EnsureEngine() {
    if (m_view)
        return;
    // The control asks itself for the host interface, as the engine would ask its client site;
    // a plain control has none and keeps the engine's defaults.
    m_host = dynamic_cast<IDocHostUIHandler*>(this);

    const glib::Object<WebKitSettings> settings(webkit_settings_new());
    // The pages are drawn on the CPU; they have nothing that needs a GPU. Measured with `make
    // bench` under Xvfb: the GL path costs the first web process about 100 MB and the second 60 MB
    // more, loads the start page some 20 ms later, and makes the engine's overlay scroll bars,
    // which repaint without end, six times as costly at idle.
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
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", EngineContext(), "settings",
                     settings.get(), "user-content-manager", content.get(), nullptr))));
    WatchTabAnswers(content.get());

    // Each gets this control as its data, and the destructor disconnects them all by it.
    WebKitWebView* view = View();
    Connect<&TWebBrowser::HandleLoadChanged>(view, "load-changed", this);
    Connect<&TWebBrowser::HandleContextMenu>(view, "context-menu", this);
    Connect<&TWebBrowser::HandleKey>(view, "key-press-event", this);
    Connect<&TWebBrowser::HandleKey>(view, "key-release-event", this);
    Connect<&TWebBrowser::HandleNewWindow>(view, "create", this);
    Connect<&TWebBrowser::HandleCrash>(view, "web-process-terminated", this);
    Connect<&TWebBrowser::HandleDecidePolicy>(view, "decide-policy", this);
    Connect<&TWebBrowser::HandleFocus>(view, "focus-in-event", this);
    Connect<&TWebBrowser::HandleFocus>(view, "focus-out-event", this);
    Connect<&TWebBrowser::HandleResize>(view, "size-allocate", this);
    Connect<&TWebBrowser::WatchToplevel>(view, "hierarchy-changed", this);
    Connect<&TWebBrowser::HandleRepeatedDialog>(view, "script-dialog", this);
    Connect<&TWebBrowser::HandleScriptDialog>(view, "script-dialog", this);
    Connect<&TWebBrowser::HandleChildRemoved>(view, "remove", this);
    Connect<&TWebBrowser::HandleFocusMove>(view, "focus", this);
    Connect<&TWebBrowser::HandleKeyLeftOver>(view, "key-press-event", this, G_CONNECT_AFTER);
    Connect<&TWebBrowser::HandleLoadFailed>(view, "load-failed", this);
    Connect<&TWebBrowser::HandleResponsiveness>(view, "notify::is-web-process-responsive", this);
    Connect<&TWebBrowser::HandleUserReturned>(view, "map", this);
    Connect<&TWebBrowser::HandleButtonPress>(view, "button-press-event", this);
    Connect<&TWebBrowser::HandlePrint>(view, "print", this);
    Connect<&TWebBrowser::HandleDragData>(view, "drag-data-received", this);
    m_networkCutOff.Watch([this] { HandleNetworkCutOff(); });
    // After this control's own handlers: a failed load is noted here before it is recovered.
    m_recovery = std::make_unique<TLoadRecovery>(
        view, TLoadRecovery::Actions{[this](const std::string& uri) { Load(uri); },
                                     [this](const std::string& html, const std::string& uri) {
                                         ShowOwnPage(html, uri);
                                     }});
    m_documentDrawn = std::make_unique<TDocumentDrawn>(view, [this] { HandleDocumentDrawn(); });
    m_pageCursor.Attach(view);
    m_confinement = std::make_unique<TPageConfinement>(view);
    m_optionMenu = std::make_unique<TOptionMenu>(view);
    m_fileChooser = std::make_unique<TFileChooser>(view);
    GuardEngine();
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
    if (event == WEBKIT_LOAD_COMMITTED) {
        HandleNewPage();
        HandleLoadCommitted();
    }
    if (event == WEBKIT_LOAD_FINISHED)
        HandleLoadFinished();
}

bool TWebBrowser::HandleDecidePolicy(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    HandleUserNavigation(action);
    return HandleUnshownAddress(decision, action) || HandleDroppedNavigation(decision, action) ||
           HandleNavigation(decision, action);
}

void TWebBrowser::HandleLoadCommitted() {
    m_pendingUrl.clear();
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

namespace {

bool IsTab(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

} // namespace

bool TWebBrowser::HandleKey(GdkEventKey* event) {
    // A key that the page does not consume comes back from the engine a second time, once the
    // web process has answered, so possibly after later keys; it has been answered already.
    if (IsEngineCopy())
        return false;
    if (m_tabUnanswered) {
        m_heldKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return true;
    }
    m_sentKeys[m_nextSentKey++ % m_sentKeys.size()] = {event->time, event->hardware_keycode,
                                                       event->type};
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
    if (event->type == GDK_KEY_PRESS && IsTab(event->keyval) && !DialogShown())
        AwaitTabAnswer();
    return false;
}

const gchar* TWebBrowser::RequestedAddress(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

bool TWebBrowser::HandleNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action) {
    if (!m_host)
        return false;
    const gchar* uri = RequestedAddress(action);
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
    GtkWidget* toplevel = GTK_WIDGET(ToplevelWindow());
    if (toplevel == m_toplevel)
        return;
    ForgetToplevel();
    m_toplevel = toplevel;
    if (m_toplevel) {
        g_object_add_weak_pointer(G_OBJECT(m_toplevel), reinterpret_cast<gpointer*>(&m_toplevel));
        Connect<&TWebBrowser::HandleWindowActive>(m_toplevel, "notify::is-active", this);
        Connect<&TWebBrowser::HandleToplevelKey>(m_toplevel, "key-press-event", this);
    }
}

void TWebBrowser::ForgetToplevel() {
    if (!m_toplevel)
        return;
    g_signal_handlers_disconnect_by_data(m_toplevel, this);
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
    HandleDialogDismissed();
}

void TWebBrowser::NoteScriptDialog(bool open) {
    if (!m_host || open == m_dialogOpen)
        return;
    m_dialogOpen = open;
    m_host->EnableModeless(!open);
}

GtkWidget* TWebBrowser::HandleNewWindow(WebKitNavigationAction* action) {
    // Links for a new window go to the desktop's browser; only the web's own schemes may. The
    // engine gets no view for them.
    const gchar* uri = RequestedAddress(action);
    if (!uri || !IsExternalLinkAllowed(uri))
        g_warning("Refused to open %s outside the window", uri ? uri : "(no address)");
    else if (!m_userActions.Take(TUserActions::Desktop))
        g_warning("Refused to open %s: one address per action of the user", uri);
    else
        OpenInDesktopBrowser(ToplevelWindow(), uri);
    return nullptr;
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

bool TWebBrowser::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "ControlData.Extent") {
        const std::vector<int> extent = value.IntList();
        if (extent.size() != 2)
            value.Fail("needs two numbers, the width and height in HIMETRIC");
        m_extentX = extent[0];
        m_extentY = extent[1];
    } else if (key == "ControlData.Flags")
        m_controlFlags = value.Int();
    else
        return TControl::SetProperty(key, value);
    return true;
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

// ---------------------------------------------------------------------------------------------
// Tab and Shift+Tab across the page
//
// The engine takes the GTK focus as one stop of its own and leaves the page's elements to later
// presses, and when Tab leaves the page it both moves the GTK focus on and hands the key back
// unhandled, which moves it on once more. So: focus that comes by Tab goes straight to the
// page's first or last element (a page with none keeps it on the view), and a key the page has
// had acts on nothing else.

namespace {

// Focuses the first (or last) element of the page in sequential focus order: positive tabindex
// first, by value, then document order. Runs in a world of its own, untouched by page scripts.
constexpr const char* FocusEdgeScript = R"JS(
(function (forward) {
    var all = Array.prototype.filter.call(document.querySelectorAll('*'), function (e) {
        return e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0 &&
            getComputedStyle(e).visibility === 'visible' && !e.closest('[inert]');
    });
    var order = all.filter(function (e) { return e.tabIndex > 0; })
        .sort(function (a, b) { return a.tabIndex - b.tabIndex; })
        .concat(all.filter(function (e) { return e.tabIndex === 0; }));
    if (!forward)
        order.reverse();
    for (var i = 0; i < order.length; ++i) {
        order[i].focus();
        if (document.activeElement === order[i])
            return true;
    }
    return false;
}))JS";

// How long keys wait behind a Tab for a page that does not say it had it.
constexpr guint TabAnswerWaitMs = 1000;

} // namespace

// A key from the keyboard comes from the display's event source, or from the keys held behind a
// Tab; the engine hands its copies back from its own work later. Time stamps cannot tell them
// apart: a fast typist's keys share a millisecond.
int TWebBrowser::s_replayingKeys = 0;

bool TWebBrowser::IsEngineCopy() {
    if (s_replayingKeys)
        return false;
    GSource* source = g_main_current_source();
    const char* name = source ? g_source_get_name(source) : nullptr;
    return !name || !g_str_has_prefix(name, "GDK ");
}

// Whether a key like this one went to this view's engine lately: two views see the same window's
// keys, and only one of them had it.
bool TWebBrowser::SentToEngine(const GdkEventKey& event) const {
    const SentKey key{event.time, event.hardware_keycode, event.type};
    return std::find(m_sentKeys.begin(), m_sentKeys.end(), key) != m_sentKeys.end();
}

bool TWebBrowser::FocusInView() const {
    GtkWindow* window = ToplevelWindow();
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    return focus &&
           (focus == GTK_WIDGET(View()) || gtk_widget_is_ancestor(focus, GTK_WIDGET(View())));
}

bool TWebBrowser::DialogShown() const {
    // The engine shows a page's dialog as an inner child of the view, with a Tab chain of its
    // own; its other inner child, for key bindings, is never shown.
    bool shown = false;
    gtk_container_forall(
        GTK_CONTAINER(View()),
        [](GtkWidget* child, gpointer any) {
            *static_cast<bool*>(any) = *static_cast<bool*>(any) || gtk_widget_get_visible(child);
        },
        &shown);
    return shown;
}

bool TWebBrowser::HandleFocusMove(GtkDirectionType direction) {
    if ((direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) || DialogShown())
        return false;
    // Focus in the view that is asked to move on: the page has handed it back at its end.
    if (gtk_widget_has_focus(GTK_WIDGET(View())))
        return false;
    gtk_widget_grab_focus(GTK_WIDGET(View()));
    const std::string script =
        std::string(FocusEdgeScript) + (direction == GTK_DIR_TAB_FORWARD ? "(true)" : "(false)");
    webkit_web_view_evaluate_javascript(View(), script.c_str(), -1, HostWorld, nullptr, nullptr,
                                        nullptr, nullptr);
    return true;
}

bool TWebBrowser::HandleKeyLeftOver(GdkEventKey* event) {
    // A Tab that the page hands back has moved the focus already, inside the page or out of it.
    // While a dialog of the page is shown, Tab goes round the dialog instead.
    return IsTab(event->keyval) && !DialogShown();
}

// Tab moves the page's focus in the web process, which answers later: a Tab that leaves the page
// comes back unhandled only then. Keys that come meanwhile would go to the page after its focus
// has left it, and a fast typist's Tabs would skip a stop or go round the page again. So the keys
// after a Tab wait until the page has had it: a script of ours in every frame reports each Tab
// once its default action is done, which is after the engine's own answer. A page that keeps the
// key from that script costs its user a short wait, no more.
void TWebBrowser::WatchTabAnswers(WebKitUserContentManager* content) {
    // A document that is left keeps this script's objects, and through them its own (a result
    // page's pictures among them), until the engine next collects the script heap. It collects by
    // how much the scripts allocate, and ours allocate next to nothing, so after pages with no
    // scripts of their own the documents would pile up. A large buffer made and dropped as the
    // page goes makes that collection due.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        "addEventListener('keydown', function (e) {"
        "  if (e.key === 'Tab')"
        "    setTimeout(function () { webkit.messageHandlers.sorvaneTab.postMessage(0); });"
        "}, true);"
        "addEventListener('pagehide', function () { new ArrayBuffer(16 << 20); });",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        HostWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "sorvaneTab",
                                                                         HostWorld);
    Connect<&TWebBrowser::HandleTabAnswered>(content, "script-message-received::sorvaneTab", this);
}

void TWebBrowser::AwaitTabAnswer() {
    m_tabUnanswered = true;
    m_tabAnswerLate.disconnect();
    // An error in the release goes to the application's error box, as from any glibmm slot.
    m_tabAnswerLate = Glib::signal_timeout().connect(
        [this] {
            ReleaseHeldKeys();
            return false;
        },
        TabAnswerWaitMs);
}

void TWebBrowser::HandleTabAnswered(JSCValue*) {
    ReleaseHeldKeys();
}

void TWebBrowser::ReleaseHeldKeys() {
    m_tabUnanswered = false;
    m_tabAnswerLate.disconnect();
    // Each goes where a key goes now; another Tab among them holds the rest again. A key may
    // end this control (one that closes the window).
    const std::weak_ptr<int> alive = m_alive;
    while (!m_heldKeys.empty() && !m_tabUnanswered) {
        GdkEvent* key = m_heldKeys.front();
        m_heldKeys.pop_front();
        ++s_replayingKeys;
        gtk_main_do_event(key);
        --s_replayingKeys;
        gdk_event_free(key);
        if (alive.expired())
            return;
    }
}

bool TWebBrowser::HandleToplevelKey(GdkEventKey* event) {
    // A key that the page had comes back to the window after the focus may have left the view;
    // it ends in the view, where the engine expects it, and reaches no other control.
    if (event->type != GDK_KEY_PRESS || !IsEngineCopy() || !SentToEngine(*event) || FocusInView())
        return false;
    gtk_widget_event(GTK_WIDGET(View()), reinterpret_cast<GdkEvent*>(event));
    return true;
}

} // namespace sorvane::browser
