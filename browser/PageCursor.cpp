#include "browser/PageCursor.h"

#include <string>

#include "platform/Signals.h"

namespace sorvane::browser {

void TPageCursor::Detach() {
    HandleUnrealized();
    if (m_view)
        g_signal_handlers_disconnect_by_data(m_view, this);
    m_view = nullptr;
    if (m_sheet)
        webkit_user_style_sheet_unref(m_sheet);
    m_sheet = nullptr;
}

void TPageCursor::SetCursor(TCursor cursor) {
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    Apply();
}

void TPageCursor::Attach(WebKitWebView* view) {
    m_view = view;
    // The view takes the pointer in a window of its own, made when it is realised.
    sorvane::platform::Connect<&TPageCursor::HandleRealized>(m_view, "realize", this,
                                                             G_CONNECT_AFTER);
    sorvane::platform::Connect<&TPageCursor::HandleUnrealized>(m_view, "unrealize", this);
    HandleRealized();
    Apply();
}

void TPageCursor::HandleRealized() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
    if (!window || window == m_window)
        return;
    HandleUnrealized();
    m_window = window;
    sorvane::platform::Connect<&TPageCursor::HandleWindowCursor>(m_window, "notify::cursor", this);
    ApplyToWindow();
}

void TPageCursor::HandleUnrealized() {
    if (m_window)
        g_signal_handlers_disconnect_by_data(m_window, this);
    m_window = nullptr;
}

void TPageCursor::Apply() {
    if (!m_view)
        return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    if (m_sheet) {
        webkit_user_content_manager_remove_style_sheet(content, m_sheet);
        webkit_user_style_sheet_unref(m_sheet);
        m_sheet = nullptr;
    }
    if (const char* name = sorvane::platform::CursorName(m_cursor)) {
        const std::string css =
            std::string("*, *::before, *::after { cursor: ") + name + " !important; }";
        m_sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, m_sheet);
    }
    ApplyToWindow();
}

// The engine sets the page's cursor on the view's window when the page's process has had the
// pointer move and found another cursor, which may come late, or not at all while it is busy
// with the next page; ours shows at once and stays. Back to the default, the page's own comes
// back with the pointer's next move.
void TPageCursor::ApplyToWindow() {
    if (!m_window)
        return;
    const char* name = sorvane::platform::CursorName(m_cursor);
    GdkCursor* cursor =
        name ? gdk_cursor_new_from_name(gdk_window_get_display(m_window), name) : nullptr;
    if (gdk_window_get_cursor(m_window) != cursor)
        gdk_window_set_cursor(m_window, cursor);
    g_clear_object(&cursor);
}

void TPageCursor::HandleWindowCursor(GParamSpec*) {
    // The engine's cursor in the place of ours.
    if (sorvane::platform::CursorName(m_cursor))
        ApplyToWindow();
}

} // namespace sorvane::browser
