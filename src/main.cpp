#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "app/app_handle.hpp"
#include "app/app_version.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/fatal.hpp"
#include "app/pinned_node.hpp"
#include "app/second_instance.hpp"
#include "app/updater/program_relaunch.hpp"
#include "platform/data_folder_lock.hpp"
#include "platform/data_folders.hpp"
#include "platform/debug_log.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "shell/common/launch_options.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "shell/desktop/desktop_windows.hpp"
#include "shell/serve/serve_address.hpp"
#include "shell/serve/serve_checks.hpp"
#include "shell/serve/serve_frontend.hpp"
#include "wiring/app_exit.hpp"
#include "wiring/app_setup.hpp"
#include "wiring/chosen_files.hpp"
#include "wiring/command_table.hpp"
#include "wiring/managed_states.hpp"
#include "wiring/program_end.hpp"
#include "wiring/window_events.hpp"

namespace {

using namespace kestrova;

// Task commands mostly wait on child programs and sockets, so a few more
// workers than cores keep short tasks from queueing behind long ones.
std::size_t task_threads() { return std::max(4u, std::thread::hardware_concurrency()); }

// Lets the front end go when the back end is over, before the front end's
// owner destroys it: a task still running past its exit wait then reaches
// nothing.
class FrontendRelease {
public:
    explicit FrontendRelease(app::Frontend& frontend) : link_(frontend.link()) {}
    ~FrontendRelease() { link_->let_go(); }
    FrontendRelease(const FrontendRelease&) = delete;
    FrontendRelease& operator=(const FrontendRelease&) = delete;

private:
    std::shared_ptr<app::FrontendLink> link_;
};

// The back end over either front end: states, commands, setup, then the loop.
// The exit clean-up has stopped the program's threads by the time `run`
// returns; the dispatcher's tasks get their wait, and then the front end is
// let go. Should a thread of ours outlive its wait, the program ends there,
// destroying nothing that thread may use.
template <class Frontend, class Run>
int run_app(Frontend& frontend, std::shared_ptr<platform::DataFolderLock> data_folder, Run&& run) {
    const FrontendRelease release(frontend);
    app::AppHandle app(frontend);
    app.manage(std::move(data_folder));
    wiring::register_managed_states(app);
    app::Dispatcher dispatcher(wiring::command_table(), app, task_threads());
    frontend.set_dispatcher(dispatcher);
    if (auto error = wiring::app_setup(app)) app::fatal_exit(app::kStartFailed, app::setup_failure_message(*error));
    run(app);
    const bool tasks_ended = dispatcher.end_tasks();
    platform::debug_log("exit: the tasks' end waited on");
    if (wiring::program_threads_left(tasks_ended)) wiring::program_end_now(app);
    return 0;
}

// A later start hands its command line to the running program and ends.
int already_running() {
    std::cerr << "O Kestrova já está em execução.\n";
    return 0;
}

// This start's turn: the single-instance lock, then the data folders, each
// once the program before (which may still be ending) has let go of it;
// nothing when a running program took this start over.
struct Turn {
    std::unique_ptr<platform::SingleInstance> instance;
    std::shared_ptr<platform::DataFolderLock> data_folder;
};

std::optional<Turn> take_turn(std::vector<std::string> args) {
    const auto deadline = std::chrono::steady_clock::now() + platform::kPreviousProgramWait;
    bool said = false;
    const platform::StartWaiting waiting = [&said] {
        if (std::exchange(said, true)) return;
        // The other one may be ending (saving its last change) or stopped: what is sure is that it does not answer.
        std::cerr << "Outro Kestrova está usando a pasta de dados e não responde; aguardando até "
                  << platform::kPreviousProgramWait.count() << " s…" << std::endl;
    };
    auto instance = app::claim_single_instance(std::move(args), deadline, waiting);
    if (!instance) return std::nullopt;
    auto data_folder = std::make_shared<platform::DataFolderLock>(
        platform::DataFolderLock::take(platform::app_data_dir(), deadline, waiting));
    // Folder B holds what agents and tools are given (client files, browser
    // profiles, secrets kept without a keyring): the rule of folder A holds it too.
    platform::data_dir_own(platform::local_data_dir());
    return Turn{std::move(instance), std::move(data_folder)};
}

// Brings the window forward on the window's thread; whether it did. A start
// that meets the program ending before that thread got to it is not taken.
bool window_forward(shell::DesktopFrontend& frontend, platform::SecondStart start) {
    auto forwarded = std::make_shared<std::promise<bool>>();
    auto done = forwarded->get_future();
    frontend.dispatch([&frontend, forwarded, start = std::move(start)] {
        shell::DesktopWindows windows(frontend);
        forwarded->set_value(app::second_instance_focus(windows, start.args, start.cwd));
    });
    while (done.wait_for(platform::kStartRetry) != std::future_status::ready)
        if (platform::program_ending()) return false;
    return done.get();
}

int run_desktop(std::vector<std::string> args) {
    shell::DesktopFrontend frontend;
    frontend.set_ide_keeper(wiring::chosen_ide_keep);
    auto turn = take_turn(std::move(args));
    if (!turn) return already_running();
    frontend.open_window();
    turn->instance->listen(
        [&frontend](platform::SecondStart start) { return window_forward(frontend, std::move(start)); });
    return run_app(frontend, std::move(turn->data_folder), [&](const app::AppHandle& app) {
        frontend.run([&] {
            // From here a later start runs by itself, once this one has let
            // go of the data folders.
            platform::program_ending_mark();
            turn->instance.reset();
            wiring::window_event_listener(app, wiring::WindowEvent::destroyed);
        });
    });
}

int run_serve(const shell::LaunchOptions& options, std::vector<std::string> args,
              std::optional<app::ServeAddress> kept) {
    auto turn = take_turn(std::move(args));
    if (!turn) return already_running();
    // After an update or a restart, the page of the program before comes back
    // to the same address (a port asked for keeps the token); should that
    // port be taken meanwhile, a new one is printed.
    if (!kept) kept = shell::serve_address_read();
    const std::string token = kept ? kept->token : shell::make_serve_token();
    std::optional<shell::ServeFrontend> serving;
    if (kept && (options.port == 0 || options.port == kept->port)) {
        try {
            serving.emplace(kept->port, token);
        } catch (const std::exception&) {
        }
    }
    if (!serving) serving.emplace(options.port, token);
    shell::ServeFrontend& frontend = *serving;
    // Serve mode has no window to bring forward: a later start is told the
    // program runs, and ends.
    turn->instance->listen([](platform::SecondStart) { return true; });
    app::relaunch_keep_serve_address({frontend.port(), token});
    shell::serve_address_keep({frontend.port(), token});
    return run_app(frontend, std::move(turn->data_folder), [&](const app::AppHandle& app) {
        std::cout << frontend.url() << std::endl;
        frontend.run();
        // The port is free by now: a later start runs by itself, on it if it
        // asks, once this one has let go of the data folders.
        platform::program_ending_mark();
        turn->instance.reset();
        wiring::app_exit_cleanup(app);
    });
}

// Run by the loader before the libraries' initialisers: an ending signal
// that comes while the program starts ends it as any other does, and no
// thread of it, a library's included, starts with the signals held back by
// whoever started it. A handler that could not be installed here is
// installed, or its failure told, in main.
void ending_signals_catch(int, char**, char**) { (void)platform::program_ending_signals_catch(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*ending_signals_caught_first)(int, char**,
                                                                                  char**) = ending_signals_catch;

}  // namespace

int main(int argc, char** argv) {
    auto kept_address = app::serve_address_kept();
    app::pinned_node_on_path();
    std::string error;
    const auto options = shell::parse_launch_options(std::span<char* const>(argv + 1, argc - 1), error);
    if (!options) {
        std::cerr << error << '\n' << shell::kLaunchUsage;
        return 2;
    }
    if (options->ask == shell::LaunchOptions::Ask::help) {
        std::cout << shell::launch_help() << std::flush;
        return 0;
    }
    if (options->ask == shell::LaunchOptions::Ask::version) {
        std::cout << "kestrova " << app::app_version() << std::endl;
        return 0;
    }
    try {
        platform::program_ending_on_signals();
        platform::launch_keeper_start();
        std::vector<std::string> args(argv, argv + argc);
        return options->serve ? run_serve(*options, std::move(args), std::move(kept_address))
                              : run_desktop(std::move(args));
    } catch (const std::exception& e) {
        app::fatal_exit(app::kStartFailed, e.what());
    }
}
