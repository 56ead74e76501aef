#include "git/git_runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <system_error>

#include <fmt/format.h>

#include "base/foreign_text.hpp"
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

// A line of git's progress (its own or the remote's): a meter such as
// "Counting objects:  50% (1/2)" or "Enumerating objects: 53, done.", or the
// pack's "Total 52 (delta 1), ..." and "Delta compression using up to 8 threads".
bool progress_line(std::string_view line) {
    static const std::regex meter(
        R"(^(remote: )?(([^:]+): +[0-9]+(% \([0-9]+/[0-9]+\))?(,.*)?|Total [0-9]+ \(delta [0-9]+\).*|Delta compression using up to [0-9]+ threads\.?)\s*$)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(line.begin(), line.end(), match, meter)) return false;
    const std::string title = match[3].str();
    return title != "fatal" && title != "error" && title != "warning" && title != "hint";
}

// A network run's error output without its progress: each line as a terminal
// would leave it (after its last carriage return), progress lines left out.
std::string without_progress(std::string_view err) {
    std::string kept;
    for (std::size_t start = 0; start < err.size();) {
        const auto end = std::min(err.find('\n', start), err.size());
        std::string_view line = err.substr(start, end - start);
        if (const auto cr = line.rfind('\r'); cr != std::string_view::npos) line.remove_prefix(cr + 1);
        if (!line.empty() && !progress_line(line)) kept.append(line).append("\n");
        start = end + 1;
    }
    return kept;
}

}  // namespace

std::string time_limit_message(std::string_view program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
    return fmt::format("{} passou de {} sem terminar e foi interrompido.", subcommand_of(program, args),
                       duration_text(limit));
}

// git writes in English: what it said follows a sentence of ours.
std::string failure_text(const std::string& err, const std::string& out, std::string fallback) {
    for (const std::string* stream : {&err, &out}) {
        const std::string decoded = utf8_lossy(*stream);
        if (const auto text = unicode_trim(decoded); !text.empty())
            return said_by(says_no_connection(text)
                               ? "O git não conseguiu se conectar ao remoto: confira a internet, o proxy ou o endereço "
                                 "do remoto."
                               : "O git respondeu com erro.",
                           "git", text);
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
    std::optional<std::chrono::milliseconds> silence;
    std::vector<std::string> command = args;
    if (const auto& network = options.network) {
        const auto silence_s = std::max<long long>(1, network->silence.count());
        launch.argv.insert(launch.argv.end(), {"-c", fmt::format("http.lowSpeedLimit={}", kLowSpeedBytes), "-c",
                                               fmt::format("http.lowSpeedTime={}", silence_s)});
        // ssh gives up after its second unanswered keep-alive.
        if (!ssh_command_chosen(folder))
            launch.env_set["GIT_SSH_COMMAND"] =
                fmt::format("ssh -o ConnectTimeout={} -o ServerAliveInterval={} -o ServerAliveCountMax=1", silence_s,
                            (silence_s + 1) / 2);
        limit = network->total;
        // Whatever the transport, a remote that sends nothing leaves git's
        // progress still: that silence ends the run.
        silence = std::chrono::seconds(silence_s);
        if (!command.empty()) command.insert(command.begin() + 1, "--progress");
    }
    launch.argv.insert(launch.argv.end(), command.begin(), command.end());
    if (options.index_file) launch.env_set["GIT_INDEX_FILE"] = options.index_file->string();
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, limit, {}, nullptr, silence);
    } catch (const std::system_error& error) {
        return {false, std::string("Git indisponível: ") + error.code().message()};
    }
    if (run.cancelled)
        return {false,
                fmt::format("O {} foi interrompido: o Kestrova está sendo encerrado.", subcommand_of("git", args))};
    if (run.timed_out) return {false, time_limit_message("git", args, *limit)};
    if (platform::exited_zero(run.status)) return {true, utf8_lossy(run.out)};
    if (options.network && (run.silent || remote_went_silent(run.err)))
        return {false, fmt::format("O remoto não respondeu por {} s e o {} foi interrompido. Verifique a conexão "
                                   "e o endereço do remoto.",
                                   options.network->silence.count(), subcommand_of("git", args))};
    const std::string first = args.empty() ? std::string() : args.front();
    return {false,
            failure_text(options.network ? without_progress(run.err) : run.err, run.out, "git " + first + " falhou.")};
}

std::string git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const GitRunOptions& options) {
    GitResult result = run_git(folder, args, options);
    if (!result.ok) throw GitError(result.text);
    return std::move(result.text);
}

}  // namespace kestrova::git
