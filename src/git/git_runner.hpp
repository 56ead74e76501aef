#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/user_error.hpp"

// The one way the program runs git: argv only, stdin on the null device, its
// own session, and GIT_TERMINAL_PROMPT=0 so git fails instead of asking.
namespace kestrova::git {

// Git's failure, worded for the user.
class GitError : public UserError {
public:
    using UserError::UserError;
};

struct GitResult {
    bool ok = false;
    std::string text;  // stdout on success (not trimmed), else the error sentence
};

// Network commands (push, pull, gh) that hang are cut off after this.
inline constexpr std::chrono::minutes kNetworkLimit{10};

struct GitRunOptions {
    std::optional<std::filesystem::path> index_file;  // GIT_INDEX_FILE
    std::optional<std::chrono::milliseconds> limit;
};

// A push, pull or fetch: cut off after kNetworkLimit.
inline GitRunOptions network_run() {
    GitRunOptions options;
    options.limit = kNetworkLimit;
    return options;
}

GitResult run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const GitRunOptions& options = {});

// run_git's output, or GitError with its text.
std::string git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const GitRunOptions& options = {});

// "<program> <subcommand> passou de 10 minutos sem terminar e foi interrompido."
std::string time_limit_message(std::string_view program, const std::vector<std::string>& args);

// The failure text of a child that exited non-zero: trimmed stderr, else
// trimmed stdout, else the fallback.
std::string failure_text(const std::string& err, const std::string& out, std::string fallback);

}  // namespace kestrova::git
