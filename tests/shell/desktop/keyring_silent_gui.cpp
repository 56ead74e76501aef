// The window with a system keyring that does not answer: gnome-keyring holds
// the cards' tokens and is stopped (SIGSTOP) before the start, so every call
// to it waits until its bound gives it up. The shell must be drawn all the
// same, and a close must answer without waiting on it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <future>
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
using Clock = std::chrono::steady_clock;

// What the program's exit takes at most, whatever runs.
constexpr auto kExitBound = std::chrono::seconds(2);

// The keyring, holding the cards' tokens, stopped (at once, or once `stop`
// is called): it keeps its name on the bus and answers nothing.
class StoppedKeyring {
public:
    explicit StoppedKeyring(bool at_once = true) : keyring_(test_support::test_keyring_start("senha", nullptr)) {
        if (!keyring_) return;
        // Saved through a vault of its own: the program's starts with nothing known of the keyring.
        const auto secret_service = platform::secret_service_vault();
        storage::WorkspaceStore store({}, secret_service.get());
        store.set_path(platform::app_data_dir() / "workspaces.json");
        storage::workspaces_save(store, testing::workspaces_with_tokens(), store.revision());
        if (at_once) stop();
    }
    void stop() { stopped_ = keyring_ && ::kill(pid(), SIGSTOP) == 0; }
    void go_on() {
        if (keyring_) ::kill(pid(), SIGCONT);
    }
    ~StoppedKeyring() {
        if (!keyring_) return;
        ::kill(pid(), SIGCONT);
        g_subprocess_force_exit(keyring_);
        g_object_unref(keyring_);
    }
    bool stopped() const { return stopped_; }

private:
    pid_t pid() const { return static_cast<pid_t>(std::atoll(g_subprocess_get_identifier(keyring_))); }

    GSubprocess* keyring_;
    bool stopped_ = false;
};

bool shell_drawn(testing::WholeApp& whole) {
    return whole.frontend.page_ready() &&
           evaluate_now(whole.frontend.view(), "document.querySelector('.app .tab-name')?.textContent") == "Loja";
}

bool toast_says(WebKitWebView* view, const std::string& text) {
    return evaluate_now(view,
                        "String([...document.querySelectorAll('.toast')].some((toast) => "
                        "toast.textContent.includes('" +
                            text + "')))") == "true";
}

// Started as the program starts, asking the keyring in the background: the
// shell is drawn while that first question still waits, as it is with a
// keyring that answers it at once, not once its bound gave it up.
TEST(KeyringSilent, TheShellIsDrawnWhileTheKeyringIsStopped) {
    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped());
    bool drawn = false;
    bool asking = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            drawn = poll_until([&] { return shell_drawn(whole); });
            asking = !platform::system_vault().reach_known();
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(drawn) << "the shell was not drawn while the keyring was stopped";
    EXPECT_TRUE(asking) << "the shell waited until the keyring's first question was given up";
}

// The first card's token, shown in its panel.
bool token_shown(WebKitWebView* view) {
    if (!testing::wait_until(view, "!!document.querySelector('.app .api-card')")) return false;
    evaluate_now(view, "document.querySelector('.app .api-card').closest('.react-flow__node').click()");
    return testing::wait_until(view, "document.querySelector('aside input[type=password]')?.value === 'tok-guardado'");
}

// A reload while the keyring, which answered the start, is stopped: the page
// is drawn again with the tokens the run read, while a question put to the
// keyring before the reload still waits, not once its bound gave it up.
TEST(KeyringSilent, AReloadIsDrawnWhileTheKeyringStoppedSinceItAnswered) {
    StoppedKeyring keyring(false);
    bool read = false;
    bool drawn = false;
    bool waiting = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            read = poll_until([&] { return shell_drawn(whole); }) && token_shown(view);
            keyring.stop();
            auto question = std::async(std::launch::async, [] { return platform::system_vault().locked(); });
            evaluate_now(view, "window.__before = true");
            webkit_web_view_reload(view);
            drawn = poll_until([&] {
                        return evaluate_now(view, "String(!window.__before)") == "true" && shell_drawn(whole);
                    }) &&
                    token_shown(view);
            waiting = question.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    ASSERT_TRUE(keyring.stopped());
    EXPECT_TRUE(read) << "the start never showed the card's token";
    EXPECT_TRUE(drawn) << "the reload never showed the shell with the card's token";
    EXPECT_TRUE(waiting) << "the reload waited until the keyring's question was given up";
}

