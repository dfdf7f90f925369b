#include "platform/Form.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/LayoutValue.h"
#include "platform/Signals.h"
#include "platform/Skin.h"

namespace sorvane::platform {

TShortCut TextToShortCut(std::string_view text) {
    TShortCut result;
    const std::pair<std::string_view, GdkModifierType> modifiers[] = {
        {"Ctrl+", GDK_CONTROL_MASK}, {"Shift+", GDK_SHIFT_MASK}, {"Alt+", GDK_MOD1_MASK}};
    for (bool more = true; more;) {
        more = false;
        for (const auto& [prefix, mask] : modifiers)
            if (text.starts_with(prefix)) {
                result.Shift = GdkModifierType(result.Shift | mask);
                text.remove_prefix(prefix.size());
                more = true;
            }
    }
    const std::pair<std::string_view, guint> names[] = {
        {"Tab", GDK_KEY_Tab}, {"PgUp", GDK_KEY_Page_Up}, {"PgDn", GDK_KEY_Page_Down}};
    for (const auto& [name, key] : names)
        if (text == name)
            result.Key = key;
    if (!result.Key && !text.empty())
        result.Key = gdk_keyval_to_lower(gdk_keyval_from_name(std::string(text).c_str()));
    if (result.Key == GDK_KEY_VoidSymbol)
        result.Key = 0;
    return result;
}

namespace {

// The caption bar's commands.
constexpr const char* MinimizeText = "最小化";
constexpr const char* CloseText = "关闭";

// The shortcut that a key press stands for: Shift+Tab arrives as ISO_Left_Tab, the keypad's
// keys have names of their own, letters come in either case.
TShortCut ShortCutOf(const GdkEventKey& event) {
    guint key = gdk_keyval_to_lower(event.keyval);
    switch (key) {
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        key = GDK_KEY_Tab;
        break;
    case GDK_KEY_KP_Page_Up:
        key = GDK_KEY_Page_Up;
        break;
    case GDK_KEY_KP_Page_Down:
        key = GDK_KEY_Page_Down;
        break;
    default:
        break;
    }
    return {key, GdkModifierType(event.state & gtk_accelerator_get_default_mod_mask())};
}

} // namespace

TForm::TForm(std::string name) : TWinControl(std::move(name)) {
    ConnectClientBox();
    BuildFrame();
    // A new form lies where a stored layout would put it until the layout says otherwise.
    AlignedTo(0, 0, 320 + FrameWidth, 240 + FrameHeight);
    ApplySize();
    ApplyPosition();
}

TForm::~TForm() {
    m_compositedChanged.disconnect();
    StopRevealing();
    ReleaseComponents();
}

void TForm::ReleaseComponents() {
    // Children go before their parents: release in reverse creation order.
    while (!m_components.empty())
        m_components.pop_back();
}

void TForm::BuildFrame() {
    m_window.set_decorated(false);
    m_window.set_resizable(false);
    m_window.add(m_frame);
    m_window.get_style_context()->add_class("sv-window");
    m_frame.get_style_context()->add_class("sv-frame");
    m_client.get_style_context()->add_class("sv-client");
    m_captionBar.get_style_context()->add_class("sv-caption-bar");
    m_minimizeButton.get_style_context()->add_class("sv-caption-button");
    m_closeButton.get_style_context()->add_class("sv-caption-button");
    m_closeButton.get_style_context()->add_class("sv-close");

    m_captionLabel.set_xalign(0);
    m_captionLabel.set_ellipsize(Pango::ELLIPSIZE_END);
    m_captionLabel.get_style_context()->add_class("sv-caption-text");
    m_minimizeButton.set_image_from_icon_name("window-minimize-symbolic", Gtk::ICON_SIZE_MENU);
    m_closeButton.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
    for (Gtk::Button* b : {&m_minimizeButton, &m_closeButton}) {
        b->set_can_focus(false);
        b->set_relief(Gtk::RELIEF_NONE);
        b->set_valign(Gtk::ALIGN_CENTER);
    }
    // Named in the program's language, for the pointer's tooltip and for screen readers alike.
    const std::pair<Gtk::Button*, const char*> named[] = {{&m_minimizeButton, MinimizeText},
                                                          {&m_closeButton, CloseText}};
    for (auto [button, name] : named) {
        button->set_tooltip_text(name);
        AtkObject* accessible = button->get_accessible()->gobj();
        atk_object_set_name(accessible, name);
        atk_object_set_description(accessible, name);
    }
    m_minimizeButton.signal_clicked().connect([this] { m_window.iconify(); });
    m_closeButton.signal_clicked().connect([this] { Close(); });

    m_captionBox.set_spacing(2);
    m_captionBox.set_margin_start(4);
    m_captionBox.set_margin_end(2);
    m_captionBox.pack_start(m_captionIcon, Gtk::PACK_SHRINK);
    m_captionBox.pack_start(m_captionLabel, Gtk::PACK_EXPAND_WIDGET);
    m_captionBox.pack_start(m_minimizeButton, Gtk::PACK_SHRINK);
    m_captionBox.pack_start(m_closeButton, Gtk::PACK_SHRINK);
    m_captionBar.add(m_captionBox);
    m_captionBar.add_events(Gdk::BUTTON_PRESS_MASK);
    m_captionBar.signal_button_press_event().connect(
        [this](GdkEventButton* e) { return OnCaptionButton(e); }, false);

    m_frame.Put(m_captionBar, Gdk::Rectangle(BorderWidth, BorderWidth, 1, CaptionHeight));
    m_frame.Put(m_client, Gdk::Rectangle(BorderWidth, BorderWidth + CaptionHeight, 1, 1));
    m_frame.OnAllocate = [this](int width, int height) {
        m_frame.Place(m_captionBar, Gdk::Rectangle(BorderWidth, BorderWidth,
                                                   std::max(width - FrameWidth, 1), CaptionHeight));
        m_frame.Place(m_client, Gdk::Rectangle(BorderWidth, BorderWidth + CaptionHeight,
                                               std::max(width - FrameWidth, 1),
                                               std::max(height - FrameHeight, 1)));
    };
    m_frame.show();
    m_client.show();
    m_captionBar.show_all();
    m_captionIcon.set_visible(false);

    m_window.signal_delete_event().connect([this](GdkEventAny*) {
        Close();
        return true;
    });
    m_window.signal_configure_event().connect(
        [this](GdkEventConfigure* e) { return OnConfigure(e); }, false);
    m_window.signal_key_press_event().connect([this](GdkEventKey* e) { return OnKey(e); }, false);
    m_window.signal_realize().connect([this] { UpdateSight(); });
    m_compositedChanged = m_window.get_screen()->signal_composited_changed().connect([this] {
        if (m_sight == Sight::Concealed)
            ApplyConcealedShape();
    });
    m_window.signal_map().connect([this] { ShowCaptionIcon(); });
    m_window.signal_map_event().connect([this](GdkEventAny*) {
        // A window manager that frames the window copies its input region into the frame only
        // when the region changes (xfwm4): once more, now that it is framed.
        if (m_sight == Sight::Concealed)
            m_window.input_shape_combine_region(Cairo::Region::create());
        return false;
    });
    m_captionIcon.property_scale_factor().signal_changed().connect([this] { ShowCaptionIcon(); });
}

void TForm::ShowCaptionIcon() {
    // The caption shows the application's icon, 16 pixels in the layout: the size of the list
    // that fills the device pixels, else the next larger one made smaller. The window has no
    // icon of its own.
    auto icons = Gtk::Window::get_default_icon_list();
    if (icons.empty())
        return;
    const int scale = m_captionIcon.get_scale_factor();
    const int size = CaptionIconSize * scale;
    Glib::RefPtr<Gdk::Pixbuf> best;
    for (auto& icon : icons)
        if (icon->get_width() >= size && (!best || icon->get_width() < best->get_width()))
            best = icon;
    if (!best)
        best = icons.front();
    if (best->get_width() != size)
        best = best->scale_simple(size, size, Gdk::INTERP_BILINEAR);
    // In device pixels: the surface's scale makes it 16 in the layout.
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(best->gobj(), scale, nullptr);
    m_captionIcon.set(Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true)));
    m_captionIcon.show();
}

