/*
 * Runs the program's start-up and exit steps in the test process, against real child processes and
 * a temporary home. App gives a test its own handle with the managed states registered, which the
 * steps and the checks then share. The fixed orders are pinned by step name, and recorded() wraps
 * the real steps so that a log shows which ones started. Terminals started through start_terminal
 * serve as the probe for clean-up: their table must empty and their processes must end.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../platform/temp_home.hpp"
#include "app/fatal.hpp"
#include "app/pending_update.hpp"
#include "assistant/assistant.hpp"
#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "storage/workspace_store.hpp"
#include "terminals/terminal_spawn.hpp"
#include "terminals/terminals.hpp"
#include "wiring/app_exit.hpp"
#include "wiring/app_setup.hpp"
#include "wiring/managed_states.hpp"
#include "wiring/window_events.hpp"

namespace ka = kestrova::app;
namespace kp = kestrova::platform;
namespace kw = kestrova::wiring;
using kestrova::storage::WorkspaceStore;
using kestrova::terminals::Terminals;

namespace {

// Drops what it is given but reports an open page and accepted messages, so the code under test
// takes no path meant for a page that has gone.
class SilentFrontend : public ka::Frontend {
public:
    void reply(ka::CallRef, ka::Reply) override {}
    void emit(std::string_view, std::string) override {}
    bool page_open() override { return true; }
    bool send(ka::ChannelRef, std::uint64_t, ka::ChannelMessage) override { return true; }
};

// The order of the members matters: the handle is built from the frontend, so the frontend must
// come first and is destroyed last.
struct App {
    SilentFrontend frontend;
    ka::AppHandle handle{frontend};
    App() { kw::register_managed_states(handle); }
};

// A real terminal running `sleep`; its pid, or -1 when it did not start.
class NullSink : public kestrova::terminals::TerminalSink {
public:
    bool send(const kestrova::terminals::TerminalEvent&) override { return true; }
};

// Spawns the terminal, then looks its session up by id under the table's lock and copies the pid
// out before the lock goes. An exception from the spawn passes through to the caller, which the
// late start after the exit relies on.
pid_t start_terminal(const std::shared_ptr<Terminals>& terminals, const std::string& id) {
    kp::ProcessSpec launch;
    // Sleeps far longer than the 20 seconds ended_by_pidfd waits, so an end seen there comes from
    // the kill and not from sleep finishing.
    launch.argv = {"sleep", "100"};
    kestrova::terminals::terminal_spawn(terminals, id, launch, 80, 24, std::make_shared<NullSink>());
    auto table = terminals->lock();
    auto* session = table ? table->find(id) : nullptr;
    return session && session->process_id ? static_cast<pid_t>(*session->process_id) : -1;
}

// Blocks until the process has ended (the terminal's own waiter reaps it).
bool ended_by_pidfd(pid_t pid) {
    // A pidfd watches the process without collecting its exit status, which waitpid here would
    // take from the terminal's waiter.
    kp::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // No such process means it was already reaped, which counts as ended; another failure to open
    // counts as not ended.
    if (!pidfd) return errno == ESRCH;
    pollfd p{pidfd.get(), POLLIN, 0};
    // The pidfd turns readable when the process ends. After 20,000 ms poll gives 0, and on an
    // error -1, so both answer false.
    return ::poll(&p, 1, 20'000) == 1;
}

// Holds views, not copies, so the text of the step names must outlive the result.
std::vector<std::string_view> names(const std::vector<kw::LifecycleStep>& steps) {
    std::vector<std::string_view> out;
    for (const auto& step : steps) out.push_back(step.name);
    return out;
}

// The real steps, each also noting its name when it starts.
std::vector<kw::LifecycleStep> recorded(const std::vector<kw::LifecycleStep>& steps,
                                        std::vector<std::string_view>& log) {
    std::vector<kw::LifecycleStep> out;
    for (const auto& step : steps) {
        // The step is captured by value, as the wrapper outlives the loop, but the log by
        // reference, so the log must outlive the wrapped steps.
        out.push_back({step.name, [&log, step](const ka::AppHandle& app) {
                           // Noted before the step runs, so a step that fails is still the last
                           // name in the log.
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
    EXPECT_FALSE(app.handle.state<ka::PendingUpdate>()->offer.update);
    EXPECT_TRUE(app.handle.state<kestrova::assistant::Assistant>());
    // Empty until the workspace_store_path_init step has run; the set-up tests below check both
    // outcomes.
    EXPECT_FALSE(app.handle.state<WorkspaceStore>()->path());
}

TEST(AppSetup, StepsRunInTheirFixedOrder) {
    // The parentheses around the expected vector keep the macro from splitting it at the commas
    // inside its braces.
    EXPECT_EQ(
        names(kw::setup_steps()),
        (std::vector<std::string_view>{
            "legacy_identifier_import", "workspace_store_path_init", "scripts_dir_from_resources", "coordinator_new",
            "browser_app_handle", "api_app_handle", "log_cards_init", "docker_app_handle", "code_app_handle",
            "board_store_load", "assistant_app_handle", "attachments_sweep", "start_background_worker"}));
    TempHome home;
    // A first start beside the earlier identifier's data takes it over.
    const std::string legacy =
        R"({"version":1,"global":"","workspaces":[{"id":"w","name":"Antigo","nodes":[],"edges":[]}]})";
    // Must be in place before the steps run, since the import is the first of them.
    std::filesystem::create_directories(home.data() / "com.orvenn.workspace");
    std::ofstream(home.data() / "com.orvenn.workspace" / "workspaces.json") << legacy;
    App app;
    std::vector<std::string_view> log;
    EXPECT_EQ(kw::run_setup_steps(app.handle, recorded(kw::setup_steps(), log)), std::nullopt);
    EXPECT_EQ(log, names(kw::setup_steps()));
    const auto store = home.data() / "com.kestrova.workspace" / "workspaces.json";
    EXPECT_EQ(app.handle.state<WorkspaceStore>()->path(), store);
    std::ifstream imported(store);
    // Compared byte for byte, so this also shows that no later step rewrote the imported file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(imported), {}), legacy);
}

TEST(AppSetup, NoDataFolderEndsStartUpAtTheStore) {
    TempHome home;
    // Both variables go, because either one alone can still lead to a data folder.
    home.unset("HOME");
    home.unset("XDG_DATA_HOME");
    App app;
    std::vector<std::string_view> log;
    auto error = kw::run_setup_steps(app.handle, recorded(kw::setup_steps(), log));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("pasta pessoal"), std::string::npos);
    // The import step passes without a folder and the store step stops the run, so the other
    // eleven of the thirteen steps never start.
    EXPECT_EQ(log, (std::vector<std::string_view>{"legacy_identifier_import", "workspace_store_path_init"}));
    EXPECT_EQ(kw::app_setup(app.handle), error);
    EXPECT_FALSE(app.handle.state<WorkspaceStore>()->path());
    EXPECT_EQ(ka::setup_failure_message(*error), "Failed to setup app: error encountered during setup hook: " + *error);
}

// Leaves a few MiB of address space: less than a new thread's stack.
void address_space_nearly_full() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The first number in statm is the whole address space in pages. With 50,000 pages of 4096
    // bytes the limit is 204,800,000 + 4,194,304 = 208,994,304 bytes.
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4u << 20);
    // The hard limit drops too, and an unprivileged process cannot raise it again, so call this
    // only in a child that is about to end.
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
}

TEST(AppSetup, AThreadThatCannotStartEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
    // Each child runs this test afresh and ends in _Exit, which leaves its home
    // behind: through TMPDIR that home lands inside this one, which goes.
    TempHome home;
    home.set("TMPDIR", home.root().string());
    const auto& steps = kw::setup_steps();
    for (const char* name : {"log_cards_init", "attachments_sweep", "start_background_worker"}) {
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.name == name; });
        // Stops on a renamed or removed step, as the child would otherwise run through the end
        // iterator.
        ASSERT_NE(step, steps.end()) << name;
        // App is built before the limit falls, so that only the step meets the shortage. A step
        // that returns leads to exit code 0, which fails the expected 101.
        EXPECT_EXIT(
            {
                App app;
                address_space_nearly_full();
                step->run(app.handle);
                std::exit(0);
            },
            ::testing::ExitedWithCode(101), "failed to spawn thread")
            << name;
    }
}

TEST(AppExitCleanup, StepsRunInTheirFixedOrder) {
    EXPECT_EQ(
        names(kw::exit_steps()),
        (std::vector<std::string_view>{
            "captured_runs_stop", "http_calls_stop", "browsers_tell_end", "card_secrets_close", "coordinator_shutdown",
            "assistant_stop_all", "browsers_stop_all", "docker_stop_all", "api_transfers_stop", "log_cards_stop_all",
            "terminals_kill_all", "account_runs_stop", "loopback_bridges_stop", "program_threads_stop"}));
}

TEST(AppExitCleanup, KillsEveryTerminalAndRunsTwice) {
    App app;
    auto terminals = app.handle.state<Terminals>();
    const pid_t pids[] = {start_terminal(terminals, "a"), start_terminal(terminals, "b")};
    // Shows that both terminals are in the table, so the 0 after the clean-up means something.
    EXPECT_EQ(terminals->size(), 2u);

    kw::app_exit_cleanup(app.handle);
    EXPECT_EQ(terminals->size(), 0u);
    // The pid is tested first, so a terminal that never started, with -1, fails here and is not
    // taken for one that ended.
    for (pid_t pid : pids) EXPECT_TRUE(pid > 0 && ended_by_pidfd(pid));
    // A start that comes after the exit's step is refused: nothing outlives the program.
    try {
        start_terminal(terminals, "late");
        ADD_FAILURE() << "a terminal started after the exit";
    } catch (const kestrova::UserError& e) {
        EXPECT_STREQ(e.what(), kestrova::kProgramEnding);
    }

    // The second run finds the table empty and the earlier steps already done, and must still
    // return normally.
    kw::app_exit_cleanup(app.handle);
    EXPECT_EQ(terminals->size(), 0u);
}

TEST(WindowEventListener, OnlyADestroyedWindowCleansUp) {
    using E = kw::WindowEvent;
    App app;
    auto terminals = app.handle.state<Terminals>();
    ASSERT_GT(start_terminal(terminals, "t"), 0);
    for (E event :
         {E::close_requested, E::resized, E::moved, E::focused, E::scale_changed, E::file_drop, E::theme_changed}) {
        // The one terminal must survive all seven events, close_requested included: a request to
        // close is not yet the end of the window.
        kw::window_event_listener(app.handle, event);
        EXPECT_EQ(terminals->size(), 1u);
    }
    // The table is checked with no wait, so the listener must have emptied it by the time it
    // returns.
    kw::window_event_listener(app.handle, E::destroyed);
    EXPECT_EQ(terminals->size(), 0u);
}
