/*
 * Keeps the registered account folders and has a reader visit them on background threads. A
 * registration replaces the whole set, reads newly added folders at once and starts a single
 * poller that revisits all folders after each period. One mutex guards the folder map, the flags
 * and the thread list, and the reader is called without it. Once stopped, the registry starts no
 * more threads.
 */
#include "accounts/account_registry.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <system_error>

#include "accounts/account_tool.hpp"

namespace kestrova::accounts {

namespace {

// The tool's default folder is no pool account.
bool names_account_folder(const AccountPair& pair) {
    if (pair.second.empty()) return false;
    try {
        account_command_check(pair.first, pair.second);
        return true;
    } catch (const AccountCommandError&) {
        // Only this exception marks a pair as unfit; others reach the caller.
        return false;
    }
}

}  // namespace

AccountRegistry::AccountRegistry(std::chrono::milliseconds period, Reader reader)
    : period_(period), reader_(std::move(reader)) {}

AccountRegistry::~AccountRegistry() { stop(); }

void AccountRegistry::stop() {
    std::vector<Worker> threads;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        poller_started_ = false;
        // The threads are taken out under the lock but joined after its release, because the
        // poller needs the same mutex before it can return.
        threads.swap(threads_);
    }
    // All are asked to stop before the first join, so they wind down together.
    for (auto& worker : threads) worker.thread.request_stop();
    wake_.notify_all();
    // Joined as `threads` goes.
}

void AccountRegistry::register_pairs(const std::vector<AccountPair>& pairs) {
    std::vector<AccountPair> fresh;
    bool start_poller = false;
    {
        std::lock_guard lock(mutex_);
        // Must run before the map is replaced. Only the folder is compared, so a known folder
        // registered with another tool is not read at once.
        for (const auto& pair : pairs)
            if (!folders_.contains(pair.second)) fresh.push_back(pair);
        std::map<std::string, std::string> kept;
        // A folder listed twice keeps the last tool given.
        for (const auto& [tool, dir] : pairs) kept[dir] = tool;
        folders_ = std::move(kept);
        start_poller = !pairs.empty() && !poller_started_;
        // Claimed under the lock, so two registrations at the same time cannot both start a
        // poller; it is given back below if no thread starts.
        if (start_poller) poller_started_ = true;
    }
    if (!fresh.empty()) {
        start([this, fresh = std::move(fresh)](std::stop_token stop) {
            for (const auto& [tool, dir] : fresh) {
                if (stop.stop_requested()) return;
                reader_(tool, dir);
            }
        });
    }
    // Without a thread the poller may still start with a later registration;
    // the new folders are read by its rounds.
    if (start_poller && !start([this](std::stop_token stop) { poll(stop); })) {
        std::lock_guard lock(mutex_);
        poller_started_ = false;
    }
}

bool AccountRegistry::start(std::function<void(std::stop_token)> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that adds the thread, so stop either finds the new thread in
        // the list or keeps it from starting.
        if (stopped_) return false;
        std::jthread thread([body = std::move(body), done](std::stop_token stop) {
            body(stop);
            done->store(true);
        });
        // Finished threads keep their stacks until joined.
        std::erase_if(threads_, [](const Worker& w) { return w.done->load(); });
        threads_.push_back({std::move(done), std::move(thread)});
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::map<std::string, std::string> AccountRegistry::folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

bool AccountRegistry::poller_started() const {
    std::lock_guard lock(mutex_);
    return poller_started_;
}

void AccountRegistry::poll(std::stop_token stop) {
    while (true) {
        std::vector<AccountPair> pairs;
        {
            std::unique_lock lock(mutex_);
            // Wakes early only to stop.
            if (wake_.wait_for(lock, stop, period_, [] { return false; }) || stop.stop_requested()) return;
            // A round works on a copy, so a folder dropped meanwhile may still be read once more.
            for (const auto& [dir, tool] : folders_) pairs.emplace_back(tool, dir);
        }
        for (const auto& [tool, dir] : pairs) {
            if (stop.stop_requested()) return;
            reader_(tool, dir);
        }
    }
}

namespace {

// Never destroyed: the exit stops it.
AccountRegistry& program_registry() {
    static auto* const registry =
        new AccountRegistry(kUsagePollPeriod, [](const std::string& tool, const std::string& dir) {
            account_usage_refresh({{tool, dir}});
        });
    return *registry;
}

}  // namespace

void account_pool_register(const std::vector<AccountPair>& pairs) {
    std::vector<AccountPair> kept;
    std::ranges::copy_if(pairs, std::back_inserter(kept), names_account_folder);
    program_registry().register_pairs(kept);
}

// Later registrations still replace the folder map, but nothing reads it any more.
void account_pool_stop() { program_registry().stop(); }

}  // namespace kestrova::accounts
