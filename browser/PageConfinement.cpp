#include "browser/PageConfinement.h"

#include "platform/GLibHandles.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

void TPageConfinement::Configure(WebKitSettings* settings) {
    // A page's request for the screen fails in the page, as in a browser without fullscreen: a
    // click-started one made the fixed-size window fill the screen under some window managers.
    webkit_settings_set_enable_fullscreen(settings, FALSE);
}

TPageConfinement::TPageConfinement(WebKitWebView* view) : m_view(view) {
    Connect<&TPageConfinement::HandlePermission>(view, "permission-request", this);
    Connect<&TPageConfinement::HandleEnterFullscreen>(view, "enter-fullscreen", this);
    Connect<&TPageConfinement::HandleAuthenticate>(view, "authenticate", this);
    Connect<&TPageConfinement::HandleMapped>(view, "map", this);
    Connect<&TPageConfinement::HandleUnmapped>(view, "unmap", this);
    // Made out of sight, it stays unheard until it is first shown.
    webkit_web_view_set_is_muted(view, !gtk_widget_get_mapped(GTK_WIDGET(view)));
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

// Whatever the settings leave through: the window never goes fullscreen for a page.
bool TPageConfinement::HandleEnterFullscreen() {
    return true;
}

bool TPageConfinement::HandleAuthenticate(WebKitAuthenticationRequest* request) {
    // A password sent over plain HTTP is anyone's on the way, and a page there may ask for one
    // in any site's name: the engine's dialog asks for it without offering to remember it.
    const std::unique_ptr<WebKitSecurityOrigin, glib::Deleter<webkit_security_origin_unref>> origin(
        webkit_authentication_request_get_security_origin(request));
    const gchar* scheme = origin ? webkit_security_origin_get_protocol(origin.get()) : nullptr;
    if (!scheme || g_ascii_strcasecmp(scheme, "https") != 0)
        webkit_authentication_request_set_can_save_credentials(request, FALSE);
    return false; // the engine's own dialog asks
}

// A view hidden by a switch of mode keeps its page, which goes on as before but is not heard.
void TPageConfinement::HandleMapped() {
    webkit_web_view_set_is_muted(m_view, FALSE);
}
void TPageConfinement::HandleUnmapped() {
    webkit_web_view_set_is_muted(m_view, TRUE);
}

} // namespace sorvane::browser
