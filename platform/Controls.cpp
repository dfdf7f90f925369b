#include "platform/Controls.h"

#include "platform/Application.h"
#include "platform/Layout.h"
#include "platform/UserInput.h"

// ---------------------------------------------------------------------------------------------
// TPanel

TPanel::TPanel(std::string name) : TWinControl(std::move(name)) {
    ConnectClientBox();
    m_box.get_style_context()->add_class("sv-panel");
}

void TPanel::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    m_box.SetCaption(m_caption);
}

bool TPanel::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "BevelOuter")
        value.Ident<int>({{"bvNone", 0}}); // panels here are flat
    else
        return TWinControl::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(std::string name) : TControl(std::move(name)) {
    m_events.set_visible_window(true);
    m_events.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK |
                        Gdk::BUTTON_RELEASE_MASK);
    m_events.add(m_label);
    m_events.get_style_context()->add_class("sv-label");
    m_label.set_xalign(0);
    m_label.set_yalign(0);
    m_label.show();
    m_font.OnChange = [this] { ApplyFont(m_label, m_font); };
    m_font.OnChange();
    m_events.signal_realize().connect([this] { ApplyCursor(); });
    m_events.signal_enter_notify_event().connect([this](GdkEventCrossing* e) {
        if (e->detail != GDK_NOTIFY_INFERIOR && OnMouseEnter)
            OnMouseEnter(this);
        return false;
    });
    m_events.signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
        if (e->detail != GDK_NOTIFY_INFERIOR && OnMouseLeave)
            OnMouseLeave(this);
        return false;
    });
    m_events.signal_button_press_event().connect([this](GdkEventButton* e) {
        if (e->button == 1 && e->type == GDK_BUTTON_PRESS)
            m_pressed = true;
        return false;
    });
    m_events.signal_button_release_event().connect([this](GdkEventButton* e) {
        // A click is a press and a release of the left button on the label.
        const bool inside = e->x >= 0 && e->y >= 0 && e->x < m_events.get_allocated_width() &&
                            e->y < m_events.get_allocated_height();
        const bool click = e->button == 1 && m_pressed && inside;
        m_pressed = false;
        if (click && OnClick) {
            const TUserInput::Scope user;
            OnClick(this);
        }
        return false;
    });
}

void TLabel::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    m_label.set_text(m_caption);
}

void TLabel::SetCursor(TCursor cursor) {
    m_cursor = cursor;
    ApplyCursor();
}

void TLabel::ApplyCursor() {
    auto window = m_events.get_window();
    if (!window)
        return;
    if (m_cursor == crHandPoint)
        window->set_cursor(Gdk::Cursor::create(m_events.get_display(), "pointer"));
    else
        window->set_cursor();
}

bool TLabel::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "Cursor")
        SetCursor(value.Ident<TCursor>({{"crDefault", crDefault}, {"crHandPoint", crHandPoint}}));
    else if (key == "ShowHint")
        value.Bool(); // no control of this window has a hint
    else if (FontProperty(*this, m_font, "Font.", key, value))
        ;
    else
        return TControl::SetProperty(key, value);
    return true;
}

bool TLabel::SetEvent(std::string_view event, const std::any& handler) {
    if (event == "OnClick")
        OnClick = NotifyHandler(event, handler);
    else if (event == "OnMouseEnter")
        OnMouseEnter = NotifyHandler(event, handler);
    else if (event == "OnMouseLeave")
        OnMouseLeave = NotifyHandler(event, handler);
    else
        return TControl::SetEvent(event, handler);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TbsSkinStdLabel

TbsSkinStdLabel::TbsSkinStdLabel(std::string name) : TControl(std::move(name)) {
    m_font.SetName("宋体");
    m_font.SetHeight(-12);
    m_label.set_xalign(0);
    m_label.set_yalign(0);
    m_label.get_style_context()->add_class("sv-caption");
    m_font.OnChange = [this] {
        ApplyFont(m_label, m_font);
        FitToCaption();
    };
    m_font.OnChange();
}

void TbsSkinStdLabel::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    m_label.set_text(m_caption);
    FitToCaption();
}

