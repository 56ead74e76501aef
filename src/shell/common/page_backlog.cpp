/*
 * Keeps the count of untaken bytes with a compare-and-swap loop, so concurrent senders test and
 * raise the same value.
 */
#include "shell/common/page_backlog.hpp"

namespace kestrova::shell {

bool PageBacklog::add(std::size_t bytes) {
    std::size_t now = bytes_;
    do {
        if (now > limit_) return false;
    } while (!bytes_.compare_exchange_weak(now, now + bytes));
    return true;
}

void PageBacklog::remove(std::size_t bytes) { bytes_ -= bytes; }

}  // namespace kestrova::shell
