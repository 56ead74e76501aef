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
#include "tests/support/test_keyring.hpp"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;
using testing::click_text;
using testing::evaluate_now;
using testing::poll_until;
using testing::shown_window;
using testing::wait_until;

// Half of the exports through a prompt crashed the window before: twenty in a row show it holds.
constexpr int rounds = 20;
// The prompt holds the export's call open for seconds, as a user answering it does.
constexpr guint prompt_delay_ms = 1500;

TEST(KeyringPrompt, ExportsThroughTheKeyringsPromptLeaveTheWindowRunning) {
    const char* prompter = gcr_mock_prompter_start();
    gcr_mock_prompter_set_delay_msec(prompt_delay_ms);
    GSubprocess* keyring = test_support::test_keyring_start("senha", prompter);
    ASSERT_TRUE(keyring);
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
                test_support::test_keyring_lock();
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
