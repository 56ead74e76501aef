// At-once calls per second through invoke_dispatch, in process (goal: >= 50,000).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "tests/support/command_rows.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::app;

// Counts replies and drops them.
class CountingFrontend : public Frontend {
public:
    void reply(CallRef, Reply) override { ++replies; }
    void emit(std::string_view, std::string) override {}
    // This and send answer true, so the dispatcher is always told that the page is open and the
    // message was taken.
    bool page_open() override { return true; }
    bool send(ChannelRef, std::uint64_t, ChannelMessage) override { return true; }
    // Atomic, so the count stays right even if replies come from more than one thread.
    std::atomic<std::uint64_t> replies{0};
};

constexpr int calls = 500'000;

}  // namespace

int main() {
    CountingFrontend frontend;
    // The table's only handler returns a fixed text, so the time measured is that of dispatching
    // and replying, not of any command's work.
    Dispatcher dispatcher(
        test_support::table_with({{"terminal_resize", [](const CommandCall&) { return std::string("null"); }}}),
        AppHandle(frontend), 1);
    const nlohmann::json args{{"id", "instance-1"}, {"cols", 120}, {"rows", 40}};

    const auto start = std::chrono::steady_clock::now();
    // The index becomes the second number of the call reference, so no two calls share one.
    for (int i = 0; i < calls; ++i)
        dispatch_call(dispatcher, Request{"terminal_resize", args, Responder(frontend, {1, std::uint64_t(i)})});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The goal of 50,000 calls/s means 500,000 calls within 10 s. The reply count should equal the
    // number of calls; a lower one means some had not been answered when it was read.
    std::printf("%d at-once calls in %.3f s: %.0f calls/s (%llu replies)\n", calls, elapsed.count(),
                calls / elapsed.count(), static_cast<unsigned long long>(frontend.replies.load()));
    return 0;
}
