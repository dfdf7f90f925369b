#include "platform/DisplayEvents.h"

#include <gtk/gtk.h>

namespace sorvane::platform {

namespace {

bool installed = false;
// The innermost event from the display that GTK handles now, or null: a handler may run a loop
// of its own (a modal dialog), in which the engine hands over its copies.
const GdkEvent* current = nullptr;

bool SameKey(const GdkEventKey& a, const GdkEventKey& b) {
    return a.type == b.type && a.time == b.time && a.hardware_keycode == b.hardware_keycode &&
           a.keyval == b.keyval && a.state == b.state;
}

} // namespace

void TDisplayEvents::Install() {
    gdk_event_handler_set(&TDisplayEvents::Handle, nullptr, nullptr);
    installed = true;
}

void TDisplayEvents::EnsureInstalled() {
    if (!installed)
        Install();
}

void TDisplayEvents::Handle(GdkEvent* event, gpointer) {
    Dispatch(event);
}

void TDisplayEvents::Dispatch(GdkEvent* event) {
    const GdkEvent* outer = current;
    current = event;
    gtk_main_do_event(event);
    current = outer;
}

bool TDisplayEvents::IsFromDisplay(const GdkEvent& event) {
    if (!current)
        return false;
    if (&event == current)
        return true;
    // GTK hands a key on as it came, or as a copy of its own (to a grab); the engine's copy of a
    // key is a copy too, but of a key handled before this one.
    const bool keys = (event.type == GDK_KEY_PRESS || event.type == GDK_KEY_RELEASE) &&
                      (current->type == GDK_KEY_PRESS || current->type == GDK_KEY_RELEASE);
    return keys && SameKey(event.key, current->key);
}

} // namespace sorvane::platform
