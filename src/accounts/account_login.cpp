#include "accounts/account_login.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/account_status.hpp"
#include "accounts/account_tool.hpp"
#include "accounts/account_usage.hpp"
#include "base/thread_group.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/sigpipe_block.hpp"

namespace kestrova::accounts {

namespace {

using nlohmann::json;

// How much one read of a login's output takes.
constexpr std::size_t kReadChunk = 4096;
// How often the waiter looks at a login that has not ended (it wakes at once
// when the login ends).
constexpr std::chrono::milliseconds kWaiterPoll{300};
// The longest code a login accepts, in bytes.
constexpr std::size_t kMaxCodeBytes = 4000;
// An output line never ends in a login that prints without line feeds: only
// its last bytes are kept for the code prompt.
constexpr std::size_t kMaxPendingBytes = 65536;
constexpr std::size_t kKeptPendingBytes = 4096;
// The tool's last words passed on with a failed login, in characters.
constexpr std::size_t kMaxSaidChars = 300;
// How long an ended login's output may take to be read to its end (a child
// the tool left behind may hold it open).
constexpr std::chrono::milliseconds kOutputEndWait{3000};

struct LoginProcess {
    explicit LoginProcess(platform::ChildProcess child) : child(std::move(child)) {}
    std::mutex mutex;
    TrackedChild child;
};

struct LoginEntry {
    std::shared_ptr<LoginProcess> process;
    platform::Fd stdin_fd;
};

struct LoginRegistry {
    std::mutex mutex;
    std::map<std::string, LoginEntry> logins;
};

LoginRegistry& account_login_registry() {
    static auto* const registry = new LoginRegistry;
    return *registry;
}

// Each login's two output readers and its waiter.
ThreadGroup& login_threads() {
    static auto* const threads = new ThreadGroup;
    return *threads;
}

// The login's whole process group and the children that left it, then its input.
void end_login(LoginEntry& entry) {
    {
        std::lock_guard lock(entry.process->mutex);
        entry.process->child.kill();
    }
    entry.stdin_fd.reset();
}

// What the login's two output streams found: the login page's address, sent
// once, and the last line the tool wrote, its word when the login fails.
struct LoginOutput {
    std::mutex mutex;
    std::condition_variable ended;
    int readers = 2;
    bool url_sent = false;
    std::string last_line;
};

// Counts a reader out when it returns, however it returns.
struct ReaderDone {
    std::shared_ptr<LoginOutput> output;
    ~ReaderDone() {
        {
            std::lock_guard lock(output->mutex);
            --output->readers;
        }
        output->ended.notify_all();
    }
};

void send_quietly(const LoginSink& send, const json& message) {
    try {
        send(message);
    } catch (const std::exception&) {
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void account_login_output_reader(platform::Fd fd, std::shared_ptr<LoginOutput> output, LoginSink send) {
    const ReaderDone done{output};
    std::string pending;
    bool code_sent = false;
    char buffer[kReadChunk];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending += utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(n)));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            const auto at = line.find("https://");
            std::lock_guard lock(output->mutex);
            if (at == std::string::npos) {
                const std::string_view said = unicode_trim(line);
                if (!said.empty() && unicode_lower(said).find("paste code") == std::string::npos)
                    output->last_line = said;
                continue;
            }
            auto stop = at;
            while (stop < line.size() && !is_space(line[stop])) ++stop;
            if (output->url_sent) continue;
            output->url_sent = true;
            send_quietly(send, json{{"type", "url"}, {"url", line.substr(at, stop - at)}});
        }
        if (pending.size() > kMaxPendingBytes)
            pending.erase(0, utf8_floor(pending, pending.size() - kKeptPendingBytes));
        if (!code_sent && unicode_lower(pending).find("paste code") != std::string::npos) {
            send_quietly(send, json{{"type", "code"}});
            code_sent = true;
        }
    }
}

