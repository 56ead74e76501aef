/*
 * Starts the cards' browsers, keeps the running ones by card id and ends them. browser_launch
 * reuses a live entry or, under the launch lock, has launch_locked start the process and pass it
 * to browser_register. Entries are taken out of the map under the registry mutex but ended after
 * it is released, so a slow ending does not hold up lookups. At exit, browsers_tell_end closes the
 * registry and moves the entries to `leaving`, where browsers_stop_all collects them and waits.
 * Once closed, the registry is not opened again.
 */
#include "data_cards/browser_registry.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/user_error.hpp"
#include "platform/data_folders.hpp"
#include "platform/process_tree.hpp"

namespace kestrova::data_cards {

namespace {

using nlohmann::json;

// How long a browser whose pipe closed gets to end by itself (saving its
// profile) before its tree is killed.
constexpr platform::StopTiming kBrowserEndTiming{40, std::chrono::milliseconds(50)};

// The relay goes first: the browser ends when its pipe closes, and the tree
// kill after it takes whatever is left.
struct BrowserEntry {
    std::unique_ptr<DevtoolsRelay> relay;
    std::unique_ptr<platform::ChildProcess> child;
    records::DevtoolsEndpoint endpoint;

    // The default timing is 40 checks 50 ms apart, about two seconds. An entry without relay and
    // child ends as a no-op, and callers rely on that when the card had no browser.
    void end(platform::StopTiming timing = kBrowserEndTiming) {
        relay.reset();
        if (child) platform::stop_child_process(*child, timing);
    }
};

// Each mutex guards the fields between it and the next one, except launch_lock, which guards no
// field: it is held for a whole launch, so that launches run one at a time. It is taken before the
// others, never while one of them is held.
struct Browsers {
    std::mutex settings_mutex;
    BrowserLaunchSettings settings;
    std::mutex handle_mutex;
    std::optional<app::AppHandle> handle;
    std::mutex launch_lock;
    std::mutex registry_mutex;
    std::map<std::string, BrowserEntry> registry;
    // Set by the exit: the launch under way gives up, and no entry is added.
    bool closed = false;
    // Told to end by the exit and not yet waited for, and since when.
    std::vector<BrowserEntry> leaving;
    std::optional<std::chrono::steady_clock::time_point> told_at;
    std::mutex ports_mutex;
    std::map<std::string, std::uint16_t> last_ports;
};

Browsers& browsers() {
    static Browsers cell;
    return cell;
}

// Returns a copy, so one launch works with the same settings throughout even if they are replaced
// meanwhile.
BrowserLaunchSettings current_settings() {
    std::lock_guard lock(browsers().settings_mutex);
    return browsers().settings;
}

json endpoint_json(const records::DevtoolsEndpoint& endpoint) { return {{"port", endpoint.port}, {"ws", endpoint.ws}}; }

// Decodes a wait status: a process killed by signal 9 gives "signal: 9", one that returned 1 gives
// "exit code: 1".
std::string exit_status(int status) {
    if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
    return fmt::format("exit code: {}", WEXITSTATUS(status));
}

bool registry_closed() {
    std::lock_guard lock(browsers().registry_mutex);
    return browsers().closed;
}

// The port outlives the browser's entry, so a card's next launch can ask the relay for the one it
// had before.
std::optional<std::uint16_t> remembered_port(const std::string& id) {
    std::lock_guard lock(browsers().ports_mutex);
    const auto found = browsers().last_ports.find(id);
    if (found == browsers().last_ports.end()) return std::nullopt;
    return found->second;
}

// A closed registry refuses the entry: it is ended here, and the launch fails.
void browser_register(const std::string& id, BrowserEntry entry) {
    // Copied before the entry is moved into the map, because the event at the end still needs it.
    const records::DevtoolsEndpoint endpoint = entry.endpoint;
    {
        std::lock_guard lock(browsers().ports_mutex);
        browsers().last_ports[id] = endpoint.port;
    }
    BrowserEntry replaced;
    bool refused = false;
    {
        std::lock_guard lock(browsers().registry_mutex);
        if (browsers().closed) {
            refused = true;
        } else {
            auto& slot = browsers().registry[id];
            // The old entry is only moved aside under the lock; ending it can take seconds and
            // waits until the lock is released.
            replaced = std::move(slot);
            slot = std::move(entry);
        }
    }
    // A refused entry was not moved from, so it still owns the browser. Its tree is killed without
    // the usual time to end by itself, as the program is exiting.
    if (refused) {
        entry.relay.reset();
        if (entry.child) platform::taskkill_process_tree(*entry.child);
        throw UserError(kProgramEnding);
    }
    replaced.end();
    browser_event_emit({{"endpoint", endpoint_json(endpoint)}, {"id", id}});
}

struct Pipe {
    platform::Fd read;
    platform::Fd write;
};

Pipe make_pipe() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of other child processes. A stray copy of the command end
    // would hold the pipe open after the relay closes its own, and the browser would not see it
    // close.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return {platform::Fd(fds[0]), platform::Fd(fds[1])};
}

// The launch itself, under the launch lock: the browser is started,
// answers within the limit and is registered, or nothing is left running.
records::DevtoolsEndpoint launch_locked(const std::string& id, const std::string& url) {
    const BrowserLaunchSettings settings = current_settings();
    const auto program = browser_executable_find(settings.programs);
    if (!program)
        throw UserError("Chrome ou Edge não encontrado. Instale o Google Chrome para usar o card de navegador.");
    std::filesystem::path profile;
    try {
        profile = browser_profile_dir(id);
        platform::create_private_dir(profile);
        // The card's tool server saves its screenshots there once the browser runs.
        platform::create_private_dir(browser_output_dir());
    } catch (const std::exception& e) {
        throw UserError(std::string("Não foi possível preparar as pastas do navegador: ") + e.what());
    }
    // A port file left by an earlier run is removed so that it cannot describe this one. Failing
    // to remove it does not stop the launch.
    std::error_code ignored;
    std::filesystem::remove(profile / "DevToolsActivePort", ignored);

    std::unique_ptr<DevtoolsRelay> relay;
    RelayPortWait port_wait = settings.port_wait;
    // Lets the wait for a port be cut short when the exit closes the registry.
    port_wait.given_up = registry_closed;
    try {
        relay = std::make_unique<DevtoolsRelay>(remembered_port(id), port_wait);
    } catch (const std::system_error& e) {
        throw UserError(e.code().message());
    }
    auto page = browser_start_page(url);
    if (auto* error = std::get_if<StartPageError>(&page)) throw UserError(error->message);

    // The exit may have begun during the port wait, so this is asked again just before a process
    // is started.
    if (registry_closed()) throw UserError(kProgramEnding);
    Pipe commands = make_pipe();
    Pipe answers = make_pipe();
    platform::ProcessSpec launch;
    launch.argv.push_back(program->string());
    for (auto& arg : browser_arguments(profile, std::get<std::string>(page), ::geteuid() == 0))
        launch.argv.push_back(std::move(arg));
    // The order matters: Chromium's pipe mode reads commands from descriptor 3 and writes answers
    // to 4.
    launch.inherited_fds = {commands.read.get(), answers.write.get()};
    std::unique_ptr<platform::ChildProcess> child;
    try {
        child = std::make_unique<platform::ChildProcess>(platform::spawn_process(launch));
    } catch (const std::system_error& e) {
        throw UserError(std::string("Não foi possível abrir o navegador: ") + e.code().message());
    }
    // The child has its own copies by now. If this process kept the write end of the answers, the
    // relay would see no end of file when the browser dies.
    commands.read.reset();
    answers.write.reset();
    relay->run(std::move(commands.write), std::move(answers.read));

    // The limit, 20 seconds by default, counts from after the spawn, so time spent waiting for a
    // port is not taken from it.
    const auto deadline = std::chrono::steady_clock::now() + settings.ready_limit;
    for (;;) {
        if (relay->wait_ready(settings.poll)) {
            // From here the entry owns both, and the local pointers are null. The endpoint is
            // filled in afterwards because it is read from the moved relay.
            BrowserEntry entry{std::move(relay), std::move(child), {}};
            entry.endpoint = {entry.relay->port(), entry.relay->ws_url()};
            const records::DevtoolsEndpoint endpoint = entry.endpoint;
            // Throws if the exit has closed the registry meanwhile, after ending the browser
            // itself.
            browser_register(id, std::move(entry));
            return endpoint;
        }
        // A closed pipe means the browser is ending: wait for its status rather than poll.
        const auto status = child->wait_for(relay->browser_gone() ? settings.poll : std::chrono::milliseconds(0));
        if (status) throw UserError("O navegador encerrou ao iniciar (" + exit_status(*status) + ").");
        // Read once, so that the decision and the message below agree even if the exit begins
        // between them.
        const bool closed = registry_closed();
        if (closed || std::chrono::steady_clock::now() > deadline) {
            // Throwing alone is not relied on to end the browser: the pipe is closed and the whole
            // tree killed first, so a failed launch leaves no process behind.
            relay.reset();
            platform::taskkill_process_tree(*child);
            throw UserError(closed ? kProgramEnding : "O navegador não respondeu a tempo.");
        }
    }
}

}  // namespace

