/*
 * Turns what happens in a worker's session into events for its parent agent. Approvals are passed
 * on under the parent's id, tool calls become a rolling tail of short lines, and the first ending
 * event produces a summary and a result before the worker's own session is closed. The worker's
 * record carries the lines and the `done` flag from one call to the next, under the lock the
 * caller holds. Kinds that are not handled are dropped.
 */
#include "orchestrator/sessions/worker_events.hpp"

#include <array>

#include "base/utf8.hpp"
#include "orchestrator/adapters/payload_members.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_stop.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::size_t kDetailLimit = 120;
constexpr std::size_t kSummaryLimit = 600;
constexpr std::size_t kResultTextLimit = 60'000;
constexpr std::array<const char*, 6> kDetailKeys{"command", "file_path", "filePath", "pattern", "path", "url"};

std::string tail_of(const WorkerRecord& worker) {
    std::string tail;
    for (const auto& line : worker.lines) tail += (tail.empty() ? "" : "\n") + line;
    return tail;
}

void output_line(CoordinatorLock& lock, const std::string& worker_id, WorkerRecord& worker, std::string_view kind,
                 const nlohmann::json& payload) {
    const std::string* name = text_member(payload, "name");
    const std::string tool = name ? *name : "ferramenta";
    // A streamed tool call repeats itself while its input grows.
    if (kind == "tool" && !worker.lines.empty() && worker.lines.back().starts_with(tool)) return;
    // Only "tool" events are checked for repeats; a "tool_use" event always adds its line. Past
    // kWorkerLines the oldest lines go, so the tail shows the latest calls.
    worker.lines.push_back(worker_output_line(payload));
    while (worker.lines.size() > kWorkerLines) worker.lines.pop_front();
    agent_event_emit(lock, "bg_task_output", worker.parent, std::nullopt,
                     {{"taskId", worker_id}, {"tail", tail_of(worker)}});
}

std::string errors_text(const nlohmann::json& payload) {
    std::string text;
    const nlohmann::json errors = member_or_null(payload, "errors");
    if (!errors.is_array()) return text;
    // Entries that are not strings are skipped: ["a", 3, "b"] gives "a; b".
    for (const auto& error : errors)
        if (error.is_string()) text += (text.empty() ? "" : "; ") + error.get<std::string>();
    return text;
}

bool flag(const nlohmann::json& payload, const char* key) {
    const nlohmann::json value = member_or_null(payload, key);
    return value.is_boolean() && value.get<bool>();
}

void worker_end(CoordinatorLock& lock, const std::string& worker_id, WorkerRecord& worker, std::string_view kind,
                const nlohmann::json& payload) {
    // The first ending event wins: a "closed" that follows a "result" finds `done` set and reports
    // nothing more.
    if (worker.done) return;
    worker.done = true;
    std::optional<std::string> text;
    if (const auto* own = text_member(payload, "text"))
        text = *own;
    else if (const auto* message = text_member(payload, "message"))
        text = *message;
    // An empty `text` member still keeps `message` from being consulted; it then counts as no
    // text, and the summary falls back to the errors.
    if (text && text->empty()) text.reset();
    const std::string errors = errors_text(payload);
    // The order decides: a result with both "cancelled" and "error" true is "stopped", an "error"
    // event without "cancelled" is "failed", and a result with neither flag is "completed".
    const char* status = flag(payload, "cancelled") || kind == "closed"                    ? "stopped"
                         : kind == "error" || (kind == "result" && flag(payload, "error")) ? "failed"
                                                                                           : "completed";
    const std::string tail = tail_of(worker);
    // Copies: the events below may reach code that changes the map.
    const std::string parent = worker.parent;
    const std::string label = worker.label;
    agent_event_emit(lock, "bg_task_done", parent, std::nullopt,
                     {{"taskId", worker_id},
                      {"status", status},
                      {"summary", clip_text_with_marker(text ? *text : errors, kSummaryLimit)},
                      {"tail", tail}});
    // Unlike the summary above, this has the much larger limit and keeps the errors in their own
    // member, so `text` is empty when the worker gave none.
    agent_event_emit(lock, "worker_result", parent, std::nullopt,
                     {{"taskId", worker_id},
                      {"label", label},
                      {"status", status},
                      {"text", text ? clip_text_with_marker(*text, kResultTextLimit) : std::string()},
                      {"errors", errors}});
    // The worker's id is also its session's id. The reset closes the adapter but leaves the state
    // alone, so it is set here.
    if (CoordinatedSession* session = session_lookup(lock.state(), worker_id)) {
        session_work_reset(lock, *session, true);
        session->state = records::AgentState::stopped;
    }
}

}  // namespace

std::string worker_output_line(const nlohmann::json& payload) {
    const std::string* name = text_member(payload, "name");
    std::string line = name ? *name : "ferramenta";
    const nlohmann::json input = member_or_null(payload, "input");
    // The first key in kDetailKeys order that holds text wins, and only its first line is used:
    // for a tool Bash, an input with command "ls -la\npwd" and a path gives "Bash ls -la".
    for (const char* key : kDetailKeys) {
        const std::string* detail = text_member(input, key);
        if (!detail) continue;
        std::string_view first(*detail);
        first = first.substr(0, first.find('\n'));
        if (first.ends_with('\r')) first.remove_suffix(1);
        // The limit counts bytes, so the cut goes through utf8_floor to avoid splitting a
        // multi-byte character.
        if (first.size() > kDetailLimit) first = first.substr(0, utf8_floor(first, kDetailLimit));
        return line + " " + std::string(first);
    }
    return line;
}

void worker_event_forward(CoordinatorLock& lock, const std::string& worker_id, std::string_view kind,
                          nlohmann::json payload) {
    auto found = lock->workers.find(worker_id);
    // An event for an id that is not in the worker map is ignored.
    if (found == lock->workers.end()) return;
    WorkerRecord& worker = found->second;
    if (kind == "approval") {
        // A null payload becomes an object so that the worker's id and label can be added; any
        // other payload that is not an object is passed on without them.
        if (payload.is_null()) payload = nlohmann::json::object();
        if (payload.is_object()) {
            payload["worker"] = worker_id;
            payload["workerLabel"] = worker.label;
        }
        agent_event_emit(lock, "approval", worker.parent, std::nullopt, std::move(payload));
    } else if (kind == "approval_resolved") {
        agent_event_emit(lock, "approval_resolved", worker.parent, std::nullopt, std::move(payload));
    } else if (kind == "tool" || kind == "tool_use") {
        output_line(lock, worker_id, worker, kind, payload);
    } else if (kind == "result" || kind == "error" || kind == "closed") {
        worker_end(lock, worker_id, worker, kind, payload);
    }
}

}  // namespace kestrova::orchestrator
