// Hostile pages in both views, with real input: downloads that only the user starts and that
// never lose a file, dialogs a page repeats, windows it opens by the dozen, and drops. The test
// has a home of its own, so that no chooser or download touches the real folders.

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <gdk/gdkkeysyms.h>

#include "browser/Download.h"
#include "browser/FileChooser.h"
#include "browser/OptionMenu.h"
#include "tests/gui/PageSupport.h"
#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace gui {
void SetPointerButton(unsigned button, bool down); // in PointerButton.cpp
void AskWindowManagerToClose(GtkWindow* window);   // in WindowManagerClose.cpp
} // namespace gui

namespace {

// ---------------------------------------------------------------------------------------------
// A home of the test's own, made before GLib reads where the home and the user's folders are.

std::string MakeHome() {
    char folder[] = "/tmp/sorvane-hostile-XXXXXX";
    if (!g_mkdtemp(folder))
        std::abort();
    const std::string home = folder;
    g_mkdir_with_parents((home + "/.config").c_str(), 0700);
    g_mkdir_with_parents((home + "/Downloads").c_str(), 0700);
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    g_setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), TRUE);
    // GTK's own chooser in this process, driven by keys; its settings kept in memory.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    return home;
}
const std::string Home = MakeHome();
const std::string Downloads = Home + "/Downloads";

void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                RemoveTree(path + "/" + name);
        }
        closedir(dir);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}
struct HomeRemover {
    ~HomeRemover() { RemoveTree(Home); }
} homeRemover;

// Every file in the folder, hidden ones too, with its content.
std::map<std::string, std::string> Folder() {
    const std::string& path = Downloads;
    std::map<std::string, std::string> files;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::ifstream in(path + "/" + name, std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        closedir(dir);
    }
    return files;
}

void EmptyFolder() {
    for (const auto& [name, content] : Folder())
        unlink((Downloads + "/" + name).c_str());
}

void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(Downloads + "/" + name, std::ios::binary) << content;
}

// ---------------------------------------------------------------------------------------------
// Windows of this process

// The shown toplevels of this GTK type, by name: gtkmm has no classes for some of them.
std::vector<GtkWindow*> ShownOfType(const char* typeName) {
    std::vector<GtkWindow*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (g_type_is_a(G_OBJECT_TYPE(l->data), g_type_from_name(typeName)) &&
            gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found.push_back(GTK_WINDOW(l->data));
    g_list_free(all);
    return found;
}
GtkWindow* FirstShownOfType(const char* typeName) {
    const std::vector<GtkWindow*> found = ShownOfType(typeName);
    return found.empty() ? nullptr : found.front();
}

// Waits for such a window to be on the screen, where the pointer can reach it.
GtkWindow* WaitShown(const char* typeName, int timeoutMs = 15000) {
    GtkWindow* found = nullptr;
    gui::PumpUntil(
        [&] {
            found = FirstShownOfType(typeName);
            return found && gui::ServerGeometry(*Glib::wrap(found)).viewable;
        },
        timeoutMs);
    return found;
}

// Gives a dialog the keyboard and presses a key in it.
void PressIn(GtkWindow* window, unsigned keysym, unsigned modifier = 0) {
    gui::Focus(*Glib::wrap(window));
    gui::PressKey(keysym, modifier);
}

// Presses a key in a dialog over another once it shows; what it returns turns true once the key
// is pressed there. The chooser asks whether to replace a file in a loop of its own, only once
// the key press that brought the question up has let its button go; this runs in that loop.
std::shared_ptr<const bool> PressWhenShown(const char* typeName, GtkWindow* over, unsigned keysym,
                                           unsigned modifier = 0) {
    struct Press {
        const char* typeName;
        GtkWindow* over;
        unsigned keysym, modifier;
        std::shared_ptr<bool> pressed = std::make_shared<bool>(false);
        int triesLeft = 300;
    };
    auto* press = new Press{typeName, over, keysym, modifier};
    std::shared_ptr<const bool> pressed = press->pressed;
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* press = static_cast<Press*>(data);
            GtkWindow* window = FirstShownOfType(press->typeName);
            if (window && gtk_window_get_transient_for(window) == press->over) {
                PressIn(window, press->keysym, press->modifier);
                *press->pressed = true;
            } else if (--press->triesLeft > 0) {
                return G_SOURCE_CONTINUE;
            }
            delete press;
            return G_SOURCE_REMOVE;
        },
        press);
    return pressed;
}

// ---------------------------------------------------------------------------------------------
// The engine's downloads, as the context reports them

class DownloadLog {
public:
    explicit DownloadLog(WebKitWebView* view) : m_context(webkit_web_view_get_context(view)) {
        m_handler =
            g_signal_connect(m_context, "download-started",
                             G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                                 static_cast<DownloadLog*>(self)->Started(d);
                             }),
                             this);
    }
    ~DownloadLog() { g_signal_handler_disconnect(m_context, m_handler); }
    int Started() const { return m_started; }
    int Ended() const { return m_ended; }
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    void Started(WebKitDownload* download) {
        ++m_started;
        g_signal_connect(download, "failed",
                         G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer self) {
                             static_cast<DownloadLog*>(self)->m_errors.push_back(e->message);
                         }),
                         this);
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer self) {
                             ++static_cast<DownloadLog*>(self)->m_ended;
                         }),
                         this);
    }
    WebKitWebContext* m_context;
    gulong m_handler;
    int m_started = 0, m_ended = 0;
    std::vector<std::string> m_errors;
};

// ---------------------------------------------------------------------------------------------

std::string Script(TWebBrowser* browser, const std::string& script) {
    return gui::EvaluateScript(browser->View(), script);
}
std::string Uri(TWebBrowser* browser) {
    const gchar* uri = webkit_web_view_get_uri(browser->View());
    return uri ? uri : "";
}

// A page whose whole surface is one button that runs the script when clicked; onLoad runs first.
std::string Page(const std::string& onClick, const std::string& onLoad = "") {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Hostile</title></head>"
           "<body style='margin:0'><button id='go' style='position:fixed;left:0;top:0;width:100%;"
           "height:100%'>go</button><script>let clicks = 0; document.getElementById('go')"
           ".onclick = () => { ++clicks; " +
           onClick + " }; " + onLoad + "</script></body></html>";
}

class HostileTest : public WindowTest {
protected:
    void SetUp() override { EmptyFolder(); }

    // Starts the window with the page as the start page or as the result page, and shows the
    // view with it; the user's real click on the tab (which searches) gets the result page.
    TWebBrowser* Show(bool resultView, const std::string& page) {
        site->SetPage(resultView ? ShopPath : StartPath, "text/html; charset=utf-8", page);
        Start();
        EXPECT_TRUE(WaitPlacedAndLoaded());
        gui::Focus(form->Window());
        if (!resultView)
            return form->m_web;
        gui::ClickWidget(form->Label2->Widget());
        EXPECT_EQ(WaitForRequests(ShopPath, 1), 1u);
        EXPECT_TRUE(gui::PumpUntil([&] {
            return form->m_web2->View() && WaitLoaded(form->m_web2) &&
                   Script(form->m_web2, "document.title") == "Hostile";
        }));
        return form->m_web2;
    }
    // A real click in the view, near its corner: dialogs stand over the window's middle.
    void ClickView(TWebBrowser* browser) {
        // A dialog that just went may leave a grab behind for a moment (a button pressed by a
        // key holds it for a quarter of a second): the click would go to the closed dialog.
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        ASSERT_TRUE(gui::PumpUntil([&] {
            for (GdkDevice* device : {gdk_seat_get_pointer(seat), gdk_seat_get_keyboard(seat)})
                for (GtkWindow* window : {form->Window().gobj(), static_cast<GtkWindow*>(nullptr)})
                    if (gtk_window_group_get_current_device_grab(gtk_window_get_group(window),
                                                                 device))
                        return false;
            return true;
        }));
        int x = 0, y = 0;
        gui::RootOrigin(*Glib::wrap(GTK_WIDGET(browser->View())), x, y);
        gui::ClickAt(x + 40, y + 40);
    }
    // Clicks the page's button until the page has had a click: right after a dialog has gone,
    // a busy machine now and then lets the first click go to the window that had it.
    bool ClickPage(TWebBrowser* browser) {
        const std::string before = Script(browser, "String(clicks)");
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickView(browser);
            if (gui::PumpUntil([&] { return Script(browser, "String(clicks)") != before; }, 5000))
                return true;
        }
        return false;
    }
    void ServeFile(const std::string& path, const std::string& body,
                   const std::string& disposition) {
        site->SetPage(path, "application/octet-stream", body);
        site->AddHeader(path, "Content-Disposition", disposition);
    }
};

