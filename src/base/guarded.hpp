#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/user_error.hpp"

namespace kestrova {

// A state behind its own mutex: the lock type of every shared state of the
// program (terminals, coordinated sessions, board and workspace stores, the
// assistant's sessions).
//
// The rule, decided here once: a refusal is an answer, never a poisoning.
// While the lock is held, expected failures (a user error, a missing file, a
// refused start, a thread that cannot start) are values: a holder returns
// them, and `with` takes a thrown UserError before the lock is released and
// throws it again after. Any other exception that leaves a hold is a bug that
// may have stopped a change halfway, so it marks the state poisoned: every
// later lock() is refused (commands answer kPoisonedLock) for the rest of the
// run. Only the exit clean-up looks past that, to end what the state owns.
template <class T>
class Guarded {
public:
    // The held lock, and through it the state.
    class Held {
    public:
        Held(Held&& other) noexcept = default;
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { unlock(); }

        T& operator*() const { return guarded_->value_; }
        T* operator->() const { return &guarded_->value_; }

        // Releases the lock before the hold ends; an exception leaving at
        // that moment poisons, as it would at the end of the hold.
        void unlock() {
            if (!lock_.owns_lock()) return;
            if (std::uncaught_exceptions() > exceptions_) guarded_->poisoned_ = true;
            lock_.unlock();
        }

        // Waits on `changed`, which holders notify, until `ready(state)`
        // holds; false when the deadline came first or another holder
        // poisoned the state meanwhile (see poisoned()).
        template <class Clock, class Duration, class Ready>
        bool wait_until(std::condition_variable& changed, const std::chrono::time_point<Clock, Duration>& deadline,
                        Ready ready) {
            const bool woken =
                changed.wait_until(lock_, deadline, [&] { return guarded_->poisoned_ || ready(guarded_->value_); });
            return woken && !guarded_->poisoned_;
        }
        bool poisoned() const { return guarded_->poisoned_; }

    private:
        friend class Guarded;
        Held(Guarded& guarded, std::unique_lock<std::mutex> lock)
            : guarded_(&guarded), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

        Guarded* guarded_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks for the mutex; nothing when the state is poisoned.
    std::optional<Held> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_) return std::nullopt;
        return Held(*this, std::move(lock));
    }

    // The state whatever an earlier holder left behind: only for the exit
    // clean-up, which must still end every process the state owns.
    Held lock_ignoring_poison() { return Held(*this, std::unique_lock(mutex_)); }

    // Runs `work(state)` under the lock and answers what it answers. A
    // UserError it throws is its refusal: taken while the lock is held and
    // thrown again once it is released. A poisoned state throws
    // Poisoned(kPoisonedLock) without running `work`.
    template <class Poisoned = UserError, class Work>
    decltype(auto) with(Work&& work) {
        std::exception_ptr refusal;
        {
            auto held = lock();
            if (!held) throw Poisoned(std::string(kPoisonedLock));
            try {
                return std::forward<Work>(work)(**held);
            } catch (const UserError&) {
                refusal = std::current_exception();
            }
        }
        std::rethrow_exception(refusal);
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace kestrova
