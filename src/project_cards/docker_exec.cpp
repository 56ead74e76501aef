#include "project_cards/docker_exec.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/exe_lookup.hpp"
#include "platform/process_tree.hpp"
#include "project_cards/docker_project.hpp"
#include "project_cards/strip_ansi.hpp"

namespace kestrova::project_cards {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTextBytes = 20000;
constexpr const char* kClosingText = "O Kestrova está encerrando.";

// Set by the exit: runs under way end, and none starts.
std::atomic<bool> closing{false};
// What a run keeps of each stream while reading: its end. The text shows at
// most the last 20,000 bytes; a compose configuration read whole is far smaller.
constexpr std::size_t kKeptBytes = 1u << 20;

struct Explanation {
    std::vector<std::string_view> phrases;
    std::string_view text;
};

// docker 20.10 and 28 without the compose plugin print "unknown flag: --ansi"
// or "unknown command: docker compose"; without a login "no basic auth credentials".
const std::array<Explanation, 4>& explanations() {
    static const std::array<Explanation, 4> groups{{
        {{"permission denied while trying to connect to the docker"},
         "Seu usuário não tem acesso ao Docker. Entre no grupo docker (sudo usermod -aG docker $USER), abra a "
         "sessão de novo e tente outra vez."},
        {{"cannot connect to the docker daemon", "is the docker daemon running", "failed to connect to the docker api",
          "daemon is running"},
         "O Docker não está rodando. Inicie o serviço (sudo systemctl start docker) e tente de novo; se ele já roda, "
         "confira se seu usuário está no grupo docker."},
        {{"denied: requested access", "unauthorized", "authentication required", "no basic auth credentials"},
         "O registry recusou o acesso. Rode docker login no terminal com a conta certa e tente de novo."},
        {{"'compose' is not a docker command", "unknown command \"compose\"", "unknown flag: --ansi",
          "unknown command: docker compose"},
         "Este Docker não tem o docker compose. Instale o plugin (pacote docker-compose-plugin ou docker-compose-v2) e "
         "tente de novo."},
    }};
    return groups;
}

// Where the last `keep` bytes of the text begin, moved past a cut character.
std::size_t end_start(std::string_view text, std::size_t keep) {
    std::size_t cut = text.size() - keep;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) ++cut;
    return cut;
}

void keep_end(std::string& bytes) {
    if (bytes.size() > kKeptBytes) bytes.erase(0, end_start(bytes, kKeptBytes));
}

std::string read_end(platform::Fd fd) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Trimmed in steps, so long output is not moved on every read.
        if (bytes.size() > 2 * kKeptBytes) keep_end(bytes);
    }
    keep_end(bytes);
    return utf8_lossy(bytes);
}

std::string bounded(std::string text) {
    if (text.size() <= kTextBytes) return text;
    return "…" + text.substr(end_start(text, kTextBytes));
}

std::uint64_t elapsed_ms(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

DockerExecResult failed(std::string text, Clock::time_point start) {
    return {std::move(text), "", elapsed_ms(start), false};
}

// A failed run's output is the docker CLI's own English: it goes after a
// Portuguese lead that says what to do, under a heading that says whose it is.
std::string explained(const std::string& output) {
    const std::string own = output.empty() ? "" : "Saída do docker:\n" + output;
    const std::string lower = unicode_lower(output);
    for (const auto& group : explanations())
        for (const auto phrase : group.phrases)
            if (lower.find(phrase) != std::string::npos) return std::string(group.text) + "\n\n" + own;
    return "O docker terminou com erro. O motivo está na saída dele, abaixo: corrija o que ela aponta e tente de "
           "novo." +
           (own.empty() ? "" : "\n\n" + own);
}

// How long the client may take to print its help.
constexpr std::chrono::seconds kHelpLimit{30};

// A client without BuildKit (docker 23 and later without buildx, or a compose
// plugin older than its global flag) refuses "--progress" instead of ignoring
// it: keep the flag only when the command's own help offers it.
std::vector<std::string> accepted_args(const records::DockerLink& card, std::vector<std::string> args) {
    const auto flag = std::find(args.begin(), args.end(), "--progress");
    if (flag == args.end() || std::next(flag) == args.end()) return args;
    std::vector<std::string> help(args.begin(), flag);
    help.emplace_back("--help");
    const auto answer = docker_exec(card, help, kHelpLimit);
    if (!answer.ok || answer.stdout_text.find("--progress") == std::string::npos) args.erase(flag, flag + 2);
    return args;
}

}  // namespace

std::optional<std::string> docker_program() {
    if (auto found = platform::find_exe_in_path("docker")) return found->string();
    for (const char* path : {"/usr/local/bin/docker", "/usr/bin/docker"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) && ::access(path, X_OK) == 0)
            return std::string(path);
    }
    return std::nullopt;
}

DockerExecResult docker_exec(const records::DockerLink& card, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const auto program = docker_program();
    if (!program)
        return failed(
            "O Docker não está instalado. Instale-o (pacote docker.io ou docker-ce) e abra o Kestrova de novo.", start);
    const auto folder = docker_card_folder(card);
    if (!folder) return failed("A pasta do card não existe.", start);
    if (closing) return failed(kClosingText, start);

    platform::ProcessSpec launch;
    launch.argv = {*program};
    const auto accepted = accepted_args(card, args);
    launch.argv.insert(launch.argv.end(), accepted.begin(), accepted.end());
    launch.cwd = *folder;
    launch.env_set = {{"DOCKER_CLI_HINTS", "false"}, {"NO_COLOR", "1"}};
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    std::optional<platform::ChildProcess> child;
    std::future<std::string> out;
    std::future<std::string> err;
    try {
        child.emplace(platform::spawn_process(launch));
        out = std::async(std::launch::async, read_end, std::move(child->stdout_fd()));
        err = std::async(std::launch::async, read_end, std::move(child->stderr_fd()));
    } catch (const std::system_error& e) {
        // Without its readers the run cannot be shown: nothing is left running.
        if (child) platform::taskkill_process_tree(*child);
        return failed("Não foi possível executar o docker: " + e.code().message(), start);
    }

    std::optional<int> status;
    bool stopped = false;
    bool ended_by_exit = false;
    for (;;) {
        const auto used = Clock::now() - start;
        ended_by_exit = closing;
        if (used > limit || ended_by_exit) {
            // The compose and buildx plugins outlive a killed CLI and hold its pipes: the whole group goes.
            platform::taskkill_process_tree(*child);
            stopped = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - used) + std::chrono::milliseconds(1);
        status = child->wait_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(100), left));
        if (status) break;
    }
    const std::string out_text = out.get();
    const std::string err_text = err.get();
    std::string merged = out_text + (!out_text.empty() && !err_text.empty() ? "\n" : "") + err_text;
    std::string text = bounded(std::string(unicode_trim(strip_ansi(merged, true))));
    const bool ok = !stopped && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (stopped) {
        if (!text.empty()) text = "Saída do docker:\n" + text + "\n";
        text += ended_by_exit ? "[parado porque o Kestrova está encerrando]"
                              : "[parado pelo Kestrova depois de " + std::to_string(limit.count() / 1000) + " s]";
    } else if (!ok) {
        text = explained(text);
    }
    return {std::move(text), out_text, elapsed_ms(start), ok};
}

void docker_exec_close() { closing = true; }

bool docker_exec_closing() { return closing; }

}  // namespace kestrova::project_cards