const char* ViewName(bool resultView) {
    return resultView ? "the result view" : "the start view";
}

// ---------------------------------------------------------------------------------------------
// Downloads

TEST(DownloadNames, TheServersNameIsReducedToAPlainName) {
    const struct {
        std::string suggested, offered;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"价格表 2024.xlsx", "价格表 2024.xlsx"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"dir/", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {"", "download"},
        {" \t.profile ", "profile"},
        {". .hidden", "hidden"},
        {"a\x01\x1f\x7f"
         "b\nc\r.txt",
         "abc.txt"},
        {"bill\u202Efdp.exe", "billfdp.exe"}, // no override that would show "exe.pdf"
        {"line\u2028break.txt", "linebreak.txt"},
        {"bad\xff\xfe.txt", "bad\uFFFD\uFFFD.txt"},
        {std::string(300, 'a') + ".tar.gz", std::string(MaxDownloadNameBytes - 3, 'a') + ".gz"},
        {std::string(300, 'b'), std::string(MaxDownloadNameBytes, 'b')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadFileName(c.suggested), c.offered) << '"' << c.suggested << '"';
    // A long name is cut between characters, never inside one.
    std::string wide = "x";
    for (int i = 0; i < 100; ++i)
        wide += "价";
    const std::string cut = DownloadFileName(wide);
    EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr)) << cut;
    EXPECT_EQ(cut.size(), 1 + 3 * ((MaxDownloadNameBytes - 1) / 3));
}

TEST_F(HostileTest, ADownloadStartsOnlyFromTheUsersOwnActionAndAsksWhereToSave) {
    const gui::ExpectWarning refused("Refused a download that the user did not ask for");
    const std::string body = "the file's own content\n";
    const struct {
        const char* how;
        bool resultView;
        std::string page;
        bool click;  // the user clicks in the view
        bool search; // the page itself is the download, after the user's search
        bool saved;
    } cases[] = {
        {"a result page that is a file, after the user's search", true, "", false, true, true},
        {"a link the user clicks", false, Page("location = '/file.bin';"), true, false, true},
        {"a link the user clicks", true, Page("location = '/file.bin';"), true, false, true},
        {"an <a download> the user clicks", false,
         Page("const a = document.createElement('a'); a.download = 'x'; a.href = '/file.bin'; "
              "a.click();"),
         true, false, true},
        {"an <a download> clicked by script on load", false, "", false, false, false},
        {"an <a download> clicked by script on load", true, "", false, false, false},
        {"an <a download> clicked by a timer", false, "", false, false, false},
        {"a file loaded by script on load", true, "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " in " + ViewName(c.resultView));
        EmptyFolder();
        site = std::make_unique<sorvane::site::DemoSite>();
        ServeFile("/file.bin", body, "attachment; filename=\".hidden report.bin\"");
        std::string page = c.page;
        if (page.empty() && !c.search) {
            const std::string download =
                "const a = document.createElement('a'); a.download = 'x'; a.href = '/file.bin'; "
                "document.body.append(a); a.click();";
            const std::string how = c.how;
            page = how.find("timer") != std::string::npos
                       ? Page("", "setTimeout(() => { " + download + " }, 300);")
                   : how.find("loaded") != std::string::npos ? Page("", "location = '/file.bin';")
                                                             : Page("", download);
        }
        TWebBrowser* browser = nullptr;
        std::unique_ptr<DownloadLog> log;
        const int refusedBefore = refused.Count();
        if (c.search) {
            // The result page itself comes back as the file.
            browser = Show(false, Page(""));
            site->SetPage(ShopPath, "application/octet-stream", body);
            site->AddHeader(ShopPath, "Content-Disposition",
                            "attachment; filename=\".hidden report.bin\"");
            log = std::make_unique<DownloadLog>(form->m_web->View());
            gui::ClickWidget(form->Label2->Widget());
        } else {
            browser = Show(c.resultView, page);
            log = std::make_unique<DownloadLog>(browser->View());
            if (c.click)
                ClickView(browser);
        }
        // The engine starts each of these as a download; only the user's own go further.
        if (!c.saved) {
            ASSERT_TRUE(gui::PumpUntil([&] { return refused.Count() == refusedBefore + 1; }));
            gui::Pump(500);
            EXPECT_EQ(FirstShownOfType("GtkFileChooserDialog"), nullptr);
            EXPECT_TRUE(Folder().empty());
            continue;
        }
        GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
        ASSERT_TRUE(chooser);
        EXPECT_EQ(gtk_window_get_transient_for(chooser), form->Window().gobj());
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
        EXPECT_STREQ(name, "hidden report.bin");
        g_free(name);
        EXPECT_TRUE(Folder().empty()); // nothing written before the user says where
        PressIn(chooser, GDK_KEY_Return);
        ASSERT_TRUE(gui::PumpUntil([&] { return log->Ended() == 1; }));
        EXPECT_TRUE(log->Errors().empty()) << log->Errors().front();
        EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"hidden report.bin", body}}));
        EXPECT_EQ(FirstShownOfType("GtkMessageDialog"), nullptr);
        form.reset();
    }
}

TEST_F(HostileTest, ACancelledChooserOrAnUnconfirmedReplaceLeavesTheFileAsItWas) {
    const std::string theirs = "the server's version";
    ServeFile("/file.bin", theirs, "attachment; filename=\"notes.txt\"");
    TWebBrowser* browser = Show(false, Page("location = '/file.bin';"));
    DownloadLog log(browser->View());
    WriteFile("notes.txt", "the user's own notes");
    const auto before = Folder();

    // Cancelled in the chooser.
    ASSERT_TRUE(ClickPage(browser));
    GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
    ASSERT_TRUE(chooser);
    PressIn(chooser, GDK_KEY_Escape);
    ASSERT_TRUE(gui::PumpUntil([&] { return log.Ended() == 1; }));
    EXPECT_EQ(Folder(), before);

    // The same name chosen, then the chooser's question whether to replace it refused.
    ASSERT_TRUE(ClickPage(browser));
    chooser = WaitShown("GtkFileChooserDialog");
    ASSERT_TRUE(chooser);
    const auto refused = PressWhenShown("GtkMessageDialog", chooser, GDK_KEY_Escape);
    PressIn(chooser, GDK_KEY_Return);
    // Return holds the chooser's Save button down for a moment, under a grab, before the
    // question comes up; an Escape before it would close the chooser with the button still
    // holding the grab, and the next click would go to the closed chooser.
    ASSERT_TRUE(gui::PumpUntil([&] { return *refused && !FirstShownOfType("GtkMessageDialog"); }));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(chooser)));
    EXPECT_EQ(Folder(), before);
    PressIn(chooser, GDK_KEY_Escape);
    ASSERT_TRUE(gui::PumpUntil([&] { return log.Ended() == 2; }));
    EXPECT_EQ(Folder(), before);

    // Replaced only once the user says so.
    ASSERT_TRUE(ClickPage(browser));
    chooser = WaitShown("GtkFileChooserDialog");
    ASSERT_TRUE(chooser);
    PressWhenShown("GtkMessageDialog", chooser, GDK_KEY_r, GDK_KEY_Alt_L); // "_Replace"
    PressIn(chooser, GDK_KEY_Return);
    ASSERT_TRUE(gui::PumpUntil([&] { return log.Ended() == 3; }));
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"notes.txt", theirs}}));
}

