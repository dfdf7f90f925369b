#include "platform/Controls.h"

#include <algorithm>
#include <utility>

#include "platform/Application.h"
#include "platform/LayoutValue.h"
#include "platform/Signals.h"
#include "platform/UserInput.h"

namespace sorvane::platform {

namespace {

// Gives the window that a control takes the pointer in the control's cursor; before the window
// is made there is nothing to give it.
void ApplyWidgetCursor(const Glib::RefPtr<Gdk::Window>& window, TCursor cursor) {
    if (!window)
        return;
    if (const char* name = CursorName(cursor))
        window->set_cursor(Gdk::Cursor::create(window->get_display(), name));
    else
        window->set_cursor();
}

} // namespace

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

void TPanel::SetAccessibleRole(TAccessibleRole role) {
    g_assert(role == arDefault || role == arPageTabList);
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(m_box.gobj())),
                        role == arPageTabList ? ATK_ROLE_PAGE_TAB_LIST : ATK_ROLE_PANEL);
}

bool TPanel::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "AccessibleRole")
        SetAccessibleRole(value.Ident<TAccessibleRole>(
            {{"arDefault", arDefault}, {"arPageTabList", arPageTabList}}));
    else
        return TWinControl::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TLabel

bool CrispLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Set for the label's own drawing: each handler of the draw signal gets a saved context.
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    cr->translate(0, -UnderlineLift());
    return Gtk::Label::on_draw(cr);
}

int CrispLabel::UnderlineLift() {
    // The text as it is drawn, underlined or not: the lift is the same either way, so that the
    // text stays put when the underline comes and goes. The ink of an underlined line takes in
    // its underline.
    auto underlined = get_layout()->copy();
    Pango::AttrList attributes = underlined->get_attributes();
    auto underline = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
    attributes.change(underline);
    underlined->set_attributes(attributes);
    Pango::Rectangle ink, logical;
    underlined->get_pixel_extents(ink, logical);
    int x = 0, y = 0;
    get_layout_offsets(x, y);
    const int top = y - get_allocation().get_y(); // where the label puts the layout's top
    const int below = top + ink.get_y() + ink.get_height() - get_allocated_height();
    // Lifted no further than the ink's top allows.
    return std::clamp(below, 0, std::max(top + ink.get_y(), 0));
}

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
    ApplyRendering();
    m_label.property_scale_factor().signal_changed().connect([this] { ApplyRendering(); });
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

void TLabel::ApplyRendering() {
    // The desktop's smoothing blurs strokes of a few pixels at 1x; at 2x and more it is the
    // sharper picture.
    if (m_label.get_scale_factor() > 1) {
        m_label.unset_font_options();
        return;
    }
    Cairo::FontOptions options;
    options.set_antialias(Cairo::ANTIALIAS_NONE);
    options.set_hint_style(Cairo::HINT_STYLE_FULL);
    options.set_hint_metrics(Cairo::HINT_METRICS_ON);
    m_label.set_font_options(options);
}

void TLabel::Activate() {
    // A key or a screen reader's action of the user's, as a click with the pointer would be.
    const TUserInput::Scope user;
    if (OnMouseEnter)
        OnMouseEnter(this);
    try {
        if (OnClick)
            OnClick(this);
    } catch (...) {
        if (OnMouseLeave)
            OnMouseLeave(this);
        throw;
    }
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TLabel::SetAccessibleRole(TAccessibleRole role) {
    g_assert(role == arDefault || role == arPageTab);
    m_role = role;
}

AtkRole TLabel::AccessibleRole() const {
    return m_role == arPageTab ? ATK_ROLE_PAGE_TAB : ATK_ROLE_INVALID;
}

void TLabel::SetHelpContext(int context) {
    const bool selected = HelpContext() != 0;
    TControl::SetHelpContext(context);
    if (m_role == arPageTab && selected != (context != 0))
        m_events.SelectedChanged();
}

void TLabel::SetCursor(TCursor cursor) {
    m_cursor = cursor;
    ApplyCursor();
}

void TLabel::ApplyCursor() {
    ApplyWidgetCursor(m_events.get_window(), m_cursor);
}

bool TLabel::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Caption")
        SetCaption(value.String());
    else if (key == "Cursor")
        SetCursor(value.Ident<TCursor>(
            {{"crDefault", crDefault}, {"crHandPoint", crHandPoint}, {"crAppStart", crAppStart}}));
    else if (key == "AccessibleRole")
        SetAccessibleRole(
            value.Ident<TAccessibleRole>({{"arDefault", arDefault}, {"arPageTab", arPageTab}}));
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
    // Measuring loads the caption's face, which nothing else on the screen may need yet: a
    // caption measures itself once it is realised, when its panel is first shown.
    m_label.signal_realize().connect([this] { FitToCaption(); });
}

void TbsSkinStdLabel::SetCaption(std::string caption) {
    m_caption = std::move(caption);
    m_label.set_text(m_caption);
    FitToCaption();
}

void TbsSkinStdLabel::SetFocusControl(TControl* control) {
    // The mnemonic target gives both sides their relation (label for, labelled by).
    m_focusControl = control;
    if (control)
        m_label.set_mnemonic_widget(control->Widget());
    else
        gtk_label_set_mnemonic_widget(m_label.gobj(), nullptr);
}

