/*
 * Holds one process-wide set of origins that only grows, and matches them by exact text.
 */
#include "app/page_origins.hpp"

#include <mutex>
#include <set>

namespace kestrova::app {

namespace {

struct Origins {
    std::mutex mutex;
    // The transparent std::less<> lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> allowed{
        "kestrova://app",
#ifndef NDEBUG
        "http://127.0.0.1:1420",
#endif
    };
};

Origins& origins() {
    static Origins cell;
    return cell;
}

}  // namespace

void page_origin_add(std::string origin) {
    std::lock_guard lock(origins().mutex);
    origins().allowed.insert(std::move(origin));
}

bool page_origin_allowed(std::string_view origin) {
    std::lock_guard lock(origins().mutex);
    return origins().allowed.contains(origin);
}

}  // namespace kestrova::app
