#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Accessible.h"
#include "platform/Components.h"

namespace sorvane::platform {

// A plain container with an optional caption drawn in its middle.
class TPanel : public TWinControl {
public:
    explicit TPanel(std::string name);
    const char* ClassName() const override { return "TPanel"; }
    Gtk::Widget& Widget() override { return m_box; }
    PlacementBox& ClientBox() override { return m_box; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);

    // arPageTabList: the panel holds the page tabs.
    void SetAccessibleRole(TAccessibleRole role);

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    PlacementBox m_box;
    std::string m_caption;
};

// A label whose shapes (the underline) fill whole pixels; its glyphs follow its font options. A
// font whose line is taller than the label (Noto Sans CJK's, at the tabs' 13 pixels) would put
// the underline below the label's bottom edge: the text is then lifted until its underline shows,
// as far as its ink leaves room above.
class CrispLabel : public Gtk::Label {
protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    int UnderlineLift();
};

// A static caption that can be clicked and shows the pointer it is given while the pointer is on
// it. It keeps its own input window so that the hand shows over the label alone. At a scale
// factor of 1 its text is drawn by whole pixels, unsmoothed, and its underline is one solid row,
// as the platform draws small captions.
class TLabel : public TControl, private TAccessibleSource {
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
    // A click that does not come from the pointer (a key, a screen reader): the label is
    // entered, clicked and left as the pointer that clicks it would.
    void Activate();

    // arPageTab: assistive technologies see a page tab named by the caption, selected while its
    // HelpContext is non-zero (the marker the tab strip keeps there), whose action is Activate.
    void SetAccessibleRole(TAccessibleRole role);
    void SetHelpContext(int context) override;

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;

    Gtk::Label& TextWidget() { return m_label; }

private:
    void ApplyCursor();
    void ApplyRendering();

    AtkRole AccessibleRole() const override;
    std::string AccessibleName() const override { return m_caption; }
    bool AccessibleSelected() const override { return HelpContext() != 0; }
    bool HasAccessibleAction() const override { return m_role == arPageTab; }
    void AccessibleAction() override { Activate(); }

    AccessibleEventBox m_events{*this};
    CrispLabel m_label;
    std::string m_caption;
    TFont m_font;
    TCursor m_cursor = crDefault;
    TAccessibleRole m_role = arDefault;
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

    // The control the caption names: assistive technologies know that control by it.
    TControl* FocusControl() const { return m_focusControl; }
    void SetFocusControl(TControl* control);

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    void FitToCaption();

    Gtk::Label m_label;
    std::string m_caption;
    TFont m_font;
    TControl* m_focusControl = nullptr;
};

// What a one-line box makes of text that comes into it in one piece (pasted, dropped, committed
// by an input method), as a browser's single-line field does: line breaks (CR LF, LF or CR) at
// its ends become nothing and each one inside a blank; a tab, which such a box shows as a blank,
// becomes one. Everything else stays exactly as it is, two blanks as two blanks.
std::string SingleLineText(const std::string& text);

// A one-line text box. Text is UTF-8; there is no length limit. What comes into it is made one
// line (SingleLineText). What an input method is composing in it is committed when the box loses
// the focus, as a browser's field does, so that a click elsewhere or a switch that hides the box
// keeps it.
class TEdit : public TControl {
public:
    explicit TEdit(std::string name);
    ~TEdit() override;
    const char* ClassName() const override { return "TEdit"; }
    Gtk::Widget& Widget() override { return m_entry; }

    // The text without a composition that is still under way (CommitComposition).
    std::string Text() const { return m_entry.get_text(); }
    void SetText(const std::string& text) { m_entry.set_text(text); }
    // Puts what the input method is composing into the text as the box shows it, at the cursor,
    // and ends the composition, as the input method's own commit would. Nothing is composed:
    // nothing happens.
    void CommitComposition();
    TFont& Font() { return m_font; }
    TFont* ControlFont() override { return &m_font; }

    // X11 gives a program no way to switch the input method per control; the name is kept for
    // the layout and the desktop's own input-method switching applies.

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

    Gtk::Entry& Entry() { return m_entry; }

private:
    // The entry's signals (platform/Signals.h); the focus leaves before and after the entry and
    // its input method have seen it go.
    void HandleInsert(const Glib::ustring& text, int* position);
    void HandleComposition(const gchar* composition);
    bool HandleFocusLeaving(GdkEventFocus* event);
    bool HandleFocusLeft(GdkEventFocus* event);
    void Commit(std::string composition, const std::string& textBefore);

    Gtk::Entry m_entry;
    TFont m_font;
    // What the input method shows, and what was there when the focus began to leave.
    std::string m_composition;
    std::string m_leavingComposition, m_leavingText;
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

    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);

    TNotifyEvent OnClick;
    // The click of the button, as the user's would be.
    void Click();

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;

    Gtk::Button& ButtonWidget() { return m_button; }

private:
    Gtk::Button m_button;
    TFont m_font;
    TCursor m_cursor = crDefault;
};

// A picture as a surface for a scale factor, the picture's own size in the layout: each of its
// pixels a solid square of scale × scale device pixels.
Cairo::RefPtr<Cairo::Surface> ScaledSurface(const Glib::RefPtr<Gdk::Pixbuf>& picture, int scale);

// A list of equally sized pictures, each wholly opaque or wholly transparent per pixel.
class TImageList : public TComponent {
public:
    explicit TImageList(std::string name) : TComponent(std::move(name)) {}
    const char* ClassName() const override { return "TImageList"; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }
    Glib::RefPtr<Gdk::Pixbuf> Image(int index) const;
    // The picture for a scale factor: each of its pixels a solid square of scale × scale device
    // pixels, never smoothed. Null for an index outside the list.
    Cairo::RefPtr<Cairo::Surface> Surface(int index, int scale) const;

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

private:
    int m_width = 16, m_height = 16;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_images;
    mutable std::map<std::pair<int, int>, Cairo::RefPtr<Cairo::Surface>> m_surfaces;
};

// A rectangle by its edges, in pixels; Right and Bottom lie just outside it.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

// A monitor's rectangle on the screen, in pixels: where its top-left corner lies and its size.
// On X the primary monitor need not start at 0, 0.
struct TMonitor {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // What the desktop's panels and docks leave of the monitor to windows: the whole monitor
    // where they reserve nothing (or no window manager says).
    TRect WorkareaRect;
    bool operator==(const TMonitor&) const = default;
};

// The screen: the primary monitor, or the first monitor where none is marked primary.
class TScreen {
public:
    TMonitor PrimaryMonitor() const;
};
extern TScreen* Screen;

} // namespace sorvane::platform
