/*
 * Runs a task beside an instance's own conversation, in a worker with its own id, configuration
 * and session. agent_worker checks the request, registers the worker under one hold of the lock,
 * and under a second hold opens the session and queues the task. The worker record links the two:
 * it counts towards the parent's limit from the start, and its done flag tells the second hold
 * that the worker was stopped in between. Events about the worker go to the parent instance, with
 * the worker's id as taskId.
 */
#include "orchestrator/workers/background_workers.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "base/unicode_trim.hpp"
#include "base/unix_time.hpp"
#include "base/uuid.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/sessions/worker_events.hpp"
#include "orchestrator/tasks/agent_send.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "terminals/model_effort.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::size_t kDescriptionLimit = 160;
constexpr std::size_t kTaskTextLimit = 8000;
constexpr std::size_t kSuffixDigits = 8;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kToolLabels{{
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"cursor", "Cursor"},
    {"opencode", "OpenCode"},
}};

// Needs no lock, so a bad request is refused before the Coordinator is touched. Blank text is
// judged after trimming, but the size limit applies to the untrimmed bytes.
std::optional<std::string> request_refusal(const WorkerRequest& request) {
    if (unicode_trim(request.text).empty() || request.text.size() > kMaxTaskBytes)
        return "Envie uma tarefa de até 64 KB.";
    if (auto error = terminals::validate_model_effort(request.tool, request.model, request.effort)) return error;
    if (std::ranges::none_of(kToolLabels, [&](const auto& entry) { return entry.first == request.tool; }))
        return "Escolha Claude Code, Codex, OpenCode ou Cursor para a tarefa em segundo plano.";
    return std::nullopt;
}

// Every finished worker, of any instance, leaves with its session and its
// Cursor folders. A session opened after its worker was already stopped
// still has an adapter, which is closed here.
void finished_workers_clear(CoordinatorLock& lock) {
    // The ids are gathered first because the loop below erases from the same map. They also serve
    // to prune the Cursor folders in a single call.
    std::vector<std::string> done;
    for (const auto& [id, worker] : lock->workers)
        if (worker.done) done.push_back(id);
    if (done.empty()) return;
    lock.coordinator().env().services->cursor_folders_prune(done);
    for (const auto& id : done) {
        lock->workers.erase(id);
        auto session = lock->sessions.find(id);
        if (session == lock->sessions.end()) continue;
        if (session->second.child) session_adapter_close(lock, session->second);
        lock->sessions.erase(session);
    }
}

// Text without a line break comes back whole, since find then gives npos. With a Windows line end,
// "build\r\ntest" gives "build".
std::string first_line(const std::string& text) {
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

// Carries the new worker from the first hold of the lock to the second. It holds copies, so
// changes to the parent's configuration in between do not reach it.
struct Begun {
    std::string worker_id;
    records::AgentConfig config;
};

// Steps under the first hold of the lock: the record exists from here on, so
// a concurrent request for the same instance counts it.
std::variant<Begun, std::string> worker_begin(CoordinatorLock& lock, const WorkerRequest& request) {
    // Clearing comes before counting: the count below does not look at the done flag, so finished
    // workers left in the map would take up places.
    finished_workers_clear(lock);
    const auto running =
        std::ranges::count_if(lock->workers, [&](const auto& entry) { return entry.second.parent == request.id; });
    if (static_cast<std::size_t>(running) >= kMaxWorkersPerInstance)
        return std::string("Já há 4 tarefas em segundo plano neste terminal. Aguarde uma terminar ou pare-a no card.");
    const records::AgentConfig* parent = agent_config_find(lock.state(), request.id);
    if (!parent) return std::string("Instância não encontrada.");
    Begun begun;
    begun.worker_id = worker_id_new(request.id);
    begun.config = worker_config(*parent, begun.worker_id, request);
    lock->workers[begun.worker_id] =
        WorkerRecord{request.id, worker_label(request.tool, request.model), {}, unix_time_ms(), false};
    return begun;
}

}  // namespace

// "codex" with model "m1" gives "Codex · m1", and without a model just "Codex". A tool that is not
// in the table is shown under its own id.
std::string worker_label(const std::string& tool, const std::string& model) {
    auto entry = std::ranges::find(kToolLabels, tool, &std::pair<std::string_view, std::string_view>::first);
    std::string label(entry == kToolLabels.end() ? std::string_view(tool) : entry->second);
    return model.empty() ? label : label + " · " + model;
}

