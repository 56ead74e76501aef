#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "terminals/account_signal.hpp"
#include "terminals/launch_services.hpp"
#include "terminals/terminal_request.hpp"
#include "terminals/terminals.hpp"

// Moving a running terminal to another account of its instance's pool, in
// place and with its conversation, when its tool hits a usage limit or loses
// its login.
namespace kestrova::terminals {

// How long a terminal with no other account to move to stays as it is before
// its output can start another attempt.
inline constexpr std::chrono::seconds kNoAccountWait{300};

// Blocks the rotation's thread for a while; tests hand in their own clock.
using RotationPause = std::function<void(std::chrono::seconds)>;

// What a rotation knows of the terminal it may replace, fixed when the
// terminal started.
struct TerminalRotation {
    std::shared_ptr<Terminals> terminals;
    std::shared_ptr<const LaunchServices> services;
    TerminalRequest request;
    // The conversation the terminal started with: resumed, or named by us.
    std::optional<std::string> conversation;
    // The Codex conversations the account folder held before the start.
    std::set<std::string> codex_files;
    // Set once the terminal is being replaced: its end is then no exit.
    std::shared_ptr<std::atomic<bool>> replaced;
    // The terminal's session, by identity.
    EndedFlag ended;
    RotationPause pause;
};

// The rotation thread: confirms the signal with the tool, marks the account,
// and moves the terminal to the pool's next account, carrying its
// conversation, with a notice inside the terminal; with no other account it
// says so and pauses. False when the terminal was not moved (the watch
// watches again); true when it was replaced, or closed meanwhile.
bool terminal_account_rotate(const TerminalRotation& rotation, AccountSignal signal, Terminals::ThreadMark mark);

}  // namespace kestrova::terminals
