#include "browser/EngineContext.h"

#include "browser/Download.h"
#include "browser/MemoryWatch.h"
#include "browser/WebsiteData.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

namespace glib = sorvane::glib;

namespace {

// How often, in seconds, a web process measures its own memory to release its caches when it has
// grown: each measurement reads the process's whole memory map, some 18 ms of CPU, so it looks as
// seldom as the engine does by default. The limit itself is the memory watch's.
constexpr double MemoryPollInterval = 30.0;

// How long the end of the program waits for the engine's processes to end, to remove what their
// sandbox leaves; they end within milliseconds of their views.
constexpr int EngineEndWaitMs = 2000;

// Where a view keeps where its downloads go.
constexpr const char* DownloadsKey = "sorvane-downloads";
using DownloadTaker = std::function<void(WebKitDownload*)>;

} // namespace

void PrepareEngine() {
    // Every view draws without GL (TWebBrowser::EnsureEngine); said once for the process before
    // the engine starts, the engine also skips setting up GL for compositing that it would never
    // use, and the window is placed sooner (`make bench`). Like the backend, it is the program's
    // choice, not the environment's.
    g_setenv(EngineCompositingVariable, "1", TRUE);
}

void ChooseEngineScrollBars() {
    // Classic scroll bars, not the engine's overlay ones: those stay two seconds after every
    // load, scroll or pointer movement and then fade out over three more at 60 frames a second,
    // each frame a repaint in the web process and a redraw here, about a quarter of a second of
    // CPU per fade without GL (several times that with it). The engine takes this from the GTK
    // setting for all its views; the start view hides its bars anyway and the pickers' lists use
    // classic bars of their own.
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

// What the engine keeps of the web (cookies, local storage, IndexedDB, its cache) it keeps
// between runs, in the user's data and cache folders under the program's name (WebsiteData.h), so
// that a user who signs in stays signed in, also after an upgrade. The program itself keeps
// nothing.
TEngineContext::TEngineContext(TEngineLimits limits) {
    const WebsiteDataFolders kept = KeptWebsiteData();
    const glib::Object<WebKitWebsiteDataManager> manager(
        webkit_website_data_manager_new("base-data-directory", kept.data.c_str(),
                                        "base-cache-directory", kept.cache.c_str(), nullptr));
    const glib::String cookies(g_build_filename(kept.data.c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // A page that grows without end is ended at the limit instead of taking the machine's memory,
    // by the watch, which also sees a page that keeps the engine from looking and the network
    // process; the engine releases its caches before that.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, limits.webProcessMb);
    webkit_memory_pressure_settings_set_poll_interval(memory, MemoryPollInterval);
    m_watch = std::make_unique<TMemoryWatch>(limits.webProcessMb, limits.networkProcessMb);

    m_context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                    manager.get(), "memory-pressure-settings",
                                                    memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    webkit_web_context_set_sandbox_enabled(Context(), TRUE);
    Connect<&TEngineContext::HandleDownloadStarted>(Context(), "download-started", this);
}

TEngineContext::~TEngineContext() {
    g_signal_handlers_disconnect_by_data(Context(), this);
    m_sandboxFolders.RemoveEnded(EngineEndWaitMs);
}

void TEngineContext::RouteDownloads(WebKitWebView* view,
                                    std::function<void(WebKitDownload*)> take) {
    g_object_set_data_full(G_OBJECT(view), DownloadsKey,
                           take ? new DownloadTaker(std::move(take)) : nullptr,
                           [](gpointer taker) { delete static_cast<DownloadTaker*>(taker); });
}

void TEngineContext::HandleDownloadStarted(WebKitDownload* download) {
    // The downloads of every view of the context come here; each goes to its view's control.
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* take = view ? static_cast<DownloadTaker*>(g_object_get_data(G_OBJECT(view), DownloadsKey))
                      : nullptr;
    if (take)
        (*take)(download);
    else
        RefuseDownload(download);
}

} // namespace sorvane::browser
