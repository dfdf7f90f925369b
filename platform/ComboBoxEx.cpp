/*
 * Builds a drop-down list with pictures from a toggle button and a separate popup window that
 * holds a tree view. The items live in m_items; Rebuild copies them into the list store, and
 * ShowSelected puts the chosen one on the button and names it for assistive technologies. A choice
 * by mouse, by key or from code ends in SetItemIndex. Open and Close keep the popup, the input
 * grabs and the button's pressed look in step. Layout properties arrive one key at a time through
 * SetProperty, which fills the items one field after another.
 */
#include "platform/ComboBoxEx.h"

#include "platform/Controls.h"
#include "platform/LayoutValue.h"

namespace sorvane::platform {

TComboBoxEx::TComboBoxEx(std::string name) : TControl(std::move(name)) {
    m_arrow.set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_picture.set_halign(Gtk::ALIGN_START);
    m_caption.set_xalign(0);
    m_face.set_spacing(2);
    m_face.pack_start(m_picture, Gtk::PACK_SHRINK);
    m_face.pack_start(m_caption, Gtk::PACK_EXPAND_WIDGET);
    m_face.pack_end(m_arrow, Gtk::PACK_SHRINK);
    m_button.add(m_face);
    m_button.get_style_context()->add_class("sv-combo");
    m_face.show_all();
    // ShowSelected hides an empty caption; a later show_all on a parent must not bring it back.
    m_caption.set_no_show_all(true);
    m_font.OnChange = [this] { ApplyFont(m_caption, m_font); };

    m_store = Gtk::ListStore::create(m_columns);
    m_list.set_model(m_store);
    m_list.set_headers_visible(false);
    m_list.set_enable_search(false);
    // The highlight follows the pointer, but it is not the choice: m_itemIndex changes only once a
    // row is chosen.
    m_list.set_hover_selection(true);
    m_list.set_activate_on_single_click(true);
    auto picture = m_pictureCell = Gtk::make_managed<Gtk::CellRendererPixbuf>();
    picture->set_padding(2, 0);
    picture->set_alignment(0, 0.5);
    auto caption = m_captionCell = Gtk::make_managed<Gtk::CellRendererText>();
    caption->set_padding(2, 0);
    auto column = Gtk::make_managed<Gtk::TreeViewColumn>();
    column->pack_start(*picture, false);
    // The store holds only the image index. The surface is fetched when the row is drawn, at the
    // list's current scale factor.
    column->set_cell_data_func(
        *picture, [this](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& row) {
            const int image = (*row)[m_columns.image];
            auto surface = m_images ? m_images->Surface(image, m_list.get_scale_factor())
                                    : Cairo::RefPtr<Cairo::Surface>();
            // One renderer serves all rows, so a row without a picture has to set null, or it
            // would show the picture of a row drawn before it.
            g_object_set(cell->gobj(), "surface", surface ? surface->cobj() : nullptr, nullptr);
        });
    column->pack_start(*caption, true);
    column->add_attribute(*caption, "text", m_columns.caption);
    // The rows' names, for assistive technologies; the cell draws nothing.
    auto spoken = Gtk::make_managed<Gtk::CellRendererText>();
    spoken->set_visible(false);
    column->pack_start(*spoken, false);
    column->add_attribute(*spoken, "text", m_columns.name);
    m_list.append_column(*column);
    m_list.get_style_context()->add_class("sv-combo-list");
    // Otherwise the button would be announced as a toggle button.
    atk_object_set_role(m_button.get_accessible()->gobj(), ATK_ROLE_COMBO_BOX);

    m_scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scroller.set_overlay_scrolling(false);
    m_scroller.set_shadow_type(Gtk::SHADOW_IN);
    m_scroller.add(m_list);
    m_popup.add(m_scroller);
    m_popup.set_type_hint(Gdk::WINDOW_TYPE_HINT_COMBO);
    m_popup.get_style_context()->add_class("sv-combo-popup");
    m_scroller.show_all();

    // The picture on the button was made for the old scale and has to be fetched again.
    m_button.property_scale_factor().signal_changed().connect([this] { ShowSelected(); });
    // Open and Close set the button's state themselves, which fires this signal again. They show
    // or hide the popup first, so the DroppedDown tests then find both in step and nothing
    // recurses.
    m_button.signal_toggled().connect([this] {
        if (m_button.get_active() && !DroppedDown())
            Open();
        else if (!m_button.get_active() && DroppedDown())
            Close();
    });
    // Connected ahead of the button's own handler, so that the arrow keys change the item and do
    // not move the focus. Keys that OnButtonKey declines, such as Space, still reach the button.
    m_button.signal_key_press_event().connect([this](GdkEventKey* e) { return OnButtonKey(e); },
                                              false);
    m_list.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { ChooseRow(path); });
    m_list.signal_button_release_event().connect(
        [this](GdkEventButton* e) { return OnListRelease(e); }, false);
    m_popup.add_events(Gdk::BUTTON_PRESS_MASK);
    m_popup.signal_button_press_event().connect(
        [this](GdkEventButton* e) { return OnPopupButton(e); });
    m_popup.signal_key_press_event().connect([this](GdkEventKey* e) { return OnPopupKey(e); },
                                             false);
    // Without the grab, presses elsewhere may no longer reach the popup, and it could stay open.
    m_popup.signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        Close();
        return false;
    });
}

