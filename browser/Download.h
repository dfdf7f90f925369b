#pragma once

#include <string>

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

// The name a download is offered under: the server's suggestion reduced to a plain file name,
// with no folders, nothing hidden (no dots or blanks in front, so no "." or ".." either) and no
// control characters, at most MaxDownloadNameBytes long; "download" when nothing is left.
std::string DownloadFileName(const std::string& suggested);
inline constexpr size_t MaxDownloadNameBytes = 200;

// The address that a download comes from, or null.
const gchar* DownloadAddress(WebKitDownload* download);
// Refuses a download that the user did not ask for: nothing of it is saved.
void RefuseDownload(WebKitDownload* download);

// One download that the user asked for. The user chooses where it goes in the desktop's file
// chooser, which asks before a file is replaced. It is written under a temporary name beside its
// target and takes the target's name only once it is complete, so that a download that is
// cancelled or fails leaves every file as it was and nothing of its own behind. A failure is
// reported in an error box over the window.
class TDownload {
public:
    TDownload(WebKitDownload* download, Gtk::Window* window);
    // An unfinished download is cancelled and what it wrote removed.
    ~TDownload();
    TDownload(const TDownload&) = delete;
    TDownload& operator=(const TDownload&) = delete;

    // Whether the engine is done with it, saved or not.
    bool Ended() const { return m_ended; }

private:
    // The download's signals (platform/Signals.h).
    bool HandleDecideDestination(const gchar* suggested);
    void HandleFailed(const GError* error);
    void HandleFinished();
    void HandleChosen(int response);
    void RemovePartial();
    void Report(const std::string& reason);

    sorvane::glib::Object<WebKitDownload> m_download;
    Gtk::Window* m_window; // weak; the window outlives the browsers on it
    Glib::RefPtr<Gtk::FileChooserNative> m_chooser;
    sigc::connection m_dropChooser;
    std::string m_name;   // as offered
    std::string m_target; // as chosen
    std::string m_part;   // where the engine writes, beside the target
    bool m_replace = false, m_failed = false, m_ended = false;
};

} // namespace sorvane::browser
