/*
 * Moves bytes over blocking pipe descriptors, retrying calls a signal interrupted; the read side
 * passes each chunk through one LineSplitter, which carries unfinished lines between reads.
 */
#include "orchestrator/adapters/adapter_pipe_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/sigpipe_block.hpp"

namespace kestrova::orchestrator {

std::optional<std::string> pipe_write_all(int fd, std::string_view bytes) {
    platform::SigpipeBlock block;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::generic_category().message(errno);
        }
        // A write may take only part of the bytes, so the loop goes on with the rest.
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
        if (n <= 0) break;
        // When on_line refuses, return at once: finish() must not hand it another line.
        if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line)) return;
    }
    if (auto last = splitter.finish()) on_line(std::move(*last));
}

}  // namespace kestrova::orchestrator
