// demo-site PORT [--thumbnails N] [ADDRESS ...]: serves the demo web site on loopback until SIGTERM
// or SIGINT. The demo build of the program points its two servers at 127.0.0.1:PORT and
// 127.0.0.2:PORT. With --thumbnails, each shop search's answer lists N new pictures (the
// benchmark's picture-heavy searches).

#include "tools/site/DemoSite.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Keeping the source leaves GLib's signal handler installed, so a second SIGTERM or SIGINT while
// the site closes does not end the process by the default action.
gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

// Takes plain decimal digits from 0 to 65535; a sign, a blank or 65536 fails and leaves port as it
// was.
bool ParsePort(const char* text, guint& port) {
    guint64 value = 0;
    if (!g_ascii_string_to_unsigned(text, 10, 0, 65535, &value, nullptr)) {
        return false;
    }
    port = static_cast<guint>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    guint port = 0;
    guint64 thumbnails = 0;
    // Index in argv of the first address: 2 after PORT alone, 4 once "--thumbnails N" has been
    // taken.
    int first = 2;
    if (argc >= 4 && std::string(argv[2]) == "--thumbnails" &&
        g_ascii_string_to_unsigned(argv[3], 10, 0, 1000, &thumbnails, nullptr)) {
        first = 4;
    }
    // A bad N, such as 1001, leaves first at 2, so "--thumbnails" itself is caught here as an
    // unknown option and not taken for an address.
    if (argc < 2 || !ParsePort(argv[1], port) ||
        (first == 2 && argc > 2 && std::string(argv[2]).rfind("--", 0) == 0)) {
        std::fprintf(stderr, "usage: demo-site PORT [--thumbnails N] [ADDRESS ...]\n"
                             "  PORT 0 picks a free port; addresses default to 127.0.0.1 and "
                             "127.0.0.2;\n  N new pictures (up to 1000) in each shop search's "
                             "answer\n");
        return 2;
    }
    std::vector<std::string> addresses(argv + first, argv + argc);
    if (addresses.empty()) {
        addresses = {"127.0.0.1", "127.0.0.2"};
    }

    try {
        sorvane::site::DemoSite site(addresses, port);
        site.SetThumbnails(thumbnails);
        site.OnRequest([](const sorvane::site::DemoSite::Request& r) {
            std::fprintf(stderr, "demo-site: %s %s %s\n", r.method.c_str(), r.host.c_str(),
                         r.Target().c_str());
        });

        std::string line = "demo-site: listening on";
        for (size_t i = 0; i < site.AddressCount(); ++i) {
            line += (i == 0 ? " " : " and ") + site.Url(i, "/");
        }
        // Url() carries the port really bound, so a caller that passed 0 can read it here. The
        // flush matters because stdout to a pipe is buffered and the loop below prints nothing
        // more to it.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);

        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_signal_add(SIGTERM, Quit, loop);
        g_unix_signal_add(SIGINT, Quit, loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
