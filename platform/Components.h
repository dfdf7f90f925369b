#pragma once

// The component layer that the window's code is written against: forms, panels, labels, edit
// boxes, pickers and buttons with the properties and events the window uses, realised with gtkmm.
// Components are passive: they hold their widgets, expose properties and events, and never reach
// into the window that uses them.

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm.h>

#include "platform/LayoutValue.h"

namespace sorvane::platform {

class TWinControl;
class PlacementBox;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct RGBColor {
    int r, g, b;
    bool operator==(const RGBColor&) const = default;
};
// Decodes a plain $00BBGGRR colour; system colours map to the skin's defaults.
RGBColor ColorToRGB(TColor color);

class TFont {
public:
    std::string Name() const { return m_name; }
    int Height() const { return m_height; }
    TColor Color() const { return m_color; }
    TFontStyles Style() const { return m_style; }

    void SetName(std::string name);
    void SetHeight(int height);
    void SetColor(TColor color);
    void SetStyle(TFontStyles style);
    void Assign(const TFont& other);

    // Reads Name, Height, Color, Style, Charset and Pitch under a prefix such as "Font.".
    bool SetProperty(std::string_view key, const LayoutValue& value);

    // Pango attributes for the family, pixel size, colour and style.
    Pango::AttrList Attributes() const;
    // The font's pixel height: -11 and 11 are both 11 pixels here; there is no internal leading
    // to tell them apart.
    int PixelSize() const { return m_height < 0 ? -m_height : m_height; }

    std::function<void()> OnChange;

private:
    void Changed();

    std::string m_name = "Tahoma";
    int m_height = -11;
    TColor m_color = clWindowText;
    TFontStyles m_style;
};

// Gives a label or entry the font's attributes.
template <typename Widget> void ApplyFont(Widget& widget, const TFont& font) {
    auto attributes = font.Attributes();
    widget.set_attributes(attributes);
}

enum TAlign { alNone, alTop, alClient };
// What a control is to assistive technologies where its kind says too little: a panel that
// holds page tabs, a label that is one.
enum TAccessibleRole { arDefault, arPageTabList, arPageTab };
// The pointer over a control: its own (crDefault), the hand over a link, or the arrow with a busy
// sign of work going on in the background, which leaves the control usable.
enum TCursor { crDefault, crHandPoint, crAppStart };
// The desktop's name for the pointer, which CSS uses too; null for crDefault.
const char* CursorName(TCursor cursor);

class TComponent : public TObject {
public:
    explicit TComponent(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }
    virtual const char* ClassName() const = 0;

    // Applies one stored property; false when the class has no such property.
    virtual bool SetProperty(std::string_view key, const LayoutValue& value);
    // Binds one stored event to a handler; false when the class has no such event. A handler of
    // the wrong kind throws.
    virtual bool SetEvent(std::string_view event, const std::any& handler);
    // Called once the whole layout has been read.
    virtual void Loaded() {}

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

private:
    std::string m_name;
    int m_tag = 0;
};

// A component with a place on the screen.
class TControl : public TComponent {
public:
    explicit TControl(std::string name) : TComponent(std::move(name)) {}
    ~TControl() override;

    virtual Gtk::Widget& Widget() = 0;

    TWinControl* Parent() const { return m_parent; }
    void SetParent(TWinControl* parent);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    virtual void SetLeft(int left) { SetBounds(left, m_top, m_width, m_height); }
    virtual void SetTop(int top) { SetBounds(m_left, top, m_width, m_height); }
    virtual void SetWidth(int width) { SetBounds(m_left, m_top, width, m_height); }
    virtual void SetHeight(int height) { SetBounds(m_left, m_top, m_width, height); }
    virtual void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    int HelpContext() const { return m_helpContext; }
    virtual void SetHelpContext(int context) { m_helpContext = context; }

    // -1: the control is not in its parent's tab order.
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order);

    // The control's font, for controls that have one. A control whose layout gives it no font
    // of its own takes its window's font (ParentFont).
    virtual TFont* ControlFont() { return nullptr; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool value) { m_parentFont = value; }

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

