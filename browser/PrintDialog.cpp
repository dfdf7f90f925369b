/*
 * Shows a GTK print dialog for a web view without running a nested loop, and turns its answer into
 * a WebKit print operation. The constructor builds and shows the dialog, and the response signal
 * later brings control back to print, close the dialog and tell the owner. The dialog pointer is
 * shared by all of these steps and is null once the dialog is gone. A started print job does not
 * depend on this object and frees itself when it finishes.
 */
#include "browser/PrintDialog.h"

#include <gtk/gtkunixprint.h>

#include "platform/GLibHandles.h"
#include "platform/Signals.h"

namespace sorvane::browser {

using namespace sorvane::platform;

namespace glib = sorvane::glib;

TPrintDialog::TPrintDialog(WebKitWebView* view, Gtk::Window* window, std::function<void()> answered)
    : m_view(view), m_answered(std::move(answered)) {
    m_dialog = gtk_print_unix_dialog_new(nullptr, window ? window->gobj() : nullptr);
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(m_dialog);
    // What the engine offers in its own dialog.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(
                    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                    GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                    GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    // Not modal: a modal dialog would hold a grab under which the window cannot be closed.
    gtk_window_set_modal(GTK_WINDOW(m_dialog), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(m_dialog), TRUE);
    // GTK may destroy the dialog along with its parent window, bypassing Close(). The weak pointer
    // then nulls m_dialog, so a later Close() does nothing; m_answered is not called in that case.
    g_object_add_weak_pointer(G_OBJECT(m_dialog), reinterpret_cast<gpointer*>(&m_dialog));
    Connect<&TPrintDialog::HandleResponse>(m_dialog, "response", this);
    gtk_widget_show(m_dialog);
}

TPrintDialog::~TPrintDialog() {
    Close();
}

void TPrintDialog::Close() {
    if (!m_dialog)
        return;
    GtkWidget* dialog = m_dialog;
    // The weak pointer is registered on the address of m_dialog, so it is removed while the dialog
    // still exists.
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&m_dialog));
    m_dialog = nullptr;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
}

void TPrintDialog::OnPrinted(WebKitPrintOperation* operation, gpointer) {
    // Disconnecting first means a second "finished" finds no handler, so the reference is dropped
    // only once.
    g_signal_handlers_disconnect_by_func(operation, reinterpret_cast<gpointer>(OnPrinted), nullptr);
    g_object_unref(operation);
}

void TPrintDialog::HandleResponse(gint response) {
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(m_dialog);
    // Any other response, such as cancel, prints nothing but still closes the dialog and counts as
    // an answer.
    if (response == GTK_RESPONSE_OK) {
        const glib::Object<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(dialog));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
            gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
        WebKitPrintOperation* operation = webkit_print_operation_new(m_view);
        webkit_print_operation_set_print_settings(operation, settings.get());
        // The page setup belongs to the dialog, unlike the settings, whose reference is ours to
        // release; both are read before Close() destroys it.
        webkit_print_operation_set_page_setup(operation,
                                              gtk_print_unix_dialog_get_page_setup(dialog));
        // The operation lives until it has printed (the engine says so twice after a failure).
        g_signal_connect(operation, "finished", G_CALLBACK(OnPrinted), nullptr);
        webkit_print_operation_print(operation);
    }
    Close();
    if (m_answered)
        m_answered();
}

} // namespace sorvane::browser
