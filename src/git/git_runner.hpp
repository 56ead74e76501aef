#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// How long a network command (push, pull, fetch: a subcommand that takes
// --progress) waits on a silent remote. Whatever the transport, a run whose
// progress stays still (nothing written) for `silence` ends; over HTTP a
// transfer slower than 1 KB a second for `silence` too, and over ssh (unless
// the user set an ssh command of their own) a server that does not answer
// within it; and a run longer than `total`.
struct NetworkLimits {
    std::chrono::seconds silence{20};
    std::chrono::milliseconds total{std::chrono::minutes(10)};
};

struct GitRunOptions {
    std::optional<std::filesystem::path> index_file;  // GIT_INDEX_FILE
    std::optional<NetworkLimits> network;
};

inline GitRunOptions network_run(const NetworkLimits& limits = {}) {
    GitRunOptions options;
    options.network = limits;
    return options;
}

GitResult run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const GitRunOptions& options = {});

// run_git's output, or GitError with its text.
std::string git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const GitRunOptions& options = {});

// "<program> <subcommand> passou de <limit> sem terminar e foi interrompido."
std::string time_limit_message(std::string_view program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit);

// The failure text of a child that exited non-zero: trimmed stderr, else
// trimmed stdout, else the fallback.
std::string failure_text(const std::string& err, const std::string& out, std::string fallback);

}  // namespace kestrova::git
