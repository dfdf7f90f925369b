#include "browser/DocumentDrawn.h"

#include "browser/HostWorld.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

namespace {

// Once the document is parsed, the second animation frame comes after the first one has been
// drawn. In our own world, where the page cannot call the handler.
constexpr const char* DrawnScript =
    "document.addEventListener('DOMContentLoaded', function () {"
    "  requestAnimationFrame(function () { requestAnimationFrame(function () {"
    "    webkit.messageHandlers.sorvaneDrawn.postMessage(0);"
    "  }); });"
    "}, {once: true});";

constexpr const char* DrawnHandler = "sorvaneDrawn";

} // namespace

TDocumentDrawn::TDocumentDrawn(WebKitWebView* view, std::function<void()> drawn)
    : m_view(view), m_content(webkit_web_view_get_user_content_manager(view)),
      m_drawn(std::move(drawn)) {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        DrawnScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, HostWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(m_content, DrawnHandler,
                                                                         HostWorld);
    Connect<&TDocumentDrawn::HandleDrawn>(m_content, "script-message-received::sorvaneDrawn", this);
    Connect<&TDocumentDrawn::HandleLoadChanged>(m_view, "load-changed", this);
}

TDocumentDrawn::~TDocumentDrawn() {
    g_signal_handlers_disconnect_by_data(m_content, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
}

void TDocumentDrawn::HandleLoadChanged(WebKitLoadEvent event) {
    // What the document that the view leaves still sends is not about the next one.
    if (event == WEBKIT_LOAD_STARTED)
        m_told = true;
    else if (event == WEBKIT_LOAD_COMMITTED)
        m_told = false;
}

void TDocumentDrawn::HandleDrawn(WebKitJavascriptResult*) {
    if (std::exchange(m_told, true))
        return;
    m_drawn();
}

} // namespace sorvane::browser