void browser_launch_settings_set(BrowserLaunchSettings settings) {
    std::lock_guard lock(browsers().settings_mutex);
    browsers().settings = std::move(settings);
}

void browser_app_handle(const app::AppHandle& app) {
    std::lock_guard lock(browsers().handle_mutex);
    if (!browsers().handle) browsers().handle = app;
}

void browser_event_emit(const json& payload) {
    std::optional<app::AppHandle> handle;
    {
        // The handle is copied out so that emit runs without the mutex, and a slow or re-entrant
        // emit cannot block on it.
        std::lock_guard lock(browsers().handle_mutex);
        handle = browsers().handle;
    }
    if (handle) handle->emit("kestrova-browser", payload);
}

std::optional<records::DevtoolsEndpoint> browser_endpoint(const std::string& id) {
    BrowserEntry stale;
    {
        std::lock_guard lock(browsers().registry_mutex);
        auto found = browsers().registry.find(id);
        if (found == browsers().registry.end()) return std::nullopt;
        BrowserEntry& entry = found->second;
        // Either sign is enough to call the browser dead: its pipe has closed, even if the process
        // lingers, or the process has exited.
        if (!entry.relay->browser_gone() && !entry.child->try_wait()) return entry.endpoint;
        stale = std::move(entry);
        browsers().registry.erase(found);
    }
    // The end still matters for a dead browser, since helper processes of its tree may be left. It
    // runs outside the lock because it may wait.
    stale.end();
    return std::nullopt;
}

