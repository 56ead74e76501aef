/*
 * Shows a GTK file chooser for a request from the page and returns without waiting for the answer.
 * The starting folder, proposed name and filters are set before the chooser is shown. The caller's
 * callback is moved to the heap and belongs to the response handler, which calls it, frees it and
 * then destroys the chooser.
 */
#include "shell/desktop/file_dialog.hpp"

#include <gtk/gtk.h>

#include <filesystem>

namespace kestrova::shell {

namespace {

using Done = std::function<void(const std::optional<std::string>&)>;

void on_response(GtkDialog* chooser, gint response, gpointer data) {
    auto* done = static_cast<Done*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        // GTK returns a newly allocated string, or null when the choice has no local path. In that
        // case `path` stays empty and the caller sees the same result as a cancel.
        if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            path = chosen;
            g_free(chosen);
        }
    }
    (*done)(path);
    // Allocated for this one response. Destroying the chooser next ends its signals, so no later
    // response can reach the freed callback.
    delete done;
    gtk_widget_destroy(GTK_WIDGET(chooser));
}

// Starts in the given path: a folder as itself, a file in its folder with its
// name proposed when saving. A bare name, or no path, starts in the home
// folder rather than wherever the program was started from.
void start_at(GtkFileChooser* chooser, const PageDialog& dialog) {
    const std::filesystem::path start(dialog.default_path);
    std::error_code ec;
    // The error_code overload gives false instead of throwing when the path does not exist or
    // cannot be examined.
    if (!start.empty() && std::filesystem::is_directory(start, ec)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
        return;
    }
    // "/tmp/a/notes.txt" opens "/tmp/a"; a bare "notes.txt" is not absolute and opens the home
    // folder.
    const bool placed = start.is_absolute() && start.has_parent_path();
    gtk_file_chooser_set_current_folder(chooser, placed ? start.parent_path().c_str() : g_get_home_dir());
    if (dialog.save && !start.empty()) gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
}

// One choice per filter, the first one chosen.
void add_filters(GtkFileChooser* chooser, const PageDialog& dialog) {
    for (const DialogFilter& filter : dialog.filters) {
        GtkFileFilter* choice = gtk_file_filter_new();
        gtk_file_filter_set_name(choice, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(choice, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, choice);
        // Set only while no filter is current, so later ones do not displace the first.
        if (!gtk_file_chooser_get_filter(chooser)) gtk_file_chooser_set_filter(chooser, choice);
    }
}

}  // namespace

void run_file_dialog(GtkWindow* parent, const PageDialog& dialog, Done done) {
    // Saving wins when both `save` and `directory` are set.
    const GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new(dialog.title.c_str(), parent, action, "Cancelar", GTK_RESPONSE_CANCEL,
                                    dialog.save ? "Salvar" : "Escolher", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    if (dialog.save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    start_at(GTK_FILE_CHOOSER(chooser), dialog);
    add_filters(GTK_FILE_CHOOSER(chooser), dialog);
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), new Done(std::move(done)));
    gtk_widget_show(chooser);
}

}  // namespace kestrova::shell
