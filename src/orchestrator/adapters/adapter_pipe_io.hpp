#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/adapters/line_splitter.hpp"

// Blocking I/O on an adapter's pipes, for its stream threads.
namespace kestrova::orchestrator {

// How much one read takes from a pipe.
inline constexpr std::size_t kPipeReadChunk = 8192;

// Writes every byte; the system's error text when the write fails (a closed
// pipe gives EPIPE, never a SIGPIPE that would end the program).
std::optional<std::string> pipe_write_all(int fd, std::string_view bytes);

// Reads lines until the end of the stream, a read failure, or `on_line`
// returning false. The final unterminated line is handed on too.
void pipe_read_lines(int fd, std::size_t cap, const std::function<bool(StreamLine&&)>& on_line);

}  // namespace kestrova::orchestrator