TEST_F(HostileTest, AFailedDownloadLeavesNoPartOfItselfAndNoFileChangedAndSaysSo) {
    const gui::ExpectWarning failed("big.bin");
    const std::string whole(4 << 20, 'z');
    enum Ending { ClosedEarly, Reset, WindowClosed };
    const struct {
        const char* how;
        Ending ending;
    } cases[] = {
        {"a server that closes the connection early", ClosedEarly}, // the engine says finished
        {"a server whose connection is reset", Reset},
        {"the window closed while it is under way", WindowClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        site = std::make_unique<sorvane::site::DemoSite>();
        ServeFile("/big.bin", whole, "attachment; filename=\"big.bin\"");
        site->SetCutOff("/big.bin", 1 << 20);
        EmptyFolder();
        WriteFile("big.bin", "the user's big file");
        const auto before = Folder();
        TWebBrowser* browser = Show(false, Page("location = '/big.bin';"));
        DownloadLog log(browser->View());

        ClickView(browser);
        GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
        ASSERT_TRUE(chooser);
        PressWhenShown("GtkMessageDialog", chooser, GDK_KEY_r, GDK_KEY_Alt_L);
        PressIn(chooser, GDK_KEY_Return);
        // Part of it is on the disk, under a name of its own, before the server goes away.
        ASSERT_TRUE(gui::PumpUntil([&] {
            for (const auto& [name, content] : Folder())
                if (name != "big.bin" && content.size() >= (1 << 20))
                    return true;
            return false;
        })) << Folder().size();
        EXPECT_EQ(Folder().at("big.bin"), before.at("big.bin"));
        ASSERT_EQ(site->CutOffCount(), 1u);
        if (c.ending == WindowClosed) {
            form.reset();
            ASSERT_TRUE(gui::PumpUntil([&] { return Folder() == before; })) << Folder().size();
            gui::Pump(500); // and nothing comes back later
            EXPECT_EQ(Folder(), before);
            continue;
        }
        site->CutOff(c.ending == Reset);

        GtkWindow* box = nullptr;
        ASSERT_TRUE(gui::PumpUntil([&] {
            box = FirstShownOfType("GtkMessageDialog");
            return box && log.Ended() == 1;
        }));
        EXPECT_EQ(gtk_window_get_transient_for(box), form->Window().gobj());
        EXPECT_EQ(std::string(gtk_window_get_title(box)), SORVANE_TITLE);
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        EXPECT_NE(std::string(text).find("下载“big.bin”失败："), std::string::npos) << text;
        g_free(text);
        EXPECT_EQ(Folder(), before);
        PressIn(box, GDK_KEY_Return);
        EXPECT_TRUE(gui::PumpUntil([&] { return !FirstShownOfType("GtkMessageDialog"); }));
        form.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

// Counts the script dialogs that the engine shows in a view (those the program answers itself
// never get here).
class ShownDialogs {
public:
    explicit ShownDialogs(WebKitWebView* view)
        : m_signal(view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer self) -> gboolean {
                       ++static_cast<ShownDialogs*>(self)->m_count;
                       return FALSE;
                   }),
                   this) {}
    int Count() const { return m_count; }

private:
    int m_count = 0;
    gui::ViewSignal m_signal;
};

TEST_F(HostileTest, AfterTwoDismissedDialogsThePagesFurtherOnesAreAnsweredUntilItNavigates) {
    const std::string page =
        Page("const answers = []; for (let i = 0; i < 50; ++i) alert('alert ' + i); "
             "answers.push(confirm('sure?'), prompt('name?', 'someone')); "
             "document.title = 'answered ' + clicks + ': ' + answers.map(String).join(' ');");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        const ShownDialogs shown(browser->View());
        const auto dismissTwo = [&](int before) {
            for (int i = 1; i <= 2; ++i) {
                // Up, with its button in the keyboard focus.
                ASSERT_TRUE(gui::PumpUntil([&] {
                    GtkWidget* focus = gtk_window_get_focus(form->Window().gobj());
                    return shown.Count() == before + i && focus &&
                           gtk_widget_is_ancestor(focus, GTK_WIDGET(browser->View()));
                }));
                gui::PressKey(GDK_KEY_Return);
            }
        };
        ClickView(browser);
        dismissTwo(0);
        // The rest, without showing: OK, false and null.
        ASSERT_TRUE(gui::PumpUntil(
            [&] { return Script(browser, "document.title") == "answered 1: false null"; }));
        EXPECT_EQ(shown.Count(), 2);

        // The same page once more: its dialogs show again.
        browser->Navigate(Uri(browser));
        ASSERT_TRUE(gui::PumpUntil(
            [&] { return WaitLoaded(browser) && Script(browser, "document.title") == "Hostile"; }));
        ClickView(browser);
        dismissTwo(2);
        ASSERT_TRUE(gui::PumpUntil(
            [&] { return Script(browser, "document.title") == "answered 1: false null"; }));
        EXPECT_EQ(shown.Count(), 4);
        form.reset();
    }
}

TEST_F(HostileTest, APageGetsOnePrintDialogPerUserActionAndTheWindowStaysUsable) {
    const std::string page =
        Page("print();", "let asked = 0; setInterval(() => { print(); ++asked; }, 50);");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        const auto asked = [&] { return std::stoi(Script(browser, "asked")); };
        const auto askedThrice = [&] {
            const int before = asked();
            return gui::PumpUntil([&] { return asked() >= before + 3; });
        };
        // Asked for again and again with no action of the user's: nothing.
        ASSERT_TRUE(askedThrice());
        EXPECT_TRUE(ShownOfType("GtkPrintUnixDialog").empty());

        const auto cancel = [](GtkWindow* dialog) {
            gui::ClickWidget(*Glib::wrap(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)));
            return gui::PumpUntil([&] { return ShownOfType("GtkPrintUnixDialog").empty(); });
        };
        // One click, one dialog, however often the page asks meanwhile.
        ASSERT_TRUE(ClickPage(browser));
        GtkWindow* dialog = WaitShown("GtkPrintUnixDialog");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(gtk_window_get_transient_for(dialog), form->Window().gobj());
        ASSERT_TRUE(askedThrice());
        EXPECT_EQ(ShownOfType("GtkPrintUnixDialog").size(), 1u);
        // The window still takes the user's clicks, which bring no second dialog. (The dialog
        // moved aside first, as the user would: it may cover all of the shop-search window.)
        const gui::XGeometry at = gui::ServerGeometry(*Glib::wrap(dialog));
        gui::Drag(at.x + 100, at.y - 12, 380 + 100, at.y - 12);
        ASSERT_TRUE(gui::PumpUntil([&] {
            return gui::ServerGeometry(*Glib::wrap(dialog)).x >= 300;
        })) << gui::ServerGeometry(*Glib::wrap(dialog)).x;
        ASSERT_TRUE(ClickPage(browser));
        EXPECT_EQ(ShownOfType("GtkPrintUnixDialog").size(), 1u);
        // Dismissed, it does not come back by itself; the next click brings it again.
        ASSERT_TRUE(cancel(dialog));
        ASSERT_TRUE(askedThrice());
        EXPECT_TRUE(ShownOfType("GtkPrintUnixDialog").empty());
        ASSERT_TRUE(ClickPage(browser));
        ASSERT_TRUE((dialog = WaitShown("GtkPrintUnixDialog")));
        ASSERT_TRUE(cancel(dialog));
        // Two dismissed within moments: the page asks in vain, clicks or not.
        ASSERT_TRUE(ClickPage(browser));
        ASSERT_TRUE(askedThrice());
        EXPECT_TRUE(ShownOfType("GtkPrintUnixDialog").empty());
        form.reset();
    }
}

// The first widget of this GTK type inside a container, or null.
GtkWidget* FindInside(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && !found; l = l->next)
            found = FindInside(GTK_WIDGET(l->data), type);
        g_list_free(children);
    }
    return found;
}

