/*
 * Keeps the position, visibility, font and tab order of controls in plain fields and carries them
 * over to GTK widgets. A change of bounds or alignment only stores the value and queues a resize
 * on the parent's PlacementBox. When GTK then allocates that box, its OnAllocate callback runs
 * TWinControl::Realign, which works out the rectangles and stores them with Place, and the box
 * allocates its visible children from them. Tab order takes a second path: TWinControl sorts its
 * controls into a chain of widgets, which PlacementBox::on_focus walks. Parent and child hold
 * plain pointers to each other, so both destructors cut the link from their side.
 */
#include "platform/Components.h"

#include <algorithm>

#include "platform/LayoutValue.h"

namespace sorvane::platform {

const char* CursorName(TCursor cursor) {
    switch (cursor) {
    case crHandPoint:
        return "pointer";
    case crAppStart:
        return "progress";
    case crDefault:
        break;
    }
    return nullptr;
}

RGBColor ColorToRGB(TColor color) {
    switch (static_cast<std::uint32_t>(color)) {
    case static_cast<std::uint32_t>(clWindowText):
        return {0, 0, 0};
    case static_cast<std::uint32_t>(clBtnFace):
        return {240, 240, 240};
    default:
        break;
    }
    // Red is the lowest byte: 0x00FF8000 gives r 0, g 128, b 255. The top byte is dropped, so a
    // system colour without a case above is decoded from its lower three bytes.
    const auto value = static_cast<std::uint32_t>(color);
    return {static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
            static_cast<int>((value >> 16) & 0xff)};
}

// ---------------------------------------------------------------------------------------------
// TFont

void TFont::SetName(std::string name) {
    m_name = std::move(name);
    Changed();
}
void TFont::SetHeight(int height) {
    m_height = height;
    Changed();
}
void TFont::SetColor(TColor color) {
    m_color = color;
    Changed();
}
void TFont::SetStyle(TFontStyles style) {
    m_style = style;
    Changed();
}
// Copies the fields directly, so OnChange runs once and not four times. The target keeps its own
// OnChange.
void TFont::Assign(const TFont& other) {
    m_name = other.m_name;
    m_height = other.m_height;
    m_color = other.m_color;
    m_style = other.m_style;
    Changed();
}

void TFont::Changed() {
    // An empty std::function throws when called, and a font may have no listener.
    if (OnChange)
        OnChange();
}

bool TFont::SetProperty(std::string_view key, const LayoutValue& value) {
    // A match goes through the setter, so OnChange runs for each property read, even when the
    // value is the same as before.
    if (key == "Name")
        SetName(value.String());
    else if (key == "Height")
        SetHeight(value.Int());
    else if (key == "Color")
        SetColor(value.Color());
    else if (key == "Style")
        SetStyle(value.FontStyles());
    else
        return false;
    return true;
}

namespace {

// Faces that a Linux desktop may lack, each with what stands in for it there.
std::string FontFamilies(const std::string& name) {
    // Pango tries the families of a comma-separated list in order, so the face asked for still
    // wins where it is installed. The match is on the exact name; other names go to Pango as they
    // are.
    static const std::vector<std::pair<std::string, std::string>> substitutes = {
        {"Tahoma", "Tahoma,DejaVu Sans,WenQuanYi Micro Hei,sans-serif"},
        {"宋体", "宋体,SimSun,AR PL UMing CN,AR PL UMing TW,serif"},
    };
    for (const auto& [face, families] : substitutes)
        if (face == name)
            return families;
    return name;
}

} // namespace

Pango::AttrList TFont::Attributes() const {
    Pango::AttrList list;
    Pango::FontDescription description;
    description.set_family(FontFamilies(m_name));
    // An absolute size is in device units, so the screen's DPI does not scale it as it would a
    // point size. A height of -11 becomes 11 * PANGO_SCALE = 11264.
    description.set_absolute_size(PixelSize() * PANGO_SCALE);
    description.set_weight(m_style.Contains(fsBold) ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    description.set_style(m_style.Contains(fsItalic) ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
    auto font = Pango::Attribute::create_attr_font_desc(description);
    list.insert(font);
    // With the default text colour no foreground is set, which leaves the colour to the widget's
    // style.
    if (m_color != clWindowText) {
        const RGBColor rgb = ColorToRGB(m_color);
        // Pango's channels have 16 bits. Multiplying by 257 spreads 0..255 over the full range:
        // 255 becomes 65535 and 128 becomes 32896.
        auto colour = Pango::Attribute::create_attr_foreground(static_cast<guint16>(rgb.r * 257),
                                                               static_cast<guint16>(rgb.g * 257),
                                                               static_cast<guint16>(rgb.b * 257));
        list.insert(colour);
    }
    auto underline = Pango::Attribute::create_attr_underline(
        m_style.Contains(fsUnderline) ? Pango::UNDERLINE_SINGLE : Pango::UNDERLINE_NONE);
    list.insert(underline);
    auto strike = Pango::Attribute::create_attr_strikethrough(m_style.Contains(fsStrikeOut));
    list.insert(strike);
    return list;
}

// ---------------------------------------------------------------------------------------------
// TComponent, TControl

bool TComponent::SetProperty(std::string_view key, const LayoutValue& value) {
    // The end of the SetProperty chain: derived classes pass on the keys they don't know, and
    // false from here means that no class took the key.
    if (key == "Tag") {
        SetTag(value.Int());
        return true;
    }
    return false;
}

bool TComponent::SetEvent(std::string_view, const std::any&) {
    return false;
}

// RemoveControl would not do here: it calls Widget(), which is pure virtual again once the derived
// part has been destroyed.
TControl::~TControl() {
    // The derived control's widgets are gone by now, and took themselves out of the parent's box.
    if (m_parent)
        m_parent->ForgetControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (m_parent == parent)
        return;
    // The old parent must let go first, since a GTK widget can sit in only one container. The
    // early return above keeps a control's place in the creation order when its parent does not
    // change.
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = parent;
    if (m_parent)
        m_parent->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    // For an aligned control these bounds last only until the next allocation, when Realign
    // overwrites them; an alTop control keeps just its height, and an alClient one keeps nothing.
    RequestRealign();
}

// Stores the bounds without RequestRealign. Realign calls this in the middle of an allocation,
// where queueing another resize would start the layout over again.
void TControl::AlignedTo(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

void TControl::SetAlign(TAlign align) {
    m_align = align;
    RequestRealign();
}

namespace {

// The focus may sit on an inner widget, such as an entry inside a box, so descendants count too. A
// widget that is not in a window yet has no focus to hold.
bool HoldsFocus(Gtk::Widget& widget) {
    auto window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    return focus && (focus == &widget || focus->is_ancestor(widget));
}

// The first widget that takes the focus, depth first in the order of the children.
bool GrabFirstFocusable(Gtk::Widget& widget) {
    if (!widget.get_visible() || !widget.is_sensitive())
        return false;
    // A container that can take the focus itself gets it before its children are tried.
    if (widget.get_can_focus()) {
        widget.grab_focus();
        return true;
    }
    if (auto container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            if (GrabFirstFocusable(*child))
                return true;
    return false;
}

} // namespace

void TControl::SetVisible(bool visible) {
    // Has to be read before the widget is hidden, because GTK takes the focus away from a widget
    // that is being hidden.
    const bool hidesFocus = !visible && HoldsFocus(Widget());
    m_visible = visible;
    Widget().set_visible(visible);
    RequestRealign();
    // Keys must not go on to a control that is no longer shown: the focus goes to the first
    // control of the window that can take it.
    if (hidesFocus) {
        // Climbs to the outermost container so that the whole window is searched. m_visible is
        // already false here, so FocusFirst passes over this control and whatever it holds.
        TWinControl* root = m_parent;
        while (root && root->Parent())
            root = root->Parent();
        if (root)
            root->FocusFirst();
    }
}

void TControl::SetTabOrder(int order) {
    m_tabOrder = order;
    if (m_parent)
        m_parent->UpdateTabChain();
}

void TControl::RequestRealign() {
    // Nothing moves yet: GTK allocates the box later, and several changes made before then share
    // one Realign.
    if (m_parent)
        m_parent->ClientBox().queue_resize();
}

bool TControl::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Left")
        SetLeft(value.Int());
    else if (key == "Top")
        SetTop(value.Int());
    else if (key == "Width")
        SetWidth(value.Int());
    else if (key == "Height")
        SetHeight(value.Int());
    else if (key == "Align")
        SetAlign(
            value.Ident<TAlign>({{"alNone", alNone}, {"alTop", alTop}, {"alClient", alClient}}));
    else if (key == "Visible")
        SetVisible(value.Bool());
    else if (key == "HelpContext")
        SetHelpContext(value.Int());
    else if (key == "TabOrder")
        SetTabOrder(value.Int());
    else
        return TComponent::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// PlacementBox

PlacementBox::PlacementBox() {
    // With a window of its own, the box's children are positioned from its top left corner.
    // on_size_allocate relies on this when it passes their rectangles on without adding the box's
    // position.
    set_has_window(true);
    set_redraw_on_allocate(false);
}

PlacementBox::~PlacementBox() {
    // The owners remove their widgets before they go; anything left is only unparented.
    for (auto& child : m_children)
        child.widget->unparent();
}

// Stores a plain pointer and takes no ownership. The rectangle takes effect at the next
// allocation. Children put in before the box is realized get their parent window in on_realize,
// later ones here.
void PlacementBox::Put(Gtk::Widget& child, const Gdk::Rectangle& rect) {
    m_children.push_back({&child, rect});
    child.set_parent(*this);
    if (get_realized())
        child.set_parent_window(m_window);
    queue_resize();
}

// Queues no resize, as Realign calls this during an allocation and the new rectangle is used later
// in that same pass. A widget that is not in the box is ignored.
void PlacementBox::Place(Gtk::Widget& child, const Gdk::Rectangle& rect) {
    if (Child* c = Find(child))
        c->rect = rect;
}

void PlacementBox::SetRequest(int width, int height) {
    if (width == m_requestWidth && height == m_requestHeight)
        return;
    m_requestWidth = width;
    m_requestHeight = height;
    queue_resize();
}

void PlacementBox::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    queue_draw();
}

// The result points into m_children, so it holds only until a child is added or removed.
PlacementBox::Child* PlacementBox::Find(Gtk::Widget& widget) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const Child& c) { return c.widget == &widget; });
    return it == m_children.end() ? nullptr : &*it;
}

void PlacementBox::on_realize() {
    set_realized();
    const Gtk::Allocation allocation = get_allocation();
    GdkWindowAttr attributes{};
    attributes.x = allocation.get_x();
    attributes.y = allocation.get_y();
    attributes.width = allocation.get_width();
    attributes.height = allocation.get_height();
    attributes.event_mask = get_events() | Gdk::EXPOSURE_MASK;
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(GTK_WIDGET(gobj()));
    m_window =
        Gdk::Window::create(get_parent_window(), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    set_window(m_window);
    // Registering the window makes GDK deliver its events, exposure included, to this widget.
    register_window(m_window);
    for (auto& child : m_children)
        child.widget->set_parent_window(m_window);
}

void PlacementBox::on_unrealize() {
    if (m_window) {
        unregister_window(m_window);
        m_window.reset();
    }
    Gtk::Container::on_unrealize();
}

void PlacementBox::on_map() {
    Gtk::Container::on_map();
    if (m_window)
        m_window->show();
}

void PlacementBox::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    if (m_window)
        m_window->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(),
                              allocation.get_height());
    if (OnAllocate)
        OnAllocate(allocation.get_width(), allocation.get_height());
    // This has to follow OnAllocate, through which Realign has just updated these rectangles.
    for (auto& child : m_children) {
        if (!child.widget->get_visible())
            continue;
        // GTK wants every allocated widget asked for its size first.
        int minimum = 0, natural = 0;
        child.widget->get_preferred_width(minimum, natural);
        child.widget->get_preferred_height(minimum, natural);
        // A rectangle can be empty, for instance when top-aligned controls fill the box and the
        // client-aligned one is left with height 0. The widget then gets 1 pixel, while the stored
        // rectangle stays as it is.
        Gtk::Allocation rect(child.rect.get_x(), child.rect.get_y(),
                             std::max(child.rect.get_width(), 1),
                             std::max(child.rect.get_height(), 1));
        child.widget->size_allocate(rect);
    }
}

