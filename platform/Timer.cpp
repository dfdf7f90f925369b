#include "platform/Timer.h"

#include "platform/Application.h"
#include "platform/Layout.h"

void TTimer::SetInterval(unsigned milliseconds) {
    m_interval = milliseconds;
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    m_enabled = enabled;
    Restart();
}

void TTimer::Restart() {
    m_tick.disconnect();
    if (m_enabled && m_interval > 0)
        m_tick = Glib::signal_timeout().connect([this] { return Tick(); }, m_interval);
}

bool TTimer::Tick() {
    // The handler may stop the timer or start it anew; either ends this count.
    const sigc::connection tick = m_tick;
    if (OnTimer) {
        try {
            OnTimer(this);
        } catch (...) {
            Application->HandleException();
        }
    }
    return tick.connected();
}

bool TTimer::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Interval")
        SetInterval(static_cast<unsigned>(value.Int()));
    else if (key == "Enabled")
        SetEnabled(value.Bool());
    else
        return TComponent::SetProperty(key, value);
    return true;
}

bool TTimer::SetEvent(std::string_view event, const std::any& handler) {
    if (event != "OnTimer")
        return TComponent::SetEvent(event, handler);
    OnTimer = NotifyHandler(event, handler);
    return true;
}