TEST_F(HostileTest, ThePrintDialogStillPrintsThePage) {
    // The file printer writes into the folder it was started in.
    const std::string folder = Glib::get_current_dir();
    ASSERT_EQ(chdir(Home.c_str()), 0);
    TWebBrowser* browser = Show(false, Page("print();"));
    ASSERT_TRUE(gui::PumpUntil([&] {
        return Script(browser, "document.body.insertAdjacentHTML('afterbegin', "
                               "'<p>Printed page</p>'); 1") == "1";
    }));
    ClickView(browser);
    GtkWindow* dialog = WaitShown("GtkPrintUnixDialog");
    ASSERT_TRUE(dialog);
    // The user picks the file printer in the list and says print.
    auto* printers = GTK_TREE_VIEW(FindInside(GTK_WIDGET(dialog), GTK_TYPE_TREE_VIEW));
    ASSERT_TRUE(printers);
    ASSERT_TRUE(gui::PumpUntil([&] {
        return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(printers), nullptr) > 0;
    }));
    gui::ClickTreeRow(printers, 0, 1);
    GtkWidget* print = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_TRUE(gui::PumpUntil([&] { return gtk_widget_is_sensitive(print); }));
    gui::ClickWidget(*Glib::wrap(print));
    std::string pdf;
    EXPECT_TRUE(gui::PumpUntil([&] {
        std::ifstream in(Home + "/output.pdf", std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(in), {});
        return pdf.size() > 1000 && pdf.find("%%EOF") != std::string::npos;
    }));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(chdir(folder.c_str()), 0);
}

// ---------------------------------------------------------------------------------------------
// Windows

TEST_F(HostileTest, OneClickSendsOneAddressToTheDesktopBrowser) {
    const gui::ExpectWarning refused("one address per action of the user");
    const std::string page = Page("for (let i = 0; i < 30; ++i) window.open('/window' + i); "
                                  "document.title = 'opened ' + clicks;");
    std::vector<std::string> opened;
    const auto saved = std::exchange(
        OpenInDesktopBrowser, [&](GtkWindow*, const std::string& uri) { opened.push_back(uri); });
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        opened.clear();
        TWebBrowser* browser = Show(resultView, page);
        const int refusedBefore = refused.Count();
        const std::string origin = site->Url(resultView ? 1 : 0, "");
        for (int click = 1; click <= 2; ++click) {
            ClickView(browser);
            ASSERT_TRUE(gui::PumpUntil([&] {
                return Script(browser, "document.title") == "opened " + std::to_string(click);
            }));
            EXPECT_EQ(opened, std::vector<std::string>(click, origin + "/window0"));
            EXPECT_EQ(refused.Count() - refusedBefore, 29 * click);
        }
        form.reset();
    }
    OpenInDesktopBrowser = saved;
}

// ---------------------------------------------------------------------------------------------
// What held before: permissions refused without asking, no local or data page in a view

TEST_F(HostileTest, PermissionsAreRefusedWithoutAskingAndNoLocalOrDataPageLoads) {
    const std::string page =
        Page("const said = x => { answers.push(x); document.title = answers.join(', '); }; "
             "navigator.geolocation.getCurrentPosition(() => said('location given'), "
             "  e => said('location ' + e.code)); "
             "Notification.requestPermission().then(p => said('notifications ' + p)); "
             "navigator.clipboard.readText().then(() => said('clipboard given'), "
             "  e => said('clipboard ' + e.name)); "
             "location = 'file://" +
                 Home + "/local.html'; location = 'data:text/html,<title>data</title>';",
             "const answers = [];");
    std::ofstream(Home + "/local.html") << "<title>local</title>";
    const std::vector<std::string> expected = {"location 1", "notifications denied",
                                               "clipboard NotAllowedError"};
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        const std::string uri = Uri(browser);
        const size_t windows = Gtk::Window::list_toplevels().size();
        ClickView(browser);
        ASSERT_TRUE(gui::PumpUntil([&] {
            const std::string title = Script(browser, "document.title");
            return std::count(title.begin(), title.end(), ',') == 2;
        })) << Script(browser, "document.title");
        const std::string title = Script(browser, "document.title");
        for (const std::string& answer : expected)
            EXPECT_NE(title.find(answer), std::string::npos) << title;
        gui::Pump(500);
        EXPECT_EQ(Uri(browser), uri);
        EXPECT_EQ(Script(browser, "document.title"), title);
        EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows); // no prompt
        form.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Drops

// A window of the test's own from which the pointer drags an address, as from a file manager.
class DragSource {
public:
    explicit DragSource(std::string uri) : m_uri(std::move(uri)) {
        static GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(GTK_WIDGET(m_box.gobj()), GDK_BUTTON1_MASK, &uriList, 1,
                            GDK_ACTION_COPY);
        g_signal_connect(m_box.gobj(), "drag-data-get", G_CALLBACK(GiveData), this);
        g_signal_connect(m_box.gobj(), "drag-begin",
                         G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gpointer self) {
                             static_cast<DragSource*>(self)->m_drag = drag;
                         }),
                         this);
        g_signal_connect(m_box.gobj(), "drag-end",
                         G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                             static_cast<DragSource*>(self)->m_ended = true;
                         }),
                         this);
        m_window.set_default_size(120, 120);
        m_window.add(m_box);
        m_window.move(880, 620);
        m_window.show_all();
        gui::PumpUntil([&] { return gui::ServerGeometry(m_window).viewable; }, 5000);
    }
    // Drags from the middle of the source to the middle of the widget with the real pointer,
    // letting go once the widget has said that it would take the drop and has had the pointer
    // over it once more, as a user's hand moves on over a target.
    bool DragTo(Gtk::Widget& target) {
        int sx = 0, sy = 0, tx = 0, ty = 0;
        gui::RootOrigin(m_box, sx, sy);
        gui::RootOrigin(target, tx, ty);
        tx += target.get_allocated_width() / 2;
        ty += target.get_allocated_height() / 2;
        m_drag = nullptr;
        m_ended = false;
        // The positions that reach the target once the source has had an answer to one.
        const MotionsOver answered(
            target, [&] { return m_drag && gdk_drag_context_get_selected_action(m_drag) != 0; });
        gui::MovePointer(sx + 20, sy + 20);
        gui::SetPointerButton(1, true);
        int step = 0;
        const bool begun = gui::PumpUntil([&] {
            step = (step + 1) % 40;
            gui::MovePointer(sx + 20 + step, sy + 20 + step);
            return m_drag != nullptr;
        });
        for (int i = 1; begun && i <= 10; ++i)
            gui::MovePointer(sx + 20 + (tx - sx - 20) * i / 10, sy + 20 + (ty - sy - 20) * i / 10);
        // Held over the target until it has answered a position and had another. The web view
        // answers its first position once the page has had only "dragenter"; the page's
        // "dragover", where it says that it takes the drop, comes with the next one, and a drop
        // before that goes to the engine instead of the page. The source sends a position only
        // after an answer and a move, and the view answers only when its answer changes: the
        // pointer moves by a pixel now and then, as a hand would.
        gint64 moved = g_get_monotonic_time();
        const bool taken = begun && gui::PumpUntil([&] {
                               if (answered.Count() > 0)
                                   return true;
                               if (g_get_monotonic_time() - moved > 100 * 1000) {
                                   step = 1 - step;
                                   gui::MovePointer(tx + step, ty);
                                   moved = g_get_monotonic_time();
                               }
                               return false;
                           });
        gui::SetPointerButton(1, false);
        return taken && gui::PumpUntil([&] { return m_ended; });
    }