bool PlacementBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int width = get_allocated_width(), height = get_allocated_height();
    auto context = get_style_context();
    context->render_background(cr, 0, 0, width, height);
    context->render_frame(cr, 0, 0, width, height);
    if (!m_caption.empty()) {
        auto layout = create_pango_layout(m_caption);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        // Centres the caption: text 60 wide in a box of 200 starts at 70. Text wider than the box
        // gets a negative start and is cut off at both ends. The children are drawn afterwards, on
        // top of it.
        context->render_layout(cr, (width - w) / 2, (height - h) / 2, layout);
    }
    return Gtk::Container::on_draw(cr);
}

// Handles Tab and Shift+Tab once a chain has been set; arrow keys and boxes without a chain keep
// GTK's own order. False tells GTK to move on past this box.
bool PlacementBox::on_focus(Gtk::DirectionType direction) {
    if (!m_ownTabOrder || (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD))
        return Gtk::Container::on_focus(direction);
    std::vector<Gtk::Widget*> chain;
    for (Gtk::Widget* w : m_tabChain)
        if (w->get_visible() && w->get_sensitive())
            chain.push_back(w);
    if (direction == Gtk::DIR_TAB_BACKWARD)
        std::reverse(chain.begin(), chain.end());
    // Start after the child that holds the focus now, or at the first (also when that child
    // is hidden now).
    auto it = std::find(chain.begin(), chain.end(), get_focus_child());
    if (it == chain.end())
        it = chain.begin();
    else if ((*it)->child_focus(direction))
        return true;
    else
        ++it;
    for (; it != chain.end(); ++it)
        if ((*it)->child_focus(direction))
            return true;
    return false;
}

