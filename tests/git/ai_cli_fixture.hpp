#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/uuid.hpp"
#include "git/ai_plan.hpp"
#include "tests/accounts/account_fixture.hpp"
#include "tests/git/ai_fixture.hpp"
#include "wiring/ai_plan_services.hpp"

// The pinned Claude Code and Codex CLIs, found as the program finds them,
// against the adapter tests' loopback stand-ins of their model APIs.
namespace git_test {

namespace fs = std::filesystem;
using nlohmann::json;

// The planning prompt's first words: the stand-ins answer it by its heading.
inline constexpr const char* kPlanHeading = "Você vai planejar os commits";

// `kind` "anthropic" or "responses"; `steps` the list of answers to the plan.
class ModelApiStandin {
public:
    ModelApiStandin(const fs::path& dir, const std::string& kind, const json& steps)
        // Without the tools' mark: only the tools' own processes carry it.
        : dir_(prepared(dir, steps)),
          server_("model-api-standin.mjs", {kind, dir_.string()}, {{"KESTROVA_AI_TEST", ""}}) {}

    const std::string& url() const { return server_.first_line(); }
    // The request body of each turn that reached it.
    std::vector<json> turns() const { return kestrova::testing::json_lines(dir_ / "turns.jsonl"); }

private:
    static fs::path prepared(const fs::path& dir, const json& steps) {
        fs::create_directories(dir);
        kestrova::accounts::testing::write_text(dir / "steps.json", json{{kPlanHeading, steps}}.dump());
        return dir;
    }

    fs::path dir_;
    kestrova::testing::NodeStandin server_;
};

// A throwaway environment in which each tool finds only its pinned build and
// the stand-in; every process started after it carries a mark of its own.
class AiToolHome {
public:
    explicit AiToolHome(TempHome& home) : home_(home), mark_("KESTROVA_AI_TEST=" + kestrova::uuid_v4()) {
        const fs::path bin = home.root() / "bin";
        fs::create_directories(bin);
        fs::create_directories(home.home() / ".local" / "bin");
        fs::create_directories(home.root() / "tmp");
        home.set("PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin");
        home.set("TMPDIR", (home.root() / "tmp").string());
        for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "CODEX_HOME", "CLAUDE_CONFIG_DIR"})
            home.unset(name);
        const fs::path modules = kestrova::accounts::testing::node_modules();
        fs::create_symlink(modules / "@anthropic-ai" / "claude-code" / "bin" / "claude.exe",
                           home.home() / ".local" / "bin" / "claude");
        fs::create_symlink(modules / "@openai" / "codex" / "bin" / "codex.js", bin / "codex");
        home.set("KESTROVA_AI_TEST", mark_.substr(mark_.find('=') + 1));
    }

    void claude_against(const std::string& url) {
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"ANTHROPIC_BASE_URL", url},
                 {"ANTHROPIC_API_KEY", "sk-ant-test"},
                 {"CLAUDE_CODE_MAX_RETRIES", "0"},
                 {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                 {"DISABLE_AUTOUPDATER", "1"},
                 {"DISABLE_TELEMETRY", "1"},
                 {"DISABLE_ERROR_REPORTING", "1"},
                 {"IS_SANDBOX", "1"}})
            home_.set(name, value);
    }

    // Codex refuses a CODEX_HOME inside TMPDIR; this one is its sibling.
    void codex_against(const std::string& url) {
        const fs::path codex_home = home_.root() / "codex";
        codex_folder_against(codex_home, url);
        home_.set("CODEX_HOME", codex_home.string());
    }

    // A Codex folder whose provider is the stand-in.
    void codex_folder_against(const fs::path& codex_home, const std::string& url) {
        kestrova::accounts::testing::write_text(codex_home / "config.toml",
                                                "model = \"gpt-standin\"\n"
                                                "model_provider = \"standin\"\n"
                                                "[model_providers.standin]\n"
                                                "name = \"Stand-in\"\n"
                                                "base_url = \"" +
                                                    url +
                                                    "\"\n"
                                                    "wire_api = \"responses\"\n"
                                                    "env_key = \"STANDIN_API_KEY\"\n"
                                                    "request_max_retries = 0\n"
                                                    "stream_max_retries = 0\n");
        home_.set("STANDIN_API_KEY", "test-key");
    }

    // The tools' processes still alive.
    std::vector<pid_t> survivors() const { return kestrova::accounts::testing::processes_with_env(mark_); }

private:
    TempHome& home_;
    std::string mark_;
};

// The program's own services, with the deadline given.
inline kestrova::git::AiPlanServices services_with(std::chrono::milliseconds deadline) {
    auto services = kestrova::wiring::ai_plan_services();
    services.cli_deadline = deadline;
    return services;
}

}  // namespace git_test
