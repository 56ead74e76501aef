/*
 * Registers the command that saves an uploaded attachment. The bytes arrive as the raw request
 * body, while the session and file name travel percent-encoded in its headers; the handler decodes
 * both, passes everything to the attachment store and answers with the saved record as JSON or the
 * store's error text.
 */
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/commands/command_error.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "base/record/record_io.hpp"
#include "project_cards/attachment_store.hpp"
#include "project_cards/percent_decode.hpp"
#include "records/attachments.hpp"

// The project cards' commands: for now the attachment upload.
namespace kestrova::app {

namespace {

std::optional<std::string_view> header(const RawBody& body, const std::string& name) {
    // The result views text owned by `body`, so it must not outlive it. A missing header gives
    // nullopt, distinct from an empty one.
    const auto it = body.headers.find(name);
    if (it == body.headers.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void bind_project_cards_commands(CommandTable& table) {
    table.bind("attachment_save", [](const CommandCall& call) {
        // `raw` is null when the payload is not a RawBody, as Dispatcher::run sets it with
        // std::get_if.
        if (!call.raw) throw CommandError("Anexo inválido.");
        const RawBody& body = *call.raw;
        auto stored =
            project_cards::attachment_store(project_cards::percent_decode(header(body, "x-session")),
                                            project_cards::percent_decode(header(body, "x-name")), body.bytes);
        if (const auto* failure = std::get_if<std::string>(&stored)) throw CommandError(*failure);
        std::string out;
        records::write_json(out, std::get<records::SavedAttachment>(stored));
        return out;
    });
}

}  // namespace kestrova::app
