/*
 * Builds the table of commands through which the front of the program drives agents,
 * conversations, chats and worktrees. Each handler fetches the shared Coordinator from the call,
 * then either passes it on unlocked or takes its lock and works on the locked state. Refusals come
 * back as text and become a UserError, thrown after a lock taken here is released. Results that
 * carry data go out as JSON text, and where the work on them is slow or lengthy, the needed state
 * is first copied under the lock.
 */
#include "orchestrator/agent_commands.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/argument_kinds.hpp"
#include "base/user_error.hpp"
#include "orchestrator/adapters/adapter_catalog.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/agent_start.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/conversation_commands.hpp"
#include "orchestrator/sessions/conversation_log.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/account_choice.hpp"
#include "orchestrator/tasks/agent_send.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "orchestrator/workers/background_tasks.hpp"
#include "orchestrator/workers/background_workers.hpp"
#include "orchestrator/worktrees/worktree_commands.hpp"
#include "project_cards/folder_file_list.hpp"
#include "records/agent_events.hpp"
#include "records/attachments.hpp"
#include "records/git_records.hpp"
#include "records/graph.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::orchestrator {

namespace {

using namespace app;
using Text = std::optional<std::string>;
using Images = std::optional<std::vector<records::ImageAttachment>>;

std::shared_ptr<Coordinator> coordinator_of(const CommandCall& call) {
    auto coordinator = call.app.state<Coordinator>();
    // A missing Coordinator is a mistake in the program's setup, not something the user can act
    // on, so this is a logic_error and not a UserError.
    if (!coordinator) throw std::logic_error("Coordinator is not registered");
    return coordinator;
}

// Takes the Coordinator's lock or fails the command when the lock is no longer to be had. The
// caller must keep the result in a named variable: the lock lasts as long as that object, and a
// discarded temporary would release it at once.
CoordinatorLock locked(Coordinator& coordinator) {
    auto lock = coordinator.lock();
    if (!lock) throw UserError(std::string(kPoisonedLock));
    return std::move(*lock);
}

// Nothing, or the sentence the call fails with.
void answer(const std::optional<std::string>& refusal) {
    if (refusal) throw UserError(*refusal);
}

// Runs `step` with the Coordinator locked. Its refusal is thrown only once the
// lock is released, or it would mark the coordinator broken.
template <class Step>
void answer_locked(const CommandCall& call, Step step) {
    // Declared before the lock, so it is destroyed after it: the Coordinator can't go away while
    // its lock is still held.
    auto coordinator = coordinator_of(call);
    std::optional<std::string> refusal;
    {
        auto lock = locked(*coordinator);
        // The step should return its refusal, not throw it: an exception from here would unwind
        // through the held lock.
        refusal = step(lock);
    }
    answer(refusal);
}

// Lets a handler treat an optional argument that was left out like an empty one, for callees that
// need no difference between the two.
template <class T>
T value_or_empty(const std::optional<T>& value) {
    return value.value_or(T{});
}

// Copies session states and history under a single lock, so both show the same moment, and writes
// the JSON after releasing it, so that a long history doesn't hold up the other users of the
// Coordinator while it is turned into text.
std::string agent_snapshot(const CommandCall& call) {
    auto coordinator = coordinator_of(call);
    std::map<std::string, records::AgentState> states;
    std::vector<records::AgentEvent> history;
    {
        auto lock = locked(*coordinator);
        // The map puts the states in byte order of their ids, whatever order the sessions are kept
        // in.
        for (const auto& [id, session] : lock->sessions) states.emplace(id, session.state);
        history.assign(lock->history.begin(), lock->history.end());
    }
    return records::agent_snapshot_write_json(states, history);
}

// Lists the files of an instance's configured folder. Only the folder's path is read under the
// lock; the listing touches the disk and runs after the lock is released.
std::string agent_files(const CommandCall& call, const std::string& id) {
    std::string folder;
    {
        auto coordinator = coordinator_of(call);
        auto lock = locked(*coordinator);
        // The path is copied because the configuration may be replaced as soon as the lock is
        // gone, which would leave a pointer into it dangling.
        if (const auto* config = agent_config_find(lock.state(), id)) folder = config->cwd;
    }
    // An unknown id and an instance with an empty cwd both end here, since neither fills in the
    // folder.
    if (folder.empty()) throw UserError("Defina a pasta desta instância para referenciar arquivos com @.");
    auto files = project_cards::folder_file_list(folder);
    // The listing yields either the paths or a failure sentence; once the sentence is ruled out,
    // the std::get below can't throw.
    if (const auto* failure = std::get_if<std::string>(&files)) throw UserError(*failure);
    return nlohmann::json(std::get<std::vector<std::string>>(files)).dump();
}

// Reads the model list through the scripts folder without taking the Coordinator's lock here, so a
// slow answer doesn't keep other commands waiting.
std::string agent_models(const CommandCall& call) {
    auto coordinator = coordinator_of(call);
    auto models = adapter_catalog_models(coordinator->env().scripts_dir);
    if (auto* failure = std::get_if<std::string>(&models)) throw UserError(*failure);
    // Compact output with non-ASCII text left unescaped. Invalid UTF-8 from outside is replaced by
    // U+FFFD; the default handler would throw and lose the whole list over one bad name.
    return std::get<nlohmann::json>(models).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string opencode_catalog(const CommandCall& call) {
    auto coordinator = coordinator_of(call);
    // Besides the scripts folder this reading needs the launch services, borrowed from the
    // environment the Coordinator holds.
    auto catalog = opencode_catalog_read(coordinator->env().scripts_dir, *coordinator->env().services);
    if (auto* failure = std::get_if<std::string>(&catalog)) throw UserError(*failure);
    return std::get<nlohmann::json>(catalog).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Each entry joins a command's name, how it is run, a description of its result, its arguments and
// its handler. The arguments follow the order of the handler's parameters, and several are plain
// strings, so swapping two of them would still compile. A new handler that needs the locked state
// and may refuse belongs in answer_locked.
std::vector<CommandSpec> agent_commands() {
    return {
        command("agent_configure", task, "nothing", args(record<records::Graph>("graph", "Graph")),
                [](const CommandCall& call, const records::Graph& graph) {
                    // Called unlocked, as agent_configure runs git first and takes the lock
                    // itself. It receives its own copy of the graph, whose working folders it may
                    // rewrite.
                    answer(agent_configure(*coordinator_of(call), graph));
                }),
        command("agent_start", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    // The result isn't passed to answer, so a failed start reaches the caller only
                    // as an exception. The temporary that owns the Terminals lives until this
                    // statement ends, which covers the raw pointer's use.
                    agent_start(*coordinator_of(call), call.app.state<terminals::Terminals>().get(), id);
                }),
        command("agent_stop", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    auto coordinator = coordinator_of(call);
                    auto lock = locked(*coordinator);
                    // Runs with the lock held to the end of the handler, and gives no refusal back
                    // to the caller.
                    stop_instance(lock, id);
                }),
        command(
            "agent_send", task, "nothing",
            args(text("id"), text("text"),
                 optional_record<std::vector<records::ImageAttachment>>("images", "list of ImageAttachment"),
                 optional_texts("files"), optional_boolean("background"), optional_text("chat"),
                 optional_text("display"), optional_text("schedule"), optional_text("board"),
                 optional_record<std::vector<records::ImageAttachment>>("previews", "list of ImageAttachment")),
            [](const CommandCall& call, const std::string& id, const std::string& text, const Images& images,
               const std::optional<std::vector<std::string>>& files, const std::optional<bool>& background,
               const Text& chat, const Text& display, const Text& schedule, const Text& board, const Images& previews) {
                // The braces are filled by position, so their order must follow the fields of the
                // request. Lists left out become empty and background becomes false, but chat,
                // display, schedule and board stay optional, so agent_send can tell an absent one
                // from an empty one.
                answer(agent_send(*coordinator_of(call),
                                  {id, text, value_or_empty(images), value_or_empty(files), background.value_or(false),
                                   chat, display, schedule, board, value_or_empty(previews)}));
            }),
        command("agent_interrupt", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    // Capturing by reference is fine here: answer_locked runs the step before it
                    // returns and doesn't keep it.
                    answer_locked(call, [&](CoordinatorLock& lock) { return cancel_current_turn(lock, id); });
                }),
        command("agent_background", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    answer_locked(call, [&](CoordinatorLock& lock) { return turn_to_background(lock, id); });
                }),
        command("agent_task_stop", task, "nothing", args(text("id"), text("taskId")),
                [](const CommandCall& call, const std::string& id, const std::string& task_id) {
                    answer_locked(call, [&](CoordinatorLock& lock) { return background_task_stop(lock, id, task_id); });
                }),
        command("agent_switch_account", task, "boolean", args(text("id"), text("account")),
                [](const CommandCall& call, const std::string& id, const std::string& account) {
                    // Kept outside the block so the outcome survives the lock. A refusal text is
                    // thrown only afterwards, as in answer_locked, which can't serve here because
                    // this command also has a boolean to return.
                    std::variant<bool, std::string> outcome;
                    {
                        auto coordinator = coordinator_of(call);
                        auto lock = locked(*coordinator);
                        outcome = switch_account(lock, id, account);
                        // Three outcomes: true pumps the session under the same lock, so nothing
                        // can come between the switch and the pump, and answers "true"; false
                        // answers "false" without pumping; a text becomes the error. The get_if
                        // test comes first because std::get<bool> throws when the variant holds
                        // the text.
                        if (std::get_if<bool>(&outcome) && std::get<bool>(outcome)) session_pump(lock, id);
                    }
                    if (const auto* refusal = std::get_if<std::string>(&outcome)) throw UserError(*refusal);
                    return nlohmann::json(std::get<bool>(outcome)).dump();
                }),
        command("agent_permission", task, "nothing",
                args(text("id"), text("requestId"), boolean("allow"),
                     optional_record<records::PermissionAnswers>("answers", "PermissionAnswers")),
                [](const CommandCall& call, const std::string& id, const std::string& request_id, bool allow,
                   const std::optional<records::PermissionAnswers>& answers) {
                    answer_locked(call, [&](CoordinatorLock& lock) {
                        // The answers are passed on as an optional, so a bare allow or deny stays
                        // distinct from one that came with an empty set of answers.
                        return permission_answer(lock, id, request_id, allow, answers);
                    });
                }),
        command("agent_compact", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    answer_locked(call, [&](CoordinatorLock& lock) { return conversation_compact(lock, id); });
                }),
        command("agent_clear", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    answer_locked(call, [&](CoordinatorLock& lock) { return conversation_clear(lock, id); });
                }),
        command("agent_resume", task, "nothing", args(text("id"), text("sessionId")),
                [](const CommandCall& call, const std::string& id, const std::string& conversation_id) {
                    // This check needs only the id, so a bad one is refused before the lock is
                    // taken or any session is touched.
                    answer(resume_id_refusal(conversation_id));
                    answer_locked(
                        call, [&](CoordinatorLock& lock) { return conversation_resume(lock, id, conversation_id); });
                }),
        command("agent_sessions", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    // Gets the Coordinator itself, not a held lock, unlike the conversation
                    // commands above.
                    answer(conversations_list(*coordinator_of(call), id));
                }),
        command("agent_snapshot", task, "AgentSnapshot", args(), agent_snapshot),
        command("agent_conversation", task, "AgentConversation", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    auto coordinator = coordinator_of(call);
                    auto lock = locked(*coordinator);
                    // Written while the lock is held, because it reads the live state in place
                    // instead of a copy; the log and the announced value thus belong to the same
                    // moment.
                    return conversation_log_write_json(lock.state(), id, lock.announced());
                }),
        command("agent_models", network_task, "list of model entries", args(), agent_models),
        command("opencode_catalog", network_task, "catalog object", args(), opencode_catalog),
        command("agent_worker", task, "nothing",
                args(text("id"), text("text"), text("tool"), text("model"), text("effort")),
                [](const CommandCall& call, const std::string& id, const std::string& text, const std::string& tool,
                   const std::string& model, const std::string& effort) {
                    // All five values are strings filled in by position, so the compiler wouldn't
                    // notice two of them in the wrong order.
                    answer(agent_worker(*coordinator_of(call), {id, text, tool, model, effort}));
                }),
        command("agent_files", task, "list of texts", args(text("id")), agent_files),
        command("agent_pr_context", git_task, "PrContext", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    // The returned text goes out as the command's result unchanged, so it must
                    // already be the JSON of a PrContext.
                    return agent_pr_context_command(*coordinator_of(call), id);
                }),
        command("agent_pr_open", git_task, "PullRequest",
                args(text("id"), record<records::PrRequest>("request", "PrRequest")),
                [](const CommandCall& call, const std::string& id, const records::PrRequest& request) {
                    return agent_pr_open_command(*coordinator_of(call), id, request);
                }),
        command("chat_stop", task, "ChatStopResult", args(text("chat")),
                [](const CommandCall& call, const std::string& chat) {
                    auto coordinator = coordinator_of(call);
                    auto lock = locked(*coordinator);
                    // One lock covers the whole stop, so no other holder of the lock sees the chat
                    // half stopped, and the two results written below come from that same pass.
                    const ChatStopResult result = chat_stop_all(lock, chat);
                    return records::chat_stop_result_write_json(result.agents, result.tasks);
                }),
        command("worktree_status", task, "WorktreeStatus or null", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    return worktree_status_command(*coordinator_of(call), id);
                }),
        command("worktree_merge", task, "WorktreeMergeResult", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    return worktree_merge_command(*coordinator_of(call), id);
                }),
        command("worktree_discard", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) {
                    // Has no result and passes nothing to answer, so the caller learns of a
                    // failure only through an exception.
                    worktree_discard_command(*coordinator_of(call), id);
                }),
    };
}

}  // namespace kestrova::orchestrator