private:
    // The positions that drags bring over a widget while the condition holds, seen before any
    // handler of them (the view's own stops the signal).
    class MotionsOver {
    public:
        MotionsOver(Gtk::Widget& widget, std::function<bool()> counted)
            : m_widget(widget.gobj()), m_counted(std::move(counted)) {
            m_signal = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
            m_hook = g_signal_add_emission_hook(
                m_signal, 0,
                [](GSignalInvocationHint*, guint, const GValue* values, gpointer self) -> gboolean {
                    auto* motions = static_cast<MotionsOver*>(self);
                    if (g_value_get_object(&values[0]) == motions->m_widget && motions->m_counted())
                        ++motions->m_count;
                    return TRUE;
                },
                this, nullptr);
        }
        ~MotionsOver() { g_signal_remove_emission_hook(m_signal, m_hook); }
        int Count() const { return m_count; }

    private:
        GtkWidget* m_widget;
        std::function<bool()> m_counted;
        guint m_signal = 0;
        gulong m_hook = 0;
        int m_count = 0;
    };

    static void GiveData(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                         gpointer self) {
        std::string& uri = static_cast<DragSource*>(self)->m_uri;
        gchar* uris[2] = {uri.data(), nullptr};
        gtk_selection_data_set_uris(data, uris);
    }

    std::string m_uri;
    Gtk::Window m_window;
    Gtk::EventBox m_box;
    GdkDragContext* m_drag = nullptr; // only compared and asked while the drag lasts
    bool m_ended = false;
};

// The addresses that a view's engine asked to navigate to, seen before any handler decides.
class NavigationsAsked {
public:
    NavigationsAsked() {
        m_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        m_hook = g_signal_add_emission_hook(
            m_signal, 0,
            [](GSignalInvocationHint*, guint, const GValue* values, gpointer self) -> gboolean {
                if (g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                    auto* decision =
                        WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
                    WebKitURIRequest* request = webkit_navigation_action_get_request(
                        webkit_navigation_policy_decision_get_navigation_action(decision));
                    static_cast<NavigationsAsked*>(self)->m_uris.push_back(
                        webkit_uri_request_get_uri(request));
                }
                return TRUE;
            },
            this, nullptr);
    }
    ~NavigationsAsked() { g_signal_remove_emission_hook(m_signal, m_hook); }
    bool Asked(const std::string& uri) const {
        return std::find(m_uris.begin(), m_uris.end(), uri) != m_uris.end();
    }

private:
    guint m_signal = 0;
    gulong m_hook = 0;
    std::vector<std::string> m_uris;
};

TEST_F(HostileTest, ADropNeverNavigatesEitherViewAndAPageThatListensStillGetsIt) {
    const std::string file = Home + "/dropped.txt";
    std::ofstream(file) << "a local file";
    const std::string listens =
        "let dropped = ''; addEventListener('dragover', e => e.preventDefault()); "
        "addEventListener('drop', e => { dropped = e.dataTransfer.getData('text/uri-list').trim() "
        "|| 'files ' + e.dataTransfer.files.length; });";
    for (bool resultView : {false, true})
        for (bool listening : {false, true})
            for (bool local : {true, false}) {
                SCOPED_TRACE(std::string(ViewName(resultView)) +
                             (listening ? ", listening" : ", not listening") +
                             (local ? ", a local file" : ", an address"));
                site = std::make_unique<sorvane::site::DemoSite>();
                const std::string uri = local ? "file://" + file : site->Url(0, "/dropped.html");
                TWebBrowser* browser =
                    Show(resultView, listening ? Page("", listens) : Page("", "let dropped = '';"));
                const std::string before = Uri(browser);
                const NavigationsAsked asked;
                // The program says that it refused to open a local file.
                std::optional<gui::ExpectWarning> refused;
                if (local)
                    refused.emplace("Refused to open file:");
                DragSource source(uri);
                // The engine asked to load what was dropped (on a busy machine it now and then
                // lets a drop pass without a word, and the user drops again).
                bool askedToLoad = false;
                for (int attempt = 0; attempt < 3 && !askedToLoad; ++attempt) {
                    ASSERT_TRUE(source.DragTo(*Glib::wrap(GTK_WIDGET(browser->View()))));
                    askedToLoad = gui::PumpUntil([&] { return asked.Asked(uri); }, 10000);
                }
                ASSERT_TRUE(askedToLoad);
                // The page had the drop.
                if (listening) {
                    ASSERT_TRUE(gui::PumpUntil([&] { return Script(browser, "dropped") != ""; }));
                }
                gui::Pump(500);
                EXPECT_EQ(Uri(browser), before);
                EXPECT_EQ(Script(browser, "document.title"), "Hostile");
                EXPECT_EQ(site->CountFor("/dropped.html"), 0u);
                if (listening) {
                    EXPECT_EQ(Script(browser, "dropped"), local ? "files 0" : uri);
                }
                form.reset();
            }
}

// ---------------------------------------------------------------------------------------------
// The window stays the user's: what a page may not take of it

// The colour that the X server shows at a point of the screen, as 0xRRGGBB.
unsigned ScreenPixel(int x, int y) {
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixel)
        return 0;
    const guchar* p = gdk_pixbuf_get_pixels(pixel);
    const unsigned rgb = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    g_object_unref(pixel);
    return rgb;
}

class WindowKeptTest : public HostileTest {
protected:
    // The middle of the view as the screen shows it.
    unsigned ViewPixel(TWebBrowser* browser) {
        GtkWidget* view = GTK_WIDGET(browser->View());
        int x = 0, y = 0;
        gui::RootOrigin(*Glib::wrap(view), x, y);
        return ScreenPixel(x + gtk_widget_get_allocated_width(view) / 2,
                           y + gtk_widget_get_allocated_height(view) / 2);
    }
    // Sends the view to a page of one colour and waits until the screen shows it there.
    bool ShowsColourPage(TWebBrowser* browser, unsigned rgb) {
        char colour[8];
        g_snprintf(colour, sizeof colour, "#%06x", rgb);
        const std::string path = std::string("/colour-") + (colour + 1);
        site->SetPage(path, "text/html; charset=utf-8",
                      std::string("<!DOCTYPE html><html><body style='margin:0;background:") +
                          colour + "'></body></html>");
        browser->Navigate(site->Url(0, path));
        return ShowsColour(browser, rgb);
    }
    bool ShowsColour(TWebBrowser* browser, unsigned rgb) {
        return gui::PumpUntil([&] { return ViewPixel(browser) == rgb; });
    }
    // After a page has done its worst: the mode switch works both ways with the view still
    // showing its colour, the keyword box takes what the user types, and the window closes.
    void ExpectUsable(TWebBrowser* browser, unsigned rgb) {
        const bool resultView = browser == form->m_web2;
        for (int trip = 0; trip < 2; ++trip) {
            TLabel* tab = form->Panel2->Visible() ? form->Label2 : form->Label1;
            gui::ClickWidget(tab->Widget());
            ASSERT_TRUE(
                gui::PumpUntil([&] { return form->Panel3->Visible() == (tab == form->Label2); }));
            if (form->Panel3->Visible() && form->m_key->Text().empty()) {
                gui::ClickWidget(form->m_key->Widget());
                gui::TypeText("ok");
                EXPECT_TRUE(gui::PumpUntil([&] { return form->m_key->Text() == "ok"; }))
                    << form->m_key->Text();
            }
            if (form->Panel3->Visible() == resultView) {
                EXPECT_TRUE(ShowsColour(browser, rgb)) << std::hex << ViewPixel(browser);
            }
        }
        int closed = 0;
        form->OnClosed = [&] { ++closed; };
        gui::AskWindowManagerToClose(form->Window().gobj());
        EXPECT_TRUE(gui::PumpUntil([&] { return closed > 0; }));
        EXPECT_FALSE(form->Window().get_visible());
        form.reset();
    }
};

