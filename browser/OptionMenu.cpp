/*
 * Replaces the engine's popup for a long select with a popover holding a tree view that reads its
 * rows straight from the engine's menu. HandleShow sorts menus by their number of items: short
 * ones go back to the engine, oversized ones are refused, and those between get a fresh model in a
 * popover that is built once and reused. Choosing a row or dismissing the popover only closes the
 * engine's menu; its "close" signal then brings HandleMenuClosed, which lets go of the menu, hides
 * the popover and removes the model. Whether m_menu is set tells the handlers if a list is still
 * open.
 */
#include "browser/OptionMenu.h"

#include <algorithm>

#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

namespace {

// The list's columns: the option's text, whether it can be chosen, and its weight (a group's
// heading stands out).
enum Column { LabelColumn, ChoosableColumn, WeightColumn, ColumnCount };

// Rows in sight at most; the list scrolls for the others.
constexpr int VisibleRows = 10;

// For screen readers: the list of options.
constexpr const char* ListName = "选项";

// The options as a list model, read from the engine's menu as the list asks for them: nothing is
// copied, however long the list.
struct SvOptionModel {
    // Must stay first: GObject and the casts below take a pointer to the instance for a pointer to
    // its parent.
    GObject parent;
    WebKitOptionMenu* menu; // held
    // Read once when the model is made; the upper bound that SetIter checks against.
    gint count;
    // Written into valid iterators; 0 marks an invalid one.
    gint stamp;
};
struct SvOptionModelClass {
    GObjectClass parent_class;
};

// Both are declared ahead because the macro below names them before their bodies appear.
GType sv_option_model_get_type();
void sv_option_model_tree_model_init(GtkTreeModelIface* iface);

G_DEFINE_TYPE_WITH_CODE(SvOptionModel, sv_option_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, sv_option_model_tree_model_init))

SvOptionModel* Model(GtkTreeModel* model) {
    return reinterpret_cast<SvOptionModel*>(model);
}
// An iterator carries nothing but its row's number, so it owns no memory and needs no release.
gint Index(const GtkTreeIter* iter) {
    return GPOINTER_TO_INT(iter->user_data);
}
// The one place where a row number is checked. With 1500 options, 1499 gives a valid iterator,
// while 1500 and -1 clear the stamp and return FALSE.
gboolean SetIter(GtkTreeModel* model, GtkTreeIter* iter, gint index) {
    if (index < 0 || index >= Model(model)->count) {
        iter->stamp = 0;
        return FALSE;
    }
    iter->stamp = Model(model)->stamp;
    iter->user_data = GINT_TO_POINTER(index);
    return TRUE;
}

// Drawn from 1 upwards, so that it never equals the 0 of an invalid iterator.
void sv_option_model_init(SvOptionModel* model) {
    model->stamp = g_random_int_range(1, G_MAXINT32);
}

// Expects menu to be set, which NewOptionModel does right after creation. The parent's finalize
// comes last, as the instance may not be used after it.
void sv_option_model_finalize(GObject* object) {
    g_object_unref(reinterpret_cast<SvOptionModel*>(object)->menu);
    G_OBJECT_CLASS(sv_option_model_parent_class)->finalize(object);
}

void sv_option_model_class_init(SvOptionModelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = sv_option_model_finalize;
}

// A flat list, answered by arithmetic on the row number. No row signals are sent: the count is
// fixed, and another menu gets another model.
void sv_option_model_tree_model_init(GtkTreeModelIface* iface) {
    iface->get_flags = [](GtkTreeModel*) {
        return GtkTreeModelFlags(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
    };
    iface->get_n_columns = [](GtkTreeModel*) { return gint(ColumnCount); };
    iface->get_column_type = [](GtkTreeModel*, gint column) {
        return column == LabelColumn       ? G_TYPE_STRING
               : column == ChoosableColumn ? G_TYPE_BOOLEAN
                                           : G_TYPE_INT;
    };
    // The depth is tested first, so that the path has an index to read: path 5 gives row 5, path
    // 5:0 is refused.
    iface->get_iter = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
        return gboolean(gtk_tree_path_get_depth(path) == 1 &&
                        SetIter(model, iter, gtk_tree_path_get_indices(path)[0]));
    };
    iface->get_path = [](GtkTreeModel*, GtkTreeIter* iter) {
        return gtk_tree_path_new_from_indices(Index(iter), -1);
    };
    // The value arrives uninitialised, so each case must set it up with the type that
    // get_column_type names for that column. The row number is not checked again here; it has to
    // come from SetIter.
    iface->get_value = [](GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(Model(model)->menu, Index(iter));
        const bool heading = webkit_option_menu_item_is_group_label(item);
        switch (column) {
        case LabelColumn:
            g_value_init(value, G_TYPE_STRING);
            g_value_set_string(value, webkit_option_menu_item_get_label(item));
            break;
        case ChoosableColumn:
            g_value_init(value, G_TYPE_BOOLEAN);
            // A group's heading can't be chosen, even if the engine calls it enabled.
            g_value_set_boolean(value, !heading && webkit_option_menu_item_is_enabled(item));
            break;
        default:
            g_value_init(value, G_TYPE_INT);
            g_value_set_int(value, heading ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        }
    };
    // Moves the iterator in place; stepping past the last row returns FALSE, which ends a walk.
    iface->iter_next = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return SetIter(model, iter, Index(iter) + 1);
    };
    iface->iter_previous = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return SetIter(model, iter, Index(iter) - 1);
    };
    // A null parent means the top of the list, the only level with rows.
    iface->iter_children = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
        return gboolean(!parent && SetIter(model, iter, 0));
    };
    iface->iter_has_child = [](GtkTreeModel*, GtkTreeIter*) { return gboolean(FALSE); };
    // A null iterator asks for the number of top rows; a row itself has no children.
    iface->iter_n_children = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return iter ? 0 : Model(model)->count;
    };
    iface->iter_nth_child = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent,
                               gint n) { return gboolean(!parent && SetIter(model, iter, n)); };
    iface->iter_parent = [](GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
        iter->stamp = 0;
        return gboolean(FALSE);
    };
}

