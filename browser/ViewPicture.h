#pragma once

#include <gtk/gtk.h>

namespace sorvane::browser {

// Whether the engine's view shows a whole picture of its page at its current size. The view draws
// the last frame that its web process sent; right after the view has grown, the area that frame
// does not cover is left undrawn (black on the screen) until the web process has drawn the page
// at the new size. The engine says nothing of that, so the view's own drawing is looked at: its
// far corner is drawn, opaque, once the frame covers the view. Pages are opaque; a page that is
// not yet there at all (nothing committed) has no picture either.
bool ViewHasPicture(GtkWidget* view);

} // namespace sorvane::browser