// What the close meets: a keyring it would ask a question of its own, or a
// save of the page whose step waits on the keyring's answer.
enum class CloseMeets { keyring, save_waiting };

// A token is typed while the keyring does not answer; the close comes once
// the keyring is waited on again (past its quiet after the unanswered calls,
// as "Tentar de novo" also asks it). The close says at once where the token
// waits, waiting on no call to the keyring; a second close, while a card
// asks the keyring again, leaves within the exit's bound.
void close_twice(CloseMeets meets) {
    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped());
    bool typed = false;
    bool told = false;
    bool asking = false;
    Clock::duration told_after{};
    Clock::duration left_after{};
    Clock::time_point again;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        auto store = whole.app.state<storage::WorkspaceStore>();
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            typed = poll_until([&] { return shell_drawn(whole); }) &&
                    testing::wait_until(view, "!!document.querySelector('.app .api-card')");
            // The start's question to the keyring has been given up.
            typed = typed && poll_until([] {
                        const platform::VaultNoWait at_once;
                        return platform::system_vault().reach_known();
                    });
            evaluate_now(view, "document.querySelector('.app .api-card').closest('.react-flow__node').click()");
            typed = typed && testing::wait_until(view, "!!document.querySelector('aside input[type=password]')");
            evaluate_now(view, "document.querySelector('aside input[type=password]').focus()");
            if (meets == CloseMeets::save_waiting) platform::system_vault().ask_again();
            testing::type_keys(view, "tok-novo\t");
            if (meets == CloseMeets::keyring) {
                // The token reached the back end, which could not hand it to the keyring.
                typed = typed && poll_until([&] {
                            return store->with_state(
                                [](storage::WorkspaceStoreState& state) { return !state.secrets.refused.empty(); });
                        });
                platform::system_vault().ask_again();
            } else {
                // The save of the token waits on the keyring.
                typed = typed && poll_until([&] {
                            std::unique_lock turn(store->vault_turn(), std::try_to_lock);
                            return !turn.owns_lock();
                        });
            }

            const auto closed = Clock::now();
            gtk_window_close(GTK_WINDOW(whole.frontend.window()));
            told = poll_until([&] { return toast_says(view, "ficam num arquivo que só o seu usuário pode ler"); });
            told_after = Clock::now() - closed;

            // The user asks the keyring again, which holds that question; the
            // second close comes meanwhile. The exit runs as the window is
            // destroyed, and the window's loop ends after it.
            asking = testing::wait_until(view, testing::click_text("Tentar de novo")) &&
                     testing::wait_until(view, "document.body.textContent.includes('Pedindo ao chaveiro')");
            again = Clock::now();
            gtk_window_close(GTK_WINDOW(whole.frontend.window()));
        });
        whole.run();
        left_after = Clock::now() - again;
    }
    EXPECT_TRUE(typed) << "the window never took the card's new token";
    EXPECT_TRUE(told) << "the close never said where the token waits";
    // The keyring's own bound for a call is what the close must not wait.
    EXPECT_LT(told_after, platform::VaultBounds{}.answer) << "the close waited on the stopped keyring";
    EXPECT_TRUE(asking) << "the card never asked the keyring again";
    EXPECT_LT(left_after, kExitBound) << "the second close waited on the stopped keyring";
    // The token waits in the private file for the next start.
    EXPECT_EQ(platform::system_vault().private_accounts("Kestrova"), std::vector<std::string>{"api-card:w1:api%3Aa1"});
}

TEST(KeyringSilent, ACloseAsksNoKeyringThatDoesNotAnswer) { close_twice(CloseMeets::keyring); }

TEST(KeyringSilent, BehindASaveWaitingOnTheKeyringACloseAnswersAtOnce) { close_twice(CloseMeets::save_waiting); }

// Whether the start's question to the keyring is over (answered, or given
// up at its bound): a caller that must answer at once then knows where
// secrets go.
bool start_question_over() {
    const platform::VaultNoWait at_once;
    return platform::system_vault().reach_known();
}

