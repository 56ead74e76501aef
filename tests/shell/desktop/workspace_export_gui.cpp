// Exporting the workspaces from the settings of the real window: the system's
// save dialog offers the export's filter and file name, and the file written
// in the folder the user chose reads back as the open workspaces, its key in
// a throwaway keyring.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vault.hpp"
#include "storage/workspace_export.hpp"
#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;

using testing::click_text;
using testing::evaluate_now;
using testing::poll_until;
using testing::shown_window;
using testing::wait_until;

// An unlocked gnome-keyring on the test's own session bus (the window tests
// run in dbus-run-session with a throwaway HOME): the export key lives in the
// Secret Service. It ends with the bus.
bool start_throwaway_keyring() {
    // The password goes in through this stdin pipe; with the daemon's output discarded, its
    // start-up lines stay out of the test log.
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    // An inherited value would point the new daemon at a keyring already running, not at the
    // throwaway one.
    g_subprocess_launcher_unsetenv(launcher, "GNOME_KEYRING_CONTROL");
    GSubprocess* keyring = g_subprocess_launcher_spawn(launcher, nullptr, "gnome-keyring-daemon", "--unlock",
                                                       "--components=secrets", nullptr);
    g_object_unref(launcher);
    if (!keyring) return false;
    // Communicate writes the password, closes stdin and waits for the process to exit. The exit
    // status may only be asked for after that, so the order of the two calls matters.
    const bool started = g_subprocess_communicate_utf8(keyring, "throwaway", nullptr, nullptr, nullptr, nullptr) &&
                         g_subprocess_get_successful(keyring);
    g_object_unref(keyring);
    return started;
}

// Owns a fresh folder for one test and deletes it with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrova-export-gui-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` holds
        // the real name afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Asks the filter about a file by display name alone, so no such file has to exist.
bool shows(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

// Takes over a string GTK allocated: copies it, then frees it. Null becomes an empty string.
std::string text_of(gchar* text) {
    const std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// Filled in while the window runs and checked once it is gone. A step that times out leaves the
// later fields at their defaults, which the test's expectations then report.
struct ExportSeen {
    std::string title;
    std::string proposed_name;
    std::vector<std::string> filters;
    std::string chosen_filter;
    bool shows_exports = false;
    bool hides_others = false;
    std::string toast;
    std::string workspaces;  // the tabs' names, as JSON
};

// What the chooser offers, then the user picks `folder` and saves.
void look_and_save(GtkFileChooser* chooser, const fs::path& folder, ExportSeen& seen) {
    seen.title = gtk_window_get_title(GTK_WINDOW(chooser));
    seen.proposed_name = text_of(gtk_file_chooser_get_current_name(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item; item = item->next)
        seen.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    // The list's nodes belong to the caller but the filters in it to the chooser, so only the list
    // is freed.
    g_slist_free(filters);
    if (GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser)) {
        seen.chosen_filter = gtk_file_filter_get_name(chosen);
        seen.shows_exports = shows(chosen, "Loja.kestrova");
        // The bare word `kestrova` has no dot before it, so hiding it shows that the filter
        // matches an extension and not just an ending.
        seen.hides_others = !shows(chosen, "notas.txt") && !shows(chosen, "kestrova");
    }
    // The chooser takes a folder in once it has looked at it.
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // Accepting earlier could save into the folder shown before. On a timeout the dialog gets no
    // answer, and the test fails later on the missing file.
    if (!poll_until([&] { return text_of(gtk_file_chooser_get_current_folder(chooser)) == folder.string(); })) return;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

// Clicks through settings, Workspaces and Exportar, each step waiting until its element is there.
// The first that never appears ends the walk.
void export_all(WebKitWebView* view, const fs::path& folder, ExportSeen& seen) {
    if (!wait_until(view,
                    "(() => { const open = document.querySelector('.rail [aria-label=\"Configurações\"]'); "
                    "open?.click(); return !!open; })()") ||
        !wait_until(view, click_text("Workspaces", "button", "document.querySelector('.settings-nav')")) ||
        !wait_until(view, click_text("Exportar", "button", "document.querySelector('.settings-section')")))
        return;
    // Compact JSON text, the same form that nlohmann's `dump()` gives the imported names, so the
    // test can compare both as strings.
    seen.workspaces = evaluate_now(view,
                                   "JSON.stringify([...document.querySelectorAll('.tab-name')]"
                                   ".map((name) => name.textContent))");
    if (!poll_until([] { return shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr; })) return;
    look_and_save(GTK_FILE_CHOOSER(shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG)), folder, seen);
    // Used twice: as a condition, where an empty string counts as no toast yet, and then as the
    // text to keep.
    const std::string toasts = "[...document.querySelectorAll('.toast-text')].map((t) => t.textContent).join('\\n')";
    if (wait_until(view, "!!(" + toasts + ")")) seen.toast = evaluate_now(view, toasts);
}

TEST(DesktopWindow, TheSaveDialogOffersTheExportFilterAndTheFileIsWritten) {
    ASSERT_TRUE(start_throwaway_keyring());
    const TemporaryFolder folder;
    ExportSeen seen;
    {
        // `folder` and `seen` are declared outside this block because the closure refers to them
        // and the checks below still need them once the program has shut down.
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            export_all(whole.frontend.view(), folder.path(), seen);
            // Destroying the window is what lets `run()` return, so it happens however far the
            // export got.
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(seen.title.starts_with("Exportar workspace")) << seen.title;  // one or more
    EXPECT_EQ(seen.proposed_name, "workspaces.kestrova");
    EXPECT_EQ(seen.filters, std::vector<std::string>{"Workspaces do Kestrova"});
    EXPECT_EQ(seen.chosen_filter, "Workspaces do Kestrova");
    EXPECT_TRUE(seen.shows_exports);
    EXPECT_TRUE(seen.hides_others);
    EXPECT_NE(seen.toast.find("exportado"), std::string::npos) << seen.toast;

    const fs::path written = folder.path() / "workspaces.kestrova";
    ASSERT_TRUE(fs::is_regular_file(written));
    std::vector<std::string> names;
    for (const auto& workspace : storage::workspaces_import(written, platform::system_vault()).workspaces)
        names.push_back(workspace.at("name").get<std::string>());
    // Compares the names and their order with the tabs on screen.
    EXPECT_EQ(nlohmann::json(names).dump(), seen.workspaces);
}

}  // namespace
}  // namespace kestrova::shell
