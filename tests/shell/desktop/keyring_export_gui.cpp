// Exports through the keyring's own prompt: the export key lives in a keyring
// locked again before every export, so each one waits on the Secret Service's
// prompt, which gcr's mock prompter answers. The window must outlive them all.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

extern "C" {
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* first_property_name, ...);
gboolean gcr_mock_prompter_is_expecting(void);
void gcr_mock_prompter_set_delay_msec(guint delay_msec);
}

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;
using testing::click_text;
using testing::evaluate_now;
using testing::poll_until;
using testing::shown_window;
using testing::wait_until;

GSubprocess* keyring = nullptr;

bool secret_service_up() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owner) g_variant_unref(owner);
    g_object_unref(bus);
    return owner != nullptr;
}

bool start_keyring(const char* prompter) {
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDIN_PIPE));
    g_subprocess_launcher_unsetenv(launcher, "GNOME_KEYRING_CONTROL");
    if (prompter) g_subprocess_launcher_setenv(launcher, "GNOME_KEYRING_TEST_PROMPTER", prompter, TRUE);
    keyring = g_subprocess_launcher_spawn(launcher, nullptr, "gnome-keyring-daemon", "--foreground", "--unlock",
                                          "--components=secrets", nullptr);
    g_object_unref(launcher);
    GOutputStream* in = g_subprocess_get_stdin_pipe(keyring);
    g_output_stream_write_all(in, "senha", 5, nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
    return keyring && poll_until(secret_service_up);
}

// Locks every collection of the keyring, so the next read asks to unlock.
void lock_keyring() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* collections = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (collections) {
        GVariant* boxed = nullptr;
        g_variant_get(collections, "(v)", &boxed);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
            g_variant_new_tuple(&boxed, 1), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_variant_unref(collections);
    }
    g_object_unref(bus);
}

// Half of the exports through a prompt crashed the window before: twenty in a row show it holds.
constexpr int rounds = 20;
// The prompt holds the export's call open for seconds, as a user answering it does.
constexpr guint prompt_delay_ms = 1500;

TEST(KeyringPrompt, ExportsThroughTheKeyringsPromptLeaveTheWindowRunning) {
    const char* prompter = gcr_mock_prompter_start();
    gcr_mock_prompter_set_delay_msec(prompt_delay_ms);
    ASSERT_TRUE(start_keyring(prompter));
    const fs::path folder = fs::path(g_getenv("HOME")) / "exports";
    fs::create_directories(folder);
    int done = 0;
    std::string failure;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            for (int round = 0; round < rounds; ++round) {
                lock_keyring();
                gcr_mock_prompter_expect_password_ok("senha", nullptr);
                evaluate_now(view, "document.querySelectorAll('.toast-text').forEach((t) => t.remove()); true");
                if (!wait_until(view,
                                "(() => { if (document.querySelector('.settings-nav')) return true; const open = "
                                "document.querySelector('.rail [aria-label=\"Configurações\"]'); open?.click(); return "
                                "!!open; })()") ||
                    !wait_until(view, click_text("Workspaces", "button", "document.querySelector('.settings-nav')")) ||
                    !wait_until(view,
                                click_text("Exportar", "button", "document.querySelector('.settings-section')"))) {
                    failure = "no export button";
                    break;
                }
                if (!poll_until([] { return shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr; })) {
                    failure = "no chooser";
                    break;
                }
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG));
                gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                poll_until([&] {
                    gchar* now = gtk_file_chooser_get_current_folder(chooser);
                    const bool there = now && folder == now;
                    g_free(now);
                    return there;
                });
                // The chooser asks to replace the file in a nested loop of its own: answered from a timer.
                if (round > 0)
                    g_timeout_add(
                        testing::poll_ms,
                        [](gpointer) -> gboolean {
                            GtkWidget* confirmation = shown_window(GTK_TYPE_MESSAGE_DIALOG);
                            if (!confirmation) return G_SOURCE_CONTINUE;
                            gtk_dialog_response(GTK_DIALOG(confirmation), GTK_RESPONSE_ACCEPT);
                            return G_SOURCE_REMOVE;
                        },
                        nullptr);
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                const std::string toasts =
                    "[...document.querySelectorAll('.toast-text')].map((t) => t.textContent).join('\\n')";
                if (!wait_until(view, "!!(" + toasts + ")")) {
                    failure = "no toast";
                    break;
                }
                const std::string toast = evaluate_now(view, toasts);
                if (toast.find("exportado") == std::string::npos) {
                    failure = "toast: " + toast;
                    break;
                }
                if (gcr_mock_prompter_is_expecting()) {
                    failure = "the keyring did not prompt";
                    break;
                }
                ++done;
                // the next click, as a user's
                evaluate_now(view, "document.querySelector('.settings-nav button')?.click(); true");
            }
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(done, rounds);
    g_subprocess_force_exit(keyring);
    gcr_mock_prompter_stop();
}

}  // namespace
}  // namespace kestrova::shell