    // Whether what the control shows is drawn whole at its current size. A control whose picture
    // comes from elsewhere (another process) may lag behind a change of its size; the window
    // waits for it before it first shows.
    virtual bool HasPicture() { return true; }

    // The rectangle that the parent's alignment gave the control at the last allocation.
    void AlignedTo(int left, int top, int width, int height);

protected:
    friend class TWinControl;

    void RequestRealign();

private:
    TWinControl* m_parent = nullptr;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TAlign m_align = alNone;
    bool m_visible = true;
    int m_helpContext = 0;
    int m_tabOrder = -1;
    bool m_parentFont = true;
};

// A windowed container whose children sit at the exact rectangles their owner gives them, with
// the owner's alignment applied at every allocation. Gtk::Fixed would grow to its children's
// bounding box and Gtk::Layout sizes children by their own request; neither gives fixed bounds.
class PlacementBox : public Gtk::Container {
public:
    PlacementBox();
    ~PlacementBox() override;

    void Put(Gtk::Widget& child, const Gdk::Rectangle& rect);
    void Place(Gtk::Widget& child, const Gdk::Rectangle& rect);
    void SetRequest(int width, int height);
    // The Tab order of the children, first to last; a child not listed takes no focus by Tab.
    void SetTabChain(std::vector<Gtk::Widget*> chain) {
        m_tabChain = std::move(chain);
        m_ownTabOrder = true;
    }
    void SetCaption(std::string caption);

    // Called at the start of every allocation with the box's new size, before children are
    // allocated: the owner places aligned children here.
    std::function<void(int width, int height)> OnAllocate;

protected:
    void on_realize() override;
    void on_unrealize() override;
    void on_map() override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_focus(Gtk::DirectionType direction) override;
    void on_add(Gtk::Widget* child) override;
    void on_remove(Gtk::Widget* child) override;
    void forall_vfunc(gboolean include_internals, GtkCallback callback,
                      gpointer callback_data) override;
    GType child_type_vfunc() const override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override;

private:
    struct Child {
        Gtk::Widget* widget;
        Gdk::Rectangle rect;
    };
    Child* Find(Gtk::Widget& widget);

    std::vector<Child> m_children;
    std::vector<Gtk::Widget*> m_tabChain;
    bool m_ownTabOrder = false;
    Glib::RefPtr<Gdk::Window> m_window;
    int m_requestWidth = 0, m_requestHeight = 0;
    std::string m_caption;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(std::string name) : TControl(std::move(name)) {}
    // Children that outlive their parent are left without one.
    ~TWinControl() override;

    // The box that holds the children.
    virtual PlacementBox& ClientBox() = 0;

    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // Drops a control that is being destroyed, whose widget has left the box already.
    void ForgetControl(TControl* control);
    const std::vector<TControl*>& Controls() const { return m_controls; }

    // Places the children by their alignment within a client area of the given size; a hidden
    // aligned control takes no room.
    void Realign(int clientWidth, int clientHeight);
    void UpdateTabChain();
    // Gives the focus to the first shown control in Tab order that can take it, inside child
    // containers too; false when none can.
    bool FocusFirst();

protected:
    void ConnectClientBox();

private:
    std::vector<TControl*> TabOrdered() const;

    std::vector<TControl*> m_controls;
};

// An event property's handler as a notify event; a handler of another kind is a broken layout.
TNotifyEvent NotifyHandler(std::string_view event, const std::any& handler);

// A font property under a prefix such as "Font."; a control given a font of its own no longer
// takes its window's.
bool FontProperty(TControl& control, TFont& font, std::string_view prefix, std::string_view key,
                  const LayoutValue& value);

// An object of the wrong class where a cast needs another.
class EInvalidCast : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The checked class cast: the object as a T, or EInvalidCast.
template <typename T> T* As(TObject* object) {
    if (auto result = dynamic_cast<T*>(object))
        return result;
    throw EInvalidCast("Invalid class typecast");
}

} // namespace sorvane::platform
