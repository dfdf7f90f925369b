#pragma once

// The stored layout: a GKeyFile with one group per component in creation order. Each group names
// its Class and Parent, then its properties; event properties name a handler of the window.

#include <any>
#include <map>
#include <string>
#include <string_view>

namespace sorvane::platform {

class LayoutClasses;
class TForm;

// The window's handlers, by name; each is a TNotifyEvent or another event type of the component
// that it is bound to.
using LayoutHandlers = std::map<std::string, std::any>;

// Reads the layout at a resource path into a form: creates every component (owned by the form),
// sets parents, properties and events. Throws LayoutError; on error nothing of the layout stays.
void LoadLayout(TForm& form, const std::string& resourcePath, const LayoutClasses& classes,
                const LayoutHandlers& handlers);
// The same from the layout's text; source names it in errors.
void LoadLayoutText(TForm& form, const std::string& source, std::string_view text,
                    const LayoutClasses& classes, const LayoutHandlers& handlers);

} // namespace sorvane::platform
