/*
 * Turns a send request into a FlowTask and queues it, or returns the refusal to show. Text, images
 * and attachments are checked before the Coordinator is locked. A first short hold finds out
 * whether a Git baseline is needed, the baseline is taken with the lock released, and a second
 * hold completes the text and queues the task. State may change between the holds, so
 * configuration and session are looked up in the second one. Wrappers are added around the user's
 * text step by step, and its final length is checked last.
 */
#include "orchestrator/tasks/agent_send.hpp"

#include <algorithm>
#include <memory>

#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "orchestrator/sessions/agent_event_emit.hpp"
#include "orchestrator/sessions/folder_diff.hpp"
#include "orchestrator/tasks/attachment_resolve.hpp"
#include "orchestrator/tasks/board_task_link.hpp"
#include "orchestrator/tasks/task_input_checks.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace kestrova::orchestrator {

namespace {

// Longer chat, schedule or board ids are not ids the page makes.
constexpr std::size_t kMaxOriginIdBytes = 128;
constexpr std::size_t kDisplayLimit = 8000;
constexpr std::size_t kQueuedSummaryLimit = 300;

// Used both to join a prefix to the task and by queued_summary to find where the task begins.
constexpr std::string_view kTaskSeparator = "\n\nTAREFA\n";
// Must stay equal to the start of kAuditProtocol, or queued_summary no longer cuts the protocol
// off.
constexpr std::string_view kAuditMarker = "\n\nPROTOCOLO DA AUDITORIA:";
constexpr std::string_view kBackgroundInstruction =
    "[Kestrova] O usuário mandou esta tarefa para segundo plano. Não a execute neste turno: lance-a com a ferramenta "
    "Agent usando subagent_type \"fork\" e run_in_background: true, com a tarefa abaixo como prompt, completa e sem "
    "resumir. Em seguida encerre o turno com uma frase curta dizendo o que ficou rodando. Quando chegar o aviso de "
    "conclusão, resuma o resultado para o usuário.";
constexpr std::string_view kAuditProtocol =
    "\n\nPROTOCOLO DA AUDITORIA: revise o projeto sem editar arquivos. Na primeira linha não vazia responda "
    "exatamente KESTROVA_HANDOFF se encontrou mudanças necessárias, ou KESTROVA_NO_CHANGES se não encontrou. Ao "
    "encaminhar, descreva os problemas, arquivos, critérios de aceite e tarefa para o desenvolvedor. Não invente "
    "problemas ou verificações.";

// An unusable id is dropped, not refused: the task is still sent, without that link. An id of 128
// bytes is kept, one of 129 is not.
std::optional<std::string> origin_id(std::optional<std::string> id) {
    if (id && (id->empty() || id->size() > kMaxOriginIdBytes)) return std::nullopt;
    return id;
}

// Undoes the wrapping for display: "INSTRUÇÕES…", the separator, "Corrija o login" and the audit
// protocol give "Corrija o login", which is then clipped to the limit.
std::string queued_summary(const std::string& text) {
    std::string_view rest = text;
    if (auto at = rest.find(kTaskSeparator); at != std::string_view::npos)
        rest.remove_prefix(at + kTaskSeparator.size());
    if (auto at = rest.find(kAuditMarker); at != std::string_view::npos) rest = rest.substr(0, at);
    return clip_text_with_marker(rest, kQueuedSummaryLimit);
}

// The folder whose Git tree the task's diff will be computed against, when
// the instance hands its work on. (A poisoned lock is answered at the next hold.)
std::optional<std::string> baseline_folder(Coordinator& coordinator, const std::string& id) {
    // The lock lives only for this function, so the Git work that follows in agent_send does not
    // block other holders.
    auto lock = coordinator.lock();
    if (!lock) return std::nullopt;
    const auto* config = agent_config_find(lock->state(), id);
    if (!config || !has_outgoing_link(lock->state(), id)) return std::nullopt;
    return config->cwd;
}

// `text` already includes attachments_block; the block is also kept apart because the task stores
// it in a field of its own.
struct Composed {
    std::string text;
    std::string attachments_block;
    std::vector<std::string> files;
};

std::variant<Composed, std::string> compose(const Coordinator& coordinator, const SendRequest& request) {
    // A text of nothing but whitespace counts as empty. The limit counts bytes before trimming:
    // 64,000 pass and 64,001 do not, and an accented letter takes two bytes in UTF-8.
    if (unicode_trim(request.text).empty() || request.text.size() > kMaxTaskBytes)
        return std::string("Envie uma tarefa de até 64 KB.");
    if (auto error = validate_chat_image(request.images)) return *error;
    if (auto error = validate_image_thumbnail(request.previews)) return *error;
    auto resolved = attachment_resolve(*coordinator.env().services, request.id, request.files);
    if (auto* error = std::get_if<std::string>(&resolved)) return *error;
    const auto& paths = std::get<std::vector<std::filesystem::path>>(resolved);
    Composed composed;
    // The block stays empty without files, so the text is then exactly what the user wrote.
    if (!paths.empty()) composed.attachments_block = "\n\n" + attached_files_prompt(paths);
    for (const auto& path : paths) composed.files.push_back(utf8_lossy(path.string()));
    composed.text = request.text + composed.attachments_block;
    return composed;
}

}  // namespace

