#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace kestrova::platform {

// A child run to its end with both outputs held whole.
struct CapturedRun {
    int status = 0;  // wait status as waitpid gives it
    std::string out;
    std::string err;
    bool timed_out = false;  // the limit passed and the child's tree was killed
    bool silent = false;     // it wrote nothing for the silence bound and its tree was killed
    bool cancelled = false;  // ended by its RunCancel or by captured_runs_stop
};

// Ends a run_captured from another thread at once, the child's whole tree
// with it. Thread-safe.
class RunCancel {
public:
    // Ends the run under way; a run that starts later is ended at its start.
    void cancel();
    bool cancelled() const;
    // For run_captured: from the child's start until its end, cancel() ends
    // it through `killer`. False when it was cancelled already.
    bool run_started(SessionKiller killer);
    void run_ended();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::optional<SessionKiller> running_;
};

// Starts the child, reads whichever of stdout and stderr the launch pipes, both
// at once so a full pipe never stalls it, and waits for it. When the launch
// pipes stdin, `input` is written to it alongside and the pipe closed (a child
// that stops reading early is not an error). Past `limit` its whole tree is
// killed and `timed_out` is set; `cancel`, when given, ends it the same way
// at any time. With `silence`, a child that writes nothing on its piped
// outputs for that long is killed the same way and `silent` is set. Throws
// std::system_error when the program cannot be started.
CapturedRun run_captured(const ProcessSpec& launch, std::optional<std::chrono::milliseconds> limit = std::nullopt,
                         std::string_view input = {}, RunCancel* cancel = nullptr,
                         std::optional<std::chrono::milliseconds> silence = std::nullopt);

// Ends every run_captured under way, its child's whole tree with it, and every
// later one at its start, each as if its own RunCancel had been used (the exit).
void captured_runs_stop();

bool exited_zero(int status);

}  // namespace kestrova::platform
