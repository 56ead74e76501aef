// Which program each agent CLI runs as: the user's own install first, then the
// copy the program ships in its scripts folder, else a sentence that says how
// to install it; over layouts of a throwaway home, PATH and scripts folder.
#include "app/tool_programs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "../platform/temp_home.hpp"

namespace fs = std::filesystem;
namespace ka = kestrova::app;

namespace {

// A file with its first line, which the user may run or not.
void make(const fs::path& file, const std::string& first_line, bool executable) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << first_line << "\n";
    if (executable) fs::permissions(file, fs::perms::owner_all);
}

struct Layout {
    const char* label;
    const char* tool;
    // Relative to the test's root: "home/…", "bin/…" (on PATH), "runtime/…" (the scripts folder), "data/…".
    std::vector<std::string> executables;
    std::vector<std::string> others;  // present, but no program: not executable, or a folder
    std::optional<std::string> found;
};

TEST(ToolPrograms, TheUsersOwnInstallComesBeforeThePinnedCopy) {
    const std::vector<Layout> layouts{
        {"nothing anywhere", "claude", {}, {}, std::nullopt},
        {"only the pinned copy",
         "claude",
         {"runtime/scripts/node_modules/.bin/claude"},
         {},
         "runtime/scripts/node_modules/.bin/claude"},
        {"PATH before the pinned copy",
         "claude",
         {"bin/claude", "runtime/scripts/node_modules/.bin/claude"},
         {},
         "bin/claude"},
        {"the native installer's copy before PATH",
         "claude",
         {"home/.local/bin/claude", "bin/claude", "runtime/scripts/node_modules/.bin/claude"},
         {},
         "home/.local/bin/claude"},
        {"what cannot run does not count",
         "claude",
         {"runtime/scripts/node_modules/.bin/claude"},
         {"home/.local/bin/claude", "bin/claude/"},
         "runtime/scripts/node_modules/.bin/claude"},
        {"Codex on PATH", "codex", {"bin/codex", "runtime/scripts/node_modules/.bin/codex"}, {}, "bin/codex"},
        {"Codex pinned",
         "codex",
         {"runtime/scripts/node_modules/.bin/codex"},
         {},
         "runtime/scripts/node_modules/.bin/codex"},
        {"OpenCode's installer before PATH",
         "opencode",
         {"home/.bun/bin/opencode", "bin/opencode"},
         {},
         "home/.bun/bin/opencode"},
        {"OpenCode's platform package",
         "opencode",
         {"runtime/scripts/node_modules/opencode-linux-x64/bin/opencode"},
         {},
         "runtime/scripts/node_modules/opencode-linux-x64/bin/opencode"},
        {"Cursor's installer copy in the data folder first",
         "cursor",
         {"data/cursor-agent/cursor-agent", "home/.local/bin/cursor-agent", "bin/cursor-agent"},
         {},
         "data/cursor-agent/cursor-agent"},
        {"Cursor ships no copy", "cursor", {"runtime/scripts/node_modules/.bin/cursor-agent"}, {}, std::nullopt},
        {"a tool the program does not run", "gemini", {"bin/gemini"}, {}, std::nullopt},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.label);
        TempHome home;
        home.set("PATH", "relativa::" + (home.root() / "bin").string());
        for (const auto& file : layout.executables) make(home.root() / file, "#!/bin/sh", true);
        for (const auto& other : layout.others) {
            if (other.ends_with('/'))
                fs::create_directories(home.root() / other);
            else
                make(home.root() / other, "#!/bin/sh", false);
        }
        const auto found = ka::tool_program_find(layout.tool, home.root() / "runtime");
        EXPECT_EQ(found, layout.found ? std::optional(home.root() / *layout.found) : std::nullopt);
    }
}

// The pinned Codex is a Node script: it runs under the node found on PATH,
// whatever its first line asks of the environment.
TEST(ToolPrograms, ANodeScriptRunsUnderNode) {
    TempHome home;
    const fs::path bin = home.root() / "bin";
    home.set("PATH", bin.string());
    make(bin / "node", "#!/bin/sh", true);
    make(bin / "codex", "#!/usr/bin/env node", true);
    make(bin / "claude",
         "\x7f"
         "ELF",
         true);
    EXPECT_EQ(ka::tool_command("codex"), (std::vector<std::string>{(bin / "node").string(), (bin / "codex").string()}));
    EXPECT_EQ(ka::tool_command("claude"), std::vector<std::string>{(bin / "claude").string()});
    fs::remove(bin / "node");
    try {
        ka::tool_command("codex");
        FAIL() << "codex ran without node";
    } catch (const ka::ToolMissing& missing) {
        EXPECT_STREQ(missing.what(),
                     "O Node.js não foi encontrado no PATH, e o Codex que acompanha o Kestrova precisa dele. Instale o "
                     "Node.js e tente de novo.");
    }
}

TEST(ToolPrograms, AMissingToolSaysHowToInstallIt) {
    EXPECT_EQ(ka::tool_missing_text("claude"),
              "O Claude Code não foi encontrado neste computador. Instale-o com \"npm install -g "
              "@anthropic-ai/claude-code\" e tente de novo.");
    EXPECT_EQ(ka::tool_missing_text("cursor"),
              "O Cursor CLI não foi encontrado neste computador. Instale-o com \"curl https://cursor.com/install -fsS "
              "| bash\" e tente de novo.");
}

// "O <tool> respondeu com erro: <detail>" whatever the tool said: its words as
// they are when they are Portuguese; a connection it could not make explained
// before its own words (Claude Code's on a dead API).
TEST(ToolPrograms, AToolsFailureKeepsItsFormInEitherLanguage) {
    const std::string no_connection =
        "Não conseguiu se conectar ao serviço do modelo; confira a internet, o proxy ou o endereço da API que ele usa.";
    const struct {
        const char* tool;
        const char* said;
        std::string shown;
    } rows[] = {
        {"claude", "API Error: Connection refused",
         "O Claude Code respondeu com erro: " + no_connection +
             " Mensagem do Claude Code: API Error: Connection refused"},
        {"codex", "  stream error: 400 model refused\n", "O Codex respondeu com erro: stream error: 400 model refused"},
        {"claude", "Não foi possível usar a chave: ela expirou.",
         "O Claude Code respondeu com erro: Não foi possível usar a chave: ela expirou."},
        {"opencode", "Conexão recusada (ECONNREFUSED).",
         "O OpenCode respondeu com erro: Conexão recusada (ECONNREFUSED)."},
        {"cursor", " \n", "O Cursor CLI respondeu com erro."},
    };
    for (const auto& row : rows) EXPECT_EQ(ka::tool_failure_text(row.tool, row.said), row.shown) << row.said;
}

}  // namespace
