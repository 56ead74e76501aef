// The window's start while the system keyring asks to be unlocked: the
// workspaces' cards keep their secrets in a keyring locked before the start,
// and the unlock prompt (gcr's mock prompter) is not answered while the test
// looks. The shell must be drawn all the same, and the keyring asked only then.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/bounded_vault.hpp"
#include "platform/data_folders.hpp"
#include "platform/vault.hpp"
#include "storage/workspace_store.hpp"
#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/token_workspaces.hpp"
#include "tests/shell/desktop/whole_app.hpp"
#include "tests/support/test_keyring.hpp"

namespace kestrova::shell {
namespace {

using testing::evaluate_now;
using testing::poll_until;
using testing::workspaces_with_tokens;

// Longer than any wait of the test: the prompt stays open as for a user who
// has not answered it yet.
constexpr guint unanswered_ms = 30 * 60 * 1000;

// A keyring holding the cards' tokens, its unlock prompts waiting `delay_ms`
// before they answer as the test queued.
GSubprocess* keyring_with_tokens(const char* prompter, guint delay_ms) {
    gcr_mock_prompter_set_delay_msec(delay_ms);
    GSubprocess* keyring = test_support::test_keyring_start("senha", prompter);
    if (!keyring) return nullptr;
    storage::WorkspaceStore store;
    store.set_path(platform::app_data_dir() / "workspaces.json");
    storage::workspaces_save(store, workspaces_with_tokens(), store.revision());
    return keyring;
}

// The same, locked before the start.
GSubprocess* locked_keyring_with_tokens(const char* prompter, guint delay_ms) {
    GSubprocess* keyring = keyring_with_tokens(prompter, delay_ms);
    if (keyring) test_support::test_keyring_lock();
    return keyring;
}

TEST(KeyringStart, TheShellIsDrawnWhileTheKeyringsUnlockPromptWaits) {
    const char* prompter = gcr_mock_prompter_start();
    GSubprocess* keyring = locked_keyring_with_tokens(prompter, unanswered_ms);
    ASSERT_TRUE(keyring);
    gcr_mock_prompter_expect_password_ok("senha", nullptr);

    bool drawn = false;
    bool asked = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            drawn = poll_until([&] {
                return whole.frontend.page_ready() &&
                       evaluate_now(whole.frontend.view(), "document.querySelector('.app .tab-name')?.textContent") ==
                           "Loja";
            });
            // The cards' secrets are asked for once the shell is there.
            asked = poll_until([] { return !gcr_mock_prompter_is_expecting(); });
            // The keyring goes, and the prompt with it: nothing waits on it at exit.
            g_subprocess_force_exit(keyring);
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(drawn) << "the shell was not drawn while the keyring's prompt waited";
    EXPECT_TRUE(asked) << "the keyring was never asked for the cards' secrets";
    g_object_unref(keyring);
    gcr_mock_prompter_stop();
}

// Once the prompt is answered, the secrets reach the page's cards: its next
// save carries them back, so the back end no longer counts them as pending.
TEST(KeyringStart, TheCardsSecretsComeOnceTheKeyringIsUnlocked) {
    const char* prompter = gcr_mock_prompter_start();
    GSubprocess* keyring = locked_keyring_with_tokens(prompter, 0);
    ASSERT_TRUE(keyring);
    gcr_mock_prompter_expect_password_ok("senha", nullptr);

    bool filled = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        auto store = whole.app.state<storage::WorkspaceStore>();
        whole.frontend.dispatch([&] {
            filled = poll_until([&] {
                return !gcr_mock_prompter_is_expecting() && store->with_state([](storage::WorkspaceStoreState& state) {
                    return state.secrets.unread.empty();
                });
            });
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(filled) << "the page never sent the card's token back";
    g_subprocess_force_exit(keyring);
    g_object_unref(keyring);
    gcr_mock_prompter_stop();
}

// The user dismisses the unlock prompt the drawn window brings up: the
// window asks once for all the cards, shows why their secrets are missing,
// and keeps them in the keyring. A second prompt would take the password
// queued behind the dismissal.
TEST(KeyringStart, ADismissedUnlockIsAskedOnceForAllTheCards) {
    const char* prompter = gcr_mock_prompter_start();
    GSubprocess* keyring = locked_keyring_with_tokens(prompter, 0);
    ASSERT_TRUE(keyring);
    gcr_mock_prompter_expect_password_cancel();
    gcr_mock_prompter_expect_password_ok("senha", nullptr);

    bool told = false;
    bool asked_again = true;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            told = poll_until([&] {
                return evaluate_now(whole.frontend.view(),
                                    "String([...document.querySelectorAll('.toast')].some((toast) => "
                                    "toast.textContent.includes('Não foi possível ler as senhas e os tokens dos "
                                    "cards')))") == "true";
            });
            asked_again = !gcr_mock_prompter_is_expecting();
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(told) << "the window never said why the cards' secrets are missing";
    EXPECT_FALSE(asked_again) << "the dismissed unlock was asked again for the other card";
    // Unlocked with the password still queued, the keyring holds both tokens.
    EXPECT_EQ(platform::system_vault().read("Kestrova", "api-card:w1:api%3Aa1"),
              R"({"password":"","token":"tok-guardado"})");
    EXPECT_EQ(platform::system_vault().read("Kestrova", "api-card:w1:api%3Aa2"),
              R"({"password":"","token":"tok-outro"})");
    g_subprocess_force_exit(keyring);
    g_object_unref(keyring);
    gcr_mock_prompter_stop();
}

// Runs the window's main loop for `pause`, as the user pausing between keys.
void pause_typing(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    poll_until([&] { return std::chrono::steady_clock::now() >= until; });
}

// A token typed while the keyring is locked, a key at a time with pauses
// longer than the autosave's: no prompt while the user types, one when the
// field is left (a second would take the dismissal queued behind it), and
// every key reaches the card and the keyring.
TEST(KeyringStart, ATokenTypedWhileTheKeyringIsLockedAsksOnceWhenItsFieldIsLeft) {
    const char* prompter = gcr_mock_prompter_start();
    GSubprocess* keyring = locked_keyring_with_tokens(prompter, 0);
    ASSERT_TRUE(keyring);
    // The start's prompt, dismissed: the keyring stays locked.
    gcr_mock_prompter_expect_password_cancel();

    const std::string typed = "tok-novo";
    bool started = false;
    bool locked_while_typing = false;
    bool stored = false;
    std::string in_field;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            started = poll_until([&] { return whole.frontend.page_ready() && !gcr_mock_prompter_is_expecting(); }) &&
                      testing::wait_until(view, "!!document.querySelector('.app .api-card')");
            evaluate_now(view, "document.querySelector('.app .api-card').closest('.react-flow__node').click()");
            started = started && testing::wait_until(view, "!!document.querySelector('aside input[type=password]')");
            evaluate_now(view, "document.querySelector('aside input[type=password]').focus()");
            gcr_mock_prompter_expect_password_ok("senha", nullptr);
            gcr_mock_prompter_expect_password_cancel();
            for (const char key : typed) {
                testing::type_keys(view, std::string(1, key));
                pause_typing(std::chrono::milliseconds(700));
            }
            locked_while_typing = platform::system_vault().locked();
            testing::type_keys(view, "\t");
            stored = poll_until([] {
                return platform::system_vault().read("Kestrova", "api-card:w1:api%3Aa1") ==
                       R"({"password":"","token":"tok-novo"})";
            });
            in_field = evaluate_now(view, "document.querySelector('aside input[type=password]').value");
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(started) << "the window never showed the API card's token field";
    EXPECT_TRUE(locked_while_typing) << "the keyring was asked while the user typed";
    EXPECT_TRUE(stored) << "the token never reached the keyring";
    EXPECT_EQ(in_field, typed);
    EXPECT_TRUE(gcr_mock_prompter_is_expecting()) << "the edit asked the keyring more than once";
    g_subprocess_force_exit(keyring);
    g_object_unref(keyring);
    gcr_mock_prompter_stop();
}

// The keyring, unlocked at the start, is locked since; a token is typed, and
// its save waits on the unlock prompt, which nobody answers, when the
// keyring's process ends. The save ends then, not at the prompt's bound, and
// the token waits in the private file, as with no keyring at all.
TEST(KeyringStart, ASaveWaitingOnTheUnlockPromptOfAKeyringThatEndsKeepsTheTokenInThePrivateFile) {
    const char* prompter = gcr_mock_prompter_start();
    GSubprocess* keyring = keyring_with_tokens(prompter, unanswered_ms);
    ASSERT_TRUE(keyring);

    bool started = false;
    bool prompted = false;
    bool kept = false;
    bool told = false;
    std::chrono::steady_clock::duration kept_after{};
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            started = poll_until([&] { return whole.frontend.page_ready(); }) &&
                      testing::wait_until(view, "!!document.querySelector('.app .api-card')");
            evaluate_now(view, "document.querySelector('.app .api-card').closest('.react-flow__node').click()");
            started = started && testing::wait_until(view,
                                                     "document.querySelector('aside input[type=password]')"
                                                     "?.value === 'tok-guardado'");
            test_support::test_keyring_lock();
            gcr_mock_prompter_expect_password_ok("senha", nullptr);
            evaluate_now(view, "document.querySelector('aside input[type=password]').focus()");
            testing::type_keys(view, "-novo\t");
            prompted = poll_until([] { return !gcr_mock_prompter_is_expecting(); });
            const auto ended = std::chrono::steady_clock::now();
            g_subprocess_force_exit(keyring);
            kept = poll_until([] {
                return platform::system_vault().private_accounts("Kestrova") ==
                       std::vector<std::string>{"api-card:w1:api%3Aa1"};
            });
            kept_after = std::chrono::steady_clock::now() - ended;
            told = testing::wait_until(view, "document.querySelector('.statusbar').textContent.includes('ficam em')");
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(started) << "the window never showed the API card's token";
    EXPECT_TRUE(prompted) << "the token's save never asked to unlock the keyring";
    EXPECT_TRUE(kept) << "the token never reached the private file";
    EXPECT_LT(kept_after, platform::VaultBounds{}.prompt) << "the save waited out the prompt's bound";
    EXPECT_TRUE(told) << "the window never said where the token waits";
    g_object_unref(keyring);
    gcr_mock_prompter_stop();
}

}  // namespace
}  // namespace kestrova::shell
