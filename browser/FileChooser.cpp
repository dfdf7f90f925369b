#include "browser/FileChooser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Signals.h"

namespace sorvane::browser {

using sorvane::platform::Connect;

namespace {

constexpr const char* OneFileTitle = "选择文件";
constexpr const char* FilesTitle = "选择多个文件";
// GTK's own words for its buttons, which it says in the user's language.
constexpr const char* GtkDomain = "gtk30";
constexpr const char* CancelLabel = "_Cancel";
constexpr const char* OpenLabel = "_Open";

} // namespace

TFileChooser::TFileChooser(WebKitWebView* view) : m_view(view) {
    Connect<&TFileChooser::HandleRun>(view, "run-file-chooser", this);
}

TFileChooser::~TFileChooser() {
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_request)
        webkit_file_chooser_request_cancel(m_request.get());
    Close();
}

bool TFileChooser::HandleRun(WebKitFileChooserRequest* request) {
    // One chooser at a time; a page that asks again while one is open gets nothing more.
    if (m_request) {
        webkit_file_chooser_request_cancel(request);
        gtk_window_present(GTK_WINDOW(m_dialog));
        return true;
    }
    m_request.reset(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)));
    const bool several = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_view));
    m_dialog = gtk_file_chooser_dialog_new(several ? FilesTitle : OneFileTitle,
                                           GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                           GTK_FILE_CHOOSER_ACTION_OPEN,
                                           g_dgettext(GtkDomain, CancelLabel), GTK_RESPONSE_CANCEL,
                                           g_dgettext(GtkDomain, OpenLabel), OpenResponse, nullptr);
    // Not modal: a modal chooser would hold a grab under which the window cannot be closed.
    gtk_window_set_modal(GTK_WINDOW(m_dialog), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(m_dialog), TRUE);
    // Enter and a double click in the list go to the default answer, which is ours.
    gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), OpenResponse);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_dialog);
    gtk_file_chooser_set_select_multiple(chooser, several);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
    if (selected && selected[0])
        gtk_file_chooser_select_filename(chooser, selected[0]);
    Connect<&TFileChooser::HandleResponse>(m_dialog, "response", this);
    Connect<&TFileChooser::HandleDestroy>(m_dialog, "destroy", this);
    gtk_widget_show(m_dialog);
    return true;
}

void TFileChooser::HandleResponse(gint response) {
    if (response == OpenResponse)
        Open();
    else if (m_request) {
        webkit_file_chooser_request_cancel(m_request.get());
        m_request.reset();
        Close();
    }
}

void TFileChooser::HandleDestroy() {
    // Gone with its window: the page hears that nothing was chosen.
    g_signal_handlers_disconnect_by_data(std::exchange(m_dialog, nullptr), this);
    if (m_request)
        webkit_file_chooser_request_cancel(m_request.get());
    m_request.reset();
}

void TFileChooser::Open() {
    GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(m_dialog));
    std::vector<gchar*> files;
    for (GSList* f = chosen; f; f = f->next)
        files.push_back(static_cast<gchar*>(f->data));
    // A name typed for a file that is not there leaves the chooser open, as its own Open would.
    const bool allThere = std::all_of(files.begin(), files.end(), [](const gchar* f) {
        return g_file_test(f, G_FILE_TEST_EXISTS);
    });
    if (files.size() == 1 && g_file_test(files.front(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(m_dialog), files.front());
    } else if (!files.empty() && allThere) {
        files.push_back(nullptr);
        webkit_file_chooser_request_select_files(m_request.get(), files.data());
        m_request.reset();
        Close();
    }
    g_slist_free_full(chosen, g_free);
}

void TFileChooser::Close() {
    if (!m_dialog)
        return;
    g_signal_handlers_disconnect_by_data(m_dialog, this);
    gtk_widget_destroy(std::exchange(m_dialog, nullptr));
}

} // namespace sorvane::browser
