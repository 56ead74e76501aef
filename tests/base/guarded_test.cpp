// The lock type's one rule: a refusal is an answer, any other failure inside a
// hold poisons the state.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/guarded.hpp"

namespace kestrova {
namespace {

// A refusal of a more specific type, to see that with() lets the thrown type through and still
// treats it as a refusal.
class OtherRefusal : public UserError {
public:
    using UserError::UserError;
};

TEST(Guarded, OnlyAFailureThatIsNoRefusalPoisons) {
    struct Case {
        const char* name;
        // Runs one hold on the state, through with() or through its own lock, and may let the
        // exception out.
        std::function<void(Guarded<int>&)> hold;
        bool poisons;
    };
    const Case cases[] = {
        {"refusal thrown through with()", [](Guarded<int>& g) { g.with([](int&) { throw UserError("Recusado."); }); },
         false},
        {"derived refusal keeps its type",
         [](Guarded<int>& g) {
             try {
                 g.with([](int&) { throw OtherRefusal("Outra recusa."); });
             } catch (const OtherRefusal&) {
                 return;
             }
             ADD_FAILURE() << "the refusal lost its type";
         },
         false},
        {"bug inside with()", [](Guarded<int>& g) { g.with([](int&) { throw std::out_of_range("at"); }); }, true},
        {"exception leaving a held lock",
         [](Guarded<int>& g) {
             // The hold needs a name so that it lives until the throw. Unwinding then destroys it
             // while an exception is in flight, and that is what poisons the state.
             auto held = g.lock();
             throw std::runtime_error("half done");
         },
         true},
        {"refusal leaving a held lock (it cannot tell)",
         [](Guarded<int>& g) {
             // Same path as the row above: the hold's destructor does not see the type of the
             // exception, so even a refusal poisons here. Code that may refuse should go through
             // with() if the state is to stay usable.
             auto held = g.lock();
             throw UserError("Recusado.");
         },
         true},
    };
    for (const auto& c : cases) {
        // A fresh state for each row, because a poison stays and would spoil the rows after it.
        Guarded<int> state(0);
        try {
            c.hold(state);
        } catch (const std::exception&) {
        }
        // lock() answers empty once poisoned, while lock_ignoring_poison() still gives a hold that
        // reports the poison. Each temporary hold ends with its statement, so the next line can
        // lock again.
        EXPECT_EQ(!state.lock().has_value(), c.poisons) << c.name;
        EXPECT_TRUE(state.lock_ignoring_poison().poisoned() == c.poisons) << c.name;
    }
}

TEST(Guarded, APoisonedStateRefusesWithThePoisonText) {
    Guarded<int> state(0);
    // The bug itself comes out of with() unchanged; only later calls see the poison refusal.
    EXPECT_THROW(state.with([](int&) { throw std::logic_error("bug"); }), std::logic_error);
    try {
        // The refusal must come before the work is called, so the lambda fails the test if it
        // runs.
        state.with([](int&) { ADD_FAILURE() << "ran on a poisoned state"; });
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& refused) {
        EXPECT_EQ(refused.what(), kPoisonedLock);
    }
    // The exit clean-up still reaches what the state holds.
    EXPECT_EQ(*state.lock_ignoring_poison(), 0);
}

TEST(Guarded, AnswersWhatTheWorkAnswersAndReleasesTheLock) {
    Guarded<int> state(41);
    EXPECT_EQ(state.with([](int& v) { return ++v; }), 42);
    try {
        // The return type is spelled out because a lambda that only throws would be deduced as
        // void.
        state.with([](int&) -> int { throw UserError("Recusado."); });
    } catch (const UserError&) {
    }
    // Released after the refusal: another thread gets it.
    int seen = 0;
    // The first star opens the optional, the second reaches the value. The join comes before
    // `seen` is read, so the two threads do not race on it.
    std::thread([&] { seen = **state.lock(); }).join();
    EXPECT_EQ(seen, 42);
}

TEST(Guarded, AWaiterLearnsOfAPoisonInsteadOfWaitingOut) {
    Guarded<int> state(0);
    std::condition_variable changed;
    // Taken before the thread starts, so the poisoner must block in its own lock() until the wait
    // lets go.
    auto held = state.lock();
    ASSERT_TRUE(held);
    // It gets the lock only once the wait below has released it.
    std::thread poisoner([&] {
        try {
            auto other = state.lock();
            throw std::runtime_error("bug");
        } catch (const std::runtime_error&) {
        }
        // By now unwinding has destroyed `other`, so the state is already poisoned and unlocked
        // when the waiter is woken.
        changed.notify_all();
    });
    // The value stays 0, so the predicate cannot become true. The deadline keeps a lost wake-up
    // from hanging the test.
    const bool ready =
        held->wait_until(changed, std::chrono::steady_clock::now() + std::chrono::seconds(30), [](int v) { return v; });
    // `held` owns the lock again here, but the poisoner needs it no more, so the join cannot
    // deadlock.
    poisoner.join();
    EXPECT_FALSE(ready);
    EXPECT_TRUE(held->poisoned());
}

}  // namespace
}  // namespace kestrova
