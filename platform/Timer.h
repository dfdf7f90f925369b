#pragma once

#include <string>

#include "platform/Components.h"

namespace sorvane::platform {

// A timer on the main loop: while Enabled, OnTimer runs every Interval milliseconds. Setting
// either property starts the count again. An Interval of 0 runs nothing.
class TTimer : public TComponent {
public:
    explicit TTimer(std::string name) : TComponent(std::move(name)) { Restart(); }
    ~TTimer() override { m_tick.disconnect(); }
    const char* ClassName() const override { return "TTimer"; }

    unsigned Interval() const { return m_interval; }
    void SetInterval(unsigned milliseconds);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

private:
    void Restart();
    bool Tick();

    unsigned m_interval = 1000;
    bool m_enabled = true;
    sigc::connection m_tick;
};

} // namespace sorvane::platform
