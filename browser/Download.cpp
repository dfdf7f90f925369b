#include "browser/Download.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "browser/EngineMessages.h"
#include "platform/Application.h"
#include "platform/ErrorBox.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using namespace sorvane::platform;

namespace glib = sorvane::glib;

namespace {

// The engine writes a download to its destination with this suffix and renames it when done.
constexpr const char* EnginePartSuffix = ".wkdownload";

constexpr const char* SaveTitle = "保存文件";

bool Unwanted(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT: // among them the bidirectional overrides that disguise an extension
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

// The first bytes of text, at most max, cut between characters.
std::string Head(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    const char* end = g_utf8_find_prev_char(text.c_str(), text.c_str() + max + 1);
    return text.substr(0, end ? end - text.c_str() : 0);
}

std::string DownloadFolder() {
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder && g_file_test(folder, G_FILE_TEST_IS_DIR) ? folder : g_get_home_dir();
}

// Gives the finished file its name: over an existing file only when the user said to replace
// it, otherwise failing if a file of that name has appeared meanwhile.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return std::rename(from.c_str(), to.c_str()) == 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of rename: a new link fails just as well where one is.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    g_unlink(from.c_str());
    return true;
}

} // namespace

const gchar* DownloadAddress(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

void RefuseDownload(WebKitDownload* download) {
    const gchar* uri = DownloadAddress(download);
    g_warning("Refused a download that the user did not ask for: %s", uri ? uri : "");
    // Nothing is saved, whatever the engine does before the cancel takes.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) { return TRUE; }), nullptr);
    webkit_download_cancel(download);
}

std::string DownloadFileName(const std::string& suggested) {
    std::string name = suggested.substr(suggested.find_last_of("/\\") + 1);
    const glib::String valid(g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size())));
    name.clear();
    for (const gchar* p = valid.get(); *p; p = g_utf8_next_char(p))
        if (!Unwanted(g_utf8_get_char(p)))
            name.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));

    auto blank = [](const std::string& s, size_t at) {
        return g_unichar_isspace(g_utf8_get_char(s.c_str() + at));
    };
    size_t start = 0;
    while (start < name.size() && (name[start] == '.' || blank(name, start)))
        start = g_utf8_next_char(name.c_str() + start) - name.c_str();
    name.erase(0, start);
    while (!name.empty()) {
        const size_t last =
            g_utf8_find_prev_char(name.c_str(), name.c_str() + name.size()) - name.c_str();
        if (!blank(name, last))
            break;
        name.erase(last);
    }

    if (name.size() > MaxDownloadNameBytes) {
        // Shortened in the middle: the extension says what the file is.
        const size_t dot = name.rfind('.');
        const std::string extension =
            dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        name = Head(name.substr(0, name.size() - extension.size()),
                    MaxDownloadNameBytes - extension.size()) +
               extension;
    }
    return name.empty() ? "download" : name;
}

TDownload::TDownload(WebKitDownload* download, Gtk::Window* window)
    : m_download(WEBKIT_DOWNLOAD(g_object_ref(download))), m_window(window) {
    Connect<&TDownload::HandleDecideDestination>(download, "decide-destination", this);
    Connect<&TDownload::HandleFailed>(download, "failed", this);
    Connect<&TDownload::HandleFinished>(download, "finished", this);
}

TDownload::~TDownload() {
    m_dropChooser.disconnect();
    g_signal_handlers_disconnect_by_data(m_download.get(), this);
    if (m_chooser)
        m_chooser->hide();
    if (!m_ended) {
        webkit_download_cancel(m_download.get());
        RemovePartial();
    }
}

bool TDownload::HandleDecideDestination(const gchar* suggested) {
    // The engine waits for the destination while the chooser is open.
    m_name = DownloadFileName(suggested ? suggested : "");
    // No labels of our own: GTK's say "Save" and "Cancel" in the user's language.
    m_chooser =
        Glib::wrap(gtk_file_chooser_native_new(SaveTitle, m_window ? m_window->gobj() : nullptr,
                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    // Not modal: a modal chooser would hold a grab under which the window cannot be closed.
    m_chooser->set_modal(false);
    m_chooser->set_do_overwrite_confirmation(true);
    m_chooser->set_local_only(true);
    m_chooser->set_current_folder(DownloadFolder());
    m_chooser->set_current_name(m_name);
    m_chooser->signal_response().connect([this](int response) { HandleChosen(response); });
    m_chooser->show();
    return true;
}

void TDownload::HandleChosen(int response) {
    const std::string target = response == Gtk::RESPONSE_ACCEPT ? m_chooser->get_filename() : "";
    // Gone once answered: a hidden chooser may keep a grab that eats the next click.
    m_dropChooser = Glib::signal_idle().connect([this] {
        m_chooser.reset();
        return false;
    });
    if (target.empty()) {
        webkit_download_cancel(m_download.get());
        return;
    }
    m_target = target;
    m_name = Glib::path_get_basename(m_target);
    // The chooser has asked the user before it returns a file that is there.
    m_replace = g_file_test(m_target.c_str(), G_FILE_TEST_EXISTS);
    std::string part = Glib::path_get_dirname(m_target) + "/." + Head(m_name, 100) + ".XXXXXX.part";
    const int fd = g_mkstemp_full(part.data(), O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_failed = true;
        Report(g_strerror(errno));
        webkit_download_cancel(m_download.get());
        return;
    }
    close(fd);
    m_part = part;
    // Ours alone, made above so that no one else's file has that name.
    webkit_download_set_allow_overwrite(m_download.get(), TRUE);
    webkit_download_set_destination(m_download.get(), m_part.c_str());
}

void TDownload::HandleFailed(const GError* error) {
    m_failed = true;
    if (m_chooser)
        m_chooser->hide();
    RemovePartial();
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        Report(InUserLanguage(error->message));
}

void TDownload::HandleFinished() {
    m_ended = true;
    if (m_failed)
        return;
    // The engine reports a body that the server broke off as finished; only its length tells.
    WebKitURIResponse* response = webkit_download_get_response(m_download.get());
    const guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    // A compressed body arrives longer than its length says.
    const bool plain = !encoding || g_ascii_strcasecmp(encoding, "identity") == 0;
    if (plain && expected > 0 &&
        webkit_download_get_received_data_length(m_download.get()) < expected) {
        RemovePartial();
        Report("文件还没有全部收到，连接就断开了");
        return;
    }
    if (!MoveIntoPlace(m_part, m_target, m_replace)) {
        const std::string reason = g_strerror(errno);
        RemovePartial();
        Report(reason);
        return;
    }
    m_part.clear();
}

void TDownload::RemovePartial() {
    if (m_part.empty())
        return;
    g_unlink(m_part.c_str());
    g_unlink((m_part + EnginePartSuffix).c_str());
    m_part.clear();
}

void TDownload::Report(const std::string& reason) {
    const std::string text = "下载“" + m_name + "”失败：" + reason + "。";
    g_warning("%s", text.c_str());
    if (m_window)
        ShowErrorBoxOver(*m_window, Application->Title(), text);
}

} // namespace sorvane::browser
