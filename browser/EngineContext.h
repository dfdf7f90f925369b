#pragma once

#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "browser/SandboxFolders.h"
#include "platform/GLibHandles.h"

namespace sorvane::browser {

class TMemoryWatch;

// The engine's switch for GL compositing, set for the engine only (PrepareEngine).
inline constexpr const char* EngineCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

// The engine's process-wide choices, made first in main: they go through the environment, which
// must not change once GTK and the engine have started threads that read it.
void PrepareEngine();
// The desktop setting that the engine takes for all its views, made once GTK is up and before the
// first view: classic scroll bars (see the definition).
void ChooseEngineScrollBars();

// The memory of its own, in megabytes, at which a web process is ended, and the network process.
struct TEngineLimits {
    // Far above what the heaviest pages hold (the README's figures), so real pages have ample
    // room. The network process holds little, more while pages load; half a gigabyte keeps the
    // whole tree, one page at its limit included, below 2 GB.
    unsigned webProcessMb = 1024;
    unsigned networkProcessMb = 512;
};

// The engine for every browser of the program, made once by the program and handed to its
// browser controls before their first navigation: the web context with the web processes
// sandboxed, what it keeps of the web between runs, the watch that holds its processes to their
// limits, and the downloads its views start. Each view still gets a web process, settings and
// user content of its own: views that share a process also share style sheets and script
// handlers, and die together.
class TEngineContext {
public:
    explicit TEngineContext(TEngineLimits limits = {});
    // Made after the views of the context are gone: removes what the sandbox left for the
    // processes that have ended.
    ~TEngineContext();
    TEngineContext(const TEngineContext&) = delete;
    TEngineContext& operator=(const TEngineContext&) = delete;

    WebKitWebContext* Context() const { return m_context.get(); }
    TMemoryWatch& MemoryWatch() const { return *m_watch; }

    // The downloads that the view starts go to take; without one (or after null) they are
    // refused. Kept on the view, which the engine may hold a while after its control.
    void RouteDownloads(WebKitWebView* view, std::function<void(WebKitDownload*)> take);

private:
    void HandleDownloadStarted(WebKitDownload* download);

    TSandboxFolders m_sandboxFolders; // noted before the first process of the engine
    std::unique_ptr<TMemoryWatch> m_watch;
    sorvane::glib::Object<WebKitWebContext> m_context;
};

} // namespace sorvane::browser
