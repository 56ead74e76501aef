/*
 * Binds the assistant's command names to the code that carries them out. The session commands act
 * on the Assistant held in the application's state, while claim and reply go to the process-wide
 * request table, where a relayed request waits for the page.
 */
#include "assistant/assistant_commands.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/commands/argument_kinds.hpp"
#include "assistant/assistant.hpp"
#include "assistant/assistant_requests.hpp"

namespace kestrova::assistant {

using namespace app;

namespace {

// A missing Assistant is a mistake in the program's set-up, hence logic_error and not a UserError.
// The local handle ends with this call, so the reference relies on the application's state keeping
// the object alive.
Assistant& assistant_of(const CommandCall& call) {
    auto assistant = call.app.state<Assistant>();
    if (!assistant) throw std::logic_error("Assistant is not registered");
    return *assistant;
}

}  // namespace

// Argument names and lambda parameters pair up by position. In assistant_start all three are
// strings, so swapping two of them would still compile and hand over the wrong values.
std::vector<CommandSpec> assistant_commands() {
    return {
        command("assistant_start", task, "nothing", args(text("workspace"), text("cwd"), text("model")),
                [](const CommandCall& call, const std::string& workspace, const std::string& cwd,
                   const std::string& model) { assistant_start(assistant_of(call), workspace, cwd, model); }),
        command("assistant_send", task, "nothing", args(text("workspace"), text("text")),
                [](const CommandCall& call, const std::string& workspace, const std::string& text) {
                    // Inside this lambda `text` is the message and hides the text() helper used in
                    // the argument list.
                    assistant_send(assistant_of(call), workspace, text);
                }),
        command("assistant_interrupt", task, "nothing", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) {
                    assistant_interrupt(assistant_of(call), workspace);
                }),
        command("assistant_reset", task, "nothing", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) {
                    assistant_reset(assistant_of(call), workspace);
                }),
        command("assistant_stop", task, "nothing", args(text("workspace")),
                [](const CommandCall& call, const std::string& workspace) {
                    assistant_stop(assistant_of(call), workspace);
                }),
        command("assistant_claim", at_once, "boolean", args(text("id")),
                [](const CommandCall&, const std::string& id) -> std::string {
                    // The answer is JSON text, so the bool is spelled out. False tells the page
                    // that the request no longer waits and must not be applied.
                    return assistant_requests().claim(id) ? "true" : "false";
                }),
        command("assistant_reply", at_once, "nothing", args(text("id"), any("result"), optional_text("error")),
                [](const CommandCall&, const std::string& id, const nlohmann::json& result,
                   const std::optional<std::string>& error) { assistant_requests().reply(id, result, error); }),
    };
}

}  // namespace kestrova::assistant
