#include "browser/PageConfinement.h"

#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

TPageConfinement::TPageConfinement(WebKitWebView* view) : m_view(view) {
    Connect<&TPageConfinement::HandlePermission>(view, "permission-request", this);
}

TPageConfinement::~TPageConfinement() {
    g_signal_handlers_disconnect_by_data(m_view, this);
}

bool TPageConfinement::HandlePermission(WebKitPermissionRequest* request) {
    // The engine would grant the pointer lock: the pointer hidden and every click, on the tabs
    // and the keyword box too, going to the page; and once a page has had it, this engine's
    // drawing without GL never paints the view again. Everything else the engine refuses by
    // itself.
    if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return false;
    webkit_permission_request_deny(request);
    return true;
}

} // namespace sorvane::browser
