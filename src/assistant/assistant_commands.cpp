#include "assistant/assistant_commands.hpp"

#include "app/commands/argument_kinds.hpp"

namespace kestrova::assistant {

using namespace app;

std::vector<CommandSpec> assistant_commands() {
    return {
        command("assistant_start", task, "nothing", args(text("workspace"), text("cwd"), text("model"))),
        command("assistant_send", task, "nothing", args(text("workspace"), text("text"))),
        command("assistant_interrupt", task, "nothing", args(text("workspace"))),
        command("assistant_reset", task, "nothing", args(text("workspace"))),
        // No assistant session is ever started here, so stopping a workspace's
        // session (as its deletion does) finds none.
        command("assistant_stop", task, "nothing", args(text("workspace")),
                [](const CommandCall&, const std::string&) {}),
        command("assistant_claim", at_once, "boolean", args(text("id"))),
        command("assistant_reply", at_once, "nothing", args(text("id"), any("result"), optional_text("error"))),
    };
}

}  // namespace kestrova::assistant
