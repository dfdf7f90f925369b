#pragma once

#include <webkit2/webkit2.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

// The list of a page's <select>, when it is long. The engine's own menu lays out every item
// before it shows, in a time that grows faster than the list (0.1 s for 1,000 options, 1.2 s for
// 10,000, minutes for 100,000), and the window answers nothing meanwhile. A long list is shown
// here instead, in a list that lays out only the rows in sight; a short one keeps the engine's
// menu, and a list too long for any page is not shown.
class TOptionMenu {
public:
    // The most options for which the engine's own menu is shown.
    static constexpr unsigned EngineMenuItems = 1000;
    // The most options listed at all. Even a list that lays out only what is in sight reads
    // through all its rows once (0.15 s for 100,000, 0.35 s for 300,000, besides what the engine
    // spends before), and no page needs more; past this the select keeps its choice, which the
    // keys still change in the page.
    static constexpr unsigned MostListedItems = 200000;

    // Watches the view, which outlives this object.
    explicit TOptionMenu(WebKitWebView* view);
    ~TOptionMenu();
    TOptionMenu(const TOptionMenu&) = delete;
    TOptionMenu& operator=(const TOptionMenu&) = delete;

private:
    // The engine's and the list's signals (platform/Signals.h).
    bool HandleShow(WebKitOptionMenu* menu, GdkEvent* event, GdkRectangle* rectangle);
    void HandleMenuClosed();
    void HandleRowActivated(GtkTreePath* path, GtkTreeViewColumn*);
    void HandlePopoverClosed();
    static gboolean CanSelect(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path,
                              gboolean selected, gpointer);

    void Build();

    WebKitWebView* m_view; // weak: the browser that owns this object owns the view
    sorvane::glib::Object<WebKitOptionMenu> m_menu; // the one shown, until it closes
    GtkWidget* m_popover = nullptr;                 // made when first needed; ours
    GtkTreeView* m_list = nullptr;                  // in the popover
};

} // namespace sorvane::browser
