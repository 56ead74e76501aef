#include "git/git_runner.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::git {

namespace {

// Below this many bytes a second an HTTP transfer counts as silent.
constexpr int kLowSpeedBytes = 1000;

std::string subcommand_of(std::string_view program, const std::vector<std::string>& args) {
    std::string command(program);
    if (!args.empty()) command += " " + args.front();
    return command;
}

std::string duration_text(std::chrono::milliseconds limit) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit);
    if (minutes.count() > 0 && minutes == limit)
        return fmt::format("{} minuto{}", minutes.count(), minutes.count() == 1 ? "" : "s");
    return fmt::format("{} s", std::chrono::ceil<std::chrono::seconds>(limit).count());
}

// Whether the user chose how git runs ssh: then their command runs unchanged.
bool ssh_command_chosen(const std::filesystem::path& folder) {
    for (const char* name : {"GIT_SSH_COMMAND", "GIT_SSH"})
        if (const char* value = std::getenv(name); value && *value) return true;
    const GitResult configured = run_git(folder, {"config", "--get", "core.sshCommand"});
    return configured.ok && !unicode_trim(configured.text).empty();
}

// What git's transports print when they gave up on a silent remote: libcurl's
// low-speed cut, ssh's connect and keep-alive time-outs.
bool remote_went_silent(std::string_view err) {
    for (std::string_view sign : {"Operation too slow", "Connection timed out", "Timeout, server"})
        if (err.find(sign) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string time_limit_message(std::string_view program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
    return fmt::format("{} passou de {} sem terminar e foi interrompido.", subcommand_of(program, args),
                       duration_text(limit));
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
    launch.cwd = folder;
    launch.env_set["GIT_TERMINAL_PROMPT"] = "0";
    std::optional<std::chrono::milliseconds> limit;
    if (const auto& network = options.network) {
        const auto silence = std::max<long long>(1, network->silence.count());
        launch.argv.insert(launch.argv.end(), {"-c", fmt::format("http.lowSpeedLimit={}", kLowSpeedBytes), "-c",
                                               fmt::format("http.lowSpeedTime={}", silence)});
        // ssh gives up after its second unanswered keep-alive.
        if (!ssh_command_chosen(folder))
            launch.env_set["GIT_SSH_COMMAND"] =
                fmt::format("ssh -o ConnectTimeout={} -o ServerAliveInterval={} -o ServerAliveCountMax=1", silence,
                            (silence + 1) / 2);
        limit = network->total;
    }
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    if (options.index_file) launch.env_set["GIT_INDEX_FILE"] = options.index_file->string();
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, limit);
    } catch (const std::system_error& error) {
        return {false, std::string("Git indisponível: ") + error.code().message()};
    }
    if (run.timed_out) return {false, time_limit_message("git", args, *limit)};
    if (platform::exited_zero(run.status)) return {true, utf8_lossy(run.out)};
    if (options.network && remote_went_silent(run.err))
        return {false, fmt::format("O remoto não respondeu por {} s e o {} foi interrompido. Verifique a conexão "
                                   "e o endereço do remoto.",
                                   options.network->silence.count(), subcommand_of("git", args))};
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
