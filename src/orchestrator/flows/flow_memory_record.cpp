/*
 * Turns a finished flow into one more agent task, whose prompt asks for a durable memory page. An
 * agent with write access is chosen first, since its memory card supplies the workspace and
 * project named in the prompt. The new task joins the flow's root and goes straight to the queue,
 * without the forward count or step increase of forward_task_with_limits. The outcome is told as
 * events: a refusal to the developer alone, a success to the developer and the recorder.
 */
#include "orchestrator/flows/flow_memory_record.hpp"

#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// How much of the task and of the developer's report the prompt quotes.
constexpr std::size_t kDisplayLimit = 8000;
constexpr std::size_t kReportLimit = 12'000;

bool writes_memory(const records::AgentConfig& agent) {
    return agent.memory && agent.memory->access == records::Access::write;
}

// The task and the report are cut to their limits, while `review` and `tests` go in whole. Empty
// `tests` also drops "e testes" from the opening sentence, so the prompt does not claim a test
// step.
std::string memory_prompt(const records::MemoryLink& card, const FlowTask& task, const std::string& report,
                          const std::string& review, const std::string& tests) {
    return "REGISTRO NA MEMÓRIA · fluxo concluído\nO fluxo abaixo passou por todas as etapas configuradas "
           "(implementação, revisões" +
           std::string(tests.empty() ? "" : " e testes") +
           "). Registre o conhecimento durável dele com UMA chamada a memory_write_page, com workspace=\"" +
           card.workspace + "\" e project=\"" + card.project +
           "\". Use um path em decisions/ (decisão ou mudança de comportamento) ou procedures/ (como fazer algo), com "
           "nome curto em kebab-case. Conteúdo curto, em português: o que foi feito e por quê; arquivos alterados; o "
           "que os revisores apontaram e como foi resolvido; decisões e limitações. Não copie os relatórios inteiros, "
           "não inclua segredos e não altere arquivos do projeto. Na primeira linha não vazia responda exatamente "
           "KESTROVA_MEMORY_SAVED e, na linha seguinte, o path gravado. Se não conseguir gravar, responda "
           "KESTROVA_BLOCKED e explique.\n\nTAREFA ORIGINAL\n" +
           clip_text_with_marker(task.display, kDisplayLimit) + "\n\nRELATO DO DESENVOLVEDOR\n" +
           clip_text_with_marker(report, kReportLimit) + "\n\nPARECERES DOS REVISORES\n" +
           (review.empty() ? "Sem revisores configurados." : review) + "\n\nRESULTADOS DOS TESTES\n" +
           (tests.empty() ? "Sem testes configurados." : tests);
}

}  // namespace

const records::AgentConfig* memory_recorder_choose(const CoordinatorState& state, const std::string& developer) {
    const records::AgentConfig* own = agent_config_find(state, developer);
    if (!own) return nullptr;
    // The developer's own card wins wherever it stands in the list; the others are tried in the
    // order of state.agents.
    if (writes_memory(*own)) return own;
    for (const auto& agent : state.agents)
        if (agent.workspace_id == own->workspace_id && writes_memory(agent)) return &agent;
    return nullptr;
}

void flow_memory_record(CoordinatorLock& lock, const std::string& developer, const FlowTask& task,
                        const std::string& report, const std::string& review, const std::string& tests) {
    const records::AgentConfig* recorder = memory_recorder_choose(lock.state(), developer);
    if (!recorder) return;
    // Kept by value, so that the queueing and the events below do not rely on the pointer to the
    // agent.
    const std::string recorder_id = recorder->id;
    FlowTask record = task_new(task.display);
    // Same root and step count as the finished task, so the record stays part of that flow and
    // gets no fresh allowance of steps.
    record.root_id = task.root_id;
    record.steps = task.steps;
    record.memory_record = true;
    // The dereference relies on memory_recorder_choose returning only agents that passed
    // writes_memory.
    record.text = memory_prompt(*recorder->memory, task, report, review, tests);
    if (auto refused = task_enqueue(lock, recorder_id, std::move(record))) {
        agent_event_emit(lock, "needs_attention", developer, std::nullopt,
                         {{"message", "O fluxo foi concluído, mas não foi registrado na memória: " + *refused}});
        return;
    }
    const std::string message =
        "Registro do fluxo na memória solicitado a " + agent_display_name(lock.state(), recorder_id) + ".";
    agent_event_emit(lock, "memory_record", developer, std::nullopt, {{"rootId", task.root_id}, {"message", message}});
    // A developer that records its own flow has this event already.
    if (recorder_id != developer)
        agent_event_emit(lock, "memory_record", recorder_id, std::nullopt,
                         {{"rootId", task.root_id}, {"message", message}});
}

}  // namespace kestrova::orchestrator
