#include "tests/gui/PageSupport.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

namespace gui {

std::string Script(TWebBrowser* browser, const std::string& script) {
    return EvaluateScript(browser->View(), script);
}

std::string Title(TWebBrowser* browser) {
    return Script(browser, "document.title");
}

std::string Text(TWebBrowser* browser) {
    return Script(browser, "document.body ? document.body.innerText : ''");
}

std::string Uri(TWebBrowser* browser) {
    const gchar* uri = webkit_web_view_get_uri(browser->View());
    return uri ? uri : "";
}

void ClickElement(TWebBrowser* browser, const std::string& selector) {
    const std::string where = Script(
        browser, "(() => { const r = document.querySelector('" + selector +
                     "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                     "Math.round(r.top + r.height / 2); })()");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), "%d %d", &x, &y), 2) << selector << ": " << where;
    int vx = 0, vy = 0;
    RootOrigin(*Glib::wrap(GTK_WIDGET(browser->View())), vx, vy);
    ClickAt(vx + x, vy + y);
}

void ClickInView(TWebBrowser* browser) {
    int x = 0, y = 0;
    RootOrigin(*Glib::wrap(GTK_WIDGET(browser->View())), x, y);
    ClickAt(x + 40, y + 40);
}

guint ClosedPort() {
    return sorvane::site::DemoSite({"127.0.0.3"}).Port();
}

} // namespace gui
