#pragma once

#include <initializer_list>

namespace gui {

// Presses a key through XTest while the modifier keys are held down, as the user would: first
// the modifiers in order, then the key, then all released. Waits for the server.
void PressChord(std::initializer_list<unsigned> modifierKeysyms, unsigned keysym);

} // namespace gui
