#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <webkit2/webkit2.h>

#include "browser/DocHostUIHandler.h"
#include "browser/NetworkCutOff.h"
#include "browser/PageCursor.h"
#include "browser/UserActions.h"
#include "platform/Components.h"
#include "platform/GLibHandles.h"

namespace sorvane::browser {

// The browser control is a component of the platform's layer.
using namespace sorvane::platform;

class TWebBrowser;
class TDownload;
class TFileChooser;
class TOptionMenu;
class TPageConfinement;
class TPrintDialog;
class TLoadRecovery;
class TDocumentDrawn;

// Document complete: the control, the engine object of the finished document and its address.
using TWebBrowserDocumentComplete =
    std::function<void(TObject* ASender, WebKitWebView* pDisp, const std::string& URL)>;
// Navigate complete: the control, its engine object and the address it shows now.
using TWebBrowserNavigateComplete2 = TWebBrowserDocumentComplete;

// The embedded browser: one WebKitWebView, made on the first navigation, so that a browser that
// never navigates costs no web process. When the control's class also implements
// IDocHostUIHandler, the engine's own interface is shaped by its answers; a plain control keeps
// the engine's defaults.
class TWebBrowser : public TControl {
public:
    explicit TWebBrowser(std::string name);
    ~TWebBrowser() override;
    const char* ClassName() const override { return "TWebBrowser"; }
    Gtk::Widget& Widget() override { return Frame(); }

    // Hands the address to the engine and returns at once. An address that is not an absolute
    // URL throws. The program navigates on the user's behalf, so this counts as the user acting
    // in the view.
    void Navigate(const std::string& url);

    TWebBrowserDocumentComplete OnDocumentComplete;
    // The view has started to show the page of its latest navigation (our own page for one that
    // failed included), or that navigation has ended without a page (the answer was a file).
    TWebBrowserNavigateComplete2 OnNavigateComplete2;
    // The document of the main frame has been parsed and drawn; its sub-resources may still be
    // loading, and some may never come.
    TNotifyEvent OnDocumentDrawn;

    // The pointer over the page: the page's own, or one of the program's over all of it.
    TCursor Cursor() const { return m_pageCursor.Cursor(); }
    void SetCursor(TCursor cursor) { m_pageCursor.SetCursor(cursor); }

    // The engine's view, or null before the first navigation.
    WebKitWebView* View() const { return m_view.get(); }
    // The host handler found when the engine was set up, or null.
    host::IDocHostUIHandler* HostHandler() const { return m_host; }

    // The stored state: the design extent in HIMETRIC and the control's flag word.
    int ExtentX() const { return m_extentX; }
    int ExtentY() const { return m_extentY; }
    int ControlFlags() const { return m_controlFlags; }

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;
    // The view's page drawn whole at the view's size (true before there is a view).
    bool HasPicture() override;

private:
    Gtk::Frame& Frame();
    void EnsureEngine();
    void ApplyHostInfo();

    // Engine signals (see platform/Signals.h): each takes the signal's arguments, and one that
    // answers a bool says whether it handled the event.
    void HandleLoadChanged(WebKitLoadEvent event);
    void HandleLoadCommitted();
    void HandleLoadFinished();
    bool HandleContextMenu(WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit);
    bool HandleKey(GdkEventKey* event);
    GtkWidget* HandleNewWindow(WebKitNavigationAction* action);
    void HandleCrash(WebKitWebProcessTerminationReason reason);
    bool HandleDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // The host's acknowledgements and its address translation; a plain control asks nothing.
    bool HandleNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    bool HandleFocus(GdkEventFocus* event);
    void HandleResize(GdkRectangle* allocation);
    void WatchToplevel(GtkWidget* previous);
    void ForgetToplevel();
    void HandleWindowActive(GParamSpec*);
    bool HandleScriptDialog(WebKitScriptDialog*);
    void HandleChildRemoved(GtkWidget*);
    void NoteScriptDialog(bool open);
    // Tab and Shift+Tab into and out of the page; see the definitions.
    bool HandleFocusMove(GtkDirectionType direction);
    bool HandleKeyLeftOver(GdkEventKey* event);
    bool HandleToplevelKey(GdkEventKey* event);
    void WatchTabAnswers(WebKitUserContentManager* content);
    void AwaitTabAnswer();
    void HandleTabAnswered(JSCValue*);
    void ReleaseHeldKeys();
    static bool IsEngineCopy();
    static int s_replayingKeys; // keys held behind a Tab are going their way
    bool SentToEngine(const GdkEventKey& event) const;
    bool FocusInView() const;
    bool DialogShown() const;
    bool HandleLoadFailed(WebKitLoadEvent, const char* uri, GError* error);
    void HandleResponsiveness(GParamSpec*);
    void HandleDocumentDrawn();
    void NavigateComplete();
    // The memory watch ended the network process: a load under way is stopped.
    void HandleNetworkCutOff();
    // The user came back to the view: an action in its page, a navigation the program made for
    // them, or the view shown again by a switch to its mode. A page whose process died loads by
    // itself once more from here.
    void HandleUserReturned();

