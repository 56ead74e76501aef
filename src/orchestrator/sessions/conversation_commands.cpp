/*
 * Turns what the user asks of an open conversation into one JSON line on the session's adapter
 * channel. Compacting, clearing and resuming share idle_session, which runs an ordered set of
 * checks and answers with either the session or the first refusal that applies, worded by the
 * command's own table. Answering a permission skips those checks, since it comes in the middle of
 * a turn. These commands run under a lock the caller already holds, while listing takes the
 * Coordinator's lock itself, twice, so that its slow gathering runs between the two.
 */
#include "orchestrator/sessions/conversation_commands.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/user_error.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/conversation_log.hpp"

namespace kestrova::orchestrator {

namespace {

using records::AgentState;

// Longest conversation id passed to an adapter.
constexpr std::size_t kMaxConversationId = 200;

constexpr std::string_view kListOpenFirst = "Abra a sessão para listar as conversas anteriores.";

// A command's refusals, in the order its checks run.
struct Refusals {
    std::string_view awaiting_flow;
    std::string_view not_open;
    std::string_view busy;
    std::string_view background;  // empty: not checked
};

// The empty last sentence turns the background check off in idle_session, so a conversation can be
// compacted while background tasks run.
constexpr Refusals kCompact{
    "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de compactar.",
    "Abra a sessão para compactar a conversa.",
    "Aguarde o turno atual terminar (ou cancele-o) antes de compactar.",
    "",
};

constexpr Refusals kClear{
    "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de começar outra "
    "conversa.",
    "Abra a sessão para começar uma conversa nova.",
    "Aguarde o turno atual terminar (ou cancele-o) antes de começar outra conversa.",
    "Há processos em segundo plano rodando nesta sessão: começar outra conversa os encerraria.",
};

constexpr Refusals kResume{
    "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de trocar de "
    "conversa.",
    "Abra a sessão para retomar uma conversa.",
    "Aguarde o turno atual terminar (ou cancele-o) antes de retomar outra conversa.",
    "Há processos em segundo plano rodando nesta sessão: trocar de conversa os encerraria.",
};

// Only the developer of a group counts as awaiting the flow; an instance with another part in the
// group is not refused here.
bool awaiting_flow(const CoordinatorState& state, const std::string& instance_id) {
    return std::ranges::any_of(state.groups, [&](const auto& entry) { return entry.second.developer == instance_id; });
}

// Accepts null, so the result of a lookup can be passed straight in. A session that is not ready
// yet counts as not open.
bool session_open(const CoordinatedSession* session) { return session && !session->closed() && session->ready; }

// Any one of the three signs is enough. After conversation_compact there may be no task and an
// empty queue, yet auto_turn alone makes a second compact, a clear or a resume be refused as busy.
bool turn_busy(const CoordinatedSession& session) {
    return session.current_task || !session.queue.empty() || session.auto_turn;
}

// The open, idle session the command may act on, or its refusal.
std::variant<CoordinatedSession*, std::string> idle_session(CoordinatorLock& lock, const std::string& instance_id,
                                                            const Refusals& refusals) {
    // Checked before the session is looked up, so the developer of a running flow hears about the
    // flow even when its session is closed. The later checks dereference the session and must stay
    // after session_open.
    if (awaiting_flow(lock.state(), instance_id)) return std::string(refusals.awaiting_flow);
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session_open(session)) return std::string(refusals.not_open);
    if (turn_busy(*session)) return std::string(refusals.busy);
    if (!refusals.background.empty() && !session->background_tasks.empty()) return std::string(refusals.background);
    return session;
}

// The new conversation owes nothing to the diffs delivered in the old one.
std::optional<std::string> conversation_replace(CoordinatorLock& lock, const std::string& instance_id,
                                                const Refusals& refusals, const nlohmann::json& line) {
    auto found = idle_session(lock, instance_id, refusals);
    if (auto* refusal = std::get_if<std::string>(&found)) return *refusal;
    CoordinatedSession* session = std::get<CoordinatedSession*>(found);
    // Reached only once the checks have passed: a refused command leaves the session's knowledge
    // of delivered diffs as it was.
    session->delivered_diffs.clear();
    session->last_root.reset();
    return adapter_send_json(session->commands, line);
}

// The session that raised the request: a running worker of the instance
// holding it, else the instance itself.
std::string request_owner(CoordinatorState& state, const std::string& instance_id, const std::string& request_id) {
    for (const auto& [id, worker] : state.workers) {
        // Workers of other instances and finished ones are passed over, so a request still
        // recorded under a finished worker is not answered there.
        if (worker.parent != instance_id || worker.done) continue;
        const CoordinatedSession* session = session_lookup(state, id);
        if (session && session->approvals.contains(request_id)) return id;
    }
    // Also the result when nobody holds the request; permission_answer then finds no such entry in
    // the instance's session and reports it as expired.
    return instance_id;
}

// Holds copies of the session's and the configuration's values, not pointers to them, because it
// is used after the lock is released and either may have changed by then.
struct GatherPlan {
    std::string tool;
    std::string cwd;
    std::vector<std::string> folders;
    std::string current;
};

// A session that is not open and an instance without configuration both give nothing, and the user
// gets the same sentence for either.
std::optional<GatherPlan> gather_plan(CoordinatorLock& lock, const std::string& instance_id) {
    const CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    const records::AgentConfig* config = agent_config_find(lock.state(), instance_id);
    if (!session_open(session) || !config) return std::nullopt;
    GatherPlan plan{config->tool, config->cwd, {}, session->account};
    for (const auto& account : config->account_pool) plan.folders.push_back(account.dir);
    for (const auto& account : config->account_choices) plan.folders.push_back(account.dir);
    plan.folders.push_back(config->account);
    // Repeated folders are not removed: an account that is in the pool, in the choices and is also
    // the configured one appears three times, before this empty entry.
    plan.folders.emplace_back();
    return plan;
}

}  // namespace

