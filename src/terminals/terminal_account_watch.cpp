#include "terminals/terminal_account_watch.hpp"

#include <thread>
#include <utility>

#include "base/utf8.hpp"

namespace kestrova::terminals {

TerminalAccountWatch::TerminalAccountWatch(Detect detect, Rotate rotate, std::shared_ptr<std::atomic<bool>> replaced,
                                           std::shared_ptr<Terminals> terminals)
    : detect_(std::move(detect)),
      rotate_(std::move(rotate)),
      replaced_(std::move(replaced)),
      terminals_(std::move(terminals)) {}

void TerminalAccountWatch::output(std::span<const std::uint8_t> chunk) {
    if (*replaced_ || state_->rotating) return;
    AccountSignal signal = AccountSignal::none;
    {
        std::lock_guard lock(state_->tail_lock);
        std::string& tail = state_->tail;
        tail += utf8_lossy({reinterpret_cast<const char*>(chunk.data()), chunk.size()});
        if (tail.size() > kTailLimit) {
            // Cut at the first character boundary at or after the excess.
            std::size_t cut = tail.size() - kTailLimit;
            while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
            tail.erase(0, cut);
        }
        signal = detect_(tail);
        if (signal == AccountSignal::none) return;
        tail.clear();
    }
    state_->rotating = true;
    try {
        std::thread([state = state_, rotate = rotate_, signal, mark = Terminals::ThreadMark(*terminals_)]() mutable {
            bool moved = false;
            try {
                moved = rotate(signal, std::move(mark));
            } catch (const std::exception&) {
                // A rotation that broke off watches again rather than end the program.
            }
            if (!moved) state->rotating = false;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to rotate on: the terminal stays as it is and watches on.
        state_->rotating = false;
    }
}

}  // namespace kestrova::terminals