void PlacementBox::on_add(Gtk::Widget* child) {
    // A child added through the plain container call has an empty rectangle until Place gives it
    // one.
    Put(*child, Gdk::Rectangle(0, 0, 0, 0));
}

void PlacementBox::on_remove(Gtk::Widget* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const Child& c) { return c.widget == child; });
    if (it == m_children.end())
        return;
    const bool visible = child->get_visible();
    m_children.erase(it);
    // The chain holds plain pointers too, and on_focus would otherwise go on using a widget that
    // may be destroyed.
    std::erase(m_tabChain, child);
    child->unparent();
    if (visible)
        queue_resize();
}

void PlacementBox::forall_vfunc(gboolean, GtkCallback callback, gpointer callback_data) {
    // The callback may remove the child it is given.
    std::vector<Gtk::Widget*> widgets;
    for (auto& child : m_children)
        widgets.push_back(child.widget);
    for (Gtk::Widget* w : widgets)
        callback(w->gobj(), callback_data);
}

GType PlacementBox::child_type_vfunc() const {
    return Gtk::Widget::get_type();
}

Gtk::SizeRequestMode PlacementBox::get_request_mode_vfunc() const {
    // The size asked for is the one from SetRequest, whatever the children need, and neither
    // dimension depends on the other.
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}
void PlacementBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = m_requestWidth;
}
void PlacementBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = m_requestHeight;
}
void PlacementBox::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = m_requestWidth;
}
void PlacementBox::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = m_requestHeight;
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::~TWinControl() {
    // Clears the pointer directly. SetParent(nullptr) would come back through RemoveControl to
    // ClientBox(), which is pure virtual by this point.
    for (TControl* child : m_controls)
        child->m_parent = nullptr;
}

