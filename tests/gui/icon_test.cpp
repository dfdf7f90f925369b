// The application icon as the window list sees it: the real program publishes every size of the
// icon on its window, each exactly the committed picture, and no icon of the window's own.

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/wait.h>

#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

Display* XDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// A 32-bit property as its items.
std::vector<unsigned long> Cardinals(Window w, const char* name) {
    Display* dpy = XDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, XA_CARDINAL,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            // Only the low 32 bits of each long are the item; Xlib may sign-extend them.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                items.push_back(values[i] & 0xffffffffu);
        }
        XFree(data);
    }
    return items;
}

std::string Utf8Property(Window w, const char* name) {
    Display* dpy = XDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// The program's main window: its toplevel with the program's PID and the window's caption (GDK
// puts the PID on its hidden group leader as well).
Window FindMainWindow(GPid pid, Window root = 0) {
    Display* dpy = XDisplay();
    if (!root)
        root = DefaultRootWindow(dpy);
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        const auto owner = Cardinals(children[i], "_NET_WM_PID");
        if (!owner.empty() && owner[0] == static_cast<unsigned long>(pid) &&
            Utf8Property(children[i], "_NET_WM_NAME") == "Sorvane V9.1")
            found = children[i];
        else
            found = FindMainWindow(pid, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

// One image of _NET_WM_ICON: width, height and width * height pixels as 0xAARRGGBB.
struct IconImage {
    int width = 0, height = 0;
    std::vector<unsigned long> argb;
};

std::vector<IconImage> IconImages(const std::vector<unsigned long>& property) {
    std::vector<IconImage> images;
    for (size_t i = 0; i + 2 <= property.size();) {
        IconImage image{int(property[i]), int(property[i + 1]), {}};
        const size_t n = size_t(image.width) * size_t(image.height);
        if (i + 2 + n > property.size())
            break;
        image.argb.assign(property.begin() + i + 2, property.begin() + i + 2 + n);
        images.push_back(std::move(image));
        i += 2 + n;
    }
    return images;
}

// A committed icon picture in the same form (straight, not premultiplied, alpha).
IconImage Committed(int size) {
    auto pixbuf =
        Gdk::Pixbuf::create_from_file(std::string(SORVANE_SOURCE_DIR) +
                                      "/resources/icons/sorvane-" + std::to_string(size) + ".png");
    IconImage image{pixbuf->get_width(), pixbuf->get_height(), {}};
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        for (int x = 0; x < image.width; ++x) {
            const guint8* p = row + x * pixbuf->get_n_channels();
            image.argb.push_back((unsigned long)p[3] << 24 | (unsigned long)p[0] << 16 |
                                 (unsigned long)p[1] << 8 | p[2]);
        }
    }
    return image;
}

TEST(ProgramIcon, TheWindowListGetsEverySizeOfTheCommittedIcon) {
    Gtk::Main::init_gtkmm_internals();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    sorvane::site::DemoSite site{{"127.0.0.1", "127.0.0.2"}, SORVANE_DEMO_PORT};

    GPid pid = 0;
    const std::vector<std::string> argv = {SORVANE_DEMO_EXE};
    Glib::spawn_async("", argv, Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &pid);
    Window w = 0;
    std::vector<unsigned long> property;
    gui::PumpUntil([&] {
        // Windows come and go while the tree is walked; a vanished one is no failure.
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        if (!w)
            w = FindMainWindow(pid);
        if (w)
            property = Cardinals(w, "_NET_WM_ICON");
        gdk_x11_display_error_trap_pop_ignored(display);
        return !property.empty();
    });
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Glib::spawn_close_pid(pid);
    ASSERT_NE(w, 0u) << "the program's window did not come up";

    const std::vector<IconImage> images = IconImages(property);
    std::vector<int> sizes;
    for (const IconImage& image : images)
        sizes.push_back(image.width);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48}));
    for (const IconImage& image : images) {
        SCOPED_TRACE("size " + std::to_string(image.width));
        const IconImage expected = Committed(image.width);
        EXPECT_EQ(image.height, expected.height);
        ASSERT_EQ(image.argb.size(), expected.argb.size());
        for (size_t i = 0; i < image.argb.size(); ++i) {
            if (image.argb[i] != expected.argb[i]) {
                ADD_FAILURE() << "not the committed picture at (" << i % image.width << ", "
                              << i / image.width << "): " << std::hex << image.argb[i]
                              << " instead of " << expected.argb[i];
                break;
            }
        }
    }
}

} // namespace