TComboBoxEx::~TComboBoxEx() {
    // Gives the input grabs back while the popup and the button still exist.
    Close();
}

// The list is not owned, and its pictures are fetched whenever a row or the button is drawn anew,
// so it has to stay alive while it is set. Null shows no pictures.
void TComboBoxEx::SetImages(TImageList* images) {
    m_images = images;
    Rebuild();
}

void TComboBoxEx::AddItem(TComboExItem item) {
    m_items.push_back(std::move(item));
    // Refills the whole store each time: adding 4 items one by one appends 1 + 2 + 3 + 4 = 10
    // rows.
    Rebuild();
}

void TComboBoxEx::Rebuild() {
    // Every row is exactly one item height, whatever the caption's font would ask for.
    m_pictureCell->set_fixed_size(-1, m_itemHeight);
    m_captionCell->set_fixed_size(-1, m_itemHeight);
    m_store->clear();
    for (const TComboExItem& item : m_items) {
        auto row = *m_store->append();
        row[m_columns.image] = item.ImageIndex;
        row[m_columns.caption] = item.Caption;
        row[m_columns.name] = ItemName(item);
    }
    // m_itemIndex is kept as it was; ShowSelected checks it against the present number of items.
    ShowSelected();
}

std::string TComboBoxEx::ItemName(const TComboExItem& item) const {
    return item.AccessibleName.empty() ? item.Caption : item.AccessibleName;
}

void TComboBoxEx::SetItemAccessibleName(int index, std::string name) {
    g_assert(index >= 0 && index < static_cast<int>(m_items.size()));
    TComboExItem& item = m_items[static_cast<std::size_t>(index)];
    item.AccessibleName = std::move(name);
    Gtk::TreeModel::Path path;
    // Rows stand in the order of m_items, so the index is also the path. Only this cell changes;
    // the list is not rebuilt.
    path.push_back(index);
    if (auto row = m_store->get_iter(path))
        (*row)[m_columns.name] = ItemName(item);
    if (index == m_itemIndex)
        ShowSelected();
}

void TComboBoxEx::SetAccessibleName(std::string name) {
    m_accessibleName = std::move(name);
    ShowSelected();
}

// An index out of range means no selection: with 3 items, 0 to 2 are taken as they are, while 3
// and -5 become -1.
void TComboBoxEx::SetItemIndex(int index) {
    if (index < -1 || index >= static_cast<int>(m_items.size()))
        index = -1;
    // Does not refresh the button, so code that changes the selected item itself has to call
    // ShowSelected.
    if (index == m_itemIndex)
        return;
    m_itemIndex = index;
    ShowSelected();
}

