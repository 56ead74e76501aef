#include "git/ai_cli_run.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "accounts/account_env.hpp"
#include "accounts/account_pool.hpp"
#include "accounts/account_signals.hpp"
#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "app/tool_programs.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "git/ai_temp_files.hpp"
#include "git/git_runner.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kDetailLimit = 400;

constexpr std::string_view kPlanSchema =
    R"({"type":"object","properties":{"commits":{"type":"array","items":{"type":"object","properties":{"message":{"type":"string"},"summary":{"type":"string"},"files":{"type":"array","items":{"type":"string"}}},"required":["message","summary","files"],"additionalProperties":false}}},"required":["commits"],"additionalProperties":false})";

std::optional<std::string> json_message(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
    const auto message = value.find("message");
    if (message != value.end() && message->is_string()) return message->get<std::string>();
    return std::nullopt;
}

std::string read_quietly(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void add_model(std::vector<std::string>& argv, const std::string& model) {
    const std::string_view trimmed = unicode_trim(model);
    if (trimmed.empty()) return;
    argv.push_back("--model");
    argv.emplace_back(trimmed);
}

// The tool has no login where it ran: another account may have one.
class AiLoginMissing : public GitError {
public:
    explicit AiLoginMissing(std::string_view tool) : GitError(accounts::login_required_text(tool)) {}
};

// A tool without a login is told apart: the user can act on it in Contas.
// Anything else the tool said follows a sentence that names it.
[[noreturn]] void throw_tool_failure(std::string_view tool, const std::string& detail, std::string_view said) {
    if (accounts::is_auth_failure_text(said)) throw AiLoginMissing(tool);
    throw GitError(app::tool_failure_text(tool, detail));
}

// A saved account of the tool that has a login, picked as an instance's
// first account is; the tool's own login is missing.
std::string logged_in_account(std::string_view tool, const std::vector<records::PoolAccount>& accounts) {
    auto account = accounts::pool_account_logged_in(std::string(tool), accounts);
    if (!account) throw AiLoginMissing(tool);
    return account->dir;
}

// The run under an account folder, or in the program's own environment.
void account_apply(platform::ProcessSpec& launch, std::string_view tool, const std::optional<std::string>& account) {
    if (account) accounts::account_env_set(launch, std::string(tool), *account);
}

std::string outputs_detail(const CliOutput& output) {
    return ai_error_detail(output.stdout_text + "\n" + output.stderr_text);
}

// Whether the top of Codex's config.toml names a provider of its own, which
// logs in its own way: only OpenAI's needs the login `codex login` keeps.
bool codex_own_provider() {
    const auto folder = accounts::account_default_folder("codex", "");
    if (!folder) return false;
    std::istringstream lines(read_quietly(*folder / "config.toml"));
    for (std::string line; std::getline(lines, line);) {
        std::string_view text = unicode_trim(line);
        // The top-level keys end where the first table begins.
        if (text.starts_with('[')) return false;
        if (!text.starts_with("model_provider")) continue;
        text = unicode_trim(text.substr(std::string_view("model_provider").size()));
        if (!text.starts_with('=')) continue;
        text = unicode_trim(text.substr(1));
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        return text != "openai";
    }
    return false;
}

// Without a login `codex exec` keeps retrying until the deadline: its own
// login is looked at before it runs. A key in the environment or a provider
// of its own stands for a login; a status that cannot be read leaves the run
// to say what is wrong.
bool codex_own_login() {
    for (const char* variable : {"OPENAI_API_KEY", "CODEX_API_KEY"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    if (codex_own_provider()) return true;
    try {
        return accounts::account_status_read("codex", "")["loggedIn"].get<bool>();
    } catch (const UserError&) {
        return true;
    }
}

std::string codex_answer(const AiCliRun& run) {
    std::optional<std::string> account;
    if (!codex_own_login()) account = logged_in_account("codex", run.accounts);
    fs::path schema;
    fs::path answer;
    try {
        const fs::path dir = ai_temp_dir();
        const std::string id = uuid_v4();
        schema = dir / ("kestrova-ai-schema-" + id + ".json");
        answer = dir / ("kestrova-ai-answer-" + id + ".txt");
        write_new_file(schema, kPlanSchema);
    } catch (const std::system_error& error) {
        throw GitError(system_text(error));
    }
    platform::ProcessSpec launch;
    launch.argv = app::tool_command("codex");
    launch.argv.insert(launch.argv.end(), {"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
                                           "--color", "never", "--output-schema", schema.string(),
                                           "--output-last-message", answer.string(), "--cd", run.root});
    add_model(launch.argv, run.model);
    launch.argv.push_back("-");
    account_apply(launch, "codex", account);
    std::optional<CliOutput> output;
    std::string failure;
    try {
        output = run_ai_cli(launch, run.prompt, run.deadline, run.cancel);
    } catch (const GitError& error) {
        failure = error.what();
    }
    const std::string text = read_quietly(answer);
    remove_quietly(schema);
    remove_quietly(answer);
    if (!output) throw GitError(failure);
    if (output->success && !unicode_trim(text).empty()) return text;
    throw_tool_failure("codex", outputs_detail(*output), output->stdout_text + "\n" + output->stderr_text);
}

std::string claude_run(const AiCliRun& run, const std::optional<std::string>& account) {
    platform::ProcessSpec launch;
    launch.argv = app::tool_command("claude");
    launch.argv.insert(launch.argv.end(), {"-p", "--output-format", "json", "--tools", "", "--no-session-persistence",
                                           "--strict-mcp-config", "--setting-sources", ""});
    add_model(launch.argv, run.model);
    launch.cwd = run.root;
    account_apply(launch, "claude", account);
    const CliOutput output = run_ai_cli(launch, run.prompt, run.deadline, run.cancel);
    const json value = json::parse(unicode_trim(output.stdout_text), nullptr, false);
    const auto result = value.is_object() ? value.find("result") : value.end();
    if (!value.is_object() || result == value.end() || !result->is_string())
        throw_tool_failure("claude", outputs_detail(output), output.stdout_text + "\n" + output.stderr_text);
    const auto is_error = value.find("is_error");
    const bool failed = is_error != value.end() && is_error->is_boolean() && is_error->get<bool>();
    const std::string& answer = result->get_ref<const std::string&>();
    if (output.success && !failed) return answer;
    throw_tool_failure("claude", std::string(utf8_first_chars(answer, kDetailLimit)), answer);
}

// Claude Code answers at once when it has no login: its own is tried first,
// as it may log in in ways its status does not tell (a provider of its own).
std::string claude_answer(const AiCliRun& run) {
    try {
        return claude_run(run, std::nullopt);
    } catch (const AiLoginMissing&) {
        return claude_run(run, logged_in_account("claude", run.accounts));
    }
}

}  // namespace

std::string ai_cli_answer(const std::string& tool, const AiCliRun& run) {
    if (tool == "codex") return codex_answer(run);
    return claude_answer(run);
}

CliOutput run_ai_cli(platform::ProcessSpec launch, const std::string& prompt, std::chrono::milliseconds deadline,
                     platform::RunCancel* cancel) {
    launch.stdin_mode = platform::Stdio::pipe;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, deadline, prompt, cancel);
    } catch (const std::system_error& error) {
        throw GitError("Não foi possível abrir a CLI da IA: " + system_text(error));
    }
    if (run.cancelled) throw GitError("Análise cancelada.");
    if (run.timed_out) throw GitError("A IA não respondeu em 5 minutos.");
    return {utf8_lossy(run.out), platform::exited_zero(run.status), utf8_lossy(run.err)};
}

std::string ai_error_detail(std::string_view text) {
    std::optional<std::string_view> error_line;
    std::optional<std::string_view> first_line;
    while (!text.empty() && !error_line) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        line = unicode_trim(line);
        if (line.size() >= 5 && line.starts_with("ERROR")) error_line = line;
        if (!first_line && !line.empty()) first_line = line;
    }
    const std::string_view chosen = error_line ? *error_line : first_line ? *first_line : "sem detalhes";
    std::string detail(chosen);
    if (const auto brace = chosen.find('{'); brace != std::string_view::npos)
        if (auto message = json_message(chosen.substr(brace))) detail = std::move(*message);
    return std::string(utf8_first_chars(detail, kDetailLimit));
}

}  // namespace kestrova::git
