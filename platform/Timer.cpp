#include "platform/Timer.h"

#include "platform/Application.h"

namespace sorvane::platform {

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
    // The handler may stop the timer or start it anew; either ends this count. An error in it
    // does not: glibmm's own guard would stop the timer.
    const sigc::connection tick = m_tick;
    if (OnTimer)
        RunGuarded([&] { OnTimer(this); });
    return tick.connected();
}

} // namespace sorvane::platform
