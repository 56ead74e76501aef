#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/thread_group.hpp"

// The short-lived threads of coordinated sessions (stream threads, process
// stops, turn watchdogs). They run detached, so nobody waits for them under a
// lock; the group counts them so shutdown and tests can wait for the last one.
namespace kestrova::orchestrator {

// What a command answers when the system lets no thread start.
std::string thread_start_refusal(const std::system_error& failure);

class DetachedThreads : public ThreadGroup {
public:
    // Runs `body` (which must not throw) on a new thread. When no thread can
    // start, answers the refusal instead, and `body` has been dropped here
    // (what it owns ends with it).
    template <class Body>
    [[nodiscard]] std::optional<std::string> start(Body body) {
        try {
            ThreadGroup::start(std::move(body));
        } catch (const std::system_error& e) {
            return thread_start_refusal(e);
        }
        return std::nullopt;
    }
};

}  // namespace kestrova::orchestrator