void account_login_waiter(const std::string& dir, const std::string& tool, std::shared_ptr<LoginProcess> process,
                          std::shared_ptr<LoginOutput> output, LoginSink send) {
    bool success = false;
    while (true) {
        process->child.wait_ended(kWaiterPoll);
        std::lock_guard lock(process->mutex);
        if (const auto status = process->child.process().try_wait()) {
            success = exited_ok(*status);
            break;
        }
    }
    {
        auto& registry = account_login_registry();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.logins.find(dir);
        if (it != registry.logins.end() && it->second.process == process) registry.logins.erase(it);
    }
    json status = nullptr;
    try {
        status = account_status_read(tool, dir);
    } catch (const std::exception&) {
    }
    const bool logged_in = status.is_object() && status["loggedIn"] == true;
    if (logged_in) {
        try {
            account_usage_read(tool, dir);
        } catch (const std::exception&) {
        }
    }
    json done = {{"type", "done"}, {"ok", success && logged_in}, {"status", status}};
    // A refused login (a wrong code) in the tool's own words, for the page to lead in.
    if (!done["ok"].get<bool>()) {
        std::unique_lock lock(output->mutex);
        output->ended.wait_for(lock, kOutputEndWait, [&] { return output->readers == 0; });
        if (!output->last_line.empty()) done["said"] = std::string(utf8_first_chars(output->last_line, kMaxSaidChars));
    }
    send_quietly(send, done);
}

// Writes without blocking (the registry's lock is held) and without a
// SIGPIPE when the login closed its input; the system's text on failure.
std::optional<std::string> write_line(int fd, const std::string& line) {
    ssize_t n;
    int error;
    {
        platform::SigpipeBlock block;
        do {
            n = ::write(fd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        error = errno;
    }
    // A line within PIPE_BUF goes whole or not at all.
    if (n < 0) return std::generic_category().message(error);
    if (static_cast<std::size_t>(n) != line.size()) return std::generic_category().message(EAGAIN);
    return std::nullopt;
}

bool holds_control(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

void account_login(const std::string& tool, const std::string& dir, LoginSink send) {
    account_command_check(tool, dir);
    auto& registry = account_login_registry();
    {
        std::lock_guard lock(registry.mutex);
        if (auto it = registry.logins.find(dir); it != registry.logins.end()) {
            auto earlier = std::move(it->second);
            registry.logins.erase(it);
            end_login(earlier);
        }
    }
    auto launch = account_cli_command(
        tool, dir, tool == "codex" ? std::vector<std::string>{"login"} : std::vector<std::string>{"auth", "login"});
    launch.stdin_mode = platform::Stdio::pipe;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    std::shared_ptr<LoginProcess> process;
    try {
        process = std::make_shared<LoginProcess>(platform::spawn_process(launch));
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível iniciar o login: " + e.code().message());
    }
    auto& child = process->child.process();
    platform::Fd out = std::move(child.stdout_fd());
    platform::Fd err = std::move(child.stderr_fd());
    platform::Fd in = std::move(child.stdin_fd());
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(registry.mutex);
        auto& slot = registry.logins[dir];
        // A login started meanwhile for the folder is ended too, never left behind.
        if (slot.process) end_login(slot);
        slot = LoginEntry{process, std::move(in)};
    }
    const auto output = std::make_shared<LoginOutput>();
    try {
        auto& threads = login_threads();
        threads.start([out = std::move(out), output, send]() mutable {
            account_login_output_reader(std::move(out), output, send);
        });
        threads.start([err = std::move(err), output, send]() mutable {
            account_login_output_reader(std::move(err), output, send);
        });
        threads.start([dir, tool, process, output, send] { account_login_waiter(dir, tool, process, output, send); });
    } catch (const std::system_error& e) {
        std::lock_guard lock(registry.mutex);
        const auto it = registry.logins.find(dir);
        if (it != registry.logins.end() && it->second.process == process) {
            end_login(it->second);
            registry.logins.erase(it);
        }
        throw UserError("Não foi possível iniciar o login: " + e.code().message());
    }
}

void account_login_code(const std::string& dir, const std::string& code) {
    const std::string_view trimmed = unicode_trim(code);
    // A code is one line: a line break would answer the tool's later prompts.
    if (trimmed.empty() || trimmed.size() > kMaxCodeBytes || holds_control(trimmed))
        throw UserError("Código inválido.");
    auto& registry = account_login_registry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.logins.find(dir);
    if (it == registry.logins.end()) throw UserError("Nenhum login em andamento para esta conta.");
    if (auto error = write_line(it->second.stdin_fd.get(), std::string(trimmed) + "\n"))
        throw UserError("Não foi possível enviar o código: " + *error);
}

void account_login_cancel(const std::string& dir) {
    auto& registry = account_login_registry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.logins.find(dir);
    if (it == registry.logins.end()) return;
    end_login(it->second);
    registry.logins.erase(it);
}

bool account_login_threads_wait(std::chrono::milliseconds bound) { return login_threads().wait_all(bound); }

}  // namespace kestrova::accounts
