// The output watch of a terminal under a pool account, fed chunks the way the
// terminal's reader hands them over, with the program's real phrase test.
#include "terminals/terminal_account_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "wiring/launch_services.hpp"

namespace kestrova::terminals {
namespace {

using namespace std::chrono_literals;

AccountSignal detect(std::string_view tail) { return wiring::launch_services()->terminal_text_account_signal(tail); }

// Rotations that wait for the test to answer them.
class Rotations {
public:
    TerminalAccountWatch::Rotate rotate() {
        return [this](AccountSignal signal, Terminals::ThreadMark) {
            std::unique_lock lock(mutex_);
            started_.push_back(signal);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !answers_.empty(); });
            const bool answer = answers_.front();
            answers_.erase(answers_.begin());
            ++finished_;
            changed_.notify_all();
            return answer;
        };
    }
    // Waits for the n-th rotation to start, with a generous bound.
    bool started(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return started_.size() >= n; });
    }
    // Repeats `action` until the n-th rotation starts, with a generous bound.
    bool started_after(std::size_t n, const std::function<void()>& action) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            action();
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, 100ms, [&] { return started_.size() >= n; })) return true;
        }
        return false;
    }
    bool answer(bool moved) {
        std::unique_lock lock(mutex_);
        const std::size_t target = finished_ + 1;
        answers_.push_back(moved);
        changed_.notify_all();
        return changed_.wait_for(lock, 30s, [&] { return finished_ >= target; });
    }
    std::vector<AccountSignal> signals() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AccountSignal> started_;
    std::vector<bool> answers_;
    std::size_t finished_ = 0;
};

void feed(TerminalAccountWatch& watch, std::string_view text) {
    watch.output({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(TerminalAccountWatch, FindsAPhraseSplitAcrossColouredChunksAndRotatesOnceAtATime) {
    Rotations rotations;
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    TerminalAccountWatch watch(detect, rotations.rotate(), replaced, std::make_shared<Terminals>());
    feed(watch, "resposta\r\n\x1b[31mYou've HIT\x1b[0m ");
    EXPECT_TRUE(rotations.signals().empty());
    feed(watch, "your \x1b[1mlim");
    feed(watch, "it\x1b[0m · resets 3pm\r\n");
    ASSERT_TRUE(rotations.started(1));
    // While it runs, more of the same starts nothing.
    feed(watch, "You've hit your limit\r\n");
    ASSERT_TRUE(rotations.answer(false));

    // Declined: the tail was emptied at the match, so only new output counts;
    // the watch listens again once the rotation's thread is done.
    feed(watch, "x");
    ASSERT_TRUE(rotations.started_after(
        2, [&] { feed(watch, "Not logged in · usage limit reached · Please run /login\r\n"); }));
    ASSERT_TRUE(rotations.answer(true));
    EXPECT_EQ(rotations.signals(), (std::vector{AccountSignal::usage_limit, AccountSignal::login_failure}))
        << "a lost login wins over a limit";

    // Moved: the watch stays silent.
    feed(watch, "hit your limit");
    *replaced = true;
    feed(watch, "hit your limit");
    EXPECT_EQ(rotations.signals().size(), 2u);
}

TEST(TerminalAccountWatch, KeepsTheLast4000BytesCutAtACharacterBoundary) {
    Rotations rotations;
    TerminalAccountWatch watch(detect, rotations.rotate(), std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<Terminals>());
    // The phrase's start falls out of the tail before its end arrives.
    feed(watch, "hit your ");
    feed(watch, std::string(TerminalAccountWatch::kTailLimit, 'a'));
    feed(watch, "limit");
    feed(watch, "ç" + std::string(TerminalAccountWatch::kTailLimit - 1, 'b'));
    feed(watch, "Not logged in");
    ASSERT_TRUE(rotations.started(1));
    ASSERT_TRUE(rotations.answer(false));
    EXPECT_EQ(rotations.signals(), std::vector{AccountSignal::login_failure}) << "the limit was never whole";
}

}  // namespace
}  // namespace kestrova::terminals
