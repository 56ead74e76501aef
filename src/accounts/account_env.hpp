#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/user_error.hpp"
#include "records/accounts.hpp"

// A command-line tool account is a configuration folder of that tool.
namespace kestrova::accounts {

// The account folder could not be created; the message is the user's.
class AccountFolderError : public UserError {
public:
    using UserError::UserError;
};

using records::AccountEnv;

// Nothing for an empty folder or a tool other than "claude" and "codex";
// otherwise creates the folder (private to the user) and returns the tool's
// variables. Throws AccountFolderError.
std::optional<AccountEnv> account_env_apply(std::string_view tool, const std::string& dir);

// The folder the tool really uses: `dir` unchanged when set, else the tool's
// variable when set and not empty, else its folder under HOME; nothing for a
// tool without one or without a home. Reads the environment only.
std::optional<std::filesystem::path> account_default_folder(std::string_view tool, const std::string& dir);

}  // namespace kestrova::accounts
