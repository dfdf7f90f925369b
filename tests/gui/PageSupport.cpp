/*
 * Reads pages by running scripts in a view, clicks them with real pointer input, and supplies a
 * free port and a certificate for server tests. Clicks add a position inside the view to the
 * view's root origin, so the view must be on the screen where GTK says it is.
 */
#include "tests/gui/PageSupport.h"

#include <cstdio>
#include <vector>

#include <glib/gstdio.h>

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
    // The body is null early in a load; that reads as empty text instead of a script error.
    return Script(browser, "document.body ? document.body.innerText : ''");
}

std::string Uri(TWebBrowser* browser) {
    const gchar* uri = webkit_web_view_get_uri(browser->View());
    return uri ? uri : "";
}

// The rectangle is relative to the view, so its middle plus the view's origin is the root
// position: left 10 and width 30 give 25, and in a view at 100 the click lands at 125. The
// selector goes between single quotes in the script and must not hold one itself.
void ClickElement(TWebBrowser* browser, const std::string& selector) {
    const std::string where = Script(
        browser, "(() => { const r = document.querySelector('" + selector +
                     "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                     "Math.round(r.top + r.height / 2); })()");
    int x = 0, y = 0;
    // Anything but two numbers ends the function here, before a click could land in the wrong
    // place.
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
    // The temporary server lives only until this statement ends; just its port number is kept.
    return sorvane::site::DemoSite({"127.0.0.3"}).Port();
}

GTlsCertificate* SelfSignedCertificate() {
    // The lambda runs once, on the first call. A failure is kept too: later calls then return null
    // without another try.
    static GTlsCertificate* const made = [] {
        const sorvane::glib::String folder(g_dir_make_tmp("sorvane-tls-XXXXXX", nullptr));
        const std::string key = std::string(folder.get()) + "/key.pem";
        const std::string certificate = std::string(folder.get()) + "/certificate.pem";
        const std::string argv[] = {"openssl",
                                    "req",
                                    "-x509",
                                    "-newkey",
                                    "ec",
                                    "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1",
                                    "-nodes",
                                    "-days",
                                    "2",
                                    "-subj",
                                    "/CN=127.0.0.1",
                                    "-keyout",
                                    key,
                                    "-out",
                                    certificate};
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        gint status = -1;
        GError* error = nullptr;
        gchar* errors = nullptr;
        const bool ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                      nullptr, nullptr, &errors, &status, &error);
        // A true result says only that openssl could be run; its exit status is judged separately.
        EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
            << (error ? error->message : "") << (errors ? errors : "");
        g_clear_error(&error);
        g_free(errors);
        GTlsCertificate* loaded =
            g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), &error);
        EXPECT_TRUE(loaded) << (error ? error->message : "");
        g_clear_error(&error);
        // The certificate is in memory by now, and the folder must be empty before it can be
        // removed.
        g_remove(key.c_str());
        g_remove(certificate.c_str());
        g_rmdir(folder.get());
        return loaded;
    }();
    // The static pointer keeps its own reference, so the caller must release the one it gets.
    return made ? G_TLS_CERTIFICATE(g_object_ref(made)) : nullptr;
}

} // namespace gui
