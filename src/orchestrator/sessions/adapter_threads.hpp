#pragma once

#include <optional>
#include <string>

#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/command_channel.hpp"
#include "platform/process.hpp"

// The three threads of one adapter process. Each carries the adapter's token,
// so a thread of a replaced adapter never acts on its successor; none holds
// the Coordinator lock while it reads or writes a stream.
namespace kestrova::orchestrator {

class Coordinator;

// A line longer than kAdapterLineLimit (adapter_commands.hpp) on standard output is skipped.
// A standard-error line is cut to this many bytes.
inline constexpr std::size_t kDiagnosticLimit = 2'000;

struct AdapterPipes {
    platform::Fd in;
    platform::Fd out;
    platform::Fd err;
};

// Each starts its thread, or answers the refusal when no thread can start
// (DetachedThreads::start); the stream is closed then.

// Writes each command line to the adapter's input, in order; the first failed
// write becomes an "error" event and ends the thread, after which commands
// are refused. Closes the input when the session's end of the channel is gone.
[[nodiscard]] std::optional<std::string> start_stdin_writer(Coordinator& coordinator, const std::string& instance_id,
                                                            const std::string& token, platform::Fd in,
                                                            CommandReceiver commands);

// Hands each event line to the Coordinator's adapter_events; at the end of the output it
// reports "closed" and stops the adapter process if the session still holds it.
[[nodiscard]] std::optional<std::string> start_stdout_reader(Coordinator& coordinator, const std::string& instance_id,
                                                             const std::string& token, platform::Fd out);

// Turns each line into a "diagnostic" event.
[[nodiscard]] std::optional<std::string> start_stderr_reader(Coordinator& coordinator, const std::string& instance_id,
                                                             const std::string& token, platform::Fd err);

}  // namespace kestrova::orchestrator