TEST_F(WindowKeptTest, APageCannotTakeThePointerAndTheViewGoesOnPainting) {
    // The page takes the pointer and gives it back at once, as a game would on a click.
    const std::string page =
        Page("document.body.requestPointerLock(); document.exitPointerLock();",
             "addEventListener('pointerlockchange', () => document.title = 'locked'); "
             "addEventListener('pointerlockerror', () => document.title = 'refused');");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        ASSERT_TRUE(ClickPage(browser));
        EXPECT_EQ(gui::WaitForScript(browser->View(), "document.title", "refused"), "refused");
        EXPECT_EQ(Script(browser, "String(document.pointerLockElement)"), "null");
        // A page loaded later shows, and the window is the user's.
        EXPECT_TRUE(ShowsColourPage(browser, 0x20c040)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0x20c040);
    }
}

TEST_F(WindowKeptTest, APageCannotFillTheScreen) {
    // Either way of asking, the standard one and the older prefixed one; an engine without
    // fullscreen offers neither.
    const std::string page =
        Page("const e = document.documentElement; "
             "const ask = e.requestFullscreen || e.webkitRequestFullscreen; "
             "if (!ask) { document.title = 'refused none'; return; } "
             "Promise.resolve(ask.call(e)).then(() => document.title = 'full', "
             "  e => document.title = 'refused ' + e.name); "
             "addEventListener('webkitfullscreenchange', () => document.title = 'full');");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        const gui::XGeometry before = Settled();
        ASSERT_TRUE(ClickPage(browser));
        EXPECT_EQ(gui::WaitForScript(browser->View(), "document.title.split(' ')[0]", "refused"),
                  "refused");
        gui::WindowManagerRoundTrip();
        const gui::XGeometry after = gui::ServerGeometry(form->Window());
        EXPECT_EQ(std::tie(after.x, after.y, after.width, after.height),
                  std::tie(before.x, before.y, before.width, before.height));
        EXPECT_FALSE(form->Window().get_window()->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
        EXPECT_TRUE(ShowsColourPage(browser, 0x3060d0)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0x3060d0);
    }
}

// A second of a quiet 440 Hz tone, 8 kHz mono: enough for the engine to play and loop.
std::string ToneWav() {
    constexpr uint32_t rate = 8000, samples = rate;
    std::string wav;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(char(value >> (8 * i)));
    };
    wav += "RIFF";
    put(36 + samples * 2, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(uint16_t(int16_t(2000 * std::sin(2 * G_PI * 440 * i / rate))), 2);
    return wav;
}

TEST_F(WindowKeptTest, AHiddenViewIsMutedUntilItIsShownAgain) {
    site->SetPage("/tone.wav", "audio/wav", ToneWav());
    const std::string page =
        Page("document.getElementById('tone').play().then(() => document.title = 'playing', "
             "e => document.title = 'failed ' + e.name);",
             "document.body.insertAdjacentHTML('beforeend', "
             "\"<audio id='tone' loop src='/tone.wav'></audio>\");");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        WebKitWebView* view = browser->View();
        ASSERT_TRUE(ClickPage(browser));
        ASSERT_EQ(gui::WaitForScript(view, "document.title", "playing"), "playing");
        ASSERT_TRUE(gui::PumpUntil([&] { return webkit_web_view_is_playing_audio(view); }));
        EXPECT_FALSE(webkit_web_view_get_is_muted(view));
        // The other mode hides the view: its page plays on, unheard.
        TLabel* away = resultView ? form->Label1 : form->Label2;
        TLabel* back = resultView ? form->Label2 : form->Label1;
        gui::ClickWidget(away->Widget());
        ASSERT_TRUE(gui::PumpUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(view)); }));
        EXPECT_TRUE(webkit_web_view_get_is_muted(view));
        EXPECT_EQ(Script(browser, "String(document.getElementById('tone').paused)"), "false");
        gui::ClickWidget(back->Widget());
        ASSERT_TRUE(gui::PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }));
        EXPECT_FALSE(webkit_web_view_get_is_muted(view));
        EXPECT_TRUE(ShowsColourPage(browser, 0xc08020)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0xc08020);
    }
}

// The widgets of a kind inside a widget, its engine's inner ones too, in order.
void CollectInside(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
    if (g_type_is_a(G_OBJECT_TYPE(widget), type))
        found.push_back(widget);
    if (!GTK_IS_CONTAINER(widget))
        return;
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer all) {
            static_cast<std::vector<GtkWidget*>*>(all)->push_back(child);
        },
        &children);
    for (GtkWidget* child : children)
        CollectInside(child, type, found);
}

TEST_F(WindowKeptTest, APasswordAskedForOverPlainHttpIsNeverRemembered) {
    const std::string path = "/members";
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        site = std::make_unique<sorvane::site::DemoSite>();
        site->SetStatus(path, 401);
        site->AddHeader(path, "WWW-Authenticate", "Basic realm=\"members\"");
        std::string sent;
        site->OnRequest([&](const sorvane::site::DemoSite::Request& r) {
            if (r.path == path && !r.authorization.empty()) {
                sent = r.authorization;
                site->SetStatus(path, 0);
                site->SetPage(path, "text/html; charset=utf-8", "<title>Members</title>in");
            }
        });
        TWebBrowser* browser = Show(resultView, Page("location = '/members';"));
        ClickView(browser);
        // The engine asks inside the view, with the focus in the box for the name.
        ASSERT_TRUE(gui::PumpUntil([&] {
            std::vector<GtkWidget*> entries;
            CollectInside(GTK_WIDGET(browser->View()), GTK_TYPE_ENTRY, entries);
            return entries.size() == 2 &&
                   std::any_of(entries.begin(), entries.end(), [](GtkWidget* entry) {
                       return gtk_widget_is_visible(entry) && gtk_widget_has_focus(entry);
                   });
        }));
        // Laid out, so that Tab goes down the boxes as they are shown.
        ASSERT_TRUE(gui::WaitForDrawn(*Glib::wrap(GTK_WIDGET(browser->View()))));
        std::vector<GtkWidget*> checks;
        CollectInside(GTK_WIDGET(browser->View()), GTK_TYPE_CHECK_BUTTON, checks);
        EXPECT_TRUE(std::none_of(checks.begin(), checks.end(), gtk_widget_is_visible))
            << "a box offers to remember the password";
        // The user can still sign in.
        gui::TypeText("shopper");
        gui::PressKey(GDK_KEY_Tab);
        gui::TypeText("secret");
        gui::PressKey(GDK_KEY_Return);
        ASSERT_TRUE(gui::PumpUntil([&] { return !sent.empty(); }));
        EXPECT_EQ(sent, "Basic c2hvcHBlcjpzZWNyZXQ="); // shopper:secret
        EXPECT_EQ(gui::WaitForScript(browser->View(), "document.title", "Members"), "Members");
        EXPECT_TRUE(ShowsColourPage(browser, 0x8040a0)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0x8040a0);
    }
}

TEST_F(WindowKeptTest, APagesHandlersDoNotHoldTheCloseUp) {
    // Handlers that never return, for the page going away, clicked first so that the engine would
    // let it ask to stay.
    const std::string page = Page("document.title = 'clicked';",
                                  "for (const name of ['beforeunload', 'pagehide', 'unload']) "
                                  "  addEventListener(name, () => { while (true); });");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, page);
        ASSERT_TRUE(ClickPage(browser));
        const pid_t process = gui::WebProcessOf(browser->View());
        ASSERT_GT(process, 0);
        int closed = 0;
        form->OnClosed = [&] { ++closed; };
        gui::AskWindowManagerToClose(form->Window().gobj());
        ASSERT_TRUE(gui::PumpUntil([&] { return closed > 0; }));
        form.reset(); // as the program ends
        EXPECT_TRUE(gui::PumpUntil([&] { return gui::Ended(process); }));
    }
}