// A model of the menu's options, which holds the menu.
GtkTreeModel* NewOptionModel(WebKitOptionMenu* menu) {
    auto* model = static_cast<SvOptionModel*>(g_object_new(sv_option_model_get_type(), nullptr));
    // The model's own reference, dropped in finalize, so rows can be read for as long as the list
    // holds the model.
    model->menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
    // Fits a gint, since HandleShow lets through at most MostListedItems.
    model->count = static_cast<gint>(webkit_option_menu_get_n_items(menu));
    return GTK_TREE_MODEL(model);
}

} // namespace

TOptionMenu::TOptionMenu(WebKitWebView* view) : m_view(view) {
    Connect<&TOptionMenu::HandleShow>(view, "show-option-menu", this);
}

// Signals are disconnected before the menu is closed and the popover destroyed, or both would call
// back into an object that is going away.
TOptionMenu::~TOptionMenu() {
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_menu) {
        g_signal_handlers_disconnect_by_data(m_menu.get(), this);
        webkit_option_menu_close(m_menu.get());
    }
    if (m_popover) {
        g_signal_handlers_disconnect_by_data(m_popover, this);
        gtk_widget_destroy(m_popover);
        // Destroying takes the widget apart; this drops the reference that Build took.
        g_object_unref(m_popover);
    }
}

void TOptionMenu::Build() {
    // Sinking the floating reference makes it ours, so m_popover stays valid until the destructor.
    m_popover = GTK_WIDGET(g_object_ref_sink(gtk_popover_new(GTK_WIDGET(m_view))));
    gtk_popover_set_position(GTK_POPOVER(m_popover), GTK_POS_BOTTOM);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Never scrolled sideways: the width follows the fixed column, and labels too long for it are
    // ellipsized.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);

    m_list = GTK_TREE_VIEW(gtk_tree_view_new());
    gtk_tree_view_set_headers_visible(m_list, FALSE);
    gtk_tree_view_set_activate_on_single_click(m_list, TRUE);
    gtk_tree_view_set_search_column(m_list, LabelColumn);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes(nullptr, text, "text", LabelColumn, "sensitive",
                                                 ChoosableColumn, "weight", WeightColumn, nullptr);
    // Rows of one height, with a fixed column: the list measures one row, not all of them.
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_append_column(m_list, column);
    // GTK accepts this only when the columns already have fixed sizing, so it has to follow the
    // two calls above.
    gtk_tree_view_set_fixed_height_mode(m_list, TRUE);
    // Keeps headings and disabled options from being selected. Activation does not depend on the
    // selection, so HandleRowActivated checks for itself.
    gtk_tree_selection_set_select_function(gtk_tree_view_get_selection(m_list), CanSelect, nullptr,
                                           nullptr);
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(m_list)), ListName);

    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(m_list));
    gtk_container_add(GTK_CONTAINER(m_popover), scrolled);
    gtk_widget_show_all(scrolled);
    Connect<&TOptionMenu::HandleRowActivated>(m_list, "row-activated", this);
    Connect<&TOptionMenu::HandlePopoverClosed>(m_popover, "closed", this);
}

