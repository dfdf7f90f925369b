#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Components.h"

namespace sorvane::platform {

class TSkinData;

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A key with the modifiers held with it.
struct TShortCut {
    guint Key = 0;
    GdkModifierType Shift = GdkModifierType(0);
    bool operator==(const TShortCut&) const = default;
};
// A shortcut from its text: modifiers "Ctrl+", "Shift+", "Alt+" in any order, then a key by its
// usual name: "Tab", "PgUp", "PgDn", a letter, F1 to F12. Key 0 for text that names none.
TShortCut TextToShortCut(std::string_view text);

// A top-level window. Its frame (border and caption bar) is drawn by the skin, so the outer size
// is the client size plus FrameWidth and FrameHeight, and Left, Top, Width and Height are the
// outer rectangle as the program set it or the user moved it.
//
// A window that lies wholly above the top edge of the screen is out of sight. Window managers
// refuse to map a window there (it lands at the top of the screen), so such a window is kept
// transparent instead (to a compositor; where none runs, with an empty shape): nothing of it is
// drawn, clicks pass through it, and it takes no keyboard focus (the window manager is told not
// to give it any);
// it stays mapped, so its taskbar entry stays too. Its position stays what the program set.
// When the program moves it onto the screen, it shows, takes input and asks for the focus once
// the X server has it at its size and it has been drawn so, every control's picture whole: the
// first frame seen is the finished window, and a window manager that copies the input region
// only when it changes (xfwm4) copies it at the window's final size.
//
// The screen here is the whole X screen, whose top edge (y = 0) lies at or above every monitor,
// not the primary monitor: a window that the user moved onto a monitor above the primary one
// must stay in sight.
class TForm : public TWinControl {
public:
    static constexpr int BorderWidth = 3;
    static constexpr int CaptionHeight = 26;
    static constexpr int FrameWidth = 2 * BorderWidth;
    static constexpr int FrameHeight = 2 * BorderWidth + CaptionHeight;
    static constexpr int CaptionIconSize = 16;
    // How long a window moved onto the screen waits for its controls' pictures at most, in
    // milliseconds: a control whose picture never comes (a hung web process) must not keep it
    // hidden.
    static constexpr unsigned RevealWait = 1000;

    explicit TForm(std::string name);
    ~TForm() override;

    Gtk::Widget& Widget() override { return m_frame; }
    PlacementBox& ClientBox() override { return m_client; }
    Gtk::Window& Window() { return m_window; }

    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const { return Width() - FrameWidth; }
    int ClientHeight() const { return Height() - FrameHeight; }
    void SetClientWidth(int width) { SetWidth(width + FrameWidth); }
    void SetClientHeight(int height) { SetHeight(height + FrameHeight); }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    TFont& Font() { return m_font; }

    // Whether the window lies wholly above the top edge of the whole screen, and so is kept unseen.
    bool OutOfSight() const;

    void SetVisible(bool visible) override;
    void Close();

    TNotifyEvent OnCreate;
    // The shortcuts of the whole window: they act wherever the focus is, in a web view as well,
    // before the control with the focus sees the key.
    const std::vector<TShortCut>& ShortCuts() const { return m_shortCuts; }
    void SetShortCuts(std::vector<TShortCut> shortCuts) { m_shortCuts = std::move(shortCuts); }
    TNotifyEvent OnShortCut;
    // Called when the window has been closed and hidden.
    std::function<void()> OnClosed;

    // The components that the layout created, in creation order; the form owns them.
    void Adopt(std::unique_ptr<TComponent> component);
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return m_components; }
    TComponent* FindComponent(std::string_view name) const;
    void ReleaseComponents();

    bool SetProperty(std::string_view key, const LayoutValue& value) override;
    bool SetEvent(std::string_view event, const std::any& handler) override;
    // Skins the window and its controls once the layout has been read.
    void Loaded() override;

protected:
    // Runs the create handler; an error in it is reported and the window is still created.
    void DoCreate();

private:
    void BuildFrame();
    void ApplySize();
    void ApplyPosition();
    void UpdateSight();
    void Conceal();
    void ApplyConcealedShape();
    void RevealWhenDrawn();
    void StopRevealing();
    void RevealIfDrawn();
    void Reveal();
    bool DrawnAtSize();
    void ShowWindowMenu(GdkEvent* event);
    void ShowCaptionIcon();
    bool OnCaptionButton(GdkEventButton* event);
    bool OnConfigure(GdkEventConfigure* event);
    bool OnKey(GdkEventKey* event);

    Gtk::Window m_window;
    PlacementBox m_frame;
    Gtk::EventBox m_captionBar;
    Gtk::Box m_captionBox{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_captionIcon;
    Gtk::Label m_captionLabel;
    Gtk::Button m_minimizeButton, m_closeButton;
    std::unique_ptr<Gtk::Menu> m_windowMenu;
    PlacementBox m_client;

    std::string m_caption;
    TFont m_font;
    // Concealed: out of sight, empty shapes, no focus. Revealing: moved onto the screen, shown
    // once drawn there. Revealed: shown and taking input.
    enum class Sight { Unset, Concealed, Revealing, Revealed } m_sight = Sight::Unset;
    Glib::RefPtr<Gdk::FrameClock> m_revealClock;
    gulong m_afterPaint = 0;
    sigc::connection m_revealBound, m_compositedChanged;
    std::vector<TShortCut> m_shortCuts;
    std::vector<std::unique_ptr<TComponent>> m_components;
};

} // namespace sorvane::platform
