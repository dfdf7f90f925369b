#pragma once

// Waiting on the default main context, for every test that runs one: with a display or without.

#include <functional>

namespace loop {

// Iterates the default main context until the condition holds or the time is up; returns the
// condition. The default bound is generous: a loaded machine with one core is slow, not broken.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
// Iterates the main context for a while. Only to show that something does not happen, and only
// after a sign that it would have happened by now.
void Pump(int milliseconds);

} // namespace loop
