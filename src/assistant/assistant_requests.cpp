/*
 * Carries a bridge request to the page and blocks the caller until an answer or a time limit.
 * relay() files a promise under a fresh id, emits the request and polls the future; claim() and
 * reply() must arrive on other threads and find the entry by that id. Whoever erases the entry
 * under mutex_ settles the request, so an answer and a timeout cannot both win.
 */
#include "assistant/assistant_requests.hpp"

#include "assistant/assistant_events.hpp"
#include "base/uuid.hpp"

namespace kestrova::assistant {

using nlohmann::json;

namespace {

json failure(std::string text) { return {{"error", std::move(text)}}; }

// Only a page carries a request out; without one nothing would ever take it.
constexpr const char* kNoPage =
    "Nenhuma página do Kestrova está aberta para responder; nada foi feito. Abra a janela do Kestrova (no modo "
    "--serve, a página do endereço que ele mostra) e tente de novo.";

}  // namespace

AssistantRequests::AssistantRequests(Emit emit, RequestLimits limits) : emit_(std::move(emit)), limits_(limits) {}

json AssistantRequests::relay(const std::string& workspace, const std::string& action, const json& args) {
    if (action.empty()) return failure("Ação vazia.");
    const std::string id = uuid_v4();
    std::future<RequestOutcome> answer;
    {
        // The entry has to exist before the emit: the page may answer before emit_ returns, and a
        // reply to an unknown id is dropped.
        std::lock_guard lock(mutex_);
        answer = pending_[id].reply.get_future();
    }
    std::optional<std::string> refused;
    try {
        if (!emit_({{"id", id}, {"workspace", workspace}, {"action", action}, {"args", args}})) refused = kNoPage;
    } catch (const std::exception& e) {
        refused = e.what();
    }
    if (refused) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        return failure(std::move(*refused));
    }
    const auto emitted = std::chrono::steady_clock::now();
    for (;;) {
        try {
            if (answer.wait_for(limits_.poll) == std::future_status::ready) {
                auto outcome = answer.get();
                if (auto* text = std::get_if<std::string>(&outcome)) return failure(std::move(*text));
                return {{"result", std::move(std::get<json>(outcome))}};
            }
        } catch (const std::future_error&) {
            // A promise destroyed without a value makes get() throw this error.
            return failure("O Kestrova não aplicou a alteração.");
        }
        // Taken anew in each round and released before the next wait, so claim() and reply() can
        // get in.
        std::lock_guard lock(mutex_);
        const auto entry = pending_.find(id);
        // Gone from the table: the page's answer is being handed over right now.
        if (entry == pending_.end()) continue;
        const bool claimed = entry->second.claimed;
        // Both limits count from the emit, not from the claim. With limits of 5 s and 60 s, a
        // request claimed at 4 s has until 60 s, and an unclaimed one ends at 5 s. Erasing it
        // under the same lock makes a later claim() return false.
        if (std::chrono::steady_clock::now() - emitted < (claimed ? limits_.answer : limits_.claim)) continue;
        pending_.erase(entry);
        return failure(claimed ? "O Kestrova demorou demais para aplicar a alteração; confira o workspace com "
                                 "ver_workspace antes de repetir."
                               : "O Kestrova não aplicou a alteração a tempo; nada foi alterado.");
    }
}

bool AssistantRequests::claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto entry = pending_.find(id);
    if (entry == pending_.end()) return false;
    entry->second.claimed = true;
    return true;
}

void AssistantRequests::reply(const std::string& id, const json& result, const std::optional<std::string>& error) {
    // The promise leaves the table under the lock and is fulfilled after it. A second reply finds
    // no entry and does nothing.
    std::promise<RequestOutcome> taken;
    {
        std::lock_guard lock(mutex_);
        const auto entry = pending_.find(id);
        if (entry == pending_.end()) return;
        taken = std::move(entry->second.reply);
        pending_.erase(entry);
    }
    // A string also converts to json, so the index picks the alternative: 1 for the error text, 0
    // for the result. An error wins over any result.
    if (error)
        taken.set_value(RequestOutcome(std::in_place_index<1>, *error));
    else
        taken.set_value(RequestOutcome(std::in_place_index<0>, result));
}

AssistantRequests& assistant_requests() {
    static AssistantRequests requests(assistant_request_emit);
    return requests;
}

}  // namespace kestrova::assistant
