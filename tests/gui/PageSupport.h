#pragma once

// The pages in the window's views as the display tests read and click them, and the servers
// behind them.

#include <string>

#include <gio/gio.h>

#include "browser/WebBrowser.h"

namespace gui {

using namespace sorvane::browser;
using namespace sorvane::browser::host;

// Runs JavaScript in the view's page and returns its result as a string.
std::string Script(TWebBrowser* browser, const std::string& script);
std::string Title(TWebBrowser* browser);
std::string Text(TWebBrowser* browser);
// The view's address, empty before it has one.
std::string Uri(TWebBrowser* browser);
// Clicks the middle of the page's element with real input.
void ClickElement(TWebBrowser* browser, const std::string& selector);
// Clicks near the view's top-left corner, where every page has something.
void ClickInView(TWebBrowser* browser);

// A port on 127.0.0.3 that nothing listens on, for now.
guint ClosedPort();

// A certificate for 127.0.0.1 with its private key, signed by itself: one that nobody trusts.
// Made once for the process, with openssl; a new reference.
GTlsCertificate* SelfSignedCertificate();

} // namespace gui
