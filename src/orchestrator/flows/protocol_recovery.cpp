/*
 * Builds and queues the one follow-up task an agent gets when its reply has no usable outcome
 * marker. The mode picks a set of texts, which are joined with the quoted task and the quoted
 * reply into a new prompt. A copy of the task carries that prompt with recovery_used set, and this
 * flag is what stops a second attempt. The result tells the caller whether another reply can be
 * expected; on false the caller has to settle the flow itself.
 */
#include "orchestrator/flows/protocol_recovery.hpp"

#include "base/uuid.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// The recovery prompt quotes at most this much of the task and of the reply.
constexpr std::size_t kQuoteLimit = 24'000;

struct RecoveryTexts {
    const char* notice;  // the protocol_retry message
    const char* heading;
    const char* reply_heading;
    const char* request;
};

// The markers named in each request have to match the ones the reply is later parsed for. A marker
// spelled differently here would make an agent that obeys the prompt fail again.
RecoveryTexts recovery_texts(RecoveryMode mode) {
    switch (mode) {
        case RecoveryMode::review_verdict:
            return {
                "Parecer sem decisão válida. Solicitando uma correção de formato na mesma rodada; os demais "
                "pareceres serão preservados.",
                "CORRIGIR FORMATO DO PARECER · mesma tarefa e mesma rodada", "SUA RESPOSTA ANTERIOR",
                "O coordenador não recebeu uma decisão explícita válida. Reapresente seu parecer sem refazer a "
                "implementação. Na primeira linha não vazia escreva exatamente KESTROVA_APPROVED (código "
                "conferido e aprovado no seu escopo), KESTROVA_CHANGES (existem correções a implementar) ou "
                "KESTROVA_BLOCKED (não conseguiu revisar). Depois preserve seus achados, arquivos conferidos e "
                "limitações. Não transforme ausência de marcador em aprovação automática. Não aprove um plano "
                "como se fosse implementação. Se só conferiu o plano, confira os arquivos antes de decidir ou "
                "declare bloqueio."};
        case RecoveryMode::test_result:
            return {
                "Relatório de testes sem conclusão válida. Solicitando uma correção de formato; o fluxo ainda não "
                "foi concluído.",
                "CORRIGIR FORMATO DO RESULTADO DE TESTES · mesma tarefa", "SEU RELATÓRIO ANTERIOR",
                "Reapresente a conclusão preservando falhas, evidências e limitações. Na primeira linha não vazia "
                "escreva exatamente KESTROVA_TESTS_PASSED se as validações executadas passaram sem falhas "
                "pendentes no escopo, KESTROVA_TESTS_FAILED se encontrou falhas no produto que exigem correção, "
                "ou KESTROVA_BLOCKED se acesso/ambiente/ferramentas impediram testar. Não converta ausência de "
                "resultado em sucesso. Descreva passos para reproduzir, resultado esperado/obtido, arquivos e "
                "testes executados. Não edite a implementação."};
        // Leaves the switch for the return below, so the delivery texts also serve as the result
        // for a value outside the enum.
        case RecoveryMode::delivery:
            break;
    }
    return {
        "A resposta trouxe análise ou não confirmou a entrega. Solicitando conclusão da implementação antes da "
        "revisão.",
        "RECUPERAÇÃO DA ENTREGA · TAREFA ORIGINAL", "SUA RESPOSTA ANTERIOR",
        "A resposta anterior não confirmou implementação. Se apenas analisou uma tarefa de correção/implementação, "
        "execute agora as alterações pertinentes, valide e relate o resultado. Se o usuário pediu somente análise, "
        "respeite o pedido e use KESTROVA_PLAN_ONLY. Não diga que implementou algo que não fez; use "
        "KESTROVA_BLOCKED se não puder concluir. Comece com KESTROVA_IMPLEMENTED, KESTROVA_NO_CHANGES, "
        "KESTROVA_PLAN_ONLY ou KESTROVA_BLOCKED."};
}

}  // namespace

bool protocol_recovery(CoordinatorLock& lock, const std::string& instance_id, const FlowTask& task,
                       const std::string& reply, RecoveryMode mode) {
    if (task.recovery_used) return false;
    // The copy keeps the group, link and root of the task, so its reply takes the same path as the
    // first one; verdict_received, for instance, still finds the link id in the round.
    FlowTask copy = task;
    copy.id = uuid_v4();
    copy.recovery_used = true;
    const RecoveryTexts texts = recovery_texts(mode);
    // Task and reply are clipped separately, so a long reply cannot crowd out the task. The two
    // quotes share no budget: each may reach 24,000, about 48,000 together.
    const std::string quoted_task = clip_text_with_marker(task.text, kQuoteLimit);
    // The delivery prompt also restates the user's request, which the task text may only quote.
    const std::string opening = mode == RecoveryMode::delivery
                                    ? std::string(texts.heading) + "\n" + task.display + "\n\nTAREFA RECEBIDA\n"
                                    : std::string(texts.heading) + "\n";
    // The request comes last, after both quotes, because it refers to the earlier reply as
    // something already read.
    copy.text = opening + quoted_task + "\n\n" + texts.reply_heading + "\n" +
                clip_text_with_marker(reply, kQuoteLimit) + "\n\n" + texts.request;
    // Emitted before the copy is queued, so a refusal below shows up as protocol_retry followed by
    // needs_attention.
    agent_event_emit(lock, "protocol_retry", instance_id, task.link_id,
                     {{"rootId", task.root_id}, {"message", texts.notice}});
    // A value here is the reason the queue refused the copy. The caller then gets the same false
    // as for a used-up retry and needs no separate handling.
    if (auto refused = task_enqueue(lock, instance_id, std::move(copy))) {
        agent_event_emit(lock, "needs_attention", instance_id, std::nullopt,
                         {{"rootId", task.root_id}, {"message", *refused}});
        return false;
    }
    return true;
}

}  // namespace kestrova::orchestrator
