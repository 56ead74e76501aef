/*
 * Binds the agent commands by name to calls into the orchestrator. Each handler reads its
 * arguments, fetches the shared Coordinator from the application state and returns its reply as
 * JSON text, or throws CommandError with the sentence to report. Some operations receive the
 * Coordinator itself, with no lock taken here; the others run under a lock this code takes. Slow
 * or fallible work such as listing a folder or writing the snapshot is done after the lock is
 * released, on data copied out under it.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command_error.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "orchestrator/adapter_catalog.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/agent_send.hpp"
#include "orchestrator/conversation_commands.hpp"
#include "orchestrator/coordinator.hpp"
#include "orchestrator/coordinator_lookups.hpp"
#include "orchestrator/session_start.hpp"
#include "orchestrator/session_stop.hpp"
#include "orchestrator/turn_cancel.hpp"
#include "project_cards/folder_file_list.hpp"
#include "records/graph.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::app {

namespace {

namespace o = orchestrator;

// A missing Coordinator is a mistake in the program's setup rather than a refusal, hence
// logic_error instead of CommandError. The returned pointer must be kept in a local declared
// before any lock on it, so that the lock is released first.
std::shared_ptr<o::Coordinator> coordinator_of(const CommandCall& call) {
    auto coordinator = call.app.state<o::Coordinator>();
    if (!coordinator) throw std::logic_error("Coordinator is not registered");
    return coordinator;
}

// An empty result from lock() means the coordinator is marked broken; the call then fails with
// kPoisonedLock instead of working on its state.
o::CoordinatorLock locked(o::Coordinator& coordinator) {
    auto lock = coordinator.lock();
    if (!lock) throw CommandError(std::string(o::kPoisonedLock));
    return std::move(*lock);
}

// Nothing, or the sentence the call fails with.
std::string answer(const std::optional<std::string>& refusal) {
    // The reply is JSON text, so a command with no result answers with the literal null.
    if (refusal) throw CommandError(*refusal);
    return "null";
}

// Runs `step` with the Coordinator locked. Its refusal is thrown only once the
// lock is released, or it would mark the coordinator broken.
template <class Step>
std::string answer_locked(const CommandCall& call, Step step) {
    auto coordinator = coordinator_of(call);
    std::optional<std::string> refusal;
    {
        // An exception thrown by the step itself would still unwind through this lock, so a step
        // must return its refusal and not throw it.
        auto lock = locked(*coordinator);
        refusal = step(lock);
    }
    return answer(refusal);
}

// Treats an omitted argument like an empty one: no "images" gives an empty vector, so the receiver
// has a single case to handle.
template <class T>
T value_or_empty(const std::optional<T>& value) {
    return value.value_or(T{});
}

}  // namespace

void bind_agent_commands(CommandTable& table) {
    table.bind("agent_configure", [](const CommandCall& call) {
        // agent_configure is given the Coordinator and not a lock, so none is held while it runs;
        // agent_start and agent_send below do the same.
        return answer(o::agent_configure(*coordinator_of(call), call.args.get<records::Graph>("graph")));
    });
    table.bind("agent_start", [](const CommandCall& call) {
        // Held in a local so the terminals outlive the call, which gets only a raw pointer, null
        // when none are registered.
        auto terminals = call.app.state<terminals::Terminals>();
        return answer(
            o::agent_start_session(*coordinator_of(call), call.args.get<std::string>("id"), false, terminals.get()));
    });
    table.bind("agent_stop", [](const CommandCall& call) {
        auto coordinator = coordinator_of(call);
        auto lock = locked(*coordinator);
        o::stop_instance(lock, call.args.get<std::string>("id"));
        return std::string("null");
    });
    table.bind("agent_interrupt", [](const CommandCall& call) {
        return answer_locked(call, [&](o::CoordinatorLock& lock) {
            return o::cancel_current_turn(lock, call.args.get<std::string>("id"));
        });
    });
    table.bind("agent_permission", [](const CommandCall& call) {
        const Args& a = call.args;
        return answer_locked(call, [&](o::CoordinatorLock& lock) {
            return o::permission_answer(lock, a.get<std::string>("id"), a.get<std::string>("requestId"),
                                        a.get<bool>("allow"),
                                        a.get<std::optional<records::PermissionAnswers>>("answers"));
        });
    });
    table.bind("agent_resume", [](const CommandCall& call) {
        const auto conversation_id = call.args.get<std::string>("sessionId");
        // Checked before the Coordinator is locked, so throwing here cannot mark it broken.
        if (auto refusal = o::resume_id_refusal(conversation_id)) throw CommandError(*refusal);
        return answer_locked(call, [&](o::CoordinatorLock& lock) {
            return o::conversation_resume(lock, call.args.get<std::string>("id"), conversation_id);
        });
    });
    table.bind("agent_send", [](const CommandCall& call) {
        const Args& a = call.args;
        using Images = std::optional<std::vector<records::ImageAttachment>>;
        using Text = std::optional<std::string>;
        // The values are positional and must follow the field order of SendRequest. Several
        // neighbours share a type, so swapping "chat" and "display", or "images" and "previews",
        // would still compile. Omitted lists become empty and an omitted "background" false, but
        // the optional texts stay absent, which keeps "not given" distinct from an empty text.
        o::SendRequest request{a.get<std::string>("id"),
                               a.get<std::string>("text"),
                               value_or_empty(a.get<Images>("images")),
                               value_or_empty(a.get<std::optional<std::vector<std::string>>>("files")),
                               a.get<std::optional<bool>>("background").value_or(false),
                               a.get<Text>("chat"),
                               a.get<Text>("display"),
                               a.get<Text>("schedule"),
                               a.get<Text>("board"),
                               value_or_empty(a.get<Images>("previews"))};
        return answer(o::agent_send(*coordinator_of(call), std::move(request)));
    });
    table.bind("agent_snapshot", [](const CommandCall& call) {
        auto coordinator = coordinator_of(call);
        // States and history are copied under one lock, so they show the same moment; writing them
        // as JSON then no longer holds up other users of the Coordinator.
        std::map<std::string, records::AgentState> states;
        std::vector<records::AgentEvent> history;
        {
            auto lock = locked(*coordinator);
            for (const auto& [id, session] : lock->sessions) states.emplace(id, session.state);
            history.assign(lock->history.begin(), lock->history.end());
        }
        return records::agent_snapshot_write_json(states, history);
    });
    table.bind("agent_files", [](const CommandCall& call) {
        // Only the folder is copied out, since listing files can be slow and its failure is
        // thrown. It stays empty both for an unknown instance and for one without a folder, and
        // both get the same message.
        std::string folder;
        {
            auto coordinator = coordinator_of(call);
            auto lock = locked(*coordinator);
            if (const auto* config = o::agent_config_find(lock.state(), call.args.get<std::string>("id")))
                folder = config->cwd;
        }
        if (folder.empty()) throw CommandError("Defina a pasta desta instância para referenciar arquivos com @.");
        auto files = project_cards::folder_file_list(folder);
        if (const auto* failure = std::get_if<std::string>(&files)) throw CommandError(*failure);
        return nlohmann::json(std::get<std::vector<std::string>>(files)).dump();
    });
    table.bind("agent_models", [](const CommandCall& call) {
        auto coordinator = coordinator_of(call);
        auto models = o::adapter_catalog_models(coordinator->env().scripts_dir, *coordinator->env().services);
        if (auto* failure = std::get_if<std::string>(&models)) throw CommandError(*failure);
        // The `replace` handler turns invalid UTF-8 in the catalog into U+FFFD, where the default
        // one would throw and lose the whole list. The -1 keeps the text on one line.
        return std::get<nlohmann::json>(models).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

}  // namespace kestrova::app
