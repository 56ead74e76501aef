#include "terminals/terminal_account_rotate.hpp"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "terminals/terminal_launch.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {

namespace {

// The size of the new terminal when the old one's cannot be read.
constexpr platform::PtySize kFallbackSize{32, 120};

// A yellow line of ours inside the terminal, written as its own output.
void show_notice(TerminalStream& stream, const std::string& message) {
    const std::string bytes = "\r\n\x1b[33m[Kestrova] " + message + "\x1b[0m\r\n";
    stream.output({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The table's entry when it is still this very terminal, neither killed (the
// user closed it) nor replaced by another; nothing otherwise.
TerminalSession* this_terminal(Terminals::Locked& table, const TerminalRotation& rotation) {
    TerminalSession* session = table.find(rotation.request.id);
    if (!session || session->ended != rotation.ended || *session->ended) return nullptr;
    return session;
}

std::shared_ptr<TerminalStream> stream_while_running(const TerminalRotation& rotation) {
    auto table = rotation.terminals->lock();
    if (!table) return nullptr;
    TerminalSession* session = this_terminal(*table, rotation);
    return session ? session->stream : nullptr;
}

// Takes the terminal out of the table, marked replaced first so that its end
// is not reported as an exit; nothing when the user closed or restarted it.
std::unique_ptr<TerminalSession> take_for_replacement(const TerminalRotation& rotation) {
    auto table = rotation.terminals->lock();
    if (!table || !this_terminal(*table, rotation)) return nullptr;
    *rotation.replaced = true;
    return table->take_same(rotation.request.id, rotation.ended.get());
}

std::string old_account_label(const LaunchServices& services, const TerminalRequest& request) {
    for (const auto& account : request.account_pool)
        if (account.dir == request.account->dir) return services.pool_account_label(account);
    return "atual";
}

// The conversation the terminal runs now: Codex's from the files that appeared
// since the start, Claude Code's from its process file; else the one it started with.
std::optional<std::string> running_conversation(const TerminalRotation& rotation, const TerminalSession& session) {
    const LaunchServices& services = *rotation.services;
    const TerminalAccount& account = *rotation.request.account;
    if (account.tool == "codex")
        return services.codex_session_id_find(account.dir, rotation.request.cwd, rotation.codex_files,
                                              rotation.conversation);
    if (session.process_id)
        if (auto found = services.claude_session_id_for_pid(account.dir, *session.process_id)) return found;
    return rotation.conversation;
}

platform::PtySize size_of(const TerminalSession& session) {
    try {
        return session.master->size();
    } catch (const std::system_error&) {
        return kFallbackSize;
    }
}

}  // namespace

bool terminal_account_rotate(const TerminalRotation& rotation, AccountSignal signal, Terminals::ThreadMark mark) {
    std::optional<Terminals::ThreadMark> held(std::move(mark));
    if (!rotation.request.account) return false;
    const LaunchServices& services = *rotation.services;
    const TerminalAccount& account = *rotation.request.account;
    if (!services.account_check(signal, account.tool, account.dir)) return false;
    const bool login = signal == AccountSignal::login_failure;
    if (login)
        services.account_mark_no_login(account.dir);
    else
        services.account_mark_limited(account.dir);
    const std::string reason = login ? "conta sem login" : "limite atingido";
    const std::string old_label = old_account_label(services, rotation.request);

    const auto next = services.pool_account_pick_next(rotation.request.account_pool, account.dir);
    if (!next) {
        if (auto stream = stream_while_running(rotation))
            show_notice(
                *stream,
                fmt::format("Rodízio de contas: {} na conta {} e nenhuma outra conta do rodízio está disponível.",
                            reason, old_label));
        // The exit need not wait for a pause that only holds this thread.
        held.reset();
        if (rotation.pause)
            rotation.pause(kNoAccountWait);
        else
            std::this_thread::sleep_for(kNoAccountWait);
        return false;
    }

    auto old = take_for_replacement(rotation);
    if (!old) return true;
    const auto conversation = running_conversation(rotation, *old);
    const platform::PtySize size = size_of(*old);
    (void)terminal_kill_child(*old);
    const auto stream = old->stream;
    old.reset();

    const bool carried =
        conversation && services.account_carry_session(account.tool, *conversation, account.dir, next->dir);
    show_notice(*stream,
                fmt::format("Rodízio de contas: {} na conta {}; continuando na conta {}{}.", reason, old_label,
                            services.pool_account_label(*next),
                            carried ? " com a mesma conversa" : " (nova conversa: o histórico não pôde ser levado)"));
    TerminalRequest moved = rotation.request;
    moved.account->dir = next->dir;
    try {
        terminal_start(rotation.terminals, rotation.services, moved, carried ? conversation : std::nullopt, size.cols,
                       size.rows, stream->sink(), rotation.pause);
    } catch (const std::exception& failure) {
        stream->send(TerminalError{std::string("Rodízio de contas falhou: ") + failure.what()});
        stream->send(TerminalExit{1});
    }
    return true;
}

}  // namespace kestrova::terminals