TEST_F(WindowKeptTest, AnAddressAViewCannotShowNeverTakesItOffItsPage) {
    // The program says so of every address that it keeps a view from.
    const gui::ExpectWarning refused("Refused to open ");
    struct Address {
        std::string uri;
        bool toDesktop; // the desktop's handler has it when the user clicks it
    };
    const std::vector<Address> addresses = {
        {"mailto:shop@example.com?subject=%E8%AE%A2%E5%8D%95", true},
        {"tel:+86-10-1234-5678", true},
        {"sms:+8610123456", false},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", false},
        {"sorvane-made-up:anything", false},
        {"about:config", false},
        {"view-source:http://127.0.0.1/index2.html", false},
    };
    std::string links, tries;
    for (size_t i = 0; i < addresses.size(); ++i) {
        links += "<a id='link" + std::to_string(i) + "' href='" + addresses[i].uri +
                 "' style='display:block;height:30px'>" + std::to_string(i) + "</a>";
        tries += "'" + addresses[i].uri + "', ";
    }
    // A page of links to them, one that a script sends to them all after it loads, and one whose
    // click sends to several mail addresses at once; each says that it still stands. What pages
    // make of their own still shows: a script link, a frame's inline document, a document made
    // in the page.
    const std::string linkPage =
        "<!DOCTYPE html><html><head><title>Hostile</title></head><body>" + links +
        "<button id='many' style='height:30px' onclick=\"for (let i = 0; i < 5; ++i) "
        "location = 'mailto:' + i + '@example.com'\">many</button>"
        "<a id='script' href='javascript:window.scripted = 1' style='display:block'>script</a>"
        "<iframe id='inline' srcdoc='<p>inline</p>'></iframe><iframe id='made'></iframe>"
        "<script>const standing = 1; document.getElementById('made').src = "
        "URL.createObjectURL(new Blob(['<p>made</p>'], {type: 'text/html'}));</script>"
        "</body></html>";
    const std::string scriptPage =
        Page("", "const tries = [" + tries +
                     "]; let next = 0; const step = () => { if (next == tries.length) { "
                     "document.title = 'done'; return; } location = tries[next++]; "
                     "setTimeout(step, 200); }; step();");
    std::vector<std::string> opened;
    const auto saved = std::exchange(
        OpenWithDesktopHandler, [&](GtkWindow*, const std::string& uri) { opened.push_back(uri); });
    const auto browser = std::exchange(
        OpenInDesktopBrowser, [&](GtkWindow*, const std::string& uri) { opened.push_back(uri); });
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* view = Show(resultView, linkPage);
        const std::string page = Uri(view);
        const std::string frames = "['inline', 'made'].map(id => { const d = "
                                   "document.getElementById(id).contentDocument; "
                                   "return d && d.body ? d.body.innerText : ''; }).join(' ')";
        EXPECT_EQ(gui::WaitForScript(view->View(), frames, "inline made"), "inline made");
        gui::ClickElement(view, "#script");
        EXPECT_EQ(gui::WaitForScript(view->View(), "String(window.scripted)", "1"), "1");
        opened.clear();
        for (size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(addresses[i].uri);
            const NavigationsAsked asked;
            gui::ClickElement(view, "#link" + std::to_string(i));
            ASSERT_TRUE(gui::PumpUntil([&] { return asked.Asked(addresses[i].uri); }));
            // Had the view left its page, it would be on its way by now.
            gui::Pump(300);
            EXPECT_EQ(Uri(view), page);
            EXPECT_EQ(Script(view, "String(standing)"), "1");
            EXPECT_EQ(opened, addresses[i].toDesktop ? std::vector<std::string>{addresses[i].uri}
                                                     : std::vector<std::string>{});
            opened.clear();
        }
        // One click, one address for the desktop.
        gui::ClickElement(view, "#many");
        ASSERT_TRUE(gui::PumpUntil([&] { return !opened.empty(); }));
        gui::Pump(300);
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front().rfind("mailto:", 0), 0u) << opened.front();
        EXPECT_EQ(Uri(view), page);
        EXPECT_TRUE(ShowsColourPage(view, 0x40a0a0)) << std::hex << ViewPixel(view);
        ExpectUsable(view, 0x40a0a0);

        // Nothing the user did not click goes out, and the page stays.
        opened.clear();
        view = Show(resultView, scriptPage);
        EXPECT_EQ(gui::WaitForScript(view->View(), "document.title", "done"), "done");
        EXPECT_TRUE(opened.empty()) << opened.front();
        EXPECT_TRUE(ShowsColourPage(view, 0xa0a040)) << std::hex << ViewPixel(view);
        ExpectUsable(view, 0xa0a040);
    }
    OpenWithDesktopHandler = saved;
    OpenInDesktopBrowser = browser;
}

// A page with one select of that many options, numbered from 0, the one numbered selected chosen;
// the page counts the changes the user makes.
std::string SelectPage(int options, int selected) {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Hostile</title></head>"
           "<body style='margin:0'><select id='list' style='margin:20px;width:200px'></select>"
           "<script>let changes = 0; const list = document.getElementById('list'); "
           "const html = []; for (let i = 0; i < " +
           std::to_string(options) +
           "; ++i) html.push('<option value=' + i + '>选项 ' + i + '</option>'); "
           "list.innerHTML = html.join(''); list.value = '" +
           std::to_string(selected) + "'; list.onchange = () => ++changes;</script></body></html>";
}

// The shown list of a page's select that the program shows itself, or null.
GtkTreeView* ShownOptionList(Gtk::Window& window) {
    std::vector<GtkWidget*> lists;
    CollectInside(GTK_WIDGET(window.gobj()), GTK_TYPE_TREE_VIEW, lists);
    for (GtkWidget* list : lists)
        if (gtk_widget_is_visible(list) && gtk_widget_get_mapped(list))
            return GTK_TREE_VIEW(list);
    return nullptr;
}

TEST_F(WindowKeptTest, ALongSelectShowsAtOnceAndAShortOneKeepsTheEnginesMenu) {
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        TWebBrowser* browser = Show(resultView, SelectPage(100000, 50000));
        WebKitWebView* view = browser->View();
        const std::string value = "document.getElementById('list').value";
        ASSERT_EQ(Script(browser, value), "50000");
        gui::ClickElement(browser, "#list");
        GtkTreeView* list = nullptr;
        ASSERT_TRUE(gui::PumpUntil([&] { return (list = ShownOptionList(form->Window())); }));
        EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(list)));
        EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list), nullptr), 100000);
        // It starts at the chosen option, which a screen reader finds by name.
        GtkTreePath* cursor = nullptr;
        gtk_tree_view_get_cursor(list, &cursor, nullptr);
        ASSERT_TRUE(cursor);
        EXPECT_EQ(gtk_tree_path_get_indices(cursor)[0], 50000);
        gtk_tree_path_free(cursor);
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(list))), "选项");
        // Escape leaves the select as it was; the keyboard chooses.
        gui::PressKey(GDK_KEY_Escape);
        ASSERT_TRUE(gui::PumpUntil([&] { return !ShownOptionList(form->Window()); }));
        EXPECT_EQ(Script(browser, value + " + ' ' + changes"), "50000 0");
        gui::ClickElement(browser, "#list");
        ASSERT_TRUE(gui::PumpUntil([&] { return (list = ShownOptionList(form->Window())); }));
        gui::PressKey(GDK_KEY_End);
        gui::PressKey(GDK_KEY_Return);
        EXPECT_EQ(gui::WaitForScript(view, value + " + ' ' + changes", "99999 1"), "99999 1");
        ASSERT_TRUE(gui::PumpUntil([&] { return !ShownOptionList(form->Window()); }));
        // A click chooses too.
        gui::ClickElement(browser, "#list");
        ASSERT_TRUE(gui::PumpUntil([&] { return (list = ShownOptionList(form->Window())); }));
        ASSERT_TRUE(gui::WaitForDrawn(*Glib::wrap(GTK_WIDGET(list))));
        gui::ClickTreeRow(list, 99998, 0);
        EXPECT_EQ(gui::WaitForScript(view, value + " + ' ' + changes", "99998 2"), "99998 2");
        EXPECT_TRUE(gui::PumpUntil([&] { return !ShownOptionList(form->Window()); }));

        // A list longer than any page needs is not shown, and the keys still choose.
        site->SetPage(resultView ? ShopPath : StartPath, "text/html; charset=utf-8",
                      SelectPage(TOptionMenu::MostListedItems + 1, 0));
        // Two hundred thousand options take the engine a while to parse on a slow machine.
        ASSERT_TRUE(WaitLoadedAfter(
            browser, [&] { webkit_web_view_reload(view); }, 60000));
        ASSERT_EQ(gui::WaitForScript(view, value, "0"), "0");
        {
            const gui::ExpectWarning refused("Refused to list");
            gui::ClickElement(browser, "#list");
            ASSERT_TRUE(gui::PumpUntil([&] { return refused.Count() == 1; }));
            gui::Pump(300);
            EXPECT_FALSE(ShownOptionList(form->Window()));
            gui::PressKey(GDK_KEY_Down);
            EXPECT_EQ(gui::WaitForScript(view, value + " + ' ' + changes", "1 1"), "1 1");
        }

        // A short list is the engine's own menu, and the keyboard chooses in it.
        site->SetPage(resultView ? ShopPath : StartPath, "text/html; charset=utf-8",
                      SelectPage(10, 3));
        ASSERT_TRUE(WaitLoadedAfter(browser, [&] { webkit_web_view_reload(view); }));
        ASSERT_EQ(gui::WaitForScript(view, value, "3"), "3");
        const int popups = gui::ViewablePopupCount();
        gui::ClickElement(browser, "#list");
        ASSERT_TRUE(gui::PumpUntil([&] { return gui::ViewablePopupCount() > popups; }));
        EXPECT_FALSE(ShownOptionList(form->Window()));
        gui::PressKey(GDK_KEY_Down);
        gui::PressKey(GDK_KEY_Return);
        EXPECT_EQ(gui::WaitForScript(view, value + " + ' ' + changes", "4 1"), "4 1");
        EXPECT_TRUE(ShowsColourPage(browser, 0x608040)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0x608040);
    }
}

