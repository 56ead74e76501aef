/*
 * Runs libcurl transfers on one background thread through a multi handle. start queues a handle
 * with its callback and wakes the thread, which adds it, drives it and calls back with the result
 * code. The running transfers belong to that thread alone, while the queue and the stop flags are
 * shared under the mutex. Easy handles are not owned here and must stay valid until their callback
 * runs. stop ends what is left as aborted and waits until that is done.
 */
#include "data_cards/api_transfers.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::data_cards {

namespace {

// How long the driver sleeps with nothing to do; a new transfer or the stop
// wakes it at once.
constexpr int kIdlePollMs = 1'000;

class TransferDriver {
public:
    TransferDriver()
        : global_(curl_global_init(CURL_GLOBAL_DEFAULT)), multi_(global_ == CURLE_OK ? curl_multi_init() : nullptr) {
        if (multi_) thread_ = std::thread([this] { drive(); });
    }
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    void start(CURL* handle, TransferDone done) {
        {
            std::lock_guard lock(mutex_);
            // The check and the push share one lock, so the thread cannot take its last batch
            // between them. libcurl remembers a wakeup sent before the poll begins, so it is not
            // lost.
            if (multi_ && !stopping_) {
                incoming_.emplace_back(handle, std::move(done));
                curl_multi_wakeup(multi_);
                return;
            }
        }
        // Runs on the caller's thread and outside the lock, as the callback may start another
        // transfer.
        finish(done, CURLE_ABORTED_BY_CALLBACK);
    }

    // Must not be called from a callback on the transfer thread, which would then wait for itself.
    // A second call returns as soon as the first stop is complete.
    void stop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        if (!multi_ || !thread_.joinable()) return;
        curl_multi_wakeup(multi_);
        ended_.wait(lock, [this] { return stopped_; });
    }

private:
    using Entry = std::pair<CURL*, TransferDone>;

    // A callback that throws must not end the thread every other call needs.
    static void finish(const TransferDone& done, CURLcode code) {
        try {
            done(code);
        } catch (...) {
        }
    }

    void drive() {
        std::unordered_map<CURL*, TransferDone> running;
        for (;;) {
            std::vector<Entry> added;
            bool stopping = false;
            {
                std::lock_guard lock(mutex_);
                added.swap(incoming_);
                stopping = stopping_;
            }
            for (auto& [handle, done] : added) {
                if (curl_multi_add_handle(multi_, handle) == CURLM_OK)
                    running.emplace(handle, std::move(done));
                else
                    finish(done, CURLE_FAILED_INIT);
            }
            // The flag was read together with the queue, and start queues nothing once it is set,
            // so the batch just added is the last. Its transfers get their callbacks after the
            // loop.
            if (stopping) break;
            int active = 0;
            curl_multi_perform(multi_, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                // Handle and code are copied first, since removing the handle invalidates the
                // message. Removal comes before the callback, because the handle may be freed once
                // the callback is dropped.
                CURL* handle = message->easy_handle;
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi_, handle);
                auto node = running.extract(handle);
                if (node) finish(node.mapped(), code);
            }
            curl_multi_poll(multi_, nullptr, 0, kIdlePollMs, nullptr);
        }
        for (auto& [handle, done] : running) {
            curl_multi_remove_handle(multi_, handle);
            finish(done, CURLE_ABORTED_BY_CALLBACK);
        }
        std::lock_guard lock(mutex_);
        stopped_ = true;
        ended_.notify_all();
    }

    CURLcode global_;
    CURLM* multi_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Entry> incoming_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

// Never destroyed: the exit stops it while the page can still hear the
// answers, and no late answer ever meets a driver torn down under it.
TransferDriver& driver() {
    static auto* instance = new TransferDriver;
    return *instance;
}

}  // namespace

void api_transfer_start(CURL* handle, TransferDone done) { driver().start(handle, std::move(done)); }

void api_transfers_stop() { driver().stop(); }

}  // namespace kestrova::data_cards
