#include "platform/process_capture.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process_tree.hpp"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

void append_read(Fd& fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        fd.reset();
        return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

CapturedRun run_captured(const ProcessSpec& launch, std::optional<std::chrono::milliseconds> limit) {
    ChildProcess child = spawn_process(launch);
    CapturedRun run;
    const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    while (child.stdout_fd() || child.stderr_fd()) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                run.timed_out = true;
                break;
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{child.stdout_fd() ? child.stdout_fd().get() : -1, POLLIN, 0},
                         {child.stderr_fd() ? child.stderr_fd().get() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (fds[0].revents) append_read(child.stdout_fd(), run.out);
        if (fds[1].revents) append_read(child.stderr_fd(), run.err);
    }
    if (!run.timed_out && deadline) {
        // Both pipes closed; the child may still linger before it exits.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (auto status = child.wait_for(std::max(left, std::chrono::milliseconds(0)))) {
            run.status = *status;
            return run;
        }
        run.timed_out = true;
    }
    if (run.timed_out) {
        taskkill_process_tree(child);
        run.status = child.wait();
        return run;
    }
    run.status = child.wait();
    return run;
}

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace kestrova::platform