void TbsSkinStdLabel::FitToCaption() {
    // The label is as large as its caption in its own font; the line is one pixel size high.
    auto layout = m_label.create_pango_layout(m_caption);
    {
        auto attributes = m_font.Attributes();
        layout->set_attributes(attributes);
    }
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    SetBounds(Left(), Top(), width, std::max(m_font.PixelSize(), 1));
}

bool TbsSkinStdLabel::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "Width" || key == "Height")
        value.Int(); // sized to the caption
    else if (key == "UseSkinFont" || key == "UseSkinColor")
        value.Bool(); // without skin data the default font and colour apply
    else if (key == "SkinDataName")
        value.String();
    else if (key == "EllipsType")
        value.Ident<int>({{"bsetNone", 0}});
    else if (FontProperty(*this, m_font, "DefaultFont.", key, value))
        ;
    else
        return TControl::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TEdit

TEdit::TEdit(std::string name) : TControl(std::move(name)) {
    // Small enough for the layout's width; the entry otherwise asks for about twenty characters.
    m_entry.set_width_chars(1);
    m_entry.set_activates_default(false);
    m_font.OnChange = [this] { ApplyFont(m_entry, m_font); };
    m_font.OnChange();
}

bool TEdit::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Text")
        SetText(value.String());
    else if (key == "ImeName")
        m_imeName = value.String();
    else if (FontProperty(*this, m_font, "Font.", key, value))
        ;
    else
        return TControl::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TButton

TButton::TButton(std::string name) : TControl(std::move(name)) {
    m_button.set_can_default(false);
    m_button.set_focus_on_click(true);
    m_button.signal_clicked().connect([this] { Click(); });
    m_font.OnChange = [this] {
        if (auto label = dynamic_cast<Gtk::Label*>(m_button.get_child()))
            ApplyFont(*label, m_font);
    };
}

void TButton::Click() {
    const TUserInput::Scope user;
    if (OnClick)
        OnClick(this);
}

bool TButton::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption") {
        SetCaption(value.String());
        m_font.OnChange();
    } else if (key == "Default" || key == "Cancel") {
        if (value.Bool())
            value.Fail("a default or cancel button is not supported");
    } else if (FontProperty(*this, m_font, "Font.", key, value)) {
    } else {
        return TControl::SetProperty(key, value);
    }
    return true;
}

bool TButton::SetEvent(std::string_view event, const std::any& handler) {
    if (event != "OnClick")
        return TControl::SetEvent(event, handler);
    OnClick = NotifyHandler(event, handler);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TImageList

Glib::RefPtr<Gdk::Pixbuf> TImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return m_images[static_cast<std::size_t>(index)];
}

bool TImageList::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Width")
        m_width = value.Int();
    else if (key == "Height")
        m_height = value.Int();
    else if (key == "Masked")
        m_masked = value.Bool();
    else if (key == "Images") {
        m_images.clear();
        for (const std::string& path : value.StringList()) {
            Glib::RefPtr<Gdk::Pixbuf> image;
            try {
                image = Gdk::Pixbuf::create_from_resource(path);
            } catch (const Glib::Error& e) {
                value.Fail("cannot load " + path + ": " + e.what());
            }
            if (image->get_width() != m_width || image->get_height() != m_height)
                value.Fail(path + " is not " + std::to_string(m_width) + " × " +
                           std::to_string(m_height));
            m_images.push_back(image);
        }
    } else
        return TComponent::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TScreen

namespace {
Gdk::Rectangle PrimaryGeometry() {
    auto display = Gdk::Display::get_default();
    Gdk::Rectangle geometry(0, 0, 0, 0);
    if (!display)
        return geometry;
    auto monitor = display->get_primary_monitor();
    if (!monitor)
        monitor = display->get_monitor(0);
    if (monitor)
        monitor->get_geometry(geometry);
    return geometry;
}
} // namespace

int TScreen::Width() const {
    return PrimaryGeometry().get_width();
}
int TScreen::Height() const {
    return PrimaryGeometry().get_height();
}

static TScreen theScreen;
TScreen* Screen = &theScreen;
