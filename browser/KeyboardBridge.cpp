#include "browser/KeyboardBridge.h"

#include <algorithm>
#include <string>

#include "browser/HostWorld.h"
#include "platform/DisplayEvents.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;
using sorvane::platform::TDisplayEvents;

bool IsTab(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

bool TKeyboardBridge::HandleKey(GdkEventKey* event) {
    // A key that the page does not consume comes back from the engine a second time, once the
    // web process has answered, so possibly after later keys; it has been answered already.
    if (!TDisplayEvents::IsFromDisplay(*reinterpret_cast<GdkEvent*>(event)))
        return false;
    if (m_tabUnanswered) {
        m_heldKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return true;
    }
    m_sentKeys[m_nextSentKey++ % m_sentKeys.size()] = {event->time, event->hardware_keycode,
                                                       event->type};
    if (m_keyForPage(event))
        return true;
    if (event->type == GDK_KEY_PRESS && IsTab(event->keyval) && !DialogShown())
        AwaitTabAnswer();
    return false;
}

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

// A key from the keyboard comes from the display, or from the keys held behind a Tab, which go
// their way as from the display; the engine hands its copies to GTK itself, later. Time stamps
// cannot tell them apart: a fast typist's keys share a millisecond.
TKeyboardBridge::TKeyboardBridge(WebKitWebView* view, std::function<bool(GdkEventKey*)> keyForPage)
    : m_view(view), m_keyForPage(std::move(keyForPage)) {
    TDisplayEvents::EnsureInstalled();
    WatchTabAnswers(webkit_web_view_get_user_content_manager(view));
    Connect<&TKeyboardBridge::HandleKey>(view, "key-press-event", this);
    Connect<&TKeyboardBridge::HandleKey>(view, "key-release-event", this);
    Connect<&TKeyboardBridge::HandleFocusMove>(view, "focus", this);
    Connect<&TKeyboardBridge::HandleKeyLeftOver>(view, "key-press-event", this, G_CONNECT_AFTER);
}

TKeyboardBridge::~TKeyboardBridge() {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    m_tabAnswerLate.disconnect();
    for (GdkEvent* held : m_heldKeys)
        gdk_event_free(held);
}

void TKeyboardBridge::WatchWindow(GtkWidget* window) {
    Connect<&TKeyboardBridge::HandleWindowKey>(window, "key-press-event", this);
}

void TKeyboardBridge::ForgetWindow(GtkWidget* window) {
    g_signal_handlers_disconnect_by_data(window, this);
}

// Whether a key like this one went to this view's engine lately: two views see the same window's
// keys, and only one of them had it.
bool TKeyboardBridge::SentToEngine(const GdkEventKey& event) const {
    const SentKey key{event.time, event.hardware_keycode, event.type};
    return std::find(m_sentKeys.begin(), m_sentKeys.end(), key) != m_sentKeys.end();
}

bool TKeyboardBridge::FocusInView() const {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(m_view));
    GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
    return focus &&
           (focus == GTK_WIDGET(m_view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(m_view)));
}

bool TKeyboardBridge::DialogShown() const {
    // The engine shows a page's dialog as an inner child of the view, with a Tab chain of its
    // own; its other inner child, for key bindings, is never shown.
    bool shown = false;
    gtk_container_forall(
        GTK_CONTAINER(m_view),
        [](GtkWidget* child, gpointer any) {
            *static_cast<bool*>(any) = *static_cast<bool*>(any) || gtk_widget_get_visible(child);
        },
        &shown);
    return shown;
}

bool TKeyboardBridge::HandleFocusMove(GtkDirectionType direction) {
    if ((direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) || DialogShown())
        return false;
    // Focus in the view that is asked to move on: the page has handed it back at its end.
    if (gtk_widget_has_focus(GTK_WIDGET(m_view)))
        return false;
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    const std::string script =
        std::string(FocusEdgeScript) + (direction == GTK_DIR_TAB_FORWARD ? "(true)" : "(false)");
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, HostWorld, nullptr, nullptr,
                                        nullptr, nullptr);
    return true;
}

bool TKeyboardBridge::HandleKeyLeftOver(GdkEventKey* event) {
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
void TKeyboardBridge::WatchTabAnswers(WebKitUserContentManager* content) {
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
    Connect<&TKeyboardBridge::HandleTabAnswered>(content, "script-message-received::sorvaneTab",
                                                 this);
}

void TKeyboardBridge::AwaitTabAnswer() {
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

void TKeyboardBridge::HandleTabAnswered(WebKitJavascriptResult*) {
    ReleaseHeldKeys();
}

void TKeyboardBridge::ReleaseHeldKeys() {
    m_tabUnanswered = false;
    m_tabAnswerLate.disconnect();
    // Each goes where a key goes now; another Tab among them holds the rest again. A key may
    // end this control (one that closes the window).
    const std::weak_ptr<int> alive = m_alive;
    while (!m_heldKeys.empty() && !m_tabUnanswered) {
        GdkEvent* key = m_heldKeys.front();
        m_heldKeys.pop_front();
        TDisplayEvents::Dispatch(key);
        gdk_event_free(key);
        if (alive.expired())
            return;
    }
}

bool TKeyboardBridge::HandleWindowKey(GdkEventKey* event) {
    // A key that the page had comes back to the window after the focus may have left the view;
    // it ends in the view, where the engine expects it, and reaches no other control.
    if (event->type != GDK_KEY_PRESS ||
        TDisplayEvents::IsFromDisplay(*reinterpret_cast<GdkEvent*>(event)) ||
        !SentToEngine(*event) || FocusInView())
        return false;
    gtk_widget_event(GTK_WIDGET(m_view), reinterpret_cast<GdkEvent*>(event));
    return true;
}

} // namespace sorvane::browser