std::optional<std::string> permission_answer(CoordinatorLock& lock, const std::string& instance_id,
                                             const std::string& request_id, bool allow,
                                             const std::optional<records::PermissionAnswers>& answers) {
    const std::string owner = request_owner(lock.state(), instance_id, request_id);
    CoordinatedSession* session = session_lookup(lock.state(), owner);
    if (!session) return "Sessão não encontrada";
    auto pending = session->approvals.find(request_id);
    if (pending == session->approvals.end()) return "Pedido expirado";
    nlohmann::json line = {{"type", "permission"}, {"requestId", request_id}, {"allow", allow}};
    // The input is moved out before the erase, which destroys the entry and invalidates the
    // iterator. With the entry gone, a second answer to the same request gets the expired refusal.
    line["input"] = std::move(pending->second);
    session->approvals.erase(pending);
    // Without answers the key is left out of the line altogether, not sent as null.
    if (answers) line["answers"] = records::permission_answers_to_value(*answers);
    if (auto error = adapter_send_json(session->commands, line)) return error;
    // The state goes to the owner, which may be a worker and not the instance the user addressed.
    // With two requests waiting, the first answer leaves it in approval and the second sets it to
    // working.
    agent_state_set(lock, owner, session->approvals.empty() ? AgentState::working : AgentState::approval);
    return std::nullopt;
}

std::optional<std::string> conversation_compact(CoordinatorLock& lock, const std::string& instance_id) {
    auto found = idle_session(lock, instance_id, kCompact);
    if (auto* refusal = std::get_if<std::string>(&found)) return *refusal;
    CoordinatedSession* session = std::get<CoordinatedSession*>(found);
    // Sent before any state changes, so a failed send leaves the session idle and open to another
    // command.
    if (auto error = adapter_send_json(session->commands, {{"type", "compact"}})) return error;
    // The pump waits until the tool reports the end of its compaction turn.
    session->auto_turn = true;
    agent_state_set(lock, instance_id, AgentState::working);
    agent_event_emit(lock, "auto_turn", instance_id, std::nullopt, {{"message", "Compactando a conversa…"}});
    return std::nullopt;
}

std::optional<std::string> conversation_clear(CoordinatorLock& lock, const std::string& instance_id) {
    auto refused = conversation_replace(lock, instance_id, kClear, {{"type", "reset"}});
    // The log is marked only when the reset went out; after a refusal the page must still show the
    // current conversation.
    if (!refused) conversation_log_cleared(lock.state(), instance_id);
    return refused;
}

// The length is counted in bytes: 200 pass, 201 do not. conversation_resume forwards the id as
// given, so this check has to come before it.
std::optional<std::string> resume_id_refusal(const std::string& conversation_id) {
    if (conversation_id.empty() || conversation_id.size() > kMaxConversationId) return "Conversa inválida.";
    return std::nullopt;
}

std::optional<std::string> conversation_resume(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& conversation_id) {
    return conversation_replace(lock, instance_id, kResume, {{"type", "resume"}, {"sessionId", conversation_id}});
}

std::optional<std::string> conversations_list(Coordinator& coordinator, const std::string& instance_id) {
    std::optional<GatherPlan> plan;
    {
        auto lock = coordinator.lock();
        if (!lock) return std::string(kPoisonedLock);
        // The plan is filled inside this block so that the lock is released at its end, before the
        // gathering starts.
        plan = gather_plan(*lock, instance_id);
    }
    if (!plan) return std::string(kListOpenFirst);
    try {
        coordinator.env().services->claude_sessions_gather(plan->tool, plan->cwd, plan->folders, plan->current);
    } catch (...) {
        // What could not be gathered is simply not listed.
    }
    auto lock = coordinator.lock();
    if (!lock) return std::string(kPoisonedLock);
    // The session is looked up and checked again, since it may have been closed or replaced while
    // the lock was free; a pointer kept from the first lock could dangle.
    CoordinatedSession* session = session_lookup(lock->state(), instance_id);
    if (!session_open(session)) return std::string(kListOpenFirst);
    return adapter_send_json(session->commands, {{"type", "list_sessions"}});
}

}  // namespace kestrova::orchestrator
