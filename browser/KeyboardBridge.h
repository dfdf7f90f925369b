#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>

#include <gtkmm.h>
#include <webkit2/webkit2.h>

namespace sorvane::browser {

// Whether a key is Tab, Shift+Tab (ISO_Left_Tab) or the keypad's Tab.
bool IsTab(guint keyval);

// The keys between the window and a view's page. The engine takes the GTK focus as one stop of its
// own and leaves the page's elements to later presses, and when Tab leaves the page it both moves
// the GTK focus on and hands the key back unhandled, which moves it on once more. So: focus that
// comes by Tab goes straight to the page's first or last element (a page with none keeps it on the
// view), the keys after a Tab wait until the page has had it, and a key that the page has had
// acts on nothing else.
class TKeyboardBridge {
public:
    // keyForPage is what the control does with a key from the keyboard before the page has it:
    // true when it took the key, which then goes no further.
    TKeyboardBridge(WebKitWebView* view, std::function<bool(GdkEventKey*)> keyForPage);
    ~TKeyboardBridge();
    TKeyboardBridge(const TKeyboardBridge&) = delete;
    TKeyboardBridge& operator=(const TKeyboardBridge&) = delete;

    // The window that the view is on now, and the one it has left; the keys that the engine hands
    // back reach the window.
    void WatchWindow(GtkWidget* window);
    void ForgetWindow(GtkWidget* window);

    // Whether a dialog of the page is shown inside the view, with a Tab chain of its own.
    bool DialogShown() const;

private:
    // The view's and the window's signals (platform/Signals.h).
    bool HandleKey(GdkEventKey* event);
    bool HandleFocusMove(GtkDirectionType direction);
    bool HandleKeyLeftOver(GdkEventKey* event);
    bool HandleWindowKey(GdkEventKey* event);
    void HandleTabAnswered(WebKitJavascriptResult*);

    void WatchTabAnswers(WebKitUserContentManager* content);
    void AwaitTabAnswer();
    void ReleaseHeldKeys();
    bool SentToEngine(const GdkEventKey& event) const;
    bool FocusInView() const;

    WebKitWebView* m_view; // weak: the control that owns this object owns the view
    std::function<bool(GdkEventKey*)> m_keyForPage;
    // Keys that came while the page had a Tab to answer, in order; owned copies.
    bool m_tabUnanswered = false;
    std::deque<GdkEvent*> m_heldKeys;
    sigc::connection m_tabAnswerLate;
    std::shared_ptr<int> m_alive = std::make_shared<int>(); // outlives nothing but this object
    struct SentKey {
        guint32 time = 0;
        guint16 code = 0;
        GdkEventType type = GDK_NOTHING;
        bool operator==(const SentKey&) const = default;
    };
    std::array<SentKey, 16> m_sentKeys{}; // the keys this view's engine had last
    size_t m_nextSentKey = 0;
};

} // namespace sorvane::browser
