#include "ui/Unit1.h"

namespace sorvane::ui {

// Compiled into each executable with its own pair of hosts.
SorvaneHosts BuiltinHosts() {
    return {SORVANE_START_HOST, SORVANE_SEARCH_HOST};
}

} // namespace sorvane::ui
