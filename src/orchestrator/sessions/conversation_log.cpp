/*
 * Keeps a bounded log of events for each instance and writes it out as JSON for a page that loads.
 * Each kept event is either joined to the last one or appended, and then the oldest are dropped
 * until both limits hold. The byte total and the index where the current conversation starts are
 * adjusted along with the events, so code that removes events must update both. The functions work
 * on the state they are given and take no lock themselves.
 */
#include "orchestrator/sessions/conversation_log.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrova::orchestrator {

namespace {

// Neither the conversation nor the session's state is built from these.
constexpr std::array<std::string_view, 4> unkept_kinds{"diagnostic", "card", "tool", "bg_task_output"};

// Invalid UTF-8 is replaced because a plain dump would throw on it.
std::size_t size_of(const records::AgentEvent& event) {
    return event.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

// Demands "text" as the only key: joining carries over nothing but the text, so any other field
// would be lost.
const std::string* text_of(const records::AgentEvent& event) {
    if (!event.payload.is_object() || event.payload.size() != 1) return nullptr;
    auto text = event.payload.find("text");
    return text != event.payload.end() && text->is_string() ? &text->get_ref<const std::string&>() : nullptr;
}

// Streamed pieces of one answer follow each other: they are kept as one event.
bool joined_to_last(ConversationLog& log, const records::AgentEvent& event) {
    if (event.kind != "text" || log.events.empty()) return false;
    records::AgentEvent& last = log.events.back();
    if (last.kind != "text" || last.link_id != event.link_id) return false;
    const std::string* piece = text_of(event);
    if (!piece || !text_of(last)) return false;
    last.payload["text"].get_ref<std::string&>() += *piece;
    log.bytes += piece->size();
    return true;
}

}  // namespace

void conversation_log_keep(CoordinatorState& state, const records::AgentEvent& event) {
    if (std::ranges::find(unkept_kinds, event.kind) != unkept_kinds.end()) return;
    ConversationLog& log = state.conversations[event.instance_id];
    if (!joined_to_last(log, event)) {
        log.events.push_back(event);
        log.bytes += size_of(event);
    }
    // The newest event stays, however large.
    while (log.events.size() > 1 &&
           (log.events.size() > kConversationEventLimit || log.bytes > kConversationByteLimit)) {
        // The total can be lower than the dumped sizes, since joined pieces are counted unescaped:
        // {"text":"a"} counts 12 bytes, a joined newline adds 1, yet the result dumps as 14. The
        // minimum keeps the unsigned total from wrapping below zero.
        log.bytes -= std::min(log.bytes, size_of(log.events.front()));
        log.events.pop_front();
        // Keeps the index on the same event: with the start at 5, dropping two events moves it to
        // 3.
        if (log.conversation_from > 0) --log.conversation_from;
    }
}

void conversation_log_start(CoordinatorState& state, const std::string& instance_id) {
    state.conversations.erase(instance_id);
}

void conversation_logs_of_configured_only(CoordinatorState& state) {
    std::erase_if(state.conversations, [&](const auto& entry) {
        return std::ranges::none_of(state.agents,
                                    [&](const records::AgentConfig& agent) { return agent.id == entry.first; });
    });
}

void conversation_log_cleared(CoordinatorState& state, const std::string& instance_id) {
    auto log = state.conversations.find(instance_id);
    if (log != state.conversations.end()) log->second.conversation_from = log->second.events.size();
}

// An instance without a log gives an empty list and a start of 0, not an error.
std::string conversation_log_write_json(const CoordinatorState& state, const std::string& instance_id,
                                        std::uint64_t through) {
    std::string out = "{\"events\":[";
    std::size_t from = 0;
    if (auto log = state.conversations.find(instance_id); log != state.conversations.end()) {
        from = log->second.conversation_from;
        bool first = true;
        for (const auto& event : log->second.events) {
            if (!first) out += ',';
            first = false;
            records::agent_event_write_json(out, event);
        }
    }
    out += "],\"conversationFrom\":" + std::to_string(from) + ",\"through\":" + std::to_string(through) + "}";
    return out;
}

}  // namespace kestrova::orchestrator