void TForm::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    m_window.set_title(m_caption);
    m_captionLabel.set_text(m_caption);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    AlignedTo(left, top, width, height);
    ApplySize();
    ApplyPosition();
    UpdateSight();
}

void TForm::ApplySize() {
    // A window that the user cannot resize follows its content's request; asking the window
    // itself to resize while it moves is sometimes lost under a window manager.
    m_frame.SetRequest(std::max(Width(), FrameWidth + 1), std::max(Height(), FrameHeight + 1));
}

void TForm::ApplyPosition() {
    m_window.move(Left(), Top());
}

bool TForm::OutOfSight() const {
    return Top() + Height() <= 0;
}

void TForm::UpdateSight() {
    if (!m_window.get_realized())
        return;
    if (OutOfSight())
        Conceal();
    else if (m_sight != Sight::Revealing && m_sight != Sight::Revealed)
        RevealWhenDrawn();
}

void TForm::Conceal() {
    StopRevealing();
    if (m_sight == Sight::Concealed)
        return;
    m_sight = Sight::Concealed;
    m_window.set_opacity(0.0);
    // Clicks pass through the unseen window to whatever lies below it.
    auto empty = Cairo::Region::create();
    m_window.input_shape_combine_region(empty);
    ApplyConcealedShape();
    // Keys stay with the window the user works in: the window manager neither focuses the
    // window when it maps it nor can give it the focus later (its taskbar entry, a click).
    m_window.set_accept_focus(false);
    m_window.set_focus_on_map(false);
}

