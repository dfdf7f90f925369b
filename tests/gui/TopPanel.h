#pragma once

namespace gui {

// A panel along the top edge of the screen, as desktops have: a dock window that reserves its
// height there (_NET_WM_STRUT_PARTIAL), which the window manager takes off the work area. It goes
// with the object.
class TopPanel {
public:
    explicit TopPanel(int height);
    ~TopPanel();
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

private:
    unsigned long m_window = 0;
};

} // namespace gui
