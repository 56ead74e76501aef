/*
 * Queues tasks per session and hands them to the agent's adapter one at a time. A task passes
 * task_enqueue into the queue; session_pump takes the front one when the session is free, builds
 * its prompt, brings the session's cards and conversation up to date, sends, and only then records
 * the task as running and emits its events. Everything that may free a session is expected to call
 * session_pump, which returns quietly when nothing can start. Session and flow state is shared, so
 * the caller holds the Coordinator's lock throughout.
 */
#include "orchestrator/tasks/task_queue.hpp"

#include <algorithm>

#include "accounts/account_state.hpp"
#include "base/unix_time.hpp"
#include "base/uuid.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/account_limits.hpp"
#include "orchestrator/tasks/card_changes.hpp"
#include "orchestrator/tasks/flow_cancel.hpp"
#include "orchestrator/tasks/flow_report.hpp"

namespace kestrova::orchestrator {

namespace {

using records::LinkMode;
using records::Role;

// The page shows at most this much of a task's text.
constexpr std::size_t kTaskEventTextLimit = 8000;
// The flow keeps this much of its first task's text for its report.
constexpr std::size_t kFlowTaskTextLimit = 4000;

// Begins with a blank line because session_pump appends it directly to the task's text.
constexpr std::string_view kDeveloperContract =
    "\n\nCONTRATO DE ENTREGA DO DESENVOLVEDOR\nEste fluxo implementa primeiro e só depois revisa código. Os achados "
    "recebidos de uma auditoria são tarefas de correção: analise e implemente os pontos pertinentes nesta rodada. Não "
    "encerre apenas propondo um plano ou esperando aprovação dos revisores para começar. Respeite pedidos explícitos "
    "do usuário para apenas analisar, sem editar. Na primeira linha não vazia responda KESTROVA_IMPLEMENTED apenas "
    "quando concluiu a implementação/correção solicitada (detalhe arquivos alterados e validações reais), "
    "KESTROVA_NO_CHANGES quando verificou o código e nenhuma alteração é necessária (justifique), KESTROVA_PLAN_ONLY "
    "se a tarefa pediu somente análise/plano, ou KESTROVA_BLOCKED quando não conseguiu implementar por falta de "
    "acesso, permissão ou informação. Não declare implementação que não executou. PLAN_ONLY e BLOCKED não liberam "
    "revisores nem testes.";

constexpr std::string_view kCardNotesHeader =
    "[Kestrova] Os cards ligados a esta sessão mudaram desde a última mensagem. Vale o que segue, mesmo que algo "
    "anterior nesta conversa diga o contrário:\n";

// These stages send work back to the developer within a running round; such tasks jump the queue
// in task_enqueue.
bool is_correction(const FlowTask& task) { return task.group && (task.group->stage == 2 || task.group->stage == 3); }

bool is_group_developer(const CoordinatorState& state, const std::string& instance_id) {
    return std::ranges::any_of(state.groups, [&](const auto& entry) { return entry.second.developer == instance_id; });
}

// An idle session whose pool account is nearly used up takes its next task
// to another account of the pool first; a restart would end background tasks.
bool near_limit_switch(CoordinatorLock& lock, const std::string& instance_id, const CoordinatedSession& session) {
    // The session must be idle with a task waiting and no background work, so the switch
    // interrupts nothing.
    if (!session.ready || session.current_task || session.closed() || session.auto_turn ||
        !session.background_tasks.empty() || session.queue.empty() || session.account.empty())
        return false;
    const records::AgentConfig* config = agent_config_find(lock.state(), instance_id);
    // An account named in the configuration is a fixed choice and is never rotated away from here.
    if (!config || !config->account.empty()) return false;
    // A developer in a round keeps its account until a correction is due.
    if (is_group_developer(lock.state(), instance_id) && !is_correction(session.queue.front())) return false;
    if (!accounts::account_is_exhausted(session.account) || !account_rotation_available(lock, instance_id))
        return false;
    // True tells session_pump to stop, with the task still in the queue for the session that
    // follows.
    return session_rotate_account(lock, instance_id, kNearLimit);
}

bool fresh_conversation_wished(const records::AgentConfig* config) {
    if (!config) return false;
    // An explicit setting, even false, wins over the role. Without one, reviewers and testers
    // start afresh and the other roles keep their conversation.
    if (config->fresh_per_task) return *config->fresh_per_task;
    return config->role == Role::Revisor || config->role == Role::Testador;
}

std::string bullet_lines(const std::vector<std::string>& notes) {
    std::string text;
    for (const auto& note : notes) text += (text.empty() ? "- " : "\n- ") + note;
    return text;
}

std::string without_block(std::string text, const std::string& block) {
    // An empty block would be found at the same place forever, so it must leave before the loop.
    if (block.empty()) return text;
    for (auto at = text.find(block); at != std::string::npos; at = text.find(block, at)) text.erase(at, block.size());
    return text;
}

nlohmann::json images_value(const SharedImages& images) {
    nlohmann::json list = nlohmann::json::array();
    if (images)
        for (const auto& image : *images)
            list.push_back({{"name", image.name}, {"mediaType", image.media_type}, {"data", image.data}});
    return list;
}

void flow_task_started(CoordinatorState& state, const std::string& instance_id, const FlowTask& task) {
    // The flow is created by its first task to start, whose instance becomes the flow's owner.
    // Later tasks of the same root only fill in a missing text or card and raise the count.
    auto [entry, created] = state.flows.try_emplace(task.root_id);
    FlowState& flow = entry->second;
    if (created) flow = flow_state_new(instance_id, unix_time_ms());
    if (flow.task_text.empty()) flow.task_text = clip_text_with_marker(task.display, kFlowTaskTextLimit);
    if (!flow.board_card) flow.board_card = task.board_card;
    ++flow.tasks;
}

}  // namespace

bool forwards_to_tester(const CoordinatorState& state, const std::string& instance_id) {
    const auto* config = agent_config_find(state, instance_id);
    if (!config || config->role != Role::Desenvolvedor) return false;
    return std::ranges::any_of(state.links, [&](const records::LinkConfig& link) {
        // The link must be enabled, in forward mode and start at this instance; its target must
        // also be configured as a tester.
        if (!link.enabled || link.mode != LinkMode::forward || link.source != instance_id) return false;
        const auto* target = agent_config_find(state, link.target);
        return target && target->role == Role::Testador;
    });
}

bool developer_contract_wanted(const CoordinatorState& state, const std::string& instance_id, const FlowTask& task) {
    // The order of the tests decides. A chat task never gets the contract, and an audit gets it
    // whatever the role, unless it records memory. Other tasks need a developer with a review link
    // or a forward to a tester, and must not belong to a round at stage 0 or 1. So a correction at
    // stage 2 gets it, while a stage 1 task of the same developer does not.
    if (task.chat_id) return false;
    if (task.audit && !task.memory_record) return true;
    const auto* config = agent_config_find(state, instance_id);
    if (!config || config->role != Role::Desenvolvedor) return false;
    if (!forwards_to_tester(state, instance_id) && !has_outgoing_link(state, instance_id, LinkMode::review))
        return false;
    return !task.memory_record && !(task.group && task.group->stage <= 1);
}

FlowTask task_new(const std::string& text) {
    FlowTask task;
    // Two separate ids: one for this task and one for the flow it belongs to. A task left with
    // this root opens a flow of its own.
    task.id = uuid_v4();
    task.root_id = uuid_v4();
    task.display = text;
    task.text = text;
    return task;
}

std::optional<std::string> task_enqueue_refusal(const CoordinatorState& state, const std::string& instance_id) {
    const CoordinatedSession* session = session_lookup(state, instance_id);
    if (!session) return "Abra a sessão coordenada de " + instance_id + " antes de enviar a tarefa.";
    if (session->closed())
        return "A sessão de destino está encerrada ou com erro. Abra-a novamente antes de encaminhar.";
    // The running task is not in the queue and does not count. The number in the sentence is
    // written out, so it must change together with kMaxQueuedTasks.
    if (session->queue.size() >= kMaxQueuedTasks) return "Fila da instância cheia (limite de 8 tarefas).";
    return std::nullopt;
}

std::optional<std::string> task_enqueue(CoordinatorLock& lock, const std::string& instance_id, FlowTask task) {
    // A refusal leaves the queue untouched. Once this passes, the session is known to exist,
    // because the lock is held across both lookups.
    if (auto refused = task_enqueue_refusal(lock.state(), instance_id)) return refused;
    CoordinatedSession* session = session_lookup(lock.state(), instance_id);
    // A correction goes ahead of waiting work so that its round can move on. Two corrections
    // waiting together would therefore run in reverse order of arrival.
    if (is_correction(task))
        session->queue.push_front(std::move(task));
    else
        session->queue.push_back(std::move(task));
    session_pump(lock, instance_id);
    return std::nullopt;
}

void session_pump(CoordinatorLock& lock, const std::string& instance_id) {
    CoordinatorState& state = lock.state();
    CoordinatedSession* session = session_lookup(state, instance_id);
    // A pending account choice or a busy worktree holds the queue back; the tasks stay in it until
    // a later pump.
    if (!session || session->pending_account_choice || state.worktree_busy.contains(instance_id)) return;
    // The new session is pumped once its adapter is ready.
    if (near_limit_switch(lock, instance_id, *session)) return;
    if (!session->ready || session->current_task || session->closed() || session->auto_turn || session->queue.empty())
        return;
    const records::AgentConfig* configured = agent_config_find(state, instance_id);
    // Decided while the task is still at the front of the queue, since the lines below move it
    // out.
    const bool contract =
        !session->queue.front().background && developer_contract_wanted(state, instance_id, session->queue.front());
    const bool fresh_wish = fresh_conversation_wished(configured);
    // A copy, so the card comparison and the log notice below do not depend on the entry in the
    // state's agent list.
    const std::optional<records::AgentConfig> config = configured ? std::optional(*configured) : std::nullopt;

    FlowTask task = std::move(session->queue.front());
    session->queue.pop_front();
    // The additions below go into this copy. task.text stays as it was, so the page is not shown
    // the contract or the notes.
    std::string prompt = task.text;
    if (contract) prompt += kDeveloperContract;
    const std::vector<records::ImageAttachment> no_images;
    const auto& images = task.images ? *task.images : no_images;
    // A line the adapter would drop unread must never leave the session waiting
    // for its answer: the task is not sent, and the next one is taken.
    if (auto too_long = adapter_message_too_long(prompt, images, kSendStepReserve)) {
        const std::string message = "A tarefa não foi enviada. " + *too_long;
        // The order matters: the reason is stored in the flow before flow_finish_report may close
        // it and report the outcome. The task is already out of the queue, so it no longer keeps
        // its flow open.
        task_flow_interrupt(state, task, message);
        agent_event_emit(lock, "needs_attention", instance_id, task.link_id,
                         {{"rootId", task.root_id}, {"message", message}});
        // Its round would otherwise wait for an answer that can never come.
        if (task.group) flow_cancel(lock, task.group->id, message);
        flow_finish_report(lock);
        // Each such call has removed one task, so the recursion ends with a task that fits or an
        // empty queue. The session is looked up again there.
        return session_pump(lock, instance_id);
    }

    const bool background_running = !session->background_tasks.empty();
    // A session's first task has no earlier root and needs no reset. For a reviewer, going from
    // root A to root B starts a new conversation, while a second task of B continues it.
    const bool new_root = fresh_wish && session->last_root && *session->last_root != task.root_id;
    const bool reset = new_root && !background_running;
    // The record of delivered diffs belongs to the conversation being dropped, so it is cleared
    // with it.
    if (reset) session->delivered_diffs.clear();
    session->last_root = task.root_id;

    const bool cards_changed = config && !card_snapshots_equal(card_snapshot_of(*config), session->card_snapshot);
    std::optional<CardChanges> changes;
    // While background tasks run, the stored snapshot is left alone, so the difference is found
    // again at the next task and applied once they are done.
    if (cards_changed && !background_running) {
        changes = card_changes_apply(*session, reset, *config, *lock.coordinator().env().services);
        // The notes go in front of the task, so the agent reads the present state of its cards
        // before the request. On a reset there are none, and the prompt stays as it is.
        if (!changes->notes.empty())
            prompt = std::string(kCardNotesHeader) + bullet_lines(changes->notes) + "\n\n" + prompt;
    }
    const auto& services = lock.coordinator().env().services;
    // Background and chat tasks go out without the notice of new log errors.
    if (config && services && !task.background && !task.chat_id)
        if (auto notice = services->log_new_errors_notice(instance_id, config->logs)) prompt += "\n\n" + *notice;

    std::optional<std::string> failure;
    // Configuration first, then the reset, then the message, so the task meets the new cards and
    // the new conversation. After one failure the remaining commands are not sent.
    if (changes) failure = adapter_send_json(session->commands, changes->reconfigure);
    if (!failure && reset) failure = adapter_send_json(session->commands, {{"type", "reset"}});
    if (!failure) failure = adapter_send_message(session->commands, "send", prompt, images);
    if (failure) {
        agent_state_set(lock, instance_id, records::AgentState::error);
        agent_event_emit(lock, "error", instance_id, std::nullopt, {{"message", *failure}});
        return;
    }

    // For these tasks the display text stands in for the text given to the agent. The attachments
    // block is cut out in both cases, because the files travel in their own payload field.
    const bool shows_display = task.chat_id || task.schedule_id || task.background;
    std::string shown = without_block(shows_display ? task.display : task.text, task.attachments_block);
    flow_task_started(state, instance_id, task);
    // Built before the task is moved into the session below, as the moved-from object must not be
    // read afterwards; link_id is copied out for the same reason.
    nlohmann::json payload = {{"taskId", task.id},
                              {"rootId", task.root_id},
                              {"text", clip_text_with_marker(shown, kTaskEventTextLimit)},
                              {"background", task.background}};
    if (task.previews && !task.previews->empty()) payload["images"] = images_value(task.previews);
    if (!task.files.empty()) payload["files"] = task.files;
    const std::optional<std::string> link_id = task.link_id;
    session->current_task = std::move(task);
    // The adapter looks at the login again for this task and says if it is still missing.
    session->login_missing = false;

    agent_state_set(lock, instance_id, records::AgentState::working);
    if (changes)
        agent_event_emit(lock, "plugins_updated", instance_id, std::nullopt,
                         {{"message", changes->model_or_effort
                                          ? "Modelo ou esforço atualizado: a sessão continua a mesma conversa."
                                          : "Plugins ligados atualizados: a sessão continua a mesma conversa com os "
                                            "cards atuais."}});
    if (reset)
        agent_event_emit(lock, "fresh_conversation", instance_id, std::nullopt,
                         {{"message",
                           "Nova conversa para esta tarefa: o histórico das tarefas anteriores não entra "
                           "no contexto."}});
    // Tells the user why a due change did not happen. With neither changed cards nor a new root
    // there was nothing to hold back, and no notice appears.
    if (background_running && (cards_changed || new_root))
        agent_event_emit(lock, "plugins_updated", instance_id, std::nullopt,
                         {{"message",
                           "Há processos em segundo plano rodando: a sessão continua como está (cards e "
                           "conversa) até eles terminarem, porque reiniciar a CLI os encerraria."}});
    // Emitted after the notices, so the page receives the changes to the session before the task
    // they apply to.
    agent_event_emit(lock, "task", instance_id, link_id, std::move(payload));
}

}  // namespace kestrova::orchestrator
