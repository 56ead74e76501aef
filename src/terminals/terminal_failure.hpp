#pragma once

#include <stdexcept>

namespace kestrova::terminals {

// A terminal command's failure: the message is a complete sentence for the user.
class TerminalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace kestrova::terminals