// For parent "a1" and a UUID starting with 1234abcd the id is "a1~bg~1234abcd". It is the key of
// the worker in both the workers and the sessions maps.
std::string worker_id_new(const std::string& parent) {
    std::string suffix = uuid_v4();
    std::erase(suffix, '-');
    return parent + "~bg~" + suffix.substr(0, kSuffixDigits);
}

// The worker keeps the parent's memory, folders and databases but loses their sub-agent settings,
// so it reaches them directly. Tool, model and effort come from the request, even when the parent
// uses others.
records::AgentConfig worker_config(const records::AgentConfig& parent, const std::string& worker_id,
                                   const WorkerRequest& request) {
    records::AgentConfig config = parent;
    config.id = worker_id;
    config.name = parent.name + " · segundo plano";
    config.tool = request.tool;
    config.model = request.model;
    config.effort = request.effort;
    config.fresh_per_task = true;
    if (config.memory) config.memory->sub_agent.reset();
    for (auto& folder : config.folders) folder.sub_agent.reset();
    for (auto& database : config.databases) database.sub_agent.reset();
    return config;
}

// Announces the worker to its parent, then queues the text as its task. An empty answer also
// covers a worker that was stopped early, where the text is dropped and nothing is announced.
std::optional<std::string> worker_task_queue(CoordinatorLock& lock, const std::string& worker_id,
                                             const std::string& text) {
    auto worker = lock->workers.find(worker_id);
    // Stopped while its session was opening: nothing is started for it.
    if (worker != lock->workers.end() && worker->second.done) {
        if (CoordinatedSession* session = session_lookup(lock.state(), worker_id)) {
            session_work_reset(lock, *session, true);
            session->state = records::AgentState::stopped;
        }
        return std::nullopt;
    }
    // Without a worker record the parent stays empty, which skips both announcements, but the task
    // is still queued.
    const std::string parent = worker == lock->workers.end() ? std::string() : worker->second.parent;
    const std::string label = worker == lock->workers.end() ? std::string() : worker->second.label;
    const std::uint64_t started = worker == lock->workers.end() ? 0 : worker->second.started;
    // Sent before the task is queued, so the parent knows the taskId before any later event about
    // it, including the error below.
    if (!parent.empty()) {
        agent_event_emit(lock, "bg_task", parent, std::nullopt,
                         {{"taskId", worker_id},
                          {"description", clip_text_with_marker(first_line(text), kDescriptionLimit)},
                          {"command", label},
                          {"output", ""},
                          {"backgrounded", true},
                          {"started", started}});
        agent_event_emit(
            lock, "worker_task", parent, std::nullopt,
            {{"taskId", worker_id}, {"label", label}, {"text", clip_text_with_marker(text, kTaskTextLimit)}});
    }
    if (auto error = task_enqueue(lock, worker_id, task_new(text))) {
        worker_event_forward(lock, worker_id, "error", {{"message", *error}});
        return error;
    }
    return std::nullopt;
}

// The lock is released between registering the worker and opening its session, so other requests
// can run there, including one that stops this worker. worker_task_queue handles that case.
std::optional<std::string> agent_worker(Coordinator& coordinator, const WorkerRequest& request) {
    if (auto refusal = request_refusal(request)) return refusal;
    Begun begun;
    {
        auto lock = coordinator.lock();
        if (!lock) return std::string(kPoisonedLock);
        auto outcome = worker_begin(*lock, request);
        if (auto* refusal = std::get_if<std::string>(&outcome)) return *refusal;
        begun = std::move(std::get<Begun>(outcome));
    }
    // The session's start writes the worker's database client files into a
    // folder of its own: every card, as none is read through a sub-agent.
    auto lock = coordinator.lock();
    if (!lock) return std::string(kPoisonedLock);
    // Nothing has been announced to the parent yet, so a failed start just removes the record,
    // which frees its place in the limit, and returns the reason.
    if (auto error = open_coordinated_session(*lock, begun.worker_id, begun.config, false)) {
        (*lock)->workers.erase(begun.worker_id);
        return error;
    }
    return worker_task_queue(*lock, begun.worker_id, request.text);
}

}  // namespace kestrova::orchestrator