void TbsSkinStdLabel::FitToCaption() {
    if (!m_label.get_realized())
        return;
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
    else if (FontProperty(*this, m_font, "DefaultFont.", key, value))
        ;
    else
        return TControl::SetProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TEdit

std::string SingleLineText(const std::string& text) {
    const auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
    size_t begin = 0, end = text.size();
    while (begin < end && lineBreak(text[begin]))
        ++begin;
    while (end > begin && lineBreak(text[end - 1]))
        --end;
    std::string line;
    line.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n')
            continue; // one break, made a blank at its LF
        line += lineBreak(text[i]) || text[i] == '\t' ? ' ' : text[i];
    }
    return line;
}

TEdit::TEdit(std::string name) : TControl(std::move(name)) {
    // Small enough for the layout's width; the entry otherwise asks for about twenty characters.
    m_entry.set_width_chars(1);
    m_entry.set_activates_default(false);
    m_font.OnChange = [this] { ApplyFont(m_entry, m_font); };
    m_font.OnChange();
    m_entry.signal_insert_text().connect(sigc::mem_fun(*this, &TEdit::HandleInsert), false);
    GtkEntry* entry = m_entry.gobj();
    Connect<&TEdit::HandleComposition>(entry, "preedit-changed", this);
    Connect<&TEdit::HandleFocusLeaving>(entry, "focus-out-event", this);
    Connect<&TEdit::HandleFocusLeft>(entry, "focus-out-event", this, G_CONNECT_AFTER);
}

TEdit::~TEdit() {
    g_signal_handlers_disconnect_by_data(m_entry.gobj(), this);
}

void TEdit::HandleComposition(const gchar* composition) {
    m_composition = composition ? composition : "";
}

bool TEdit::HandleFocusLeaving(GdkEventFocus*) {
    // As it was before the input method heard of it: some end a composition there, silently.
    m_leavingComposition = m_composition;
    m_leavingText = Text();
    return false;
}

bool TEdit::HandleFocusLeft(GdkEventFocus*) {
    Commit(std::exchange(m_leavingComposition, {}), std::exchange(m_leavingText, {}));
    return false;
}

void TEdit::CommitComposition() {
    Commit(m_composition, Text());
}

// The composition by value: the reset empties the one the box holds.
void TEdit::Commit(std::string composition, const std::string& textBefore) {
    if (composition.empty())
        return;
    // The input method forgets the composition; one that commits it itself on the way has done
    // what is asked.
    m_entry.reset_im_context();
    if (Text() != textBefore)
        return;
    // As the entry takes an input method's commit: over the selection, at the cursor.
    GtkEditable* editable = GTK_EDITABLE(m_entry.gobj());
    gtk_editable_delete_selection(editable);
    int position = gtk_editable_get_position(editable);
    gtk_editable_insert_text(editable, composition.c_str(), -1, &position);
    gtk_editable_set_position(editable, position);
}

void TEdit::HandleInsert(const Glib::ustring& text, int* position) {
    const std::string line = SingleLineText(text);
    if (line == text.raw())
        return;
    // In place of the text as it came; the line comes through here once more, unchanged.
    g_signal_stop_emission_by_name(m_entry.gobj(), "insert-text");
    gtk_editable_insert_text(GTK_EDITABLE(m_entry.gobj()), line.c_str(), -1, position);
}

bool TEdit::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Text")
        SetText(value.String());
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
    // The button takes the pointer in a window of its own, made when it is realised.
    m_button.signal_realize().connect([this] { SetCursor(m_cursor); }, true);
    m_font.OnChange = [this] {
        if (auto label = dynamic_cast<Gtk::Label*>(m_button.get_child()))
            ApplyFont(*label, m_font);
    };
}

void TButton::SetCursor(TCursor cursor) {
    m_cursor = cursor;
    ApplyWidgetCursor(m_button.get_event_window(), m_cursor);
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

Cairo::RefPtr<Cairo::Surface> TImageList::Surface(int index, int scale) const {
    auto image = Image(index);
    if (!image)
        return {};
    scale = std::max(scale, 1);
    auto& surface = m_surfaces[{index, scale}];
    if (!surface)
        surface = ScaledSurface(image, scale);
    return surface;
}

bool TImageList::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Width")
        m_width = value.Int();
    else if (key == "Height")
        m_height = value.Int();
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
        m_surfaces.clear();
    } else
        return TComponent::SetProperty(key, value);
    return true;
}

Cairo::RefPtr<Cairo::Surface> ScaledSurface(const Glib::RefPtr<Gdk::Pixbuf>& picture, int scale) {
    // Pixel art enlarged by whole pixels; the surface's device scale makes it the picture's own
    // size in the layout.
    auto device = scale == 1
                      ? picture
                      : picture->scale_simple(picture->get_width() * scale,
                                              picture->get_height() * scale, Gdk::INTERP_NEAREST);
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(device->gobj(), scale, nullptr);
    return Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true));
}

// ---------------------------------------------------------------------------------------------
// TScreen

TMonitor TScreen::PrimaryMonitor() const {
    auto display = Gdk::Display::get_default();
    if (!display)
        return {};
    auto monitor = display->get_primary_monitor();
    if (!monitor)
        monitor = display->get_monitor(0);
    if (!monitor)
        return {};
    Gdk::Rectangle geometry, workarea;
    monitor->get_geometry(geometry);
    monitor->get_workarea(workarea);
    return {geometry.get_x(),
            geometry.get_y(),
            geometry.get_width(),
            geometry.get_height(),
            {workarea.get_x(), workarea.get_y(), workarea.get_x() + workarea.get_width(),
             workarea.get_y() + workarea.get_height()}};
}

static TScreen theScreen;
TScreen* Screen = &theScreen;

} // namespace sorvane::platform
