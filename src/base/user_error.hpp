#pragma once

#include <stdexcept>
#include <string_view>

namespace kestrova {

// A failure the user reads: the message is a complete Portuguese sentence (or
// one followed by the system's own description). The dispatcher answers a call
// with it unchanged; each subsystem's errors derive from it.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a command answers when an earlier holder of a shared state's lock failed
// inside it.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// What work that would start after the program began to end answers instead.
inline constexpr const char* kProgramEnding = "O Kestrova está sendo encerrado.";

}  // namespace kestrova
