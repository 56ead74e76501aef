/*
 * Runs gh with captured output and turns each outcome into a GitResult: the decoded output on
 * success, a sentence for the user otherwise. run_gh sorts out start failures, timeouts and exit
 * codes in that order, and gh_failure_text words the non-zero exits from stderr.
 */
#include "git/gh_runner.hpp"

#include <cerrno>
#include <system_error>

#include "base/foreign_text.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::git {

std::string gh_failure_text(std::string_view err) {
    const std::string decoded = utf8_lossy(err);
    const std::string text(unicode_trim(decoded));
    const std::string lower = unicode_lower(text);
    const auto mentions = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The tests go from specific to general and the first match wins, so a message that mentions
    // authentication is reported as a missing login even if it also speaks of remotes or the
    // connection.
    if (mentions("gh auth login") || mentions("not logged") || mentions("authentication"))
        return std::string(kGhNotLoggedIn);
    if (mentions("none of the git remotes") || mentions("no git remotes"))
        return "O remoto deste repositório não é do GitHub.";
    if (text.empty()) return "O gh falhou sem mensagem.";
    return said_by(says_no_connection(text) ? "O gh não conseguiu se conectar ao GitHub: confira a internet ou o proxy."
                                            : "O gh respondeu com erro.",
                   "gh", text);
}

GitResult run_gh(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 const GhRunOptions& options) {
    platform::ProcessSpec launch;
    launch.argv = {"gh"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = folder;
    // GIT_TERMINAL_PROMPT is for the git processes gh may start: with no one to answer, a
    // credential prompt would hang until the time limit.
    launch.env_set = {
        {"GH_PROMPT_DISABLED", "1"}, {"GH_NO_UPDATE_NOTIFIER", "1"}, {"NO_COLOR", "1"}, {"GIT_TERMINAL_PROMPT", "0"}};
    launch.stdin_mode = platform::Stdio::null;
    // Discarded output goes to the null device, so a successful run then returns no output text.
    // stderr stays on a pipe either way, because the failure sentence is built from it.
    launch.stdout_mode = options.discard_output ? platform::Stdio::null : platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, options.limit);
    } catch (const std::system_error& error) {
        if (error.code().value() == ENOENT) return {false, std::string(kGhMissing)};
        return {false, "Não foi possível rodar o gh: " + error.code().message()};
    }
    // Tested before the exit status, so a run that was cut off is reported as a timeout and not as
    // an error of gh.
    if (run.timed_out) return {false, time_limit_message("gh", args, options.limit)};
    if (platform::exited_zero(run.status)) return {true, utf8_lossy(run.out)};
    return {false, gh_failure_text(run.err)};
}

}  // namespace kestrova::git
