#include "terminals/terminal_spawn.hpp"

#include <algorithm>
#include <system_error>

#include "terminals/terminal_driver.hpp"
#include "terminals/terminal_failure.hpp"

namespace kestrova::terminals {

namespace {

constexpr const char* kStartFailed = "Não foi possível iniciar a ferramenta. Confira se ela está instalada. ";

}  // namespace

platform::PtySize terminal_size_clamp(std::uint16_t cols, std::uint16_t rows) {
    return {std::clamp<std::uint16_t>(rows, 1, 250), std::clamp<std::uint16_t>(cols, 2, 500)};
}

std::optional<std::string> terminal_kill_child(TerminalSession& session) {
    if (session.ended->exchange(true)) return std::nullopt;
    // A reader held back by its page reads on, and discards, until the end.
    session.stream->wake();
    auto error = session.killer.kill();
    if (error) *session.ended = false;
    return error;
}

void terminal_spawn(const std::shared_ptr<Terminals>& terminals, const std::string& id,
                    const platform::ProcessSpec& invocation, std::uint16_t cols, std::uint16_t rows,
                    std::shared_ptr<TerminalSink> sink, std::optional<TerminalWatch> watch) {
    // Held from the duplicate check to the insert, so two launches for one id
    // cannot both succeed. Failures release it before they are thrown: they
    // are answers, not faults that leave the table broken.
    auto table = terminals->lock();
    auto fail = [&table](std::string text) {
        table.reset();
        throw TerminalFailure(std::move(text));
    };
    if (!table) fail(std::string(kPoisonedLock));
    if (auto refusal = table->refusal(id)) fail(*refusal);

    platform::Pty pty;
    std::optional<platform::PtyChild> child;
    const platform::PtySize size = terminal_size_clamp(cols, rows);
    try {
        pty = platform::pty_open(size);
    } catch (const std::system_error& e) {
        fail(e.what());
    }
    try {
        child.emplace(platform::pty_start(pty, invocation));
    } catch (const std::exception& e) {
        fail(std::string(kStartFailed) + e.what());
    }

    TerminalWatch running = watch ? std::move(*watch)
                                  : TerminalWatch{nullptr, std::make_shared<std::atomic<bool>>(false),
                                                  std::make_shared<std::atomic<bool>>(false), nullptr};
    const auto pid = static_cast<std::uint32_t>(child->pid());
    platform::SessionKiller killer = child->killer();
    auto driver = TerminalDriver::create(terminals, id, pty.master, size, std::move(*child), std::move(sink), running);
    try {
        // A terminal the loop cannot take leaves nothing behind: the child is
        // killed and reaped by the driver that owns it.
        driver->start();
    } catch (const std::system_error& e) {
        fail(e.what());
    }
    table->insert(id, std::make_unique<TerminalSession>(driver->input(), pid, pty.master, driver->size(),
                                                        std::move(killer), running.ended, driver->stream()));
}

}  // namespace kestrova::terminals