records::DevtoolsEndpoint browser_launch(const std::string& id, const std::string& url) {
    if (!browser_card_id_valid(id)) throw UserError(kBrowserInvalidCard);
    // This first look takes no launch lock, so a running browser is returned at once while another
    // card's launch is under way. The second look, under the lock, finds a browser that a
    // concurrent call for the same card has just started; without it that one would be replaced.
    if (auto endpoint = browser_endpoint(id)) return *endpoint;
    std::lock_guard launch(browsers().launch_lock);
    if (auto endpoint = browser_endpoint(id)) return *endpoint;
    return launch_locked(id, url);
}

void browser_card_stop(const std::string& id) {
    BrowserEntry entry;
    {
        std::lock_guard lock(browsers().registry_mutex);
        auto found = browsers().registry.find(id);
        if (found != browsers().registry.end()) {
            entry = std::move(found->second);
            browsers().registry.erase(found);
        }
    }
    // Does nothing when the card had no entry. The event goes out either way, so the page ends up
    // showing no browser.
    entry.end();
    browser_event_emit({{"endpoint", nullptr}, {"id", id}});
}

void browsers_tell_end() {
    std::map<std::string, BrowserEntry> all;
    {
        std::lock_guard lock(browsers().registry_mutex);
        // Closing and emptying happen under one lock, so a launch about to register either is
        // already in the map taken here or is refused.
        browsers().closed = true;
        all.swap(browsers().registry);
    }
    // Every browser is told at once (its pipe closes).
    for (auto& [id, entry] : all) entry.relay.reset();
    std::lock_guard lock(browsers().registry_mutex);
    for (auto& [id, entry] : all) browsers().leaving.push_back(std::move(entry));
    // Only the first telling sets the time. A later call, such as the one browsers_stop_all makes,
    // does not restart the wait.
    if (!browsers().told_at) browsers().told_at = std::chrono::steady_clock::now();
}

void browsers_stop_all() {
    // Takes in browsers not yet told and makes sure told_at is set, which the dereference below
    // needs. After an earlier telling it finds the map empty.
    browsers_tell_end();
    std::vector<BrowserEntry> all;
    std::chrono::steady_clock::time_point told;
    {
        std::lock_guard lock(browsers().registry_mutex);
        all.swap(browsers().leaving);
        told = *std::exchange(browsers().told_at, std::nullopt);
    }
    // The exit's bound is shared, and counts from when they were told.
    const auto deadline = told + platform::kExitStopTiming.interval * platform::kExitStopTiming.checks;
    for (auto& entry : all) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each browser gets one check of whatever time is left. With a bound of 1000 ms, if the
        // first takes 300 ms the next has about 700; once the bound has passed, the wait is 0
        // rather than negative.
        entry.end({1, std::max(left, std::chrono::milliseconds(0))});
    }
}

}  // namespace kestrova::data_cards
