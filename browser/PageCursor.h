#pragma once

#include <webkit2/webkit2.h>

#include "platform/Components.h"

namespace sorvane::browser {

using sorvane::platform::TCursor;

// The pointer over a view's page. The engine shows the cursor that the page asks for at each
// point; a cursor of the program's own (a search under way) goes over all of the page at once,
// also while the page's process is busy with the next one, and as a style of the user's, which
// the page cannot override, so that the engine asks for the same.
class TPageCursor {
public:
    TPageCursor() = default;
    ~TPageCursor() { Detach(); }
    TPageCursor(const TPageCursor&) = delete;
    TPageCursor& operator=(const TPageCursor&) = delete;

    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);
    // The view, once there is one; the cursor set before applies from then on. Detached before
    // the view is let go of.
    void Attach(WebKitWebView* view);
    void Detach();

private:
    void Apply();
    void HandleRealized();
    void HandleUnrealized();
    void ApplyToWindow();
    void HandleWindowCursor(GParamSpec*);

    TCursor m_cursor = sorvane::platform::crDefault;
    WebKitWebView* m_view = nullptr;
    GdkWindow* m_window = nullptr; // the view's, while it is realised
    WebKitUserStyleSheet* m_sheet = nullptr;
};

} // namespace sorvane::browser
