// Every terminal of a table runs on one loop: what one terminal does (a flood
// of output, a page that is behind, input its program does not read, a child
// side held open) never holds up another, and the threads do not grow with
// the terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "terminal_test_support.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_input.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {
namespace {

using testing::kHangGuard;
using testing::plain_bash;
using testing::program;
using testing::Recorder;

std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A page that never acknowledges: it notes how much it held when it reached
// the high mark, and all it was sent.
class StalledPage : public TerminalSink {
public:
    bool send(const TerminalEvent& event) override {
        std::lock_guard lock(mutex_);
        if (const auto* out = std::get_if<TerminalOutput>(&event)) {
            bytes_ += out->bytes.size();
            if (!held_at_ && bytes_ >= kHighWatermark) held_at_ = bytes_;
        } else {
            ended_ = true;
        }
        changed_.notify_all();
        return true;
    }
    std::uint64_t unacknowledged() const override {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return held_at_ != 0; });
    }
    bool wait_ended() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return ended_; });
    }
    // Bytes sent beyond those it held at the high mark.
    std::uint64_t overrun() const {
        std::lock_guard lock(mutex_);
        return bytes_ - held_at_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t bytes_ = 0;
    std::uint64_t held_at_ = 0;
    bool ended_ = false;
};

class TerminalLoop : public ::testing::Test {
protected:
    std::shared_ptr<Terminals> terminals = std::make_shared<Terminals>();

    void TearDown() override { terminals_kill_all(*terminals); }
};

// Terminals that print at once each get their own output whole, in order,
// and nothing of another's.
TEST_F(TerminalLoop, ManyBurstsArriveWholeAndInOrder) {
    constexpr int kTerminals = 8;
    constexpr int kLines = 40'000;
    std::vector<Recorder> pages(kTerminals);
    for (int i = 0; i < kTerminals; ++i)
        terminal_spawn(terminals, "t" + std::to_string(i),
                       program({"seq", "-f", "t" + std::to_string(i) + "-%.0f", "1", std::to_string(kLines)}), 80, 24,
                       pages[i].sink);
    for (int i = 0; i < kTerminals; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pages[i].record->wait_exit());
        std::string expected;
        for (int line = 1; line <= kLines; ++line)
            expected += "t" + std::to_string(i) + "-" + std::to_string(line) + "\r\n";
        EXPECT_TRUE(pages[i].record->output_now() == expected) << "output differs from seq's lines";
        EXPECT_EQ(pages[i].record->exits, std::vector<std::uint32_t>{0});
    }
}

// One terminal held back by its page, another whose program does not read
// its input: a third still prints and answers, and the held one sends
// nothing more meanwhile.
TEST_F(TerminalLoop, AStalledTerminalHoldsUpNoOther) {
    auto stalled = std::make_shared<StalledPage>();
    terminal_spawn(terminals, "held", program({"yes"}), 80, 24, stalled);
    ASSERT_TRUE(stalled->wait_held());

    Recorder deaf;
    terminal_spawn(terminals, "deaf", program({"sleep", "1000"}), 80, 24, deaf.sink);
    const std::string chunk(1024, 'x');
    std::string failure;
    for (int i = 0; i < 10'000 && failure.empty(); ++i)
        failure = testing::failure_of([&] { terminal_write(*terminals, "deaf", chunk); });
    ASSERT_EQ(failure, "O terminal não está lendo a entrada. Aguarde ou encerre o processo.");

    Recorder other;
    terminal_spawn(terminals, "other", plain_bash(), 80, 24, other.sink);
    terminal_write(*terminals, "other", "seq 1 100000; echo \"fi\"\"m\"\n");
    ASSERT_TRUE(other.record->wait_output("\nfim"));
    EXPECT_NE(other.record->output_now().find("\r\n100000\r\n"), std::string::npos);
    EXPECT_EQ(stalled->overrun(), 0u) << "sent while the page held the high mark";

    terminal_close_wait(*terminals, "held");
    EXPECT_TRUE(stalled->wait_ended());
}

// Something outside the terminal's session (here the test itself) keeps its
// child side open: the exit still comes after the program's end, and the
// output that follows still goes out until that holder lets go.
TEST_F(TerminalLoop, ExitComesWhileSomethingElseHoldsTheTerminal) {
    Recorder out;
    terminal_spawn(terminals, "t", program({"sh", "-c", "echo \"tty=$(tty)\"; read x; exit 4"}), 80, 24, out.sink);
    ASSERT_TRUE(out.record->wait_output("\r\n"));
    std::smatch match;
    const std::string shown = out.record->output_now();
    ASSERT_TRUE(std::regex_search(shown, match, std::regex("tty=(/dev/pts/[0-9]+)")));
    platform::Fd holder(::open(match[1].str().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder);

    terminal_write(*terminals, "t", "\n");
    ASSERT_TRUE(out.record->wait_exit());
    EXPECT_EQ(out.record->exits, std::vector<std::uint32_t>{4});
    const std::string late = "depois-do-fim";
    ASSERT_EQ(::write(holder.get(), late.data(), late.size()), static_cast<ssize_t>(late.size()));
    EXPECT_TRUE(out.record->wait_output(late));
    holder.reset();
    EXPECT_TRUE(terminals->wait_threads_ended(std::chrono::steady_clock::now() + kHangGuard));
}

TEST_F(TerminalLoop, ThreadsDoNotGrowWithTerminals) {
    constexpr int kTerminals = 16;
    std::vector<Recorder> pages(kTerminals);
    terminal_spawn(terminals, "t0", plain_bash(), 80, 24, pages[0].sink);
    ASSERT_TRUE(pages[0].record->wait_output("$ "));
    const std::size_t with_one = thread_count();
    for (int i = 1; i < kTerminals; ++i) {
        terminal_spawn(terminals, "t" + std::to_string(i), plain_bash(), 80, 24, pages[i].sink);
        ASSERT_TRUE(pages[i].record->wait_output("$ "));
    }
    EXPECT_LE(thread_count(), with_one);
}

}  // namespace
}  // namespace kestrova::terminals
