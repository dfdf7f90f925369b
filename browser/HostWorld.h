#pragma once

namespace sorvane::browser {

// The script world of the program's own scripts in a page: the page's scripts cannot reach it,
// nor the message handlers registered in it.
inline constexpr const char* HostWorld = "sorvane";

} // namespace sorvane::browser
