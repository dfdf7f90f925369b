#pragma once

#include <gdk/gdk.h>

namespace sorvane::platform {

// Tells the events that come from the display from those that a library hands to GTK itself with
// gtk_main_do_event, as the web engine does with its copy of a key that a page did not consume.
// GDK hands every event from the display to the one function set with gdk_event_handler_set(),
// which GTK sets to gtk_main_do_event; ours notes the event and passes it on to GTK.
class TDisplayEvents {
public:
    // Puts ours in GTK's place, once GTK is up (again: in the place of another).
    static void Install();
    // Installs ours where it never was: in a program or test without the application object.
    static void EnsureInstalled();
    // Whether the event is the one from the display that is being handled now (or one that the
    // program hands on as such, Dispatch), a copy that GTK made of it on its way included.
    static bool IsFromDisplay(const GdkEvent& event);
    // Hands an event that came from the display earlier to GTK as such.
    static void Dispatch(GdkEvent* event);

private:
    static void Handle(GdkEvent* event, gpointer);
};

} // namespace sorvane::platform
