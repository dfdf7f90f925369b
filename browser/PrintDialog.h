#pragma once

#include <functional>

#include <gtkmm.h>
#include <webkit2/webkit2.h>

namespace sorvane::browser {

// The print dialog for a page that asked to print. The engine's own dialog runs a loop of its
// own until it is answered, and the window can be neither used nor closed meanwhile; this one
// stands beside the window, and the page is printed once the user says so.
class TPrintDialog {
public:
    // Shows the dialog for the view's page; answered is called once the user has answered it.
    TPrintDialog(WebKitWebView* view, Gtk::Window* window, std::function<void()> answered);
    ~TPrintDialog();
    TPrintDialog(const TPrintDialog&) = delete;
    TPrintDialog& operator=(const TPrintDialog&) = delete;

    bool Showing() const { return m_dialog != nullptr; }

private:
    static void OnPrinted(WebKitPrintOperation* operation, gpointer);
    void HandleResponse(gint response);
    void Close();

    WebKitWebView* m_view; // weak: the browser that owns this dialog owns the view
    GtkWidget* m_dialog = nullptr;
    std::function<void()> m_answered;
};

} // namespace sorvane::browser
