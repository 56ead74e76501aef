/*
 * Keeps the recent calls of each card in one process-wide store and announces new ones to the
 * page. A finished call becomes a shortened entry, goes to the front of its card's list under the
 * lock, and is emitted once the lock is released. Reads return copies, so a later call cannot
 * change what a caller holds. Calls recorded before the application handle is set are kept but not
 * announced.
 */
#include "data_cards/api_history.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/record/codec.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/unix_time.hpp"
#include "base/uuid.hpp"
#include "data_cards/api_body_text.hpp"
#include "data_cards/api_request.hpp"

namespace kestrova::data_cards {

namespace {

// The mutex guards the lists and the handle alike, since calls end on more than one thread: the
// transfer thread, or the one that started a refused call.
struct History {
    std::mutex mutex;
    std::map<std::string, std::deque<records::ApiCallEntry>> cards;
    std::optional<app::AppHandle> app;
};

History& history() {
    static History instance;
    return instance;
}

records::ApiCallEntry entry_for(const std::string& source, bool agent, const records::ApiCall& call,
                                const std::variant<records::ApiResponse, std::string>& outcome,
                                std::chrono::steady_clock::time_point started) {
    records::ApiCallEntry entry;
    entry.id = uuid_v4();
    entry.time = unix_time_ms();
    entry.source = source;
    entry.agent = agent;
    entry.method = api_method_text(call.method);
    entry.path = call.path;
    entry.request_body = text_clip_bytes(call.body, kApiHistoryRequestBody).first;
    if (const auto* response = std::get_if<records::ApiResponse>(&outcome)) {
        entry.status = response->status;
        entry.ms = response->ms;
        // Clips a copy, because the caller still hands the full response on. The truncated mark
        // survives if the transfer had already cut the body, even when this clip removes nothing.
        records::ApiResponse kept = *response;
        auto [body, cut] = text_clip_bytes(kept.body, kApiHistoryResponseBody);
        kept.body = std::move(body);
        kept.truncated = kept.truncated || cut;
        entry.response = std::move(kept);
    } else {
        // Without a response there is no measured time, so the wait is counted from started,
        // checks included.
        entry.ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        entry.error = std::get<std::string>(outcome);
    }
    return entry;
}

}  // namespace

void api_app_handle_set(const app::AppHandle& app) {
    std::lock_guard lock(history().mutex);
    if (!history().app) history().app = app;
}

void api_call_record(const records::ApiLink& card, const std::string& source, bool agent, const records::ApiCall& call,
                     const std::variant<records::ApiResponse, std::string>& outcome,
                     std::chrono::steady_clock::time_point started) {
    records::ApiCallEntry entry = entry_for(source, agent, call, outcome, started);
    std::optional<app::AppHandle> app;
    {
        std::lock_guard lock(history().mutex);
        auto& entries = history().cards[card.id];
        entries.push_front(entry);
        while (entries.size() > kApiHistoryPerCard) entries.pop_back();
        // Copied out so that emit runs unlocked; a listener reading the log on this thread would
        // otherwise block on the same mutex.
        app = history().app;
    }
    if (!app) return;
    try {
        app->emit("kestrova-api", {{"card", card.id}, {"entry", records::to_value(entry)}});
    } catch (const std::exception&) {
        // the page may be gone; the entry is kept
    }
}

std::vector<records::ApiCallEntry> api_call_log_get(const std::string& card_id) {
    std::lock_guard lock(history().mutex);
    // Unlike operator[], find adds no empty list for an unknown id.
    const auto found = history().cards.find(card_id);
    if (found == history().cards.end()) return {};
    return {found->second.begin(), found->second.end()};
}

void api_history_clear_card(const std::string& card_id) {
    std::lock_guard lock(history().mutex);
    history().cards.erase(card_id);
}

}  // namespace kestrova::data_cards
