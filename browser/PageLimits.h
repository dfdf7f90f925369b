#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser/UserActions.h"

namespace sorvane::browser {

class TDownload;
class TEngineContext;
class TPrintDialog;

// What a view's page may do only at the user's word: save a download, show a print dialog, send
// an address to the desktop; how long it may go on with dialogs; and what a drop does. Pages come
// over plain HTTP and may be hostile.
class TPageLimits {
public:
    // The view outlives this object; its downloads come through the engine's context.
    TPageLimits(WebKitWebView* view, TEngineContext& engine);
    ~TPageLimits();
    TPageLimits(const TPageLimits&) = delete;
    TPageLimits& operator=(const TPageLimits&) = delete;

    // The user acted in the view's page: a button or a key pressed in it. A page may do one more
    // of what it may do only at the user's word.
    void NoteUserAction();
    // The program loads url for the view; when the user asked for it, its answer may be a file.
    void NoteUserLoad(const std::string& url);

private:
    // The view's signals (platform/Signals.h).
    bool HandleDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    GtkWidget* HandleNewWindow(WebKitNavigationAction* action);
    void HandleLoadChanged(WebKitLoadEvent event);
    bool HandleRepeatedDialog(WebKitScriptDialog* dialog);
    void HandleChildRemoved(GtkWidget*);
    bool HandlePrint(WebKitPrintOperation*);
    void HandleDragData(GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint);

    void HandleDownload(WebKitDownload* download);
    void HandleUserNavigation(WebKitNavigationAction* action);
    bool HandleDroppedNavigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    bool HandleUnshownAddress(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    // A page's dialog answered, or the print dialog.
    void HandleDialogDismissed();

    WebKitWebView* m_view; // weak: the control that owns this object owns the view
    TEngineContext& m_engine;
    TUserActions m_userActions;
    std::string m_userLoad;       // the address of a search that the user started, until asked
    std::string m_userNavigation; // the latest navigation the user started, until it ends
    std::vector<std::string> m_dropped; // the addresses in a drop, which the view must not load
    GdkDragContext* m_drag = nullptr;   // the drag they came with; only compared
    gint64 m_lastDialogDismissed = 0;
    bool m_dialogsSilenced = false; // the page's dialogs are answered without showing
    std::unique_ptr<TPrintDialog> m_printDialog;
    std::vector<std::unique_ptr<TDownload>> m_downloads;
};

// The address that a navigation asks for, or null.
const gchar* RequestedAddress(WebKitNavigationAction* action);
// The window that the view is on, or null.
GtkWindow* ViewWindow(WebKitWebView* view);

// Whether a page may send an address to the desktop's browser: http and https only.
bool IsExternalLinkAllowed(const std::string& uri);
// Opens an address in the desktop's browser; replaceable so that tests can see what a page
// asked for without a desktop browser.
extern std::function<void(GtkWindow* parent, const std::string& uri)> OpenInDesktopBrowser;
// Hands a mail or phone address to the desktop's program for it; replaceable as the above.
extern std::function<void(GtkWindow* parent, const std::string& uri)> OpenWithDesktopHandler;

} // namespace sorvane::browser
