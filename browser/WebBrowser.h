#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "browser/DocHostUIHandler.h"
#include "browser/KeyEventMessage.h"
#include "browser/PageCursor.h"
#include "browser/PageLimits.h"
#include "platform/Components.h"
#include "platform/GLibHandles.h"

namespace sorvane::browser {

// The browser control is a component of the platform's layer.
using namespace sorvane::platform;

class TWebBrowser;
class TDocumentDrawn;
class TEngineContext;
class TFileChooser;
class TKeyboardBridge;
class TOptionMenu;
class TPageConfinement;
class TPageRecovery;

// Document complete: the control, the engine object of the finished document and its address.
using TWebBrowserDocumentComplete =
    std::function<void(TObject* ASender, WebKitWebView* pDisp, const std::string& URL)>;
// Navigate complete: the control, its engine object and the address it shows now.
using TWebBrowserNavigateComplete2 = TWebBrowserDocumentComplete;

// The embedded browser: one WebKitWebView, made on the first navigation in the engine context that
// the program gave it, so that a browser that never navigates costs no web process. When the
// control's class also implements IDocHostUIHandler, the engine's own interface is shaped by its
// answers; a plain control keeps the engine's defaults. Its concerns are parts of their own: the
// keys between window and page, getting the page back, and what a page may do only at the user's
// word.
class TWebBrowser : public TControl {
public:
    explicit TWebBrowser(std::string name);
    ~TWebBrowser() override;
    const char* ClassName() const override { return "TWebBrowser"; }
    Gtk::Widget& Widget() override { return Frame(); }

    // The engine the view is made in, given before the first navigation; it outlives the control.
    void SetEngineContext(TEngineContext& engine) { m_engine = &engine; }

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
    bool SetEvent(std::string_view event, const std::any& handler) override;
    // The view's page drawn whole at the view's size (true before there is a view).
    bool HasPicture() override;

private:
    Gtk::Frame& Frame();
    void EnsureEngine();
    void ApplyHostInfo();

    // The view's signals (platform/Signals.h): each takes the signal's arguments, and one that
    // answers a bool says whether it handled the event. The host's questions and the control's
    // events are here; the parts handle their own.
    void HandleLoadChanged(WebKitLoadEvent event);
    bool HandleLoadFailed(WebKitLoadEvent, const char* uri, GError* error);
    bool HandleContextMenu(WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit);
    // The host's address translation; a plain control asks nothing.
    bool HandleDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool HandleFocus(GdkEventFocus* event);
    void HandleResize(GdkRectangle* allocation);
    void WatchToplevel(GtkWidget* previous);
    void ForgetToplevel();
    void HandleWindowActive(GParamSpec*);
    bool HandleScriptDialog(WebKitScriptDialog*);
    void HandleChildRemoved(GtkWidget*);
    bool HandleButtonPress(GdkEventButton*);
    // A key from the keyboard for the page (TKeyboardBridge): true when the control took it.
    bool HandleKeyForPage(GdkEventKey* event);

    void HandleLoadCommitted();
    void HandleLoadFinished();
    void HandleDocumentDrawn();
    void NavigateComplete();
    void NoteScriptDialog(bool open);
    // The user acted in the view's page: a button or key pressed in it.
    void HandleUserAction();

    // Made when the control is first placed, so that the control itself needs no display.
    std::unique_ptr<Gtk::Frame> m_frame;
    TEngineContext* m_engine = nullptr; // weak
    sorvane::glib::Object<WebKitWebView> m_view;
    host::IDocHostUIHandler* m_host = nullptr;
    std::unique_ptr<TKeyboardBridge> m_keys;
    std::unique_ptr<TPageLimits> m_limits;
    std::unique_ptr<TPageRecovery> m_recovery;
    std::unique_ptr<TDocumentDrawn> m_documentDrawn;
    TPageCursor m_pageCursor;
    std::unique_ptr<TPageConfinement> m_confinement; // what a page may not have at all
    std::unique_ptr<TOptionMenu> m_optionMenu;       // a page's long lists
    std::unique_ptr<TFileChooser> m_fileChooser;     // a page's file input
    GtkWidget* m_toplevel = nullptr;                 // weak
    int m_viewWidth = -1, m_viewHeight = -1;
    bool m_dialogOpen = false;
    std::string m_translated; // an address the host gave, loaded without asking again
};

} // namespace sorvane::browser
