/*
 * Builds the table of commands behind the project cards, pairing each name with its arguments, its
 * result type and the code that runs it. A call goes from the table to the log, Docker, folder or
 * attachment functions; their results go back as JSON text, and a failure they return as a message
 * is thrown as UserError. The log lambdas each hold a copy of the same shared_ptr, so the LogCards
 * lives at least as long as any of them. The code card commands come from their own function and
 * are joined at the end.
 */
#include "project_cards/project_card_commands.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/commands/argument_kinds.hpp"
#include "base/record/record_io.hpp"
#include "base/user_error.hpp"
#include "project_cards/attachment_store.hpp"
#include "project_cards/code_commands.hpp"
#include "project_cards/docker_commands.hpp"
#include "project_cards/docker_push.hpp"
#include "project_cards/docker_status.hpp"
#include "project_cards/folder_summary.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_followers.hpp"
#include "project_cards/pdf_text_cache.hpp"
#include "project_cards/percent_decode.hpp"
#include "records/attachments.hpp"
#include "records/card_links.hpp"
#include "records/docker_results.hpp"
#include "records/log_database_links.hpp"

namespace kestrova::project_cards {

namespace {

using namespace app;

// The empty optional tells a missing header from an empty one. The view points into the body's own
// headers, so it must not outlive the body.
std::optional<std::string_view> header(const RawBody& body, const std::string& name) {
    const auto it = body.headers.find(name);
    if (it == body.headers.end()) return std::nullopt;
    return it->second;
}

// Works on the raw request body: the attachment is the body's bytes, while session and name travel
// percent-encoded in headers. attachment_store answers with a variant whose string alternative is
// the failure message; that case has to be thrown before std::get, which would otherwise raise
// std::bad_variant_access.
std::string attachment_save(const CommandCall& call) {
    if (!call.raw) throw UserError("Anexo inválido.");
    const RawBody& body = *call.raw;
    auto stored =
        attachment_store(percent_decode(header(body, "x-session")), percent_decode(header(body, "x-name")), body.bytes);
    if (const auto* failure = std::get_if<std::string>(&stored)) throw UserError(*failure);
    std::string out;
    records::write_json(out, std::get<records::SavedAttachment>(stored));
    return out;
}

template <class R>
std::string json_of(const R& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

}  // namespace

std::vector<CommandSpec> project_card_commands(std::shared_ptr<LogCards> logs) {
    // A function and not a value, so each of the three commands that take a Docker card gets its
    // own argument description.
    const auto docker = [] { return record<records::DockerLink>("card", "DockerLink"); };
    // The order inside args is the order of the lambda's parameters after CommandCall, so the two
    // must change together: docker_run lists card, action, service, lines and images, the last two
    // as optionals.
    std::vector<CommandSpec> commands{
        command("log_start", task, "nothing", args(record<records::LogLink>("card", "LogLink")),
                [logs](const CommandCall&, const records::LogLink& card) {
                    // A returned message means the start failed; without one the command ends with
                    // no result.
                    if (auto failure = log_card_start(*logs, card)) throw UserError(*failure);
                }),
        command("log_stop", task, "nothing", args(text("id")),
                [logs](const CommandCall&, const std::string& id) { log_card_stop(*logs, id); }),
        command("log_remove", task, "nothing", args(text("id")),
                [logs](const CommandCall&, const std::string& id) { log_card_remove(*logs, id); }),
        command("log_clear", at_once, "nothing", args(text("id")),
                [logs](const CommandCall&, const std::string& id) { log_card_clear(*logs, id); }),
        command("log_snapshot", at_once, "LogSnapshot", args(text("id")),
                [logs](const CommandCall&, const std::string& id) { return json_of(log_card_snapshot(*logs, id)); }),
        command("docker_status", network_task, "DockerStatus", args(docker()),
                [](const CommandCall&, const records::DockerLink& card) { return json_of(docker_card_status(card)); }),
        command("docker_run", network_task, "DockerRunResult",
                args(docker(), text("action"), text("service"), optional_number("lines"), optional_texts("images")),
                [](const CommandCall&, const records::DockerLink& card, const std::string& action,
                   const std::string& service, const std::optional<std::uint64_t>& lines,
                   const std::optional<std::vector<std::string>>& images) {
                    return json_of(docker_run_action(card, action, service, lines, images));
                }),
        command("docker_push_plan", network_task, "list of DockerPushTarget", args(docker(), text("service")),
                [](const CommandCall&, const records::DockerLink& card, const std::string& service) {
                    return json_of(docker_push_plan(card, service));
                }),
        command("docker_confirm", at_once, "nothing", args(text("id"), boolean("ok")),
                [](const CommandCall&, const std::string& id, bool ok) { docker_confirm_answer(id, ok); }),
        command("folder_summary", task, "FolderSummary", args(text("path")),
                [](const CommandCall&, const std::string& path) { return json_of(folder_summary(path)); }),
        command("folder_index", task, "FolderIndex", args(text("path")),
                [](const CommandCall&, const std::string& path) { return json_of(folder_index_run(path)); }),
        command("folder_reveal", task, "nothing", args(text("path")),
                [](const CommandCall&, const std::string& path) {
                    if (auto failure = folder_reveal(path)) throw UserError(*failure);
                }),
        raw_command("attachment_save", task, "SavedAttachment", attachment_save),
    };
    // Each spec is moved out of the returned list, which is not used again, and lands after the
    // commands above.
    for (CommandSpec& code : code_card_commands()) commands.push_back(std::move(code));
    return commands;
}

}  // namespace kestrova::project_cards