void TForm::ApplyConcealedShape() {
    // Opacity needs a compositor: without one an empty bounding shape hides the window. With
    // one the window keeps its whole shape, so that what is drawn while it waits is there when
    // it shows: drawing outside the bounding shape is lost, and a compositor shows what the
    // window has at the moment it appears.
    if (m_window.get_screen()->is_composited())
        gtk_widget_shape_combine_region(GTK_WIDGET(m_window.gobj()), nullptr);
    else
        m_window.shape_combine_region(Cairo::Region::create());
}

void TForm::RevealWhenDrawn() {
    m_sight = Sight::Revealing;
    m_revealClock = m_window.get_frame_clock();
    if (m_revealClock)
        m_afterPaint = Connect<&TForm::RevealIfDrawn>(m_revealClock->gobj(), "after-paint", this);
    m_revealBound = Glib::signal_timeout().connect(
        [this] {
            Reveal();
            return false;
        },
        RevealWait);
    // A frame to look at, also when nothing else changes.
    m_window.queue_draw();
}

void TForm::StopRevealing() {
    if (m_afterPaint)
        g_signal_handler_disconnect(m_revealClock->gobj(), m_afterPaint);
    m_afterPaint = 0;
    m_revealClock.reset();
    m_revealBound.disconnect();
}

void TForm::RevealIfDrawn() {
    if (DrawnAtSize())
        Reveal();
}

bool TForm::DrawnAtSize() {
    auto window = m_window.get_window();
    // The X server has the window at its size (GDK learns it from the server's answer), GTK has
    // laid it out so, and the frame just painted holds every control's whole picture.
    if (!window || window->get_width() != Width() || window->get_height() != Height() ||
        m_window.get_allocated_width() != Width() || m_window.get_allocated_height() != Height())
        return false;
    for (const auto& component : m_components)
        if (auto control = dynamic_cast<TControl*>(component.get());
            control && control->Widget().get_is_drawable() && !control->HasPicture())
            return false;
    return true;
}

void TForm::Reveal() {
    StopRevealing();
    m_sight = Sight::Revealed;
    gtk_widget_shape_combine_region(GTK_WIDGET(m_window.gobj()), nullptr);
    gtk_widget_input_shape_combine_region(GTK_WIDGET(m_window.gobj()), nullptr);
    // A compositor shows the window at the opacity, whole; set last, after the shapes.
    m_window.set_opacity(1.0);
    m_window.set_accept_focus(true);
    m_window.set_focus_on_map(true);
    // The user started the program: its window takes the focus when it appears.
    m_window.present();
}

bool TForm::OnConfigure(GdkEventConfigure*) {
    // While the window is out of sight the window manager may put it anywhere to map it; that
    // is not a move. Once it is on the screen, where it is is where the user moved it.
    if ((m_sight == Sight::Revealing || m_sight == Sight::Revealed) && m_window.get_visible()) {
        int x = 0, y = 0;
        m_window.get_position(x, y);
        AlignedTo(x, y, Width(), Height());
    }
    return false;
}

