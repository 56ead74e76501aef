/*
 * Blocking pipe I/O for the calling thread: one function writes a whole buffer, the other cuts
 * incoming bytes into lines for a callback. Both retry calls interrupted by a signal.
 */
#include "orchestrator/adapter_pipe_io.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace kestrova::orchestrator {

namespace {

// Blocks SIGPIPE for the calling thread while alive; a SIGPIPE raised meanwhile
// is taken off the thread before the old mask comes back.
class SigpipeBlock {
public:
    // With SIGPIPE blocked, writing to a pipe without a reader fails with EPIPE instead of ending
    // the process.
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
};

}  // namespace

std::optional<std::string> pipe_write_all(int fd, std::string_view bytes) {
    SigpipeBlock block;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::generic_category().message(errno);
        }
        // A write may be partial: if 65536 of 70000 bytes are taken, the loop goes on with the
        // remaining 4464.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

void pipe_read_lines(int fd, std::size_t cap, const std::function<bool(StreamLine&&)>& on_line) {
    LineSplitter splitter(cap);
    char buffer[kPipeReadChunk];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error are treated alike: reading ends.
        if (n <= 0) break;
        // A callback that returns false stops at once, without the final rest below.
        if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line)) return;
    }
    if (auto last = splitter.finish()) on_line(std::move(*last));
}

}  // namespace kestrova::orchestrator
