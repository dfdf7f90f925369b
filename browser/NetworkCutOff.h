#pragma once

#include <functional>

#include <sigc++/sigc++.h>

#include "browser/MemoryWatch.h"

namespace sorvane::browser {

// A view's load cut off by the memory watch: the network process that carried it was ended for
// its memory. A page that was loading then is what made it grow (an answer that inflated without
// end), so the view stops it and shows that it was stopped, rather than the engine's error page,
// and does not load it again by itself. What the page had sent before is still on its way into the
// view's web process, so the stop cannot wait for the engine to report the failed load.
class TNetworkCutOff {
public:
    TNetworkCutOff() = default;
    ~TNetworkCutOff() { m_connection.disconnect(); }
    TNetworkCutOff(const TNetworkCutOff&) = delete;
    TNetworkCutOff& operator=(const TNetworkCutOff&) = delete;

    // Calls stop each time the engine's network process is ended for its memory by the watch.
    void Watch(TMemoryWatch& watch, std::function<void()> stop) {
        m_connection.disconnect();
        m_connection = watch.NetworkEnded().connect(std::move(stop));
    }

private:
    sigc::connection m_connection;
};

} // namespace sorvane::browser
