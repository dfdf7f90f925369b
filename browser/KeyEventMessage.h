#pragma once

#include <gdk/gdk.h>

#include "browser/DocHostUIHandler.h"

namespace sorvane::browser {

// The window message that a key event stands for: WM_KEYDOWN or WM_KEYUP, or their system
// forms while Alt is held, with the key's virtual-key code.
host::MSG KeyEventMessage(const GdkEventKey& event);

} // namespace sorvane::browser
