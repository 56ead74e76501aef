/*
 * Starts a child from a spec and returns it with its reaper and the stream descriptors kept on
 * this side. An empty argv or a program that is not found throws before any stream is set up.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/child_launch.hpp"
#include "platform/linux/file_actions.hpp"

namespace kestrova::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, a self-move would close the descriptor and keep -1.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ChildProcess::ChildProcess(pid_t pid, LaunchReaper reaper, Fd in, Fd out, Fd err)
    : pid_(pid), reaper_(std::move(reaper)), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

void ChildProcess::signal(int sig) {
    // kill() with 0 or a negative pid reaches whole process groups, and an ended child's number
    // may be reused.
    if (pid_ > 0 && !reaper_.ended()) ::kill(pid_, sig);
}

ChildProcess spawn_process(const ProcessSpec& launch) {
    if (launch.argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "argv vazio");
    const auto program = program_path(launch);
    if (!program) throw std::system_error(ENOENT, std::generic_category(), launch.argv.front());

    FileActions actions;
    Fd in = actions.stream(launch.stdin_mode, 0);
    Fd out = actions.stream(launch.stdout_mode, 1);
    Fd err = actions.stream(launch.stderr_mode, 2);
    // With two inherited descriptors the targets are 3 and 4, and the bound passed is 6.
    const int kept = static_cast<int>(launch.inherited_fds.size());
    // Above every target, the launch reaper's socket included.
    for (int i = 0; i < kept; ++i) actions.inherit(launch.inherited_fds[i], 3 + i, 4 + kept);
    auto started = launch_start(actions, launch, *program, kept, false);
    return ChildProcess(started.pid, std::move(started.reaper), std::move(in), std::move(out), std::move(err));
}

}  // namespace kestrova::platform
