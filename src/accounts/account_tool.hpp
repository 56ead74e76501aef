#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "platform/pty.hpp"

// Running Claude Code, Codex and the usage script for an account folder.
namespace kestrova::accounts {

// A tool or folder the account commands cannot take.
class AccountCommandError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr std::string_view kToolUnsupported = "Ferramenta sem suporte a contas.";
inline constexpr std::string_view kFolderInvalid = "Pasta da conta inválida.";

// Throws AccountCommandError for a tool other than "claude" or "codex"
// ("Ferramenta sem suporte a contas."), then for a folder that is blank but
// not empty, not absolute (it must start with "/") or holds a NUL ("Pasta da
// conta inválida."). The empty folder is the tool's default one, which the
// tool then uses with the program's own environment. Touches nothing.
void account_command_check(std::string_view tool, const std::string& dir);

// The tool's own program (the one tool lookup's) with the arguments, the
// account environment applied (the folder is created) and colour hints off;
// standard input is the null device, the output streams are the caller's to
// set. Throws AccountFolderError, app::ToolMissing.
platform::ProcessSpec account_cli_command(const std::string& tool, const std::string& dir,
                                          const std::vector<std::string>& args);

// A started account child, which account_processes_kill_all ends while this
// object lives. Not thread-safe: its owner guards it.
class TrackedChild {
public:
    explicit TrackedChild(platform::ChildProcess child);
    ~TrackedChild();
    TrackedChild(const TrackedChild&) = delete;
    TrackedChild& operator=(const TrackedChild&) = delete;

    platform::ChildProcess& process() { return child_; }
    // SIGKILL to the child's session (its process group) and every descendant
    // that left it; returns without waiting. Thread-safe.
    void kill() const { killer_.kill(); }
    // Waits until the child has ended, without reaping it: at most `bound`,
    // or for as long as it runs. Whether it has ended. Thread-safe.
    bool wait_ended(std::optional<std::chrono::milliseconds> bound) const;

private:
    platform::ChildProcess child_;
    std::shared_ptr<const platform::Fd> pidfd_;
    platform::SessionKiller killer_;
    std::uint64_t id_;
};

// The account environment (the folder is created) and colour hints off.
// Throws AccountFolderError.
void account_env_set(platform::ProcessSpec& launch, const std::string& tool, const std::string& dir);

struct ToolRun {
    int status = 0;  // as waitpid gives it
    std::string out;
    std::string err;
};

// Starts the child, reads its piped output streams to their end and reaps it,
// without a time limit. While it runs, account_processes_kill_all ends it.
// Throws std::system_error when it cannot be started.
ToolRun account_tool_run(const platform::ProcessSpec& launch);

// Whether the run exited by itself with status 0.
bool exited_ok(int status);

// Ends every account tool run and login now running, with everything they
// started. For the exit clean-up.
void account_processes_kill_all();

}  // namespace kestrova::accounts
