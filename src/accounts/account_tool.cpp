/*
 * Runs account tools as child processes and keeps a process-wide list of those alive, so that the
 * exit can end them. A command is built with its account environment, spawned, and wrapped in a
 * TrackedChild, which is listed from construction to destruction. account_tool_run then drains the
 * output pipes before it reaps the child. The kill only signals: the thread that runs the tool
 * still does the reading and reaping.
 */
#include "accounts/account_tool.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "accounts/account_env.hpp"
#include "app/tool_programs.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::accounts {

namespace {

// The children that the exit clean-up must end, by registration id.
struct Running {
    // Guards both the counter and the map.
    std::mutex mutex;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, platform::SessionKiller> killers;
};

Running& running() {
    // Never destroyed, so a TrackedChild that ends late in the exit still finds the list.
    static auto* const table = new Running;
    return *table;
}

// A pidfd becomes readable when its process ends, which lets poll wait for a child without reaping
// it. If the call fails, the Fd holds -1 and wait_ended falls back to sleeping.
std::shared_ptr<const platform::Fd> open_pidfd(pid_t pid) {
    return std::make_shared<const platform::Fd>(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void append_read(int fd, std::string& into, bool& open) {
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted or empty read leaves the stream open for the next round; end of file or any
    // other error closes it below.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        open = false;
        return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

void account_command_check(std::string_view tool, const std::string& dir) {
    if (tool != "claude" && tool != "codex") throw AccountCommandError(std::string(kToolUnsupported));
    // The empty folder is the tool's default one ("Conta padrão da CLI").
    if (dir.empty()) return;
    // A relative folder would follow the program's current folder.
    if (unicode_trim(dir).empty() || dir.front() != '/' || dir.find('\0') != std::string::npos)
        throw AccountCommandError(std::string(kFolderInvalid));
}

platform::ProcessSpec account_cli_command(const std::string& tool, const std::string& dir,
                                          const std::vector<std::string>& args) {
    platform::ProcessSpec launch;
    launch.argv = app::tool_command(tool);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdin_mode = platform::Stdio::null;
    account_env_set(launch, tool, dir);
    return launch;
}

void account_env_set(platform::ProcessSpec& launch, const std::string& tool, const std::string& dir) {
    launch.env_set["NO_COLOR"] = "1";
    if (auto env = account_env_apply(tool, dir)) {
        launch.env_set[env->variable] = dir;
        // Replaces the whole removal list, so a caller with removals of its own must add them
        // after this call.
        launch.env_remove = env->removed;
    }
}

// Members are set in the order they are declared, and the later two read child_, not the parameter
// it was moved from.
TrackedChild::TrackedChild(platform::ChildProcess child)
    : child_(std::move(child)), pidfd_(open_pidfd(child_.pid())), killer_(child_.killer()) {
    auto& table = running();
    std::lock_guard lock(table.mutex);
    id_ = table.next_id++;
    table.killers.emplace(id_, killer_);
}

TrackedChild::~TrackedChild() {
    auto& table = running();
    // Waits for a kill of all children in progress, so the entry is not erased while that loop
    // walks the map.
    std::lock_guard lock(table.mutex);
    table.killers.erase(id_);
}

bool TrackedChild::wait_ended(std::optional<std::chrono::milliseconds> bound) const {
    if (!*pidfd_) {
        // Without a pidfd (an old kernel) only the bound tells time.
        std::this_thread::sleep_for(bound.value_or(std::chrono::milliseconds(300)));
        // False here means only that the end was not seen; the child may have ended during the
        // sleep.
        return false;
    }
    // The bound holds however many signals break into the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds(0));
    pollfd p{pidfd_->get(), POLLIN, 0};
    int r;
    do {
        // Worked out again after each signal: of 300 ms, one arriving after 120 leaves 180.
        // Rounding up keeps the last fraction of a millisecond from becoming a zero wait, and the
        // max keeps a passed deadline from becoming negative, which poll takes as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        r = ::poll(&p, 1, bound ? static_cast<int>(std::max<long long>(left.count(), 0)) : -1);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

ToolRun account_tool_run(const platform::ProcessSpec& launch) {
    TrackedChild child(platform::spawn_process(launch));
    ToolRun run;
    auto& process = child.process();
    // A stream that was not piped counts as closed from the start.
    bool out_open = static_cast<bool>(process.stdout_fd());
    bool err_open = static_cast<bool>(process.stderr_fd());
    // Both streams at once, so a child that fills one pipe never stalls.
    while (out_open || err_open) {
        // poll skips an entry whose descriptor is -1, so a closed stream no longer wakes the loop
        // while the other is still read.
        pollfd fds[2] = {{out_open ? process.stdout_fd().get() : -1, POLLIN, 0},
                         {err_open ? process.stderr_fd().get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event leads to a read, not just POLLIN: a hang-up without data must reach read() to
        // give end of file, or the loop would spin.
        if (out_open && fds[0].revents) append_read(fds[0].fd, run.out, out_open);
        if (err_open && fds[1].revents) append_read(fds[1].fd, run.err, err_open);
    }
    // Closed streams do not prove that the child has ended, as it can close them and run on. This
    // wait leaves it unreaped, so its pid stays taken until the next line.
    child.wait_ended(std::nullopt);
    run.status = process.wait();
    return run;
}

// A child ended by a signal, as the exit clean-up does, fails the first test whatever it had
// printed.
bool exited_ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void account_processes_kill_all() {
    auto& table = running();
    // Held for the whole loop, which is short because a kill does not wait. Entries stay listed
    // until their owners destroy them.
    std::lock_guard lock(table.mutex);
    for (const auto& [id, killer] : table.killers) killer.kill();
}

}  // namespace kestrova::accounts