// Derived classes have to call this once their box exists; in this class's own constructor
// ClientBox() is still pure virtual. Without it the children are not aligned.
void TWinControl::ConnectClientBox() {
    ClientBox().OnAllocate = [this](int width, int height) { Realign(width, height); };
}

// Called by SetParent, which has already set m_parent. Being last in m_controls, the new control
// is also stacked below earlier top-aligned ones. The widget's visibility is overwritten with the
// control's.
void TWinControl::InsertControl(TControl* control) {
    m_controls.push_back(control);
    Gtk::Widget& widget = control->Widget();
    ClientBox().Put(widget, Gdk::Rectangle(control->Left(), control->Top(), control->Width(),
                                           control->Height()));
    widget.set_visible(control->Visible());
    UpdateTabChain();
}

void TWinControl::RemoveControl(TControl* control) {
    std::erase(m_controls, control);
    ClientBox().remove(control->Widget());
    UpdateTabChain();
}

void TWinControl::ForgetControl(TControl* control) {
    // Erased before the chain is rebuilt, because the rebuild calls Widget() on the controls still
    // listed.
    std::erase(m_controls, control);
    UpdateTabChain();
}

std::vector<TControl*> TWinControl::TabOrdered() const {
    std::vector<TControl*> ordered;
    for (TControl* c : m_controls)
        if (c->TabOrder() >= 0)
            ordered.push_back(c);
    // The stable sort keeps controls with equal orders in creation order: orders 2, -1, 0, 2 give
    // the third, the first and then the fourth control.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return ordered;
}

