/*
 * Serves the agents' request to open a file in the code viewer. code_card_tool goes from the
 * instance to its linked card, then to the card's folder, the file in it and the line, and answers
 * with an error sentence at the first step that fails. Only after these checks does it emit the
 * event, through the handle that code_app_handle must have stored before; without that handle the
 * request is refused.
 */
#include "project_cards/code_tools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/app_handle_slot.hpp"
#include "base/json_text.hpp"
#include "project_cards/code_file_access.hpp"
#include "project_cards/code_prompt.hpp"

namespace kestrova::project_cards {

namespace {

// A static inside a function is built on its first use, so the slot exists whichever caller comes
// first.
app::AppHandleSlot& code_slot() {
    static app::AppHandleSlot instance;
    return instance;
}

std::optional<app::AppHandle> code_app() { return code_slot().get(); }

// "linha" when it is a non-negative integer, 0 read as 1; 1 for anything else.
std::uint64_t line_of(const nlohmann::json& args) {
    if (!args.is_object()) return 1;
    const auto found = args.find("linha");
    if (found == args.end() || !found->is_number_integer()) return 1;
    // The unsigned branch keeps values too large for a signed integer. A negative number takes the
    // signed one, where -5 is raised to 1 before it becomes unsigned.
    if (found->is_number_unsigned()) return std::max<std::uint64_t>(found->get<std::uint64_t>(), 1);
    return std::max<std::int64_t>(found->get<std::int64_t>(), 1);
}

// lstat looks at the entry itself, so a symbolic link is not a plain file here, and neither is a
// folder or a pipe.
bool is_plain_file(const std::filesystem::path& path) {
    struct ::stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Lines as an editor counts them: a last line without its line feed counts too.
std::uint64_t line_count(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t count = 0;
    // Starting as a line feed makes an empty file count 0 lines. "a\nb" has one line feed and
    // another last byte, so it counts 2, as "a\nb\n" does.
    char last = '\n';
    char buffer[65536];
    // The last, shorter block makes read fail although bytes arrived; gcount lets those be counted
    // too.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        count += static_cast<std::uint64_t>(std::count(buffer, buffer + got, '\n'));
        last = buffer[got - 1];
    }
    return count + (last == '\n' ? 0 : 1);
}

// Why `line` is past the end of the file, if it is.
std::optional<std::string> line_past_end(const ResolvedFile& file, std::uint64_t line) {
    if (line == 1) return std::nullopt;
    const std::uint64_t lines = line_count(file.full);
    if (line <= lines) return std::nullopt;
    if (lines == 0) return file.relative + " está vazio: abra-o na linha 1.";
    if (lines == 1) return file.relative + " tem 1 linha: abra-o na linha 1.";
    return file.relative + " tem " + std::to_string(lines) + " linhas: escolha uma linha de 1 a " +
           std::to_string(lines) + ".";
}
}  // namespace

void code_app_handle(const app::AppHandle& app) { code_slot().keep_first(app); }

app::CardToolReply code_card_tool(const app::AgentConfigLookup& configs, const std::string& instance,
                                  const std::string& card, const std::string& tool, const nlohmann::json& args) {
    const auto config = configs(instance);
    if (!config) return app::ConsultError{"Instância não encontrada."};
    // The card is sought among this instance's own links, so an agent cannot open files through a
    // card that is not linked to it.
    const auto linked = std::ranges::find(config->codes, card, &records::CodeLink::id);
    if (linked == config->codes.end()) return app::ConsultError{"Este card de Código não está mais ligado a você."};
    if (tool != "codigo_abrir") return app::ConsultError{"Ferramenta desconhecida: " + tool};

    auto folder = code_folder_check(linked->path);
    if (auto* failure = std::get_if<std::string>(&folder)) return app::ConsultError{std::move(*failure)};
    auto resolved = code_file_resolve(std::get<std::filesystem::path>(folder), json_text(args, "arquivo"));
    if (auto* failure = std::get_if<std::string>(&resolved)) return app::ConsultError{std::move(*failure)};
    const ResolvedFile& file = std::get<ResolvedFile>(resolved);
    // Must come before the line count, which opens the file: opening a named pipe for reading
    // could block.
    if (!is_plain_file(file.full)) return app::ConsultError{file.relative + " não é um arquivo."};

    const std::uint64_t line = line_of(args);
    if (auto past = line_past_end(file, line)) return app::ConsultError{std::move(*past)};
    const auto app = code_app();
    if (!app) return app::ConsultError{"O Kestrova não pode abrir o painel agora."};
    try {
        // Sends the path relative to the card's folder, together with the card's id.
        app->emit("kestrova-code", {{"card", card}, {"kind", "open"}, {"line", line}, {"path", file.relative}});
    } catch (const std::exception& e) {
        return app::ConsultError{e.what()};
    }
    return "Aberto no painel Código \"" + code_card_display_name(*linked) + "\": " + file.relative + ":" +
           std::to_string(line) + ".";
}

}  // namespace kestrova::project_cards