// Nothing typed, the window is closed while the keyring is stopped: since
// the start (its question given up), or since it answered the start. The
// close asks the keyring nothing, so the window goes without waiting on it.
// (Each in a program of its own: the system vault outlives a window.)
void close_with_nothing_typed(bool stopped_since_start) {
    StoppedKeyring keyring(stopped_since_start);
    bool ready = false;
    Clock::time_point closed;
    Clock::duration gone_after{};
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            ready = poll_until([&] { return shell_drawn(whole); }) && poll_until(start_question_over);
            if (!stopped_since_start) keyring.stop();
            closed = Clock::now();
            gtk_window_close(GTK_WINDOW(whole.frontend.window()));
            // Gone, or past the keyring's own bound for a question: the close waited on it.
            poll_until(
                [&] { return !whole.frontend.window() || Clock::now() - closed > platform::VaultBounds{}.answer; });
            if (whole.frontend.window()) gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
        gone_after = Clock::now() - closed;
    }
    ASSERT_TRUE(keyring.stopped());
    EXPECT_TRUE(ready) << "the shell was never drawn, or the start's question never given up";
    EXPECT_LT(gone_after, platform::VaultBounds{}.answer) << "the close waited on the stopped keyring";
    EXPECT_EQ(platform::system_vault().private_accounts("Kestrova"), std::vector<std::string>{});
}

TEST(KeyringSilent, ClosedWithNothingTypedSinceTheKeyringStoppedAtTheStart) { close_with_nothing_typed(true); }

TEST(KeyringSilent, ClosedWithNothingTypedSinceTheKeyringStoppedAfterTheStart) { close_with_nothing_typed(false); }

// The notice on the card's secrets, and the words beside its token field.
std::string card_secrets_said(WebKitWebView* view) {
    return evaluate_now(
        view,
        "[document.querySelector('aside .card-secrets-notice')?.textContent ?? '', "
        "[...document.querySelectorAll('aside small')].map((s) => s.textContent).join(' ')].join(' | ')");
}

// The keyring, stopped at the start, goes on only once the start's question
// to it was given up. While that question waits the card says it waits for
// the keyring (and claims no place for its blank token); once the keyring
// answers, the token comes into the card without a click.
TEST(KeyringSilent, AKeyringThatAnswersAfterItsFirstQuestionsBoundIsReadUnasked) {
    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped());
    bool opened = false;
    bool asking = false;
    std::string while_asking;
    bool told = false;
    bool read = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        whole.frontend.dispatch([&] {
            WebKitWebView* view = whole.frontend.view();
            opened = poll_until([&] { return shell_drawn(whole); }) &&
                     testing::wait_until(view, "!!document.querySelector('.app .api-card')");
            evaluate_now(view, "document.querySelector('.app .api-card').closest('.react-flow__node').click()");
            opened = opened && testing::wait_until(view, "!!document.querySelector('aside .card-secrets-notice')");
            asking = !start_question_over();
            while_asking = card_secrets_said(view);
            // Given up, the question waits parked for the keyring's answer: still so, and nothing to retry.
            told = poll_until(start_question_over) && poll_until([&] {
                       const std::string said = card_secrets_said(view);
                       return said.find("não foram lidos") == std::string::npos &&
                              said.find("Aguardando o chaveiro do sistema") != std::string::npos &&
                              said.find("Tentar de novo") == std::string::npos;
                   });
            keyring.go_on();
            read = testing::wait_until(
                view, "document.querySelector('aside input[type=password]')?.value === 'tok-guardado'");
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    EXPECT_TRUE(opened) << "the card's panel never showed its secrets' notice";
    EXPECT_TRUE(asking) << "the start's question was given up before the card was shown";
    EXPECT_NE(while_asking.find("Aguardando o chaveiro do sistema"), std::string::npos) << while_asking;
    EXPECT_EQ(while_asking.find("fora dos arquivos do workspace"), std::string::npos) << while_asking;
    EXPECT_TRUE(told) << "once the start's question was given up, the card no longer said it waits for the keyring";
    EXPECT_TRUE(read) << "the token never came once the keyring answered";
}

}  // namespace
}  // namespace kestrova::shell
