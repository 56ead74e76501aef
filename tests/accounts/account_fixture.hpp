#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/node_standin.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

// A throwaway home for the account tools: the stand-ins or the real pinned
// CLIs on its PATH and in ~/.local/bin, TMPDIR beside the account folders
// (Codex refuses a CODEX_HOME inside TMPDIR), nothing opening a browser.
namespace kestrova::accounts::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Generous: these wait for real processes on a loaded machine.
inline constexpr auto kBound = test_support::kWaitBound;

inline fs::path source_root() { return test_support::tests_dir().parent_path(); }
inline fs::path fixtures() { return source_root() / "tests" / "fixtures"; }
inline fs::path node_modules() { return source_root() / "scripts" / "node_modules"; }

using test_support::wait_until;

inline fs::path created(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
}

using test_support::read_text;

// The user error an action ends with, or "(no error)".
inline std::string error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no error)";
}

inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    const auto temporary = file.string() + ".tmp";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, file);
}

using kestrova::testing::processes_with_env;

class AccountHome {
public:
    AccountHome() {
        fs::create_directories(bin());
        fs::create_directories(home_.root() / "tmp");
        fs::create_directories(home_.home() / ".local" / "bin");
        home_.set("TMPDIR", (home_.root() / "tmp").string());
        // The system's folders only: no claude or codex of the machine's own.
        home_.set("PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin");
        home_.set("DISABLE_AUTOUPDATER", "1");
        home_.set("DISABLE_TELEMETRY", "1");
        home_.set("DISABLE_ERROR_REPORTING", "1");
        home_.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "CODEX_HOME", "CLAUDE_CONFIG_DIR",
                                 "KESTROVA_ACCOUNT_USAGE_URL", "BROWSER", "DISPLAY", "WAYLAND_DISPLAY"})
            home_.unset(name);
        // A login that opens the browser opens nothing.
        write_text(bin() / "xdg-open", "#!/bin/sh\nexit 0\n");
        fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    }

    TempHome& env() { return home_; }
    fs::path root() const { return home_.root(); }
    fs::path bin() const { return home_.root() / "bin"; }
    // An account folder (not created).
    std::string folder(const std::string& name) const { return (home_.root() / "contas" / name).string(); }

    // Claude Code in ~/.local/bin, Codex on PATH.
    void install(const std::string& tool, const fs::path& program) {
        const auto place = tool == "claude" ? home_.home() / ".local" / "bin" / "claude" : bin() / tool;
        fs::remove(place);
        fs::create_symlink(program, place);
    }
    void install_standins() {
        install("claude", fixtures() / "account-cli.mjs");
        install("codex", fixtures() / "account-cli.mjs");
    }
    void install_real_clis() {
        install("claude", node_modules() / "@anthropic-ai" / "claude-code" / "bin" / "claude.exe");
        install("codex", node_modules() / "@openai" / "codex" / "bin" / "codex.js");
    }

private:
    TempHome home_;
};

// The usage services' stand-in, answering by token from a file the test rewrites.
class UsageStandin {
public:
    explicit UsageStandin(AccountHome& home)
        : dir_(created(home.root() / "usage")), server_("usage-standin.mjs", {dir_.string()}) {
        home.env().set("KESTROVA_ACCOUNT_USAGE_URL", url());
    }

    const std::string& url() const { return server_.first_line(); }
    // token -> {status?, body?, raw?}
    void answer(const std::string& token, json answer) {
        answers_[token] = std::move(answer);
        write_text(dir_ / "answers.json", answers_.dump());
    }
    // {path, token, leaked} per request, in order.
    std::vector<json> requests() const { return kestrova::testing::json_lines(dir_ / "requests.jsonl"); }
    std::vector<std::string> tokens() const {
        std::vector<std::string> out;
        for (const auto& request : requests()) out.push_back(request["token"]);
        return out;
    }

    // The answer of the Claude service with these two windows.
    static json claude_windows(double five_hour, double seven_day) {
        return {{"body", {{"five_hour", {{"utilization", five_hour}}}, {"seven_day", {{"utilization", seven_day}}}}}};
    }

private:
    fs::path dir_;
    kestrova::testing::NodeStandin server_;
    json answers_ = json::object();
};

// An OpenAI-compatible service on one loopback address; over https with the
// server.pem and server.key of `tls` (tests/support/test_ca.hpp).
class OpenAiStandin {
public:
    OpenAiStandin(const fs::path& dir, const std::string& host, const std::optional<fs::path>& tls = std::nullopt)
        : dir_(created(dir)),
          server_("openai-standin.mjs",
                  tls ? std::vector{dir_.string(), host, tls->string()} : std::vector{dir_.string(), host}) {}
    const std::string& url() const { return server_.first_line(); }
    // "METHOD /path" -> {status?, body?, raw?, delayMs?, location?}
    void answer(const std::string& route, json answer) {
        answers_[route] = std::move(answer);
        write_text(dir_ / "answers.json", answers_.dump());
    }
    std::vector<json> requests() const { return kestrova::testing::json_lines(dir_ / "requests.jsonl"); }

private:
    fs::path dir_;
    kestrova::testing::NodeStandin server_;
    json answers_ = json::object();
};

// The messages of one login's channel, in order.
// Shared: a login's threads may still send after the test has looked.
class LoginMessages : public std::enable_shared_from_this<LoginMessages> {
public:
    void add(const json& message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }
    std::function<void(const json&)> sink() {
        return [self = shared_from_this()](const json& message) { self->add(message); };
    }
    // The first message of that type, waiting for it within the bound.
    std::optional<json> wait_for(const std::string& type) {
        std::unique_lock lock(mutex_);
        std::optional<json> found;
        changed_.wait_for(lock, kBound, [&] {
            for (const auto& m : messages_)
                if (m["type"] == type) return found = m, true;
            return false;
        });
        return found;
    }
    std::vector<std::string> types() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& m : messages_) out.push_back(m["type"]);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> messages_;
};

}  // namespace kestrova::accounts::testing
