#include "browser/ViewPicture.h"

#include <memory>

namespace sorvane::browser {

bool ViewHasPicture(GtkWidget* view) {
    if (!gtk_widget_is_drawable(view))
        return false;
    const int width = gtk_widget_get_allocated_width(view);
    const int height = gtk_widget_get_allocated_height(view);
    // One pixel, cleared to transparent: the view draws only the part of its frame that covers it.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), &cairo_surface_destroy);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                                &cairo_destroy);
    cairo_translate(cr.get(), 1 - width, 1 - height);
    gtk_widget_draw(view, cr.get());
    cairo_surface_flush(surface.get());
    const auto* pixel =
        reinterpret_cast<const guint32*>(cairo_image_surface_get_data(surface.get()));
    return (*pixel >> 24) == 0xff;
}

} // namespace sorvane::browser
