// Output flow between a terminal and its page: the reader holds back while the
// page is behind, a page that leaves lets the terminal run on, and a later
// page takes it up with its recent output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "terminal_test_support.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_input.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {
namespace {

using testing::failure_of;
using testing::kHangGuard;
using testing::plain_bash;
using testing::program;

// Steps in which the test acknowledges, so a reader that resumed too early
// would send while the page is still above the low mark.
constexpr std::uint64_t kAckStep = 16u << 10;

// A page with flow control as the terminal sees it: output stays
// unacknowledged until the test acknowledges it (or, for `eager`, at once),
// and the page can leave. It notes every send the reader should not have made.
class FlowPage : public TerminalSink {
public:
    explicit FlowPage(bool eager = false) : eager_(eager) {}

    bool send(const TerminalEvent& event) override {
        std::lock_guard lock(mutex_);
        if (gone_) return false;
        if (const auto* out = std::get_if<TerminalOutput>(&event)) {
            if (unacknowledged_ >= kHighWatermark) overrun_ = true;
            if (held_back_ && unacknowledged_ > kLowWatermark) early_ = true;
            if (!eager_) unacknowledged_ += out->bytes.size();
            if (unacknowledged_ >= kHighWatermark) {
                held_back_ = true;
                ++pauses_;
            }
            output_.append(reinterpret_cast<const char*>(out->bytes.data()), out->bytes.size());
            messages_.emplace_back(reinterpret_cast<const char*>(out->bytes.data()), out->bytes.size());
        } else if (const auto* exit = std::get_if<TerminalExit>(&event)) {
            exits_.push_back(exit->code);
        }
        changed_.notify_all();
        return true;
    }
    std::uint64_t unacknowledged() const override {
        std::lock_guard lock(mutex_);
        return unacknowledged_;
    }
    bool delivers() const override {
        std::lock_guard lock(mutex_);
        return !gone_;
    }
    void on_change(std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(changed);
    }

    void acknowledge(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            unacknowledged_ -= std::min(bytes, unacknowledged_);
            if (unacknowledged_ <= kLowWatermark) held_back_ = false;
        }
        tell();
    }
    // Acknowledges everything, a step at a time.
    void catch_up() {
        while (unacknowledged() > 0) acknowledge(kAckStep);
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        tell();
    }

    template <class Done>
    bool wait(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return done(); });
    }
    bool wait_output(const std::string& text) {
        return wait([&] { return output_.find(text) != std::string::npos; });
    }
    template <class Read>
    auto read(Read reader) {
        std::lock_guard lock(mutex_);
        return reader();
    }

    std::string output_;
    std::vector<std::string> messages_;
    std::vector<std::uint32_t> exits_;
    std::uint64_t unacknowledged_ = 0;
    bool overrun_ = false;
    bool early_ = false;
    int pauses_ = 0;

private:
    void tell() {
        std::function<void()> listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener) listener();
    }

    const bool eager_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> listener_;
    bool gone_ = false;
    bool held_back_ = false;
};

class TerminalFlow : public ::testing::Test {
protected:
    std::shared_ptr<Terminals> terminals = std::make_shared<Terminals>();

    void TearDown() override {
        try {
            terminal_close_wait(*terminals, "t");
        } catch (const TerminalFailure&) {
        }
    }
};

// Output far beyond the high mark arrives whole, byte for byte, while the
// page acknowledges only when it is behind: nothing is sent while the page
// holds the high mark, and reading resumes only at the low mark. (The
// program waits for a line at the end: what a program leaves in the terminal
// when it ends goes out whatever the page holds.)
TEST_F(TerminalFlow, TheReaderWaitsWhileThePageIsBehind) {
    constexpr std::size_t total = 6'000'000;
    auto page = std::make_shared<FlowPage>();
    terminal_spawn(terminals, "t",
                   program({"sh", "-c",
                            "head -c " + std::to_string(total) + " /dev/zero | tr '\\0' x; echo fim-da-saida; read x"}),
                   80, 24, page);
    for (;;) {
        ASSERT_TRUE(page->wait([&] {
            return page->unacknowledged_ >= kHighWatermark || page->output_.find("fim-da-saida") != std::string::npos;
        }));
        if (page->unacknowledged() < kHighWatermark) break;
        page->catch_up();
    }
    terminal_write(*terminals, "t", "\n");
    ASSERT_TRUE(page->wait([&] { return !page->exits_.empty(); }));
    page->read([&] {
        EXPECT_EQ(std::count(page->output_.begin(), page->output_.end(), 'x'), static_cast<long>(total));
        EXPECT_NE(page->output_.find("fim-da-saida"), std::string::npos);
        EXPECT_FALSE(page->overrun_) << "sent while the page held the high mark";
        EXPECT_FALSE(page->early_) << "resumed above the low mark";
        EXPECT_GT(page->pauses_, 0);
        return 0;
    });
}

