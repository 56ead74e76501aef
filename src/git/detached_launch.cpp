/*
 * Starts a detached program and, if asked, watches briefly for an early failure. launch_watched
 * does the work, and detached_launch is the same call with no watching time. A child still running
 * when the watch ends is passed to a background thread that waits for it.
 */
#include "git/detached_launch.hpp"

#include <sys/wait.h>

#include <memory>
#include <system_error>
#include <thread>

#include "platform/process.hpp"

namespace kestrova::git {

std::optional<LaunchFailure> launch_watched(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                            std::chrono::milliseconds watch) {
    platform::ProcessSpec launch;
    launch.argv = argv;
    launch.cwd = cwd;
    launch.detached = true;
    // Shared ownership lets the reaping thread keep the child object alive after this function has
    // returned.
    std::shared_ptr<platform::ChildProcess> child;
    try {
        child = std::make_shared<platform::ChildProcess>(platform::spawn_process(launch));
    } catch (const std::system_error& error) {
        return LaunchFailure{error.code().message()};
    }
    if (watch.count() > 0) {
        if (const auto status = child->wait_for(watch)) {
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
            // The empty reason tells a program that started and failed from one that could not
            // start. Death by a signal follows the shell's convention: signal 9 gives 128 + 9 =
            // 137.
            return LaunchFailure{"", WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status)};
        }
    }
    // Without this wait the ended program would stay a zombie for as long as ours runs.
    std::thread([child] { child->wait(); }).detach();
    return std::nullopt;
}

std::optional<std::string> detached_launch(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    // With a zero watch the only failure possible is one at the start, so `reason` holds the
    // system's text.
    if (auto failure = launch_watched(argv, cwd, std::chrono::milliseconds(0))) return failure->reason;
    return std::nullopt;
}

}  // namespace kestrova::git
