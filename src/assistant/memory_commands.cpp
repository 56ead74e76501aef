/*
 * Builds the table that links the memory_* command names to the functions doing the work, and
 * turns their results into JSON text. Commands that change the setup answer with the state read
 * again afterwards, so the page needs no second call to see the effect. The handlers that can
 * start or restart the server share one supervisor.
 */
#include "assistant/memory_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/argument_kinds.hpp"
#include "assistant/memory_install.hpp"
#include "assistant/memory_llm.hpp"
#include "assistant/memory_overview.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_setup.hpp"
#include "base/record/record_io.hpp"
#include "base/user_error.hpp"
#include "records/accounts.hpp"

namespace kestrova::assistant {

namespace {

using namespace app;

template <class T>
std::string record_text(const T& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

// Reads the state at each call; nothing is cached between commands.
std::string setup_text() { return record_text(memory_setup_state()); }

}  // namespace

// Handlers capture the shared pointer by value, so the supervisor lives at least as long as the
// commands that use it.
std::vector<CommandSpec> memory_commands(std::shared_ptr<MemorySupervisor> supervisor) {
    return {
        command("memory_setup", task, "MemorySetup", args(), [](const CommandCall&) { return setup_text(); }),
        command("memory_install", network_task, "MemorySetup", args(boolean("captureClaude")),
                [supervisor](const CommandCall&, bool capture) {
                    memory_install_run(capture, *supervisor);
                    return setup_text();
                }),
        command("memory_save_llm", task, "MemorySetup",
                args(record<records::LlmSettings>("settings", "LlmSettings"), text("key")),
                [supervisor](const CommandCall&, const records::LlmSettings& settings, const std::string& key) {
                    // An empty key leaves the stored one alone, so the page can save other
                    // settings without knowing it.
                    llm_settings_save(settings, key, *supervisor);
                    return setup_text();
                }),
        command("memory_models", network_task, "list of texts", args(text("provider"), text("baseUrl"), text("key")),
                [](const CommandCall&, const std::string& provider, const std::string& base, const std::string& key) {
                    // Model ids come from a remote answer: bytes that are not UTF-8 are replaced
                    // instead of making dump throw.
                    return nlohmann::json(llm_models_list(provider, base, key))
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }),
        command("memory_start_server", task, "nothing", args(),
                [supervisor](const CommandCall&) { memory_server_start(*supervisor); }),
        command("memory_open_web", task, "nothing", args(), [](const CommandCall&) { memory_open_web(); }),
        command("memory_overview", network_task, "MemoryOverview", args(),
                [](const CommandCall&) { return record_text(memory_overview_read()); }),
        command("memory_web_password", at_once, "text", args(),
                [](const CommandCall&) {
                    // A missing token becomes an error for the user, not an empty password. A
                    // token abc is answered as the JSON text "abc", quotes included.
                    const auto token = memory_auth_token();
                    if (!token) throw UserError("O ai-memory não tem um token de acesso nesta pasta de dados.");
                    return nlohmann::json(*token).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }),
    };
}

}  // namespace kestrova::assistant
