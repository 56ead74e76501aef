#include "git/git_runner.hpp"

#include <system_error>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::git {

std::string time_limit_message(std::string_view program, const std::vector<std::string>& args) {
    std::string command(program);
    if (!args.empty()) command += " " + args.front();
    return command + " passou de 10 minutos sem terminar e foi interrompido.";
}

// git writes in English: what it said follows a lead that names it.
std::string failure_text(const std::string& err, const std::string& out, std::string fallback) {
    for (const std::string* stream : {&err, &out}) {
        const std::string decoded = utf8_lossy(*stream);
        if (const auto text = unicode_trim(decoded); !text.empty())
            return "O git respondeu com erro: " + std::string(text);
    }
    return fallback;
}

GitResult run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const GitRunOptions& options) {
    platform::ProcessSpec launch;
    launch.argv = {"git"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = folder;
    launch.env_set["GIT_TERMINAL_PROMPT"] = "0";
    if (options.index_file) launch.env_set["GIT_INDEX_FILE"] = options.index_file->string();
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, options.limit);
    } catch (const std::system_error& error) {
        return {false, std::string("Git indisponível: ") + error.code().message()};
    }
    if (run.timed_out) return {false, time_limit_message("git", args)};
    if (platform::exited_zero(run.status)) return {true, utf8_lossy(run.out)};
    const std::string first = args.empty() ? std::string() : args.front();
    return {false, failure_text(run.err, run.out, "git " + first + " falhou.")};
}

std::string git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const GitRunOptions& options) {
    GitResult result = run_git(folder, args, options);
    if (!result.ok) throw GitError(result.text);
    return std::move(result.text);
}

}  // namespace kestrova::git
