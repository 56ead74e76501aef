#include "project_cards/log_followers.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"
#include "platform/process_tree.hpp"
#include "project_cards/log_cards.hpp"
#include "project_cards/log_file_follow.hpp"

namespace kestrova::project_cards {

namespace {

using namespace std::chrono_literals;

// The card's process, out of its slot (a child cannot be reassigned, only moved out).
std::optional<platform::ChildProcess> take_child(LogCardState& card) {
    std::lock_guard lock(card.child_mutex);
    std::optional<platform::ChildProcess> taken;
    if (card.child) taken.emplace(std::move(*card.child));
    card.child.reset();
    return taken;
}

using ReadersLeft = std::shared_ptr<std::atomic<int>>;

// Where pending output without a line feed is cut: after its last carriage
// return (a progress bar's last whole state), else before a character the
// read may have split.
std::size_t pending_cut(std::string_view line) {
    if (const auto cr = line.rfind('\r'); cr != std::string_view::npos && cr > 0) return cr + 1;
    const std::size_t cut = utf8_floor(line, line.size() - 1);
    return cut > 0 ? cut : line.size();
}

// One line at a time, up to and including its line feed, until the pipe ends.
// Output that never ends a line goes in pieces of about kLogPendingBytes.
void log_pipe_reader(platform::Fd pipe, LogCard card, ReadersLeft left) {
    std::string line;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            line.append(chunk.substr(0, end + 1));
            log_card_append(*card, utf8_lossy(line));
            line.clear();
            chunk.remove_prefix(end + 1);
        }
        line.append(chunk);
        while (line.size() > kLogPendingBytes) {
            const std::size_t cut = pending_cut(line);
            log_card_append(*card, utf8_lossy(std::string_view(line).substr(0, cut)));
            line.erase(0, cut);
        }
    }
    if (!line.empty()) log_card_append(*card, utf8_lossy(line));
    --*left;
}

// A signal death reads as 128 + the signal, as shells report it.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

void log_exit_waiter(LogCard card, StopFlag stop, ReadersLeft readers) {
    for (;;) {
        std::this_thread::sleep_for(300ms);
        if (*stop) return;
        std::optional<int> status;
        {
            std::lock_guard lock(card->child_mutex);
            if (!card->child) return;
            // Once reaped the child stays: a stop or a removal still ends what
            // the command left running.
            status = card->child->try_wait();
            if (!status) continue;
        }
        // The readers append the last output first; a descendant that keeps
        // the pipes open is not waited for beyond a short bound.
        std::this_thread::sleep_for(150ms);
        for (int i = 0; i < 200 && *readers > 0; ++i) std::this_thread::sleep_for(10ms);
        card->running = false;
        log_card_mark(*card, "processo encerrado (código " + std::to_string(exit_code_of(*status)) + ")");
        return;
    }
}

std::optional<std::string> log_command_start(const records::LogLink& link, const LogCard& card, const StopFlag& stop,
                                             const std::string& command) {
    const std::string folder(unicode_trim(link.cwd));
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) return "A pasta " + folder + " não existe.";
    platform::ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", command};
    if (!folder.empty()) launch.cwd = folder;
    launch.env_set = {{"NO_COLOR", "1"}, {"FORCE_COLOR", "0"}};
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(platform::spawn_process(launch));
    } catch (const std::system_error& e) {
        return "Não foi possível iniciar o comando: " + e.code().message();
    }
    const ReadersLeft readers = std::make_shared<std::atomic<int>>(2);
    try {
        std::thread(log_pipe_reader, std::move(child->stdout_fd()), card, readers).detach();
        std::thread(log_pipe_reader, std::move(child->stderr_fd()), card, readers).detach();
        {
            std::lock_guard lock(card->child_mutex);
            card->child.reset();
            card->child.emplace(std::move(*child));
        }
        card->running = true;  // before the waiter, which may clear it
        std::thread(log_exit_waiter, card, stop, readers).detach();
    } catch (const std::system_error& e) {
        // Without its threads the card cannot follow the command: nothing is left running.
        card->running = false;
        auto orphan = take_child(*card);
        if (orphan) platform::taskkill_process_tree(*orphan);
        if (child && !child->reaped()) platform::taskkill_process_tree(*child);
        return "Não foi possível iniciar o comando: " + e.code().message();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> log_card_start(LogCards& cards, const records::LogLink& link) {
    if (!log_card_id_is_valid(link.id)) return "Card de log inválido.";
    const bool command = log_link_is_command(link);
    if (!log_link_is_valid(link)) return command ? "Informe o comando do log." : "Escolha o arquivo de log.";
    const LogCard card = cards.entry(link.id);
    std::lock_guard start(card->start_mutex);
    if (cards.closed()) return std::string(kProgramEnding);
    if (card->running) return std::nullopt;
    const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(card->stop_mutex);
        card->stop_flag = stop;
    }
    if (!command) {
        const std::string path(unicode_trim(link.path));
        log_card_mark(*card, "acompanhando " + path);
        try {
            std::thread(log_file_follow, path, card, stop).detach();
        } catch (const std::system_error& e) {
            return "Não foi possível acompanhar o arquivo: " + e.code().message();
        }
        card->running = true;
        return std::nullopt;
    }
    const std::string text(unicode_trim(link.command));
    log_card_mark(*card, "iniciando: " + text);
    return log_command_start(link, card, stop, text);
}

void log_card_stop(const LogCards& cards, const std::string& id) {
    const LogCard card = cards.lookup(id);
    if (!card) return;
    // A start under way ends first, and is stopped with the rest.
    std::lock_guard start(card->start_mutex);
    {
        std::lock_guard lock(card->stop_mutex);
        *card->stop_flag = true;
    }
    auto child = take_child(*card);
    const bool was_running = card->running.exchange(false);
    if (child) platform::taskkill_process_tree(*child);
    if (was_running) log_card_mark(*card, "parado");
}

void log_card_remove(LogCards& cards, const std::string& id) {
    log_card_stop(cards, id);
    cards.forget(id);
}

void log_cards_stop_all(LogCards& cards) {
    cards.close();
    for (const auto& [id, card] : cards.list()) log_card_stop(cards, id);
}

}  // namespace kestrova::project_cards