bool TForm::OnKey(GdkEventKey* event) {
    // Alt+F4 closes the window also where no window manager takes it first.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_F4 && modifiers == GDK_MOD1_MASK) {
        Close();
        return true;
    }
    if (OnShortCut && std::ranges::count(m_shortCuts, ShortCutOf(*event))) {
        RunGuarded([&] { OnShortCut(this); });
        return true;
    }
    return false;
}

bool TForm::OnCaptionButton(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS)
        return false;
    if (event->button == 1) {
        m_window.begin_move_drag(1, static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
        return true;
    }
    if (event->button == 3) {
        ShowWindowMenu(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return false;
}

void TForm::ShowWindowMenu(GdkEvent* event) {
    auto window = m_window.get_window();
    if (window && gdk_window_show_window_menu(window->gobj(), event))
        return;
    // No window manager to show its menu: offer our own.
    m_windowMenu = std::make_unique<Gtk::Menu>();
    auto minimise = Gtk::make_managed<Gtk::MenuItem>(MinimizeText);
    auto close = Gtk::make_managed<Gtk::MenuItem>(CloseText);
    minimise->signal_activate().connect([this] { m_window.iconify(); });
    close->signal_activate().connect([this] { Close(); });
    m_windowMenu->append(*minimise);
    m_windowMenu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    m_windowMenu->append(*close);
    m_windowMenu->attach_to_widget(m_captionBar);
    m_windowMenu->show_all();
    m_windowMenu->popup_at_pointer(event);
}

void TForm::SetVisible(bool visible) {
    AlignedTo(Left(), Top(), Width(), Height());
    if (visible) {
        ApplyPosition();
        m_window.show();
        UpdateSight();
    } else {
        m_window.hide();
    }
}

void TForm::Close() {
    m_window.hide();
    if (OnClosed)
        OnClosed();
}

void TForm::Adopt(std::unique_ptr<TComponent> component) {
    m_components.push_back(std::move(component));
}

TComponent* TForm::FindComponent(std::string_view name) const {
    for (const auto& c : m_components)
        if (c->Name() == name)
            return c.get();
    return nullptr;
}

bool TForm::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "ClientWidth")
        SetClientWidth(value.Int());
    else if (key == "ClientHeight")
        SetClientHeight(value.Int());
    else if (key == "BorderIcons") {
        unsigned icons = 0;
        for (const std::string& icon : value.StringList()) {
            if (icon == "biSystemMenu")
                icons |= biSystemMenu;
            else if (icon == "biMinimize")
                icons |= biMinimize;
            else
                value.Fail("unsupported border icon " + icon);
        }
        m_minimizeButton.set_visible((icons & biMinimize) != 0);
        m_closeButton.set_visible((icons & biSystemMenu) != 0);
    } else if (key == "ShortCuts") {
        std::vector<TShortCut> shortCuts;
        for (const std::string& text : value.StringList()) {
            shortCuts.push_back(TextToShortCut(text));
            if (!shortCuts.back().Key)
                value.Fail("\"" + text + "\" is no shortcut");
        }
        SetShortCuts(std::move(shortCuts));
    } else if (FontProperty(*this, m_font, "Font.", key, value))
        ;
    else if (key == "Width" || key == "Height" || key == "Align" || key == "HelpContext" ||
             key == "TabOrder")
        value.Fail("not a property of a form");
    else
        return TControl::SetProperty(key, value);
    return true;
}

bool TForm::SetEvent(std::string_view event, const std::any& handler) {
    if (event == "OnCreate")
        OnCreate = NotifyHandler(event, handler);
    else if (event == "OnShortCut")
        OnShortCut = NotifyHandler(event, handler);
    else
        return TWinControl::SetEvent(event, handler);
    return true;
}

void TForm::Loaded() {
    m_window.set_resizable(false);
    // Controls without a font of their own take the window's.
    for (const auto& component : m_components)
        if (auto control = dynamic_cast<TControl*>(component.get()))
            if (TFont* font = control->ControlFont(); font && control->ParentFont())
                font->Assign(m_font);
    for (const auto& component : m_components)
        if (auto skin = dynamic_cast<TSkinData*>(component.get()); skin && skin->Active())
            skin->Apply(*this);
}

void TForm::DoCreate() {
    if (OnCreate)
        RunGuarded([&] { OnCreate(this); });
}

} // namespace sorvane::platform
