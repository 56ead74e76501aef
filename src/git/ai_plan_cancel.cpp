/*
 * Keeps a process-wide table of running plans by root, so a cancel arriving on another thread can
 * reach them. An AiPlanRun is listed for as long as it lives, and one mutex guards the table.
 */
#include "git/ai_plan_cancel.hpp"

#include <map>
#include <mutex>

namespace kestrova::git {

namespace {

struct Runs {
    std::mutex mutex;
    std::multimap<std::string, std::shared_ptr<platform::RunCancel>> by_root;
};

Runs& runs() {
    // Never freed, so the table is still there for runs that end during program exit.
    static auto* const table = new Runs;
    return *table;
}

}  // namespace

AiPlanRun::AiPlanRun(std::string root) : root_(std::move(root)), cancel_(std::make_shared<platform::RunCancel>()) {
    std::lock_guard lock(runs().mutex);
    runs().by_root.emplace(root_, cancel_);
}

AiPlanRun::~AiPlanRun() {
    std::lock_guard lock(runs().mutex);
    auto [first, last] = runs().by_root.equal_range(root_);
    for (auto it = first; it != last; ++it)
        if (it->second == cancel_) {
            // Several runs may share a root; only this run's own entry goes.
            runs().by_root.erase(it);
            break;
        }
}

void ai_plan_cancel(const std::string& root) {
    std::lock_guard lock(runs().mutex);
    auto [first, last] = runs().by_root.equal_range(root);
    for (auto it = first; it != last; ++it) it->second->cancel();
}

}  // namespace kestrova::git