void TComboBoxEx::ShowSelected() {
    const TComboExItem* item = m_itemIndex >= 0 && m_itemIndex < static_cast<int>(m_items.size())
                                   ? &m_items[static_cast<std::size_t>(m_itemIndex)]
                                   : nullptr;
    // The button uses SelectedImageIndex, the rows of the list ImageIndex.
    auto picture = item && m_images
                       ? m_images->Surface(item->SelectedImageIndex, m_button.get_scale_factor())
                       : Cairo::RefPtr<Cairo::Surface>();
    if (picture)
        m_picture.set(picture);
    else
        m_picture.clear();
    // A hidden child takes neither room nor spacing in the box, so the caption moves up to the
    // edge.
    m_picture.set_visible(static_cast<bool>(picture));
    const std::string caption = item ? item->Caption : "";
    m_caption.set_text(caption);
    m_caption.set_visible(!caption.empty());
    const std::string itemName = item ? ItemName(*item) : "";
    AtkObject* accessible = m_button.get_accessible()->gobj();
    // The value is part of the name: "Zoom" with the item "100%" gives "Zoom：100%". If either is
    // empty, the separator is left out. The description holds the item alone.
    std::string name = m_accessibleName;
    if (!name.empty() && !itemName.empty())
        name += "：";
    name += itemName;
    atk_object_set_name(accessible, name.c_str());
    atk_object_set_description(accessible, itemName.c_str());
}

// The popup's visibility is the only record of the open state, so there is no flag that could
// disagree with it.
bool TComboBoxEx::DroppedDown() const {
    return m_popup.get_visible();
}

void TComboBoxEx::SetDroppedDown(bool open) {
    if (open)
        Open();
    else
        Close();
}

void TComboBoxEx::Open() {
    // An unrealized button has no window yet from which to work out the position.
    if (DroppedDown() || m_items.empty() || !m_button.get_realized())
        return;
    // DropDownCount rows show at a time; the list scrolls for the rest.
    const int rows = std::min<int>(m_dropDownCount, static_cast<int>(m_items.size()));
    int x = 0, y = 0;
    m_button.get_window()->get_origin(x, y);
    const Gtk::Allocation a = m_button.get_allocation();
    // A widget without a window of its own reports its parent's, so its place inside that is
    // added. With the parent window at 100,200 and a button at 10,30 that is 24 high, the popup
    // goes to 110,254.
    if (!m_button.get_has_window()) {
        x += a.get_x();
        y += a.get_y();
    }
    m_popup.set_transient_for(*dynamic_cast<Gtk::Window*>(m_button.get_toplevel()));
    m_popup.set_attached_to(m_button);
    m_scroller.set_min_content_height(rows * m_itemHeight);
    m_scroller.set_max_content_height(rows * m_itemHeight);
    m_popup.set_size_request(a.get_width(), -1);
    m_popup.move(x, y + a.get_height());
    m_popup.show();
    if (m_itemIndex >= 0) {
        Gtk::TreeModel::Path path;
        path.push_back(m_itemIndex);
        m_list.set_cursor(path);
        m_list.scroll_to_row(path);
    }
    m_list.grab_focus();
    auto seat = m_popup.get_display()->get_default_seat();
    // The popup has to be on the screen before this, as a hidden window cannot take the grab. The
    // grab may still fail; m_grabbed remembers whether Close has one to release.
    m_grabbed =
        seat->grab(m_popup.get_window(), Gdk::SEAT_CAPABILITY_ALL, true) == Gdk::GRAB_SUCCESS;
    // This grab works inside the program: events for its other widgets go to the popup, so
    // OnPopupButton also sees a press on them.
    m_popup.add_modal_grab();
    m_button.set_active(true);
}

void TComboBoxEx::Close() {
    // Makes Close harmless when nothing is open, as when the destructor calls it.
    if (!DroppedDown())
        return;
    m_popup.remove_modal_grab();
    if (m_grabbed)
        m_popup.get_display()->get_default_seat()->ungrab();
    m_grabbed = false;
    m_popup.hide();
    m_button.set_active(false);
}

// The list is flat, so the first number of the path is the row. An empty path leaves the selection
// alone and only closes the popup.
void TComboBoxEx::ChooseRow(const Gtk::TreeModel::Path& path) {
    if (!path.empty())
        SetItemIndex(path[0]);
    Close();
}

bool TComboBoxEx::OnListRelease(GdkEventButton* event) {
    if (event->button != 1)
        return false;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cx = 0, cy = 0;
    if (m_list.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column,
                               cx, cy)) {
        ChooseRow(path);
        return true;
    }
    // A release below the last row chooses nothing and leaves the list open.
    return false;
}

