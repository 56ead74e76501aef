/*
 * Asks gh for a branch's pull request as JSON and turns the answer into a record, with its checks
 * counted as passed, failed or pending. An empty result means that gh found none or that its
 * answer lacks a usable number or url; other gh failures throw GitError.
 */
#include "git/pull_request_view.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/unicode_case.hpp"
#include "git/gh_runner.hpp"

namespace kestrova::git {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> kPassed{"SUCCESS", "NEUTRAL", "SKIPPED"};
constexpr std::array<std::string_view, 6> kFailed{"FAILURE",   "ERROR",           "CANCELLED",
                                                  "TIMED_OUT", "ACTION_REQUIRED", "STARTUP_FAILURE"};

std::string upper_member(const json& check, const char* key) {
    const auto it = check.find(key);
    if (it == check.end() || !it->is_string()) return {};
    // The verdicts are ASCII words, so ASCII upper-casing decides the same.
    std::string text = it->get<std::string>();
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return text;
}

bool listed(auto& verdicts, const std::string& verdict) {
    return std::ranges::find(verdicts, verdict) != verdicts.end();
}

records::PrChecks count_checks(const json& rollup) {
    records::PrChecks checks;
    if (!rollup.is_array()) return checks;
    for (const auto& check : rollup) {
        if (!check.is_object()) {
            ++checks.pending;
            continue;
        }
        // An entry with a state is judged by it alone. Otherwise the conclusion counts once the
        // status is COMPLETED: COMPLETED with FAILURE is failed, IN_PROGRESS is pending. A verdict
        // in neither list, even an empty one, also counts as pending, so an unknown word is not
        // shown as a pass.
        std::string verdict = upper_member(check, "state");
        if (verdict.empty()) {
            if (upper_member(check, "status") != "COMPLETED") {
                ++checks.pending;
                continue;
            }
            verdict = upper_member(check, "conclusion");
        }
        if (listed(kPassed, verdict))
            ++checks.passed;
        else if (listed(kFailed, verdict))
            ++checks.failed;
        else
            ++checks.pending;
    }
    return checks;
}

}  // namespace

std::optional<records::PullRequest> pull_request_parse(std::string_view json_text) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and ends in
    // the empty result below.
    const json answer = json::parse(json_text, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto number = answer.find("number");
    const auto url = answer.find("url");
    if (number == answer.end() || !number->is_number_unsigned() || url == answer.end() || !url->is_string())
        return std::nullopt;
    records::PullRequest pr;
    pr.number = number->get<std::uint64_t>();
    pr.url = url->get<std::string>();
    // Indexing a const object needs the key to exist. A missing title yields null from value(),
    // fails is_string, and the index is not reached.
    pr.title = answer.value("title", json()).is_string() ? answer["title"].get<std::string>() : "";
    // Without a state the request counts as open, which pull_request_open compares against.
    pr.state = answer.value("state", json()).is_string() ? answer["state"].get<std::string>() : "OPEN";
    pr.draft = answer.value("isDraft", json()).is_boolean() && answer["isDraft"].get<bool>();
    pr.checks = count_checks(answer.value("statusCheckRollup", json()));
    return pr;
}

std::optional<records::PullRequest> pull_request_view(const std::filesystem::path& folder, const std::string& branch) {
    const GitResult view =
        run_gh(folder, {"pr", "view", "--json=number,url,title,state,isDraft,statusCheckRollup", "--", branch});
    if (!view.ok) {
        // gh exits non-zero for a branch without a pull request too, so only its message tells
        // that case from a real failure.
        if (unicode_lower(view.text).find("no pull requests found") != std::string::npos) return std::nullopt;
        throw GitError(view.text);
    }
    return pull_request_parse(view.text);
}

}  // namespace kestrova::git
