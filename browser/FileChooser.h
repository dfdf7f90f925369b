#pragma once

#include <webkit2/webkit2.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

// The file chooser of a page's <input type=file>. GTK's chooser puts whatever it opens on the
// desktop's list of recent files, which every program shares, when its dialog answers with its
// own Open; this one's Open is an answer of the program's, which the chooser leaves alone. The
// rest is the chooser as the engine would show it: the page's filter, one file or several, the
// window it belongs to.
class TFileChooser {
public:
    // The dialog's Open, an answer of the program's own.
    static constexpr gint OpenResponse = 1;

    // Watches the view, which outlives this object.
    explicit TFileChooser(WebKitWebView* view);
    ~TFileChooser();
    TFileChooser(const TFileChooser&) = delete;
    TFileChooser& operator=(const TFileChooser&) = delete;

private:
    // The view's and the dialog's signals (platform/Signals.h).
    bool HandleRun(WebKitFileChooserRequest* request);
    void HandleResponse(gint response);
    void HandleDestroy();
    // Gives the page the chosen files and closes; a folder chosen alone is opened instead.
    void Open();
    void Close();

    WebKitWebView* m_view; // weak: the browser that owns this object owns the view
    sorvane::glib::Object<WebKitFileChooserRequest> m_request; // the one shown, until answered
    GtkWidget* m_dialog = nullptr;                             // ours while shown
};

} // namespace sorvane::browser