std::optional<std::string> agent_send(Coordinator& coordinator, SendRequest request) {
    request.chat = origin_id(std::move(request.chat));
    request.schedule = origin_id(std::move(request.schedule));
    request.board = origin_id(std::move(request.board));
    auto composed_or_error = compose(coordinator, request);
    if (auto* error = std::get_if<std::string>(&composed_or_error)) return *error;
    Composed composed = std::move(std::get<Composed>(composed_or_error));

    // Optional throughout: without an outgoing link, or when no tree can be made, the task goes on
    // without a baseline.
    std::optional<FolderBaseline> baseline;
    if (auto folder = baseline_folder(coordinator, request.id))
        if (auto tree = folder_baseline_tree(*folder)) baseline = FolderBaseline{*folder, *tree};

    auto held = coordinator.lock();
    if (!held) return std::string(kPoisonedLock);
    CoordinatorLock& lock = *held;
    const records::AgentConfig* config = agent_config_find(lock.state(), request.id);
    // Copied as a string; an unconfigured instance gives an empty one, which skips the
    // instructions step below.
    const std::string instructions = config ? config->instructions : std::string();
    if (request.background && config) {
        if (config->tool != "claude") return "Tarefas em segundo plano estão disponíveis no Claude Code.";
        if (config->role == records::Role::Revisor && !config->bypass_permissions)
            return "Revisores somente leitura não lançam tarefas em segundo plano: elas usam um sub-agente, fora das "
                   "ferramentas de leitura. Envie como tarefa normal ou mude o papel.";
    }

    FlowTask task = task_new(composed.text);
    // Shared and const, so copies of the task point to the same images instead of duplicating
    // their data.
    task.images = std::make_shared<const std::vector<records::ImageAttachment>>(std::move(request.images));
    task.previews = std::make_shared<const std::vector<records::ImageAttachment>>(std::move(request.previews));
    task.files = std::move(composed.files);
    task.attachments_block = std::move(composed.attachments_block);
    task.baseline = std::move(baseline);
    const bool display_given = request.display && !unicode_trim(*request.display).empty();
    // Called only for tasks with a schedule, chat or board id; for others a given display text is
    // ignored. A blank one leaves task.display as it was.
    const auto show_display = [&] {
        if (display_given) task.display = clip_text_with_marker(*request.display, kDisplayLimit);
    };
    if (request.schedule) {
        task.schedule_id = request.schedule;
        show_display();
    }
    if (request.chat) {
        task.chat_id = request.chat;
        show_display();
    }
    // Wrapped before the instance instructions are added, so the final order is instructions,
    // background instruction, task, with kTaskSeparator between them.
    if (request.background) {
        task.background = true;
        task.text = std::string(kBackgroundInstruction) + std::string(kTaskSeparator) + task.text;
    }
    const CoordinatedSession* session = session_lookup(lock.state(), request.id);
    // Instructions go out when there is no session yet or when they differ from those the session
    // last received. Editing them therefore sends the new text with the next task, while unchanged
    // ones are not repeated.
    if (!instructions.empty() && (!session || session->instructions_sent != instructions))
        task.text = "INSTRUÇÕES DA INSTÂNCIA\n" + instructions + std::string(kTaskSeparator) + task.text;
    if (std::ranges::any_of(lock->groups, [&](const auto& entry) { return entry.second.developer == request.id; }))
        return "Esta instância aguarda a revisão conjunta ou os testes da tarefa atual. Aguarde a conclusão ou pause o "
               "fluxo.";
    // Background and chat tasks are left out, so the audit answer format is asked only of ordinary
    // tasks of an instance with an outgoing audit link.
    if (!task.background && !task.chat_id && has_outgoing_link(lock.state(), request.id, records::LinkMode::audit))
        task.text += kAuditProtocol;
    if (request.board) {
        if (request.background) return "Tarefas do quadro não rodam em segundo plano.";
        show_display();
        task.board_card = request.board;
    }
    // The queue's own refusals come first; a message the adapter could not
    // take is refused before it is queued.
    if (auto refused = task_enqueue_refusal(lock.state(), request.id)) return refused;
    // Needs the finished text, since instructions, background wrapper and audit protocol all
    // count. A request within kMaxTaskBytes can still be refused here.
    if (auto too_long = adapter_message_too_long(task.text, *task.images, kSendStepReserve)) return too_long;
    // Summary and id are taken now because the task is moved into the queue below.
    const std::string summary = queued_summary(task.text);
    const std::string task_id = task.id;
    if (auto refused = task_enqueue(lock, request.id, std::move(task))) return refused;
    // Comes after the enqueue, so a refused task leaves its board card untouched.
    if (request.board) board_card_sent(lock, request.id, *request.board);
    // Looked up again: the pump may have changed the session.
    session = session_lookup(lock.state(), request.id);
    // If the enqueue started this task at once, current_task carries its id and no notice is sent.
    // With another task running, or none, the ids do not match and the page is told that the
    // message waits.
    if (!session || !session->current_task || session->current_task->id != task_id)
        agent_event_emit(lock, "queued", request.id, std::nullopt,
                         {{"taskId", task_id},
                          {"message",
                           "Mensagem na fila: será enviada quando o turno atual terminar. Para enviá-la "
                           "já, cancele o turno.\n\n" +
                               summary}});
    return std::nullopt;
}

}  // namespace kestrova::orchestrator
