// sorvane-baseline [--without-gl] [--engine-scroll-bars] START-URL [SHOP-URL]: what the benchmark
// compares Sorvane with. A bare GTK window with one WebKitGTK view, set up as Sorvane sets up its
// engine (one context with the sandbox on; each view with settings and user content of its own),
// that does only the job of Sorvane's first placement: it loads the start page while out of sight
// and, when the page is complete, shows itself at 989 x 685, centred as Sorvane centres itself.
// Everything else, hardware acceleration included, is left at the engine's defaults: this is what
// the engine costs a window of the user's own, whatever Sorvane chooses.
//
// --without-gl draws both views without GL (hardware acceleration NEVER), as Sorvane draws its
// pages: then it is the floor for this engine, what the same job costs at the least.
//
// It goes out of sight the same way Sorvane does (mapped, opacity 0, no input) rather than
// staying unmapped: then the window manager maps both windows before their pages load, and an
// observer of the X server sees the same last step for both, the opacity going back to opaque.
//
// The first view hides its scroll bars with the style sheet Sorvane's start page gets, so that
// both show the same picture: the engine's own overlay scroll bars repaint without end (a third
// of a CPU under Xvfb), which would make the floor no floor. --engine-scroll-bars keeps them, to
// measure that cost.
//
// SIGUSR1 does the job of Sorvane's first shop search: a second view of its own, with the
// engine's defaults as Sorvane's result view has them, in a window of the shop mode's size,
// loads SHOP-URL while the first view stays alive behind it. Each SIGUSR1 after that loads
// SHOP-URL again in the same view, as Sorvane's search button does.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int PlacedWidth = 989, PlacedHeight = 685;
constexpr int ShopWidth = 521, ShopHeight = 467;
// The result view of the shop mode, as Sorvane lays it out.
constexpr int ShopViewWidth = 511, ShopViewHeight = 387;

struct Baseline {
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebView* shopView = nullptr;
    std::string shopUrl;
    bool withoutGL = false;
    bool placed = false;
};

// The same sheet as Sorvane's start page gets.
constexpr const char* NoScrollBarsSheet =
    "html { scrollbar-width: none !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }";

WebKitWebView* NewView(WebKitWebContext* context, bool scrollBars, bool withoutGL) {
    WebKitSettings* settings = webkit_settings_new();
    if (withoutGL)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!scrollBars) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(NoScrollBarsSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                     settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    return view;
}

void Reveal(GtkWidget* window, bool reveal) {
    gtk_widget_set_opacity(window, reveal ? 1.0 : 0.0);
    if (reveal) {
        gtk_widget_input_shape_combine_region(window, nullptr);
    } else {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(window, empty);
        cairo_region_destroy(empty);
    }
}

void Place(Baseline& b) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle screen{0, 0, 0, 0};
    if (monitor)
        gdk_monitor_get_geometry(monitor, &screen);
    gtk_window_move(GTK_WINDOW(b.window), (screen.width - PlacedWidth) / 2,
                    (screen.height - PlacedHeight) / 2 - 10);
    Reveal(b.window, true);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& b = *static_cast<Baseline*>(data);
    if (event != WEBKIT_LOAD_FINISHED || b.placed)
        return;
    b.placed = true;
    Place(b);
}

gboolean OnShopSearch(gpointer data) {
    auto& b = *static_cast<Baseline*>(data);
    if (b.shopUrl.empty())
        return G_SOURCE_CONTINUE;
    if (b.shopView) {
        webkit_web_view_load_uri(b.shopView, b.shopUrl.c_str());
        return G_SOURCE_CONTINUE;
    }
    b.shopView = NewView(b.context, true, b.withoutGL);
    GtkWidget* shop = GTK_WIDGET(b.shopView);
    gtk_widget_set_size_request(shop, ShopViewWidth, ShopViewHeight);
    gtk_widget_set_halign(shop, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(shop, GTK_ALIGN_END);
    gtk_widget_hide(GTK_WIDGET(b.view));
    gtk_box_pack_start(GTK_BOX(b.box), shop, TRUE, TRUE, 0);
    gtk_widget_show(shop);
    gtk_widget_set_size_request(b.box, ShopWidth, ShopHeight);
    webkit_web_view_load_uri(b.shopView, b.shopUrl.c_str());
    return G_SOURCE_CONTINUE;
}

gboolean OnTerminate(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    bool engineScrollBars = false, withoutGL = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (std::strcmp(argv[1], "--engine-scroll-bars") == 0)
            engineScrollBars = true;
        else if (std::strcmp(argv[1], "--without-gl") == 0)
            withoutGL = true;
        else
            break;
    }
    if (argc < 2 || argc > 3 || std::strncmp(argv[1], "--", 2) == 0) {
        std::fprintf(stderr, "usage: sorvane-baseline [--without-gl] [--engine-scroll-bars] "
                             "START-URL [SHOP-URL]\n");
        return 2;
    }
    // Sorvane runs on X11 only; so does its floor.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "sorvane-baseline: cannot open the X display\n");
        return 1;
    }

    Baseline b;
    b.withoutGL = withoutGL;
    if (argc == 3)
        b.shopUrl = argv[2];
    b.context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(b.context, TRUE);

    b.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(b.window), "sorvane-baseline");
    gtk_window_set_decorated(GTK_WINDOW(b.window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(b.window), FALSE);
    g_signal_connect(b.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    b.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(b.box, PlacedWidth, PlacedHeight);
    gtk_container_add(GTK_CONTAINER(b.window), b.box);
    b.view = NewView(b.context, engineScrollBars, withoutGL);
    gtk_box_pack_start(GTK_BOX(b.box), GTK_WIDGET(b.view), TRUE, TRUE, 0);
    g_signal_connect(b.view, "load-changed", G_CALLBACK(OnLoadChanged), &b);

    // As Sorvane does: the page is asked for first, then the window is shown out of sight,
    // where Sorvane's stored layout puts it, until the page is complete.
    webkit_web_view_load_uri(b.view, argv[1]);
    gtk_window_move(GTK_WINDOW(b.window), 0, -1000);
    gtk_widget_realize(b.window);
    Reveal(b.window, false);
    gtk_widget_show_all(b.window);

    g_unix_signal_add(SIGUSR1, OnShopSearch, &b);
    g_unix_signal_add(SIGTERM, OnTerminate, nullptr);
    g_unix_signal_add(SIGINT, OnTerminate, nullptr);
    gtk_main();
    return 0;
}
