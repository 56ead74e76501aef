/*
 * Checks the start and the end of the program against real managed states: which steps run, in
 * what order, and what is left afterwards. Start-up runs its list until a step fails and hands
 * back that step's error text; the exit clean-up empties the terminals and may run again with
 * nothing left to do. Some terminals here own real child processes whose release the test can hold
 * back, which is how it shows that exit does not wait for them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <latch>

#include "../platform/temp_home.hpp"
#include "app/app_exit.hpp"
#include "app/app_setup.hpp"
#include "app/fatal.hpp"
#include "app/managed_states.hpp"
#include "app/pending_update.hpp"
#include "app/window_events.hpp"
#include "assistant/assistant.hpp"
#include "platform/process.hpp"
#include "storage/workspace_store.hpp"
#include "terminals/terminals.hpp"

namespace ka = kestrova::app;
namespace kp = kestrova::platform;
using kestrova::storage::WorkspaceStore;
using kestrova::terminals::Terminals;

namespace {

class SilentFrontend : public ka::Frontend {
public:
    void reply(ka::CallRef, ka::Reply) override {}
    void emit(std::string_view, std::string) override {}
    bool send(ka::ChannelRef, std::uint64_t, ka::ChannelMessage) override { return true; }
};

// The front end is declared first because the handle is built on it and, with members destroyed in
// reverse order, goes before it.
struct App {
    SilentFrontend frontend;
    ka::AppHandle handle{frontend};
    App() { ka::register_managed_states(handle); }
};

// A terminal backed by a real process. Its release blocks until the test lets
// it go, like a pseudo-terminal that is slow to close.
class ProcessTerminal : public kestrova::terminals::TerminalEntry {
public:
    ProcessTerminal(std::atomic<int>& kills, std::shared_future<void> release, std::latch& released)
        : child_(spawn()), kills_(kills), release_(std::move(release)), released_(released) {}
    ~ProcessTerminal() override {
        // The destructor stays blocked until the test gives the release, then reaps the child, and
        // counts down last, so the latch tells the test that both are done.
        release_.wait();
        child_.wait();
        released_.count_down();
    }
    void kill() override {
        ++kills_;
        child_.signal(SIGKILL);
    }
    pid_t pid() const { return child_.pid(); }

private:
    static kp::ChildProcess spawn() {
        kp::ProcessSpec launch;
        // Runs far longer than the test should, so a process found ended was killed and did not
        // just finish.
        launch.argv = {"sleep", "100"};
        return kp::spawn_process(launch);
    }
    kp::ChildProcess child_;
    std::atomic<int>& kills_;
    std::shared_future<void> release_;
    std::latch& released_;
};

// Blocks until the process has ended, without reaping it.
bool ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child waitable, so the destructor's own wait can still collect it.
    return ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) == 0;
}

std::vector<std::string_view> names(const std::vector<ka::LifecycleStep>& steps) {
    std::vector<std::string_view> out;
    for (const auto& step : steps) out.push_back(step.name);
    return out;
}

// The real steps, each also noting its name when it starts.
std::vector<ka::LifecycleStep> recorded(const std::vector<ka::LifecycleStep>& steps,
                                        std::vector<std::string_view>& log) {
    std::vector<ka::LifecycleStep> out;
    for (const auto& step : steps) {
        // The step is copied into the new one, while the log is shared by reference and must
        // outlive the returned list. The name is noted before the step runs, so a step that fails
        // is in the log too.
        out.push_back({step.name, [&log, step](const ka::AppHandle& app) {
                           log.push_back(step.name);
                           if (step.run) step.run(app);
                       }});
    }
    return out;
}

}  // namespace

TEST(ManagedStates, FourStatesRegisteredEmpty) {
    App app;
    EXPECT_EQ(app.handle.state<Terminals>()->size(), 0u);
    EXPECT_FALSE(app.handle.state<ka::PendingUpdate>()->update);
    EXPECT_TRUE(app.handle.state<kestrova::assistant::Assistant>());
    EXPECT_FALSE(app.handle.state<WorkspaceStore>()->path());
}

TEST(AppSetup, StepsRunInTheirFixedOrder) {
    EXPECT_EQ(
        names(ka::setup_steps()),
        (std::vector<std::string_view>{
            "legacy_identifier_import", "workspace_store_path_init", "scripts_dir_from_resources", "coordinator_new",
            "browser_app_handle", "api_app_handle", "log_cards_init", "docker_app_handle", "code_app_handle",
            "board_store_load", "assistant_app_handle", "attachments_sweep", "start_background_worker"}));
    TempHome home;
    App app;
    std::vector<std::string_view> log;
    EXPECT_EQ(ka::run_setup_steps(app.handle, recorded(ka::setup_steps(), log)), std::nullopt);
    EXPECT_EQ(log, names(ka::setup_steps()));
    EXPECT_EQ(app.handle.state<WorkspaceStore>()->path(), home.data() / "com.kestrova.workspace" / "workspaces.json");
}

TEST(AppSetup, NoDataFolderEndsStartUpAtTheStore) {
    TempHome home;
    // With both variables gone there is no folder to derive the data path from, so the second step
    // fails and the other eleven do not run.
    home.unset("HOME");
    home.unset("XDG_DATA_HOME");
    App app;
    std::vector<std::string_view> log;
    auto error = ka::run_setup_steps(app.handle, recorded(ka::setup_steps(), log));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("pasta pessoal"), std::string::npos);
    EXPECT_EQ(log, (std::vector<std::string_view>{"legacy_identifier_import", "workspace_store_path_init"}));
    // The plain entry point must give the same error as the recorded steps did.
    EXPECT_EQ(ka::app_setup(app.handle), error);
    EXPECT_FALSE(app.handle.state<WorkspaceStore>()->path());
    EXPECT_EQ(ka::setup_failure_message(*error), "Failed to setup app: error encountered during setup hook: " + *error);
}

TEST(AppExitCleanup, StepsRunInTheirFixedOrder) {
    EXPECT_EQ(names(ka::exit_steps()),
              (std::vector<std::string_view>{"coordinator_shutdown", "assistant_stop_all", "browsers_stop_all",
                                             "log_cards_stop_all", "terminals_kill_all"}));
}

TEST(AppExitCleanup, KillsEveryTerminalWithoutWaitingForReleasesAndRunsTwice) {
    App app;
    std::atomic<int> kills{0};
    std::promise<void> release;
    std::shared_future<void> released_signal = release.get_future().share();
    std::latch released(2);
    auto first = std::make_unique<ProcessTerminal>(kills, released_signal, released);
    auto second = std::make_unique<ProcessTerminal>(kills, released_signal, released);
    // Read now, as the moves below give the terminals away.
    const pid_t pids[] = {first->pid(), second->pid()};
    auto terminals = app.handle.state<Terminals>();
    terminals->insert("a", std::move(first));
    terminals->insert("b", std::move(second));

    // The releases are still blocked, yet the clean-up returns.
    ka::app_exit_cleanup(app.handle);
    // Had the clean-up waited for the terminals' destructors, it would have hung, as the release
    // is given further down.
    EXPECT_EQ(terminals->size(), 0u);
    EXPECT_EQ(kills, 2);
    for (pid_t pid : pids) EXPECT_TRUE(ended(pid));

    ka::app_exit_cleanup(app.handle);
    EXPECT_EQ(kills, 2);

    // The destructors still use the latch and the release signal, so the test waits for both of
    // them before its locals go.
    release.set_value();
    released.wait();
}

TEST(WindowEventListener, OnlyADestroyedWindowCleansUp) {
    using E = ka::WindowEvent;
    App app;
    // Has no process behind it, so the terminal count alone shows whether the clean-up ran.
    struct Idle : kestrova::terminals::TerminalEntry {
        void kill() override {}
    };
    auto terminals = app.handle.state<Terminals>();
    terminals->insert("t", std::make_unique<Idle>());
    for (E event :
         {E::close_requested, E::resized, E::moved, E::focused, E::scale_changed, E::file_drop, E::theme_changed}) {
        ka::window_event_listener(app.handle, event);
        EXPECT_EQ(terminals->size(), 1u);
    }
    ka::window_event_listener(app.handle, E::destroyed);
    EXPECT_EQ(terminals->size(), 0u);
}
