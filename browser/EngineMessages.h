#pragma once

#include <string>

namespace sorvane::browser {

// The engine's network process never sets its locale: it runs in the C locale whatever the user's
// language, and what it reports (a refused connection, a name that does not resolve, a broken
// download) comes in English although the catalogues it would use are installed. This process
// runs in the user's locale; here such a message is said again through those catalogues: a
// message of the engine, its network library, GLib or the C library as a whole, or one of GLib's
// network messages that wrap another ("Could not connect to %s: " and the reason). A message
// that is none of these, or one in a locale that has no translation for it, stays as it is.
std::string InUserLanguage(const std::string& message);

} // namespace sorvane::browser
