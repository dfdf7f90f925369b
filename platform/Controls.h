#pragma once

#include <string>
#include <vector>

#include "platform/Components.h"

// A plain container with an optional caption drawn in its middle.
class TPanel : public TWinControl {
public:
    explicit TPanel(std::string name);
    const char* ClassName() const override { return "TPanel"; }
    Gtk::Widget& Widget() override { return m_box; }
    PlacementBox& ClientBox() override { return m_box; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    PlacementBox m_box;
    std::string m_caption;
};

// A static caption that can be clicked and shows the pointer it is given while the pointer is on
// it. It keeps its own input window so that the hand shows over the label alone.
class TLabel : public TControl {
public:
    explicit TLabel(std::string name);
    const char* ClassName() const override { return "TLabel"; }
    Gtk::Widget& Widget() override { return m_events; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    TFont& Font() { return m_font; }
    TFont* ControlFont() override { return &m_font; }
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);

    TNotifyEvent OnClick, OnMouseEnter, OnMouseLeave;

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;

    Gtk::Label& TextWidget() { return m_label; }

private:
    void ApplyCursor();

    Gtk::EventBox m_events;
    Gtk::Label m_label;
    std::string m_caption;
    TFont m_font;
    TCursor m_cursor = crDefault;
    bool m_pressed = false;
};

// A caption of the strip: drawn in its default font, transparent, sized to its text once it is
// first realised (until then it has no size).
class TbsSkinStdLabel : public TControl {
public:
    explicit TbsSkinStdLabel(std::string name);
    const char* ClassName() const override { return "TbsSkinStdLabel"; }
    Gtk::Widget& Widget() override { return m_label; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    TFont& DefaultFont() { return m_font; }
    // Its default font is its own; it never takes the window's.

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    void FitToCaption();

    Gtk::Label m_label;
    std::string m_caption;
    TFont m_font;
};

// A one-line text box. Text is UTF-8; there is no length limit.
class TEdit : public TControl {
public:
    explicit TEdit(std::string name);
    const char* ClassName() const override { return "TEdit"; }
    Gtk::Widget& Widget() override { return m_entry; }

    std::string Text() const { return m_entry.get_text(); }
    void SetText(const std::string& text) { m_entry.set_text(text); }
    TFont& Font() { return m_font; }
    TFont* ControlFont() override { return &m_font; }

    // X11 gives a program no way to switch the input method per control; the name is kept for
    // the layout and the desktop's own input-method switching applies.
    const std::string& ImeName() const { return m_imeName; }

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

    Gtk::Entry& Entry() { return m_entry; }

private:
    Gtk::Entry m_entry;
    TFont m_font;
    std::string m_imeName;
};

// A push button. It is never the default button, so Enter in an edit box starts nothing.
class TButton : public TControl {
public:
    explicit TButton(std::string name);
    const char* ClassName() const override { return "TButton"; }
    Gtk::Widget& Widget() override { return m_button; }

    std::string Caption() const { return m_button.get_label(); }
    void SetCaption(const std::string& caption) { m_button.set_label(caption); }
    TFont& Font() { return m_font; }
    TFont* ControlFont() override { return &m_font; }

    TNotifyEvent OnClick;
    // The click of the button, as the user's would be.
    void Click();

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;

    Gtk::Button& ButtonWidget() { return m_button; }

private:
    Gtk::Button m_button;
    TFont m_font;
};

// A list of equally sized pictures, each wholly opaque or wholly transparent per pixel.
class TImageList : public TComponent {
public:
    explicit TImageList(std::string name) : TComponent(std::move(name)) {}
    const char* ClassName() const override { return "TImageList"; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }
    Glib::RefPtr<Gdk::Pixbuf> Image(int index) const;

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    int m_width = 16, m_height = 16;
    bool m_masked = true;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_images;
};

// The primary monitor.
class TScreen {
public:
    int Width() const;
    int Height() const;
};
extern TScreen* Screen;
