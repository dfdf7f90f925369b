#pragma once

// What the program would hide from a test that looks only at the window: a GLib warning or
// critical, and a web process that ended without being asked (the program's own reload covers
// it). Either fails the running test, unless the test declared that it provokes it, or it comes
// from outside our code (listed in HiddenFaults.cpp, with the reason).

#include <string>
#include <string_view>

namespace gui {

// Installs the checks; the display tests' main calls it before the first test.
void FailOnHiddenFaults();

// Whether a warning or critical is accepted now: from outside our control, or declared.
bool AcceptedWarning(std::string_view domain, std::string_view message);

// For its lifetime, a warning whose message holds the text is what the test provokes (a page the
// program refuses, a helper that is missing). The test fails when none came.
class ExpectWarning {
public:
    explicit ExpectWarning(std::string text);
    ~ExpectWarning();
    ExpectWarning(const ExpectWarning&) = delete;
    ExpectWarning& operator=(const ExpectWarning&) = delete;
    // How many such warnings have come so far.
    int Count() const;

private:
    std::string m_text;
};

// For its lifetime, web processes may end unasked: the test kills them, or holds them to a
// memory limit that their page exceeds.
class ExpectWebProcessEnds {
public:
    ExpectWebProcessEnds();
    ~ExpectWebProcessEnds();
    ExpectWebProcessEnds(const ExpectWebProcessEnds&) = delete;
    ExpectWebProcessEnds& operator=(const ExpectWebProcessEnds&) = delete;
};

} // namespace gui