    // Loads an address, first ending a web process that no longer answers: it would never start
    // the load.
    void Load(const std::string& uri);
    // Shows a page of our own in the place of the document at uri.
    void ShowOwnPage(const std::string& html, const std::string& uri);

    // What a page may do only at the user's word, in PageLimits.cpp.
    bool HandleButtonPress(GdkEventButton*);
    // The user acted in the view's page: a button or key pressed in it. A page may do one more of
    // what it may do only at the user's word.
    void HandleUserAction();
    void NoteUserLoad(const std::string& url);
    bool HandleRepeatedDialog(WebKitScriptDialog* dialog);
    void HandleDialogDismissed();
    bool HandlePrint(WebKitPrintOperation*);
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer);
    void HandleDownload(WebKitDownload* download);
    void HandleDragData(GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint);
    bool HandleDroppedNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    bool HandleUnshownAddress(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    void HandleUserNavigation(WebKitNavigationAction* action);
    void HandleNewPage();
    // The address that a navigation asks for, or null.
    static const gchar* RequestedAddress(WebKitNavigationAction* action);
    // The window that the view is on, or null.
    GtkWindow* ToplevelWindow() const;
    Gtk::Window* Toplevel() const;
    // What holds while the view lives on after this control, as the engine may keep it a while.
    void GuardEngine();
    void ReleaseEngineGuards();

    // Made when the control is first placed, so that the control itself needs no display.
    std::unique_ptr<Gtk::Frame> m_frame;
    sorvane::glib::Object<WebKitWebView> m_view;
    host::IDocHostUIHandler* m_host = nullptr;
    std::string m_lastUrl;
    std::string m_pendingUrl;                   // asked for and not yet committed
    bool m_pendingRestarted = false;            // in a new process, the old one hung
    std::set<std::string> m_reloadedAfterCrash; // since the user last acted in the view
    std::unique_ptr<TLoadRecovery> m_recovery;
    std::unique_ptr<TDocumentDrawn> m_documentDrawn;
    TPageCursor m_pageCursor;
    // Keys that came while the page had a Tab to answer, in order; owned copies.
    bool m_tabUnanswered = false;
    std::deque<GdkEvent*> m_heldKeys;
    sigc::connection m_tabAnswerLate;
    std::shared_ptr<int> m_alive = std::make_shared<int>(); // outlives nothing but this control
    struct SentKey {
        guint32 time = 0;
        guint16 code = 0;
        GdkEventType type = GDK_NOTHING;
        bool operator==(const SentKey&) const = default;
    };
    std::array<SentKey, 16> m_sentKeys{}; // the keys this view's engine had last
    size_t m_nextSentKey = 0;
    int m_extentX = 0, m_extentY = 0, m_controlFlags = 0;
    GtkWidget* m_toplevel = nullptr; // weak
    int m_viewWidth = -1, m_viewHeight = -1;
    bool m_dialogOpen = false;
    std::string m_translated; // an address the host gave, loaded without asking again

    TUserActions m_userActions;
    std::string m_userLoad;       // the address of a search that the user started, until asked
    std::string m_userNavigation; // the latest navigation the user started, until it ends
    std::vector<std::string> m_dropped; // the addresses in a drop, which the view must not load
    GdkDragContext* m_drag = nullptr;   // the drag they came with; only compared
    gint64 m_lastDialogDismissed = 0;
    bool m_dialogsSilenced = false; // the page's dialogs are answered without showing
    std::unique_ptr<TPrintDialog> m_printDialog;
    std::vector<std::unique_ptr<TDownload>> m_downloads;
    std::unique_ptr<TPageConfinement> m_confinement; // what a page may not have at all
    std::unique_ptr<TOptionMenu> m_optionMenu;       // a page's long lists
    std::unique_ptr<TFileChooser> m_fileChooser;     // a page's file input
    TNetworkCutOff m_networkCutOff;
};

// The memory of its own, in megabytes, at which a web process is ended, and the network process
// (the README says how they were chosen). Read when the first view is made; tests lower them
// before that, the program never changes them.
extern unsigned WebProcessMemoryLimit;
extern unsigned NetworkProcessMemoryLimit;
// The engine's process-wide choices, made first in main: they go through the environment, which
// must not change once GTK and the engine have started threads that read it.
void PrepareEngine();
// What the engine leaves behind once every view is gone, removed last in main: the sandbox's
// folders of the processes that have ended.
void FinishEngine();

// Whether a page may send an address to the desktop's browser: http and https only.
bool IsExternalLinkAllowed(const std::string& uri);

// The window message that a key event stands for: WM_KEYDOWN or WM_KEYUP, or their system
// forms while Alt is held, with the key's virtual-key code.
host::MSG KeyEventMessage(const GdkEventKey& event);

// Opens an address in the desktop's browser; replaceable so that tests can see what a page
// asked for without a desktop browser.
extern std::function<void(GtkWindow* parent, const std::string& uri)> OpenInDesktopBrowser;
// Hands a mail or phone address to the desktop's program for it; replaceable as the above.
extern std::function<void(GtkWindow* parent, const std::string& uri)> OpenWithDesktopHandler;

} // namespace sorvane::browser
