#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_usage.hpp"

// The account folders the configured instances use, their usage read when
// they first come and again every period.
namespace kestrova::accounts {

// How often the poller reads every registered folder.
inline constexpr std::chrono::seconds kUsagePollPeriod{300};

class AccountRegistry {
public:
    // Reads one folder's usage; outcomes are ignored.
    using Reader = std::function<void(const std::string& tool, const std::string& dir)>;

    AccountRegistry(std::chrono::milliseconds period, Reader reader);
    // Stops the poller and waits for it and the registration threads.
    ~AccountRegistry();
    AccountRegistry(const AccountRegistry&) = delete;
    AccountRegistry& operator=(const AccountRegistry&) = delete;

    // The list is sorted and without repeats. Keeps exactly its folders; reads
    // the new ones at once on a thread of their own; the first non-empty list
    // starts the poller. Returns at once.
    void register_pairs(const std::vector<AccountPair>& pairs);

    // folder -> tool
    std::map<std::string, std::string> folders() const;
    bool poller_started() const;

    // Stops the poller and the reads and waits for them; nothing starts
    // afterwards. A read under way ends with its tool's run.
    void stop();

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    // Whether the thread could be started.
    bool start(std::function<void(std::stop_token)> body);
    void poll(std::stop_token stop);

    const std::chrono::milliseconds period_;
    const Reader reader_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> folders_;
    bool poller_started_ = false;
    bool stopped_ = false;
    std::condition_variable_any wake_;
    std::vector<Worker> threads_;
};

// The process-wide registry (300 s, account_usage_read). Only pairs whose
// tool is "claude" or "codex" and whose folder is absolute are kept: others
// name no account folder.
void account_pool_register(const std::vector<AccountPair>& pairs);

// The exit: the process-wide registry's stop, once the account tools' runs
// have been killed (account_processes_kill_all).
void account_pool_stop();

}  // namespace kestrova::accounts
