#pragma once

#include <chrono>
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
};

// Starts the child, reads whichever of stdout and stderr the launch pipes, both
// at once so a full pipe never stalls it, and waits for it. When the launch
// pipes stdin, `input` is written to it alongside and the pipe closed (a child
// that stops reading early is not an error). Past `limit` its whole tree is
// killed and `timed_out` is set. Throws std::system_error when the program
// cannot be started.
CapturedRun run_captured(const ProcessSpec& launch, std::optional<std::chrono::milliseconds> limit = std::nullopt,
                         std::string_view input = {});

bool exited_zero(int status);

}  // namespace kestrova::platform
