/*
 * Turns the user's decision about an open conversation into one JSON line on the session's adapter
 * channel, or returns a Portuguese sentence when the session's state rules it out. Both locked
 * commands run their checks before they touch the session, so a refusal by a check leaves it as it
 * was. The id check reads no shared state; conversation_resume does not repeat it, so its caller
 * has to run it first.
 */
#include "orchestrator/conversation_commands.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "orchestrator/adapter_commands.hpp"
#include "orchestrator/agent_event_emit.hpp"
#include "orchestrator/coordinator_lookups.hpp"

namespace kestrova::orchestrator {

namespace {

using records::AgentState;

// Longest conversation id passed to an adapter.
constexpr std::size_t kMaxConversationId = 200;

// Scans the values because groups are keyed by group id, with the developer only a field inside.
bool awaiting_flow(const CoordinatorState& state, const std::string& instance_id) {
    return std::ranges::any_of(state.groups, [&](const auto& entry) { return entry.second.developer == instance_id; });
}

// A queued task counts as busy even when none is running, since it was queued before the switch of
// conversation.
bool turn_busy(const CoordinatedSession& session) {
    return session.current_task || !session.queue.empty() || session.auto_turn;
}

}  // namespace

std::optional<std::string> permission_answer(CoordinatorLock& lock, const std::string& instance_id,
                                             const std::string& request_id, bool allow,
                                             const std::optional<records::PermissionAnswers>& answers) {
    // Always the instance's own session: background workers have none of their own.
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    if (!session) return "Sessão não encontrada";
    auto pending = session->approvals.find(request_id);
    if (pending == session->approvals.end()) return "Pedido expirado";
    nlohmann::json line = {{"type", "permission"}, {"requestId", request_id}, {"allow", allow}};
    // The input is moved out before the entry is erased, which invalidates the iterator. A second
    // answer to the same id then finds nothing and gets "Pedido expirado".
    line["input"] = std::move(pending->second);
    session->approvals.erase(pending);
    if (answers) line["answers"] = records::permission_answers_to_value(*answers);
    // The entry is already gone if the send fails: the error is returned and the session's state
    // is left alone.
    if (auto error = adapter_send_json(session->commands, line)) return error;
    // With two requests pending, the first answer leaves one and the state is approval; the second
    // empties the map and gives working.
    agent_state_set(lock, instance_id, session->approvals.empty() ? AgentState::working : AgentState::approval);
    return std::nullopt;
}

std::optional<std::string> resume_id_refusal(const std::string& conversation_id) {
    if (conversation_id.empty() || conversation_id.size() > kMaxConversationId) return "Conversa inválida.";
    return std::nullopt;
}

std::optional<std::string> conversation_resume(CoordinatorLock& lock, const std::string& instance_id,
                                               const std::string& conversation_id) {
    if (awaiting_flow(lock.state(), instance_id))
        return "Esta instância aguarda uma revisão ou testes do fluxo atual. Aguarde ou pause o fluxo antes de trocar "
               "de conversa.";
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    // A session still starting is not closed(), so ready is tested as well.
    if (!session || session->closed() || !session->ready) return "Abra a sessão para retomar uma conversa.";
    if (turn_busy(*session)) return "Aguarde o turno atual terminar (ou cancele-o) antes de retomar outra conversa.";
    if (!session->background_tasks.empty())
        return "Há processos em segundo plano rodando nesta sessão: trocar de conversa os encerraria.";
    session->delivered_diffs.clear();
    session->last_root.reset();
    return adapter_send_json(session->commands, {{"type", "resume"}, {"sessionId", conversation_id}});
}

}  // namespace kestrova::orchestrator