// The page leaves while the reader holds back: the program runs on, its
// output is kept, and a later page is shown the recent part of it (cut at a
// line, after a full reset), at its own size, and can type into it.
TEST_F(TerminalFlow, APageThatLeavesLeavesTheTerminalForTheNextPage) {
    auto first = std::make_shared<FlowPage>();
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, first);
    terminal_write(*terminals, "t", "seq 1 2000000; echo \"fim-$((6*7))\"\n");
    ASSERT_TRUE(first->wait([&] { return first->unacknowledged_ >= kHighWatermark; }));
    first->leave();

    auto next = std::make_shared<FlowPage>(true);
    ASSERT_TRUE(terminal_take_up(*terminals, "t", 100, 30, next));
    ASSERT_TRUE(next->wait_output("fim-42"));
    const std::string replay = next->read([&] { return next->messages_.front(); });
    EXPECT_LE(replay.size(), 2 + kReplayBytes);
    EXPECT_EQ(replay.substr(0, 2),
              "\x1b"
              "c");
    // Whole lines of seq's count, one after another.
    const std::size_t first_line_end = replay.find("\r\n", 2);
    ASSERT_NE(first_line_end, std::string::npos);
    const long first_number = std::stol(replay.substr(2, first_line_end - 2));
    EXPECT_EQ(replay.substr(first_line_end + 2, std::to_string(first_number + 1).size()),
              std::to_string(first_number + 1));
    terminal_write(*terminals, "t", "echo \"size=$(stty size)\"\n");
    EXPECT_TRUE(next->wait_output("size=30 100"));
    EXPECT_TRUE(first->read([&] { return first->output_.find("fim-42") == std::string::npos; }));
}

// A sink that refuses a message counts as a page that left: the terminal is
// not ended, and the next page takes it up with what it printed meanwhile.
TEST_F(TerminalFlow, ARefusedMessageLeavesTheTerminalForTheNextPage) {
    testing::Recorder first;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, first.sink);
    ASSERT_TRUE(first.record->wait_output("$ "));
    const std::size_t prompt = first.record->output_now().size();
    first.record->set_accepting(false);
    terminal_write(*terminals, "t", "echo \"ain\"\"da-aqui\"\n");
    // The first piece of the typing's echo is the message refused; on a busy
    // machine the echo may come in several.
    ASSERT_TRUE(first.record->wait([&](const testing::SinkRecord& r) { return r.output.size() > prompt; }));

    testing::Recorder next;
    ASSERT_TRUE(terminal_take_up(*terminals, "t", 80, 24, next.sink));
    EXPECT_TRUE(next.record->wait_output("ainda-aqui"));
    terminal_write(*terminals, "t", "exit 5\n");
    ASSERT_TRUE(next.record->wait_exit());
    EXPECT_EQ(next.record->exits, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(first.record->exits.empty());
}

// The newest page that asks takes the terminal up at once, though the page
// that had it is still there: that page is told, gets nothing more, and takes
// it back with what was printed meanwhile. An id without a terminal is not
// taken up (it is started instead).
TEST_F(TerminalFlow, TheNewestPageThatAsksTakesTheTerminalUp) {
    const auto taken_once = [](const testing::SinkRecord& r) { return r.taken == 1; };
    testing::Recorder first;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, first.sink);
    ASSERT_TRUE(first.record->wait_output("$ "));
    testing::Recorder second;
    ASSERT_TRUE(terminal_take_up(*terminals, "t", 80, 24, second.sink));
    EXPECT_TRUE(first.record->wait(taken_once));
    EXPECT_FALSE(terminal_take_up(*terminals, "other", 80, 24, second.sink));
    terminal_write(*terminals, "t", "echo \"ain\"\"da\"\n");
    EXPECT_TRUE(second.record->wait_output("ainda"));
    EXPECT_EQ(first.record->output_now().find("ainda"), std::string::npos);

    ASSERT_TRUE(terminal_take_up(*terminals, "t", 80, 24, first.sink));
    EXPECT_TRUE(second.record->wait(taken_once));
    EXPECT_TRUE(first.record->wait_output("ainda"));
    terminal_write(*terminals, "t", "echo \"de\"\"volta\"\n");
    EXPECT_TRUE(first.record->wait_output("devolta"));
    EXPECT_EQ(second.record->output_now().find("devolta"), std::string::npos);
}

// A close while the reader holds back still ends the terminal and every one
// of its threads; the exit reaches the page, which is not holding it back.
TEST_F(TerminalFlow, ACloseWhileThePageIsBehindEndsTheTerminal) {
    auto page = std::make_shared<FlowPage>();
    terminal_spawn(terminals, "t", program({"yes"}), 80, 24, page);
    ASSERT_TRUE(page->wait([&] { return page->unacknowledged_ >= kHighWatermark; }));
    terminal_close_wait(*terminals, "t");
    EXPECT_TRUE(page->wait([&] { return !page->exits_.empty(); }));
    EXPECT_TRUE(terminals->wait_threads_ended(std::chrono::steady_clock::now() + kHangGuard));
    EXPECT_FALSE(page->read([&] { return page->overrun_; }));
}

}  // namespace
}  // namespace kestrova::terminals
