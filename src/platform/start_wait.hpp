#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/user_error.hpp"

// How a start waits for the program before it, which may still be ending:
// first for the single-instance lock, then for the data folders.
namespace kestrova::platform {

using StartDeadline = std::chrono::steady_clock::time_point;

// An ending program gives the single-instance lock up at once and the data
// folders once its last save has landed: about 2 s, more for a large save on
// a slow disk or a busy machine. Past this it is taken to be stuck.
inline constexpr std::chrono::seconds kPreviousProgramWait{30};

// How often a waiting start looks again.
inline constexpr std::chrono::milliseconds kStartRetry{20};

// Told once, as the start begins to wait.
using StartWaiting = std::function<void()>;

// The program before still holds what this start needs at the deadline; the
// message reaches the user.
class PreviousProgramBusy : public UserError {
public:
    using UserError::UserError;
};

// A start's wait for the program before: told once, given up at the deadline.
class StartWait {
public:
    StartWait(StartDeadline deadline, const StartWaiting& waiting) : deadline_(deadline), waiting_(waiting) {}

    // Says the start waits, once.
    void tell() {
        if (!told_ && waiting_) waiting_();
        told_ = true;
    }

    // Waits until the next look, or throws PreviousProgramBusy with `busy`
    // past the deadline.
    void again(const std::string& busy) {
        tell();
        if (std::chrono::steady_clock::now() >= deadline_) throw PreviousProgramBusy(busy);
        std::this_thread::sleep_for(kStartRetry);
    }

    StartDeadline deadline() const { return deadline_; }

private:
    StartDeadline deadline_;
    const StartWaiting& waiting_;
    bool told_ = false;
};

}  // namespace kestrova::platform
