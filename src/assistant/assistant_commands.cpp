#include "assistant/assistant_commands.hpp"

#include "app/commands/argument_kinds.hpp"
#include "records/accounts.hpp"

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
        command("memory_setup", task, "MemorySetup", args()),
        command("memory_install", task, "MemorySetup", args(boolean("captureClaude"))),
        command("memory_save_llm", task, "MemorySetup",
                args(record<records::LlmSettings>("settings", "LlmSettings"), text("key"))),
        command("memory_models", task, "list of texts", args(text("provider"), text("baseUrl"), text("key"))),
        command("memory_start_server", task, "nothing", args()),
        command("memory_open_web", task, "nothing", args()),
        command("memory_overview", task, "MemoryOverview", args()),
        command("memory_web_password", at_once, "text", args()),
    };
}

}  // namespace kestrova::assistant
