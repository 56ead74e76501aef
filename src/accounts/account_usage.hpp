#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// How much of its usage limits an account has spent, read by
// scripts/account-usage.mjs in the account's environment.
namespace kestrova::accounts {

inline constexpr std::string_view kUsageAnswerInvalid = "Resposta inválida ao ler o uso.";

// The script's answer: the last line of its output that parses as JSON (a
// carriage return before the line feed dropped), else {"error": "Resposta
// inválida ao ler o uso."}.
nlohmann::json usage_answer_from_output(std::string_view out);

// Runs the script, stores a reading with limits (or re-reads the login after
// an error answer) and answers AccountUsage {"blocked", "error", "limits",
// "peak"}. The empty folder is the tool's default one, read without the
// account environment. Throws UserError when node cannot be run or the folder
// cannot be created.
nlohmann::json account_usage_read(const std::string& tool, const std::string& dir);

// (tool, account folder)
using AccountPair = std::pair<std::string, std::string>;

// Reads each pair's usage once, in order, ignoring every outcome.
void account_usage_refresh(const std::vector<AccountPair>& pairs);

}  // namespace kestrova::accounts