void TWinControl::UpdateTabChain() {
    std::vector<Gtk::Widget*> chain;
    for (TControl* c : TabOrdered())
        chain.push_back(&c->Widget());
    ClientBox().SetTabChain(std::move(chain));
}

bool TWinControl::FocusFirst() {
    for (TControl* c : TabOrdered()) {
        if (!c->Visible())
            continue;
        if (auto container = dynamic_cast<TWinControl*>(c); container && container->FocusFirst())
            return true;
        // Only plain controls are searched by widget. For a container the call above decides, so
        // its own tab order counts and not the order of its widgets.
        if (!dynamic_cast<TWinControl*>(c) && GrabFirstFocusable(c->Widget()))
            return true;
    }
    return false;
}

void TWinControl::Realign(int clientWidth, int clientHeight) {
    // Top-aligned controls first, in creation order, then the client-aligned one takes what is
    // left; controls without alignment keep their own bounds.
    int top = 0;
    for (TControl* c : m_controls) {
        if (!c->Visible() || c->Align() != alTop)
            continue;
        c->AlignedTo(0, top, clientWidth, c->Height());
        // In a client area of 300 by 200, top controls 30 and 20 high land at 0 and 30, which
        // leaves the client-aligned one top 50 and height 150. Several client-aligned controls
        // would all get that same rectangle.
        top += c->Height();
    }
    for (TControl* c : m_controls) {
        if (!c->Visible() || c->Align() != alClient)
            continue;
        c->AlignedTo(0, top, clientWidth, std::max(clientHeight - top, 0));
    }
    // Hidden controls are placed too, with the bounds they last had.
    for (TControl* c : m_controls)
        ClientBox().Place(c->Widget(),
                          Gdk::Rectangle(c->Left(), c->Top(), c->Width(), c->Height()));
}

// ---------------------------------------------------------------------------------------------
// Stored properties and events

TNotifyEvent NotifyHandler(std::string_view event, const std::any& handler) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The stored type
    // must be TNotifyEvent itself; a bare lambda in the std::any does not match.
    if (auto notify = std::any_cast<TNotifyEvent>(&handler))
        return *notify;
    throw LayoutError("the handler bound to " + std::string(event) + " is not a notify event");
}

bool FontProperty(TControl& control, TFont& font, std::string_view prefix, std::string_view key,
                  const LayoutValue& value) {
    // With the prefix "Font.", the key "Font.Height" reaches the font as "Height". A key that the
    // font refuses leaves ParentFont as it was. The font's OnChange runs before ParentFont is
    // turned off.
    if (!key.starts_with(prefix) || !font.SetProperty(key.substr(prefix.size()), value))
        return false;
    control.SetParentFont(false);
    return true;
}

} // namespace sorvane::platform
