#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/ai_cli_run.hpp"
#include "records/accounts.hpp"
#include "records/git_records.hpp"

// git_ai_plan: the pending changes of one repository frozen in a snapshot,
// described in one Portuguese prompt, and an AI tool's or provider's answer
// turned into reviewed-ready commits. Nothing in the repository changes.
namespace kestrova::git {

// What the planner takes from the agent sessions, served once by the wiring.
struct AiPlanServices {
    // round_diff_digest of a whole diff with no previous one.
    std::function<std::string(std::string_view diff, std::size_t budget)> round_diff_digest;
    std::chrono::milliseconds cli_deadline = std::chrono::minutes(5);
};

struct CliPlanTool {
    std::string tool;  // "claude" or "codex" to be accepted
    std::string model;
    std::vector<records::PoolAccount> accounts;  // the tool's saved accounts
};

struct ApiPlanTool {
    records::Provider provider;
    std::optional<std::string> key;
};

using PlanTool = std::variant<CliPlanTool, ApiPlanTool>;

// Throws UserError with the first failing step's text.
records::CommitPlan plan_commits(const std::string& root, const PlanTool& tool, const AiPlanServices& services);

std::string git_ai_change_lines(const std::vector<records::PlanFile>& files);
std::string git_ai_join_sections(const std::vector<std::string>& texts);
// The last 15 messages without merges, newest first, each at most 600 characters.
std::vector<std::string> recent_commit_messages(const std::filesystem::path& root);

// The whole planning prompt.
std::string plan_prompt(std::string_view branch, std::string_view recent, std::string_view changes,
                        std::string_view digest);

}  // namespace kestrova::git
