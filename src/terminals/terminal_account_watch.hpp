#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "terminals/account_signal.hpp"
#include "terminals/terminals.hpp"

// A terminal running under a pool account watches its own output for a usage
// limit or a lost login, and then moves to another account on a thread of its
// own, so that the terminal's reader is never held up.
namespace kestrova::terminals {

class TerminalAccountWatch {
public:
    // What the output tail shows; the account layer's phrase test.
    using Detect = std::function<AccountSignal(std::string_view tail)>;
    // The rotation, run on its own thread; false when it did not move the
    // terminal, which watches again from then on. The mark, taken before the
    // thread starts, keeps the program's exit waiting while the rotation may
    // still send to the terminal's page.
    using Rotate = std::function<bool(AccountSignal, Terminals::ThreadMark)>;

    // The tail kept for phrases split across chunks.
    static constexpr std::size_t kTailLimit = 4000;

    TerminalAccountWatch(Detect detect, Rotate rotate, std::shared_ptr<std::atomic<bool>> replaced,
                         std::shared_ptr<Terminals> terminals);

    // Each output chunk, on the terminal's reader thread.
    void output(std::span<const std::uint8_t> chunk);

private:
    struct State {
        std::mutex tail_lock;
        std::string tail;
        std::atomic<bool> rotating{false};
    };

    Detect detect_;
    Rotate rotate_;
    std::shared_ptr<std::atomic<bool>> replaced_;
    std::shared_ptr<Terminals> terminals_;
    // Shared with a running rotation thread, which may outlive the watch.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kestrova::terminals