bool TComboBoxEx::OnPopupButton(GdkEventButton* event) {
    // A press outside the list closes it without choosing.
    const int width = m_popup.get_allocated_width(), height = m_popup.get_allocated_height();
    const Glib::RefPtr<Gdk::Window> window = m_popup.get_window();
    int ox = 0, oy = 0;
    window->get_origin(ox, oy);
    // Root coordinates are used because event->x counts from whichever window received the press.
    // With the popup's left edge at 110 and a width of 150, a press at 300 gives 190 and lies
    // outside; 0 to 149 are inside.
    const double x = event->x_root - ox, y = event->y_root - oy;
    if (x < 0 || y < 0 || x >= width || y >= height) {
        Close();
        return true;
    }
    return false;
}

bool TComboBoxEx::OnPopupKey(GdkEventKey* event) {
    switch (event->keyval) {
    case GDK_KEY_Escape:
        Close();
        return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space: {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        // With no cursor in the list the path stays empty, and ChooseRow just closes the popup.
        m_list.get_cursor(path, column);
        ChooseRow(path);
        return true;
    }
    default:
        // The remaining keys go on to the list, which moves its cursor with the arrows.
        return false;
    }
}

bool TComboBoxEx::OnButtonKey(GdkEventKey* event) {
    const bool alt = (event->state & GDK_MOD1_MASK) != 0;
    // With no items this is -1, and each move below then ends at -1. With 3 items, Down goes from
    // -1 to 0 and stays at 2 once there.
    const int last = static_cast<int>(m_items.size()) - 1;
    switch (event->keyval) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        if (alt)
            Open();
        else
            SetItemIndex(std::min(m_itemIndex + 1, last));
        return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        // With nothing selected, max(-2, 0) picks the first item. Alt+Up is consumed without
        // effect.
        if (!alt)
            SetItemIndex(std::max(m_itemIndex - 1, 0));
        return true;
    case GDK_KEY_Home:
        SetItemIndex(0);
        return true;
    case GDK_KEY_End:
        SetItemIndex(last);
        return true;
    case GDK_KEY_F4:
        Open();
        return true;
    default:
        return false;
    }
}

bool TComboBoxEx::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Style")
        m_style = value.Ident<TComboBoxExStyle>(
            {{"csExDropDown", csExDropDown}, {"csExDropDownList", csExDropDownList}});
    else if (key == "Images")
        SetImages(value.Component<TImageList>());
    else if (key == "ItemHeight") {
        m_itemHeight = value.Int();
        // The height is applied to the cells only in Rebuild.
        Rebuild();
    } else if (key == "DropDownCount")
        m_dropDownCount = value.Int();
    else if (key == "AccessibleName")
        SetAccessibleName(value.String());
    else if (key == "ItemsEx.ImageIndex" || key == "ItemsEx.SelectedImageIndex" ||
             key == "ItemsEx.Caption") {
        // Items are stored as parallel lists; the first one read sets their number.
        std::vector<std::string> texts;
        // Only the vector that matches the key is filled; the other stays empty.
        std::vector<int> numbers;
        if (key == "ItemsEx.Caption")
            texts = value.StringList();
        else
            numbers = value.IntList();
        const std::size_t count = key == "ItemsEx.Caption" ? texts.size() : numbers.size();
        if (m_items.empty())
            m_items.resize(count);
        // With 3 captions read first, 4 image indexes are reported as "has 4 entries for 3 items".
        // The loop below indexes both lists up to count, so the two sizes have to match there.
        if (count != m_items.size())
            value.Fail("has " + std::to_string(count) + " entries for " +
                       std::to_string(m_items.size()) + " items");
        for (std::size_t i = 0; i < count; ++i) {
            if (key == "ItemsEx.ImageIndex")
                m_items[i].ImageIndex = numbers[i];
            else if (key == "ItemsEx.SelectedImageIndex")
                m_items[i].SelectedImageIndex = numbers[i];
            else
                m_items[i].Caption = texts[i];
        }
        // Runs after each of the lists, so rows show default values for the fields that have not
        // been read yet.
        Rebuild();
    } else if (FontProperty(*this, m_font, "Font.", key, value))
        ;
    else
        return TControl::SetProperty(key, value);
    return true;
}

} // namespace sorvane::platform