TEST_F(WindowKeptTest, AFileChosenForAPageIsKeptInNoListOfRecentFiles) {
    // The desktop's list, shared by every program, as another program left it.
    const std::string recent = Home + "/.local/share/recently-used.xbel";
    const std::string chosen = Home + "/chosen.txt";
    std::ofstream(chosen) << "for the page";
    const std::string page =
        Page("document.getElementById('file').click();",
             "document.body.insertAdjacentHTML('beforeend', \"<input type='file' id='file' "
             "style='display:none'>\"); document.getElementById('file').onchange = e => "
             "document.title = 'chose ' + e.target.files[0].name;");
    const auto listed = [&] {
        std::ifstream in(recent, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(ViewName(resultView));
        g_mkdir_with_parents((Home + "/.local/share").c_str(), 0700);
        std::ofstream(recent, std::ios::binary) << gui::OtherProgramsRecentFiles();
        TWebBrowser* browser = Show(resultView, page);
        ASSERT_TRUE(ClickPage(browser));
        GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
        ASSERT_TRUE(chooser);
        // The file picked in its folder, and the user says open.
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str());
        ASSERT_TRUE(gui::PumpUntil([&] {
            const sorvane::glib::String now(
                gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
            return now && chosen == now.get();
        }));
        PressIn(chooser, GDK_KEY_Return);
        EXPECT_EQ(gui::WaitForScript(browser->View(), "document.title", "chose chosen.txt"),
                  "chose chosen.txt");
        // The chooser would have written its addition a quarter of a second after it.
        EXPECT_TRUE(ShowsColourPage(browser, 0x2080c0)) << std::hex << ViewPixel(browser);
        ExpectUsable(browser, 0x2080c0);
        EXPECT_EQ(listed(), gui::OtherProgramsRecentFiles());
    }
}

// ---------------------------------------------------------------------------------------------
// On a Chinese desktop (these run with LANG=zh_CN.UTF-8): GTK's own words where GTK has them,
// the engine's in the user's language, the program's own in Chinese.

class InChinese : public HostileTest {
protected:
    void SetUp() override {
        ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "zh_CN.UTF-8")
            << "run with LANG=zh_CN.UTF-8, a locale that scripts/install-deps generates";
        HostileTest::SetUp();
    }
    static std::string ButtonLabel(GtkWindow* dialog, int response) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        return button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "";
    }
};

TEST_F(InChinese, TheSaveDialogAndADownloadThatFailsSpeakTheUsersLanguage) {
    const gui::ExpectWarning failed("big.bin");
    const std::string whole(4 << 20, 'z');
    ServeFile("/big.bin", whole, "attachment; filename=\"big.bin\"");
    site->SetCutOff("/big.bin", 1 << 20);
    TWebBrowser* browser = Show(false, Page("location = '/big.bin';"));
    ClickView(browser);
    GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
    ASSERT_TRUE(chooser);
    EXPECT_STREQ(gtk_window_get_title(chooser), "保存文件");
    EXPECT_EQ(ButtonLabel(chooser, GTK_RESPONSE_ACCEPT), "保存(_S)");
    EXPECT_EQ(ButtonLabel(chooser, GTK_RESPONSE_CANCEL), "取消(_C)");

    PressIn(chooser, GDK_KEY_Return);
    ASSERT_TRUE(gui::PumpUntil([&] { return site->CutOffCount() == 1; }));
    site->CutOff(true);
    GtkWindow* box = nullptr;
    ASSERT_TRUE(gui::PumpUntil([&] { return (box = FirstShownOfType("GtkMessageDialog")); }));
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    const std::string said = text;
    g_free(text);
    // The program's words around the engine's reason.
    EXPECT_EQ(said, "下载“big.bin”失败：接收数据时出错：连接被对方重设。");
    EXPECT_EQ(ButtonLabel(box, GTK_RESPONSE_OK), "确定(_O)");
    PressIn(box, GDK_KEY_Return);
    EXPECT_TRUE(gui::PumpUntil([&] { return !FirstShownOfType("GtkMessageDialog"); }));
}

TEST_F(InChinese, APagesFileChooserSpeaksTheUsersLanguage) {
    const std::string page =
        Page("document.getElementById('file').click();",
             "document.body.insertAdjacentHTML('beforeend', \"<input type='file' id='file' "
             "style='display:none'>\");");
    TWebBrowser* browser = Show(true, page);
    ASSERT_TRUE(ClickPage(browser));
    GtkWindow* chooser = WaitShown("GtkFileChooserDialog");
    ASSERT_TRUE(chooser);
    EXPECT_STREQ(gtk_window_get_title(chooser), "选择文件");
    EXPECT_EQ(ButtonLabel(chooser, GTK_RESPONSE_CANCEL), "取消(_C)");
    EXPECT_EQ(ButtonLabel(chooser, TFileChooser::OpenResponse), "打开(_O)");
    PressIn(chooser, GDK_KEY_Escape);
    EXPECT_TRUE(gui::PumpUntil([&] { return !FirstShownOfType("GtkFileChooserDialog"); }));
}

TEST_F(InChinese, TheEnginesWebProcessSpeaksTheUsersLanguageInItsSandbox) {
    TWebBrowser* browser = Show(true, Page(""));
    EXPECT_EQ(Script(browser, "(() => { const box = document.createElement('input');"
                              " box.required = true; return box.validationMessage; })()"),
              "填写此字段");
}

TEST_F(InChinese, TheResultViewSaysWhyItsPageFailed) {
    const std::string host = "127.0.0.3:" + std::to_string(gui::ClosedPort());
    Start({site->HostPort(0), host});
    ASSERT_TRUE(WaitPlacedAndLoaded());
    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web2->View() != nullptr; }));
    // Our own page, which says why in the program's language, not the engine's words.
    ASSERT_TRUE(gui::PumpUntil([&] { return gui::Title(form->m_web2) == "无法打开页面"; }));
    const std::string text = gui::Text(form->m_web2);
    EXPECT_NE(text.find("服务器拒绝了连接"), std::string::npos) << text;
    EXPECT_EQ(text.find("Could not"), std::string::npos) << text;
}

} // namespace
