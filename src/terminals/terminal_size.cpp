#include "terminals/terminal_size.hpp"

#include <system_error>

namespace kestrova::terminals {

void TerminalSize::set(platform::PtySize size) {
    std::lock_guard lock(mutex_);
    master_->resize(size);
    wanted_ = size;
}

void TerminalSize::keep() {
    // Under the lock, so a resize from the page never falls between the look
    // and the write.
    std::lock_guard lock(mutex_);
    try {
        const platform::PtySize now = master_->size();
        if (now.rows != wanted_.rows || now.cols != wanted_.cols) master_->resize(wanted_);
    } catch (const std::system_error&) {
    }
}

}  // namespace kestrova::terminals