// Returning false leaves the select to the engine's own menu, true takes it over: 1000 options go
// to the engine, 1001 are listed here.
bool TOptionMenu::HandleShow(WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rectangle) {
    const guint count = webkit_option_menu_get_n_items(menu);
    if (count <= EngineMenuItems)
        return false;
    if (count > MostListedItems) {
        // Closed once the engine has taken it for shown, so that its select hears of it.
        g_warning("Refused to list the %u options of a page's select", count);
        // The idle source holds a reference to the menu until it has run, as nothing else here
        // keeps a refused menu.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer unshown) {
                webkit_option_menu_close(WEBKIT_OPTION_MENU(unshown));
                return gboolean(G_SOURCE_REMOVE);
            },
            g_object_ref(menu), g_object_unref);
        return true;
    }
    if (!m_popover)
        Build();
    // Has to come before m_menu is replaced: closing runs HandleMenuClosed, which empties m_menu
    // and would otherwise drop the new menu.
    if (m_menu)
        webkit_option_menu_close(m_menu.get()); // one list at a time
    m_menu.reset(WEBKIT_OPTION_MENU(g_object_ref(menu)));
    Connect<&TOptionMenu::HandleMenuClosed>(menu, "close", this);

    const sorvane::glib::Object<GtkTreeModel> model(NewOptionModel(menu));
    // The view takes its own reference; ours ends with this function, so removing the model from
    // the view later frees it.
    gtk_tree_view_set_model(m_list, model.get());
    // With no option selected, the list opens at its first row.
    gint selected = 0;
    for (guint i = 0; i < count; ++i)
        if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(menu, i))) {
            selected = static_cast<gint>(i);
            break;
        }

    // At least as wide as the select, as high as its rows up to a bound.
    GtkTreeViewColumn* column = gtk_tree_view_get_column(m_list, 0);
    // A select 80 pixels wide gets a 120 pixel column, one of 300 keeps its 300.
    gtk_tree_view_column_set_fixed_width(column, std::max(rectangle->width, 120));
    GtkTreeIter first;
    // Row 0 exists, because the count is above EngineMenuItems here. Its text is loaded into the
    // renderer so that a real row is measured.
    gtk_tree_model_get_iter_first(model.get(), &first);
    gtk_tree_view_column_cell_set_cell_data(column, model.get(), &first, FALSE, FALSE);
    int rowHeight = 0;
    gtk_tree_view_column_cell_get_size(column, nullptr, nullptr, nullptr, nullptr, &rowHeight);
    // Set, not measured: the list knows its rows' height only once it has laid them out.
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(gtk_widget_get_parent(GTK_WIDGET(m_list)));
    // Rows of 24 pixels give 240 for ten. Equal minimum and maximum pin the height to that.
    const int height = rowHeight * std::min<int>(static_cast<int>(count), VisibleRows);
    gtk_scrolled_window_set_min_content_height(scrolled, height);
    gtk_scrolled_window_set_max_content_height(scrolled, height);

    GtkTreePath* current = gtk_tree_path_new_from_indices(selected, -1);
    gtk_tree_view_set_cursor(m_list, current, nullptr, FALSE);
    // Brings the selected row to the middle of the list where there are enough rows around it.
    gtk_tree_view_scroll_to_cell(m_list, current, nullptr, TRUE, 0.5f, 0.0f);
    gtk_tree_path_free(current);

    gtk_popover_set_pointing_to(GTK_POPOVER(m_popover), rectangle);
    gtk_popover_popup(GTK_POPOVER(m_popover));
    gtk_widget_grab_focus(GTK_WIDGET(m_list));
    return true;
}

// Closed by whoever: the choice made, the list dismissed, or the page that took its select away.
void TOptionMenu::HandleMenuClosed() {
    // Emptied before the popover is hidden, so that HandlePopoverClosed finds no menu and does not
    // close it a second time.
    const sorvane::glib::Object<WebKitOptionMenu> menu = std::move(m_menu);
    if (menu)
        g_signal_handlers_disconnect_by_data(menu.get(), this);
    if (gtk_widget_get_visible(m_popover))
        gtk_popover_popdown(GTK_POPOVER(m_popover));
    // Frees the model, and with it the model's reference to the menu.
    gtk_tree_view_set_model(m_list, nullptr);
}

void TOptionMenu::HandleRowActivated(GtkTreePath* path, GtkTreeViewColumn*) {
    GtkTreeModel* model = gtk_tree_view_get_model(m_list);
    GtkTreeIter row;
    gboolean choosable = FALSE;
    if (!m_menu || !model || !gtk_tree_model_get_iter(model, &row, path))
        return;
    gtk_tree_model_get(model, &row, ChoosableColumn, &choosable, -1);
    if (!choosable)
        return;
    // Rows and the menu's items share one numbering, headings included, so row 7 is item 7. The
    // choice is passed on before closing, since closing empties m_menu.
    webkit_option_menu_activate_item(m_menu.get(), gtk_tree_path_get_indices(path)[0]);
    webkit_option_menu_close(m_menu.get());
}

// Dismissed by the user (Escape, a click beside it): the select keeps what it had.
void TOptionMenu::HandlePopoverClosed() {
    if (m_menu)
        webkit_option_menu_close(m_menu.get());
}

// Stays FALSE for a path that leads to no row. GTK asks before deselecting too, and the answer is
// the same either way.
gboolean TOptionMenu::CanSelect(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path, gboolean,
                                gpointer) {
    GtkTreeIter row;
    gboolean choosable = FALSE;
    if (gtk_tree_model_get_iter(model, &row, path))
        gtk_tree_model_get(model, &row, ChoosableColumn, &choosable, -1);
    return choosable;
}

} // namespace sorvane::browser
