/*
 * Asks an account's command-line tool whether it is logged in and turns the answer into a small
 * JSON status. account_status_read builds the command, runs it to its end, hands the output to the
 * parser for that tool and records the result in the account state table. The parsers touch no
 * shared state. Output they do not recognise counts as logged out, not as an error.
 */
#include "accounts/account_status.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/account_state.hpp"
#include "accounts/account_tool.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

namespace {

using nlohmann::json;

json status_value(bool logged_in, std::string detail) {
    return json{{"detail", std::move(detail)}, {"loggedIn", logged_in}};
}

// The first line that is neither blank nor a warning, trimmed.
std::string codex_status_line(const std::string& text) {
    // Warnings may come before the answer, so lines "WARNING: x", "" and "Logged in" give "Logged
    // in". The last line needs no newline: rest then becomes empty and the loop ends.
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmed = unicode_trim(line);
        if (!trimmed.empty() && !trimmed.starts_with("WARNING")) return std::string(trimmed);
    }
    return {};
}

}  // namespace

json claude_status_from_output(std::string_view out) {
    // Parsing without exceptions: broken output gives a discarded value, which is not an object,
    // so the result is logged out with an empty detail.
    const json value = json::parse(out, nullptr, false);
    // Only a JSON boolean true counts; the string "true" does not.
    const bool logged_in = value.is_object() && value.contains("loggedIn") && value["loggedIn"].is_boolean() &&
                           value["loggedIn"].get<bool>();
    std::string detail;
    // Stays true until a member has been added. It places the separator, and afterwards tells
    // whether neither member was there.
    bool first = true;
    for (const char* key : {"email", "subscriptionType"}) {
        if (!value.is_object() || !value.contains(key) || !value[key].is_string()) continue;
        if (!first) detail += " · ";
        detail += value[key].get<std::string>();
        first = false;
    }
    // A key has no e-mail nor plan, and no plan limits: "Conectada" alone
    // would promise the usage of a login.
    if (first && logged_in && value.contains("authMethod") &&
        (value["authMethod"] == "api_key" || value["authMethod"] == "api_key_helper"))
        detail = kApiKeyDetail;
    return status_value(logged_in, std::move(detail));
}

json codex_status_from_output(int status, std::string_view out, std::string_view err) {
    // Standard output goes first, so a usable line there wins over one on standard error.
    const std::string line = codex_status_line(utf8_lossy(out) + utf8_lossy(err));
    const std::string lower = unicode_lower(line);
    // Codex answers an API-key login with "API key configured - ***": that
    // folder works too.
    const bool logged_in =
        exited_ok(status) && (lower.starts_with("logged in") || lower.starts_with("api key configured"));
    // Any other answer, such as an error line, is left out of the detail.
    return status_value(logged_in, logged_in ? line : std::string());
}

json account_status_read(const std::string& tool, const std::string& dir) {
    const bool codex = tool == "codex";
    auto launch = account_cli_command(
        tool, dir,
        codex ? std::vector<std::string>{"login", "status"} : std::vector<std::string>{"auth", "status", "--json"});
    // Both streams must be pipes, because account_tool_run collects only the streams it has a
    // descriptor for.
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    ToolRun run;
    // Only a failure to start is reworded here. Errors from account_cli_command above, such as a
    // missing tool, pass through with their own text.
    try {
        run = account_tool_run(launch);
    } catch (const std::system_error& e) {
        throw UserError((codex ? "Não foi possível executar o Codex: " : "Não foi possível executar o Claude Code: ") +
                        e.code().message());
    }
    // For Claude Code the exit status is not consulted; the printed JSON alone decides.
    json status = codex ? codex_status_from_output(run.status, run.out, run.err) : claude_status_from_output(run.out);
    // Both parsers always set loggedIn to a boolean, so this read cannot fail on its type.
    account_states().set_login(dir, status["loggedIn"].get<bool>());
    return status;
}

}  // namespace kestrova::accounts
