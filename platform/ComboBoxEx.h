#pragma once

#include <string>
#include <vector>

#include "platform/Components.h"

namespace sorvane::platform {

class TImageList;

enum TComboBoxExStyle { csExDropDown, csExDropDownList };

struct TComboExItem {
    std::string Caption;
    int ImageIndex = -1;
    int SelectedImageIndex = -1;
    // What assistive technologies read for the item where its picture says it all; the caption
    // when empty.
    std::string AccessibleName;
};

// A drop-down list whose items show a picture. The closed box shows the selected item's picture;
// the open list shows DropDownCount rows at a time and scrolls for the rest. At a scale factor
// above 1 the pictures are drawn by whole pixels (see TImageList::Surface). GTK's own combo box
// cannot limit the rows of its list, so the list is a popup with a scrolled tree view.
class TComboBoxEx : public TControl {
public:
    explicit TComboBoxEx(std::string name);
    ~TComboBoxEx() override;
    const char* ClassName() const override { return "TComboBoxEx"; }
    Gtk::Widget& Widget() override { return m_button; }

    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);
    const std::vector<TComboExItem>& ItemsEx() const { return m_items; }
    void AddItem(TComboExItem item);
    void SetItemAccessibleName(int index, std::string name);

    // The name assistive technologies know the picker by; they hear it with the selected item's
    // name, "name：item", as the selection changes.
    const std::string& AccessibleName() const { return m_accessibleName; }
    void SetAccessibleName(std::string name);

    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* images);
    TComboBoxExStyle Style() const { return m_style; }
    TFont& Font() { return m_font; }
    TFont* ControlFont() override { return &m_font; }

    bool DroppedDown() const;
    void SetDroppedDown(bool open);

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

    // For tests: the open list's widgets.
    Gtk::Window& PopupWindow() { return m_popup; }
    Gtk::TreeView& ListView() { return m_list; }

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(image);
            add(caption);
            add(name);
        }
        Gtk::TreeModelColumn<int> image; // index into the image list
        Gtk::TreeModelColumn<Glib::ustring> caption;
        Gtk::TreeModelColumn<Glib::ustring> name; // read, not shown
    };

    void Rebuild();
    void ShowSelected();
    std::string ItemName(const TComboExItem& item) const;
    void Open();
    void Close();
    void ChooseRow(const Gtk::TreeModel::Path& path);
    bool OnButtonKey(GdkEventKey* event);
    bool OnPopupKey(GdkEventKey* event);
    bool OnPopupButton(GdkEventButton* event);
    bool OnListRelease(GdkEventButton* event);

    Gtk::ToggleButton m_button;
    Gtk::Box m_face{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_picture;
    Gtk::Label m_caption;
    Gtk::Image m_arrow;
    Gtk::Window m_popup{Gtk::WINDOW_POPUP};
    Gtk::ScrolledWindow m_scroller;
    Gtk::TreeView m_list;
    Gtk::CellRendererPixbuf* m_pictureCell = nullptr;
    Gtk::CellRendererText* m_captionCell = nullptr;
    Columns m_columns;
    Glib::RefPtr<Gtk::ListStore> m_store;

    std::vector<TComboExItem> m_items;
    TImageList* m_images = nullptr;
    int m_itemIndex = -1;
    int m_itemHeight = 16;
    int m_dropDownCount = 8;
    TComboBoxExStyle m_style = csExDropDown;
    TFont m_font;
    std::string m_accessibleName;
    bool m_grabbed = false;
};

} // namespace sorvane::platform
