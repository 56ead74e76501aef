/*
 * Launches a Node script for one account and turns what it prints into a single JSON answer.
 * account_usage_read runs the process, usage_answer_from_output picks the answer out of its
 * stdout, and a reading with limits goes into the shared account_states() under the folder alone,
 * without the tool. The peak and blocked values come back out of that shared state, so storing has
 * to precede asking.
 */
#include "accounts/account_usage.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/account_state.hpp"
#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "app/scripts_dir.hpp"
#include "app/tool_programs.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

namespace {

using nlohmann::json;

// Gives null both for an absent key and for an answer that is no object, so the caller can test
// the type directly.
json member_or_null(const json& answer, const char* key) {
    if (!answer.is_object()) return nullptr;
    const auto it = answer.find(key);
    return it == answer.end() ? json(nullptr) : *it;
}

}  // namespace

json usage_answer_from_output(std::string_view out) {
    const std::string text = utf8_lossy(out);
    std::vector<std::string_view> lines;
    // The bound is <= and a missing line feed counts as the end of the text: "a\nb" gives the
    // ranges 0-1 and 2-3, then start becomes 4 and the loop stops. The lines are views into text,
    // which has to outlive them.
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view line = *it;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // With exceptions off, a bad or empty line comes back discarded and the search moves up
        // one line.
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded()) return value;
    }
    return json{{"error", kUsageAnswerInvalid}};
}

json account_usage_read(const std::string& tool, const std::string& dir) {
    const auto scripts = app::scripts_dir();
    platform::ProcessSpec launch;
    launch.argv = {app::node_program().value_or("node").string(), (scripts / "scripts" / "account-usage.mjs").string(),
                   tool, app::find_tool_executable(tool)};
    launch.cwd = scripts;
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::null;
    account_env_set(launch, tool, dir);
    ToolRun run;
    try {
        run = account_tool_run(launch);
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível ler o uso da conta: " + e.code().message());
    }
    const json answer = usage_answer_from_output(run.out);
    const json limits = member_or_null(answer, "limits");
    const json error = member_or_null(answer, "error");
    if (limits.is_object()) {
        account_states().usage_store(dir, limits);
    } else if (error.is_string()) {
        // A lost login shows as an error here; the status says which.
        try {
            // Called for its effect on the account's status; the result is dropped, and a failure
            // must not replace the error answer already in hand.
            account_status_read(tool, dir);
        } catch (const std::exception&) {
        }
    }
    const auto [peak, blocked] = account_states().peak_and_blocked(dir);
    return json{
        {"blocked", blocked}, {"error", error}, {"limits", limits}, {"peak", peak ? json(*peak) : json(nullptr)}};
}

void account_usage_refresh(const std::vector<AccountPair>& pairs) {
    for (const auto& [tool, dir] : pairs) {
        // The try sits inside the loop so that one failing account doesn't keep the later ones
        // from being read.
        try {
            account_usage_read(tool, dir);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace kestrova::accounts
