/*
 * Finds the agent tools' programs from one table of places, and builds the commands that start
 * them and the Portuguese messages for a missing or failing tool. A lookup matches the tool's name
 * against the table, tries the user's own installs and then the pinned copies. Found paths are not
 * kept here, so a tool installed while the program runs can be found by the next call. An unknown
 * name finds no program, and the texts then use the name as given.
 */
#include "app/tool_programs.hpp"

#include <array>
#include <cstdlib>
#include <fstream>

#include "app/scripts_dir.hpp"
#include "base/foreign_text.hpp"
#include "base/unicode_trim.hpp"
#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::app {

namespace {

namespace fs = std::filesystem;

// Where one tool is looked for, in this order.
struct ToolPlaces {
    // The key callers pass, compared exactly. It can differ from the program's name: "cursor" runs
    // "cursor-agent".
    std::string_view tool;
    std::string_view label;
    // The program's name on PATH.
    std::string_view program;
    // Its own installer's places, relative to the home folder.
    std::array<std::string_view, 2> home_places;
    // Its installer's place in the data folder ($XDG_DATA_HOME/<this>/<program>).
    std::string_view data_place;
    // The copies the program ships, relative to the scripts folder.
    std::array<std::string_view, 3> pinned;
    // Only quoted to the user in tool_missing_text, not run here.
    std::string_view install;
};

// Places left out become empty views, and the searches skip those: joined to a folder, an empty
// one would name the folder itself.
constexpr std::array<ToolPlaces, 4> kTools{{
    {"claude",
     "Claude Code",
     "claude",
     {".local/bin/claude", ".claude/local/claude"},
     {},
     {"scripts/node_modules/.bin/claude"},
     "npm install -g @anthropic-ai/claude-code"},
    {"codex", "Codex", "codex", {}, {}, {"scripts/node_modules/.bin/codex"}, "npm install -g @openai/codex"},
    {"opencode",
     "OpenCode",
     "opencode",
     {".opencode/bin/opencode", ".bun/bin/opencode"},
     {},
     {"scripts/node_modules/.bin/opencode", "scripts/node_modules/opencode-linux-x64/bin/opencode",
      "scripts/node_modules/opencode-linux-arm64/bin/opencode"},
     "npm install -g opencode-ai"},
    {"cursor",
     "Cursor CLI",
     "cursor-agent",
     {".local/bin/cursor-agent"},
     "cursor-agent",
     {},
     "curl https://cursor.com/install -fsS | bash"},
}};

// The result points into the static table, so it stays valid for the whole run.
const ToolPlaces* places_of(std::string_view tool) {
    for (const auto& places : kTools)
        if (places.tool == tool) return &places;
    return nullptr;
}

std::optional<fs::path> executable(const fs::path& candidate) {
    if (platform::is_executable_file(candidate)) return candidate;
    return std::nullopt;
}

// The installer's own places win over PATH. For "cursor" the order is cursor-agent/cursor-agent in
// the data folder, .local/bin/cursor-agent in the home folder, then cursor-agent on PATH.
std::optional<fs::path> user_install(const ToolPlaces& places) {
    if (!places.data_place.empty()) {
        try {
            if (auto found = executable(platform::local_app_data_join(places.data_place) / places.program))
                return found;
        } catch (const platform::DataFolderError&) {
            // no data folder: the other places decide
        }
    }
    // A relative home would follow the current folder.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        for (const auto relative : places.home_places)
            if (!relative.empty())
                if (auto found = executable(fs::path(home) / relative)) return found;
    return platform::find_exe_in_path(places.program);
}

// Looks at the first line alone: "#!/usr/bin/env node" counts, "#!/bin/sh" does not. A file that
// cannot be read leaves the line empty and so counts as no script.
bool is_node_script(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line.starts_with("#!") && line.find("node") != std::string::npos;
}

}  // namespace

std::optional<fs::path> tool_program_find(std::string_view tool, const fs::path& scripts_dir) {
    const ToolPlaces* places = places_of(tool);
    if (!places) return std::nullopt;
    if (auto found = user_install(*places)) return found;
    // Tried in the table's order: for "opencode" the .bin entry, then the x64 package, then the
    // arm64 one.
    for (const auto relative : places->pinned)
        if (!relative.empty())
            if (auto found = executable(scripts_dir / relative)) return found;
    return std::nullopt;
}

std::optional<fs::path> tool_program_find(std::string_view tool) { return tool_program_find(tool, scripts_dir()); }

fs::path tool_program(std::string_view tool) {
    if (auto found = tool_program_find(tool)) return *found;
    throw ToolMissing(tool_missing_text(tool));
}

std::string find_tool_executable(std::string_view tool) {
    if (const auto found = tool_program_find(tool)) return found->string();
    const ToolPlaces* places = places_of(tool);
    return std::string(places ? places->program : tool);
}

std::vector<std::string> tool_command(std::string_view tool) {
    const fs::path program = tool_program(tool);
    // Anything but a Node script is started directly and needs no node on PATH.
    if (!is_node_script(program)) return {program.string()};
    const auto node = node_program();
    if (!node)
        throw ToolMissing("O Node.js não foi encontrado no PATH, e o " + std::string(tool_label(tool)) +
                          " que acompanha o Kestrova precisa dele. Instale o Node.js e tente de novo.");
    return {node->string(), program.string()};
}

std::string tool_missing_text(std::string_view tool) {
    const ToolPlaces* places = places_of(tool);
    if (!places) return "A ferramenta " + std::string(tool) + " não foi encontrada neste computador.";
    return "O " + std::string(places->label) + " não foi encontrado neste computador. Instale-o com \"" +
           std::string(places->install) + "\" e tente de novo.";
}

std::string_view tool_label(std::string_view tool) {
    const ToolPlaces* places = places_of(tool);
    return places ? places->label : tool;
}

std::string tool_failure_text(std::string_view tool, std::string_view said) {
    const std::string label(tool_label(tool));
    const std::string lead = "O " + label + " respondeu com erro";
    // Output of nothing but whitespace counts as silence and gives the bare sentence, such as "O
    // Codex respondeu com erro."
    const std::string_view words = unicode_trim(said);
    if (words.empty()) return lead + ".";
    // Only a connection failure told in another language gets the explanation below; other foreign
    // messages go out in the tool's own words.
    if (reads_portuguese(words) || !says_no_connection(words)) return lead + ": " + std::string(words);
    return lead + ": " +
           said_by(
               "Não conseguiu se conectar ao serviço do modelo; confira a internet, o proxy ou o endereço da API "
               "que ele usa.",
               label, words);
}

std::optional<fs::path> node_program() { return platform::find_exe_in_path("node"); }

}  // namespace kestrova::app
