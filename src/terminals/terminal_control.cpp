/*
 * Acts on terminals that are already in the table: closing, resizing, handing over to another
 * page, listing. The functions that take the table work on an entry only under its lock, and turn
 * a poisoned lock into a TerminalFailure. A killed terminal stays in the table until its waiter
 * removes it, so the ended flag is what tells it from a running one.
 */
#include "terminals/terminal_control.hpp"

#include <cstdlib>
#include <system_error>

#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {

void terminal_close_wait(Terminals& terminals, const std::string& id, CloseTiming timing) {
    EndedFlag ended;
    std::optional<std::string> error;
    if (auto table = terminals.lock()) {
        TerminalSession* session = table->find(id);
        if (!session) return;
        error = terminal_kill_child(*session);
        ended = session->ended;
    } else {
        error = kPoisonedLock;
    }
    // The lock is released by now, which the wait below needs: the entry could not be removed
    // while it was held. The ended flag kept from the entry tells this terminal from a later one
    // under the same id.
    if (error) throw TerminalFailure(*error);
    // The waiter removes the entry once the program has ended.
    switch (terminals.wait_gone(id, ended.get(), std::chrono::steady_clock::now() + timing.confirm)) {
        case Terminals::Wait::gone:
            return;
        case Terminals::Wait::timed_out:
            throw TerminalFailure("O processo não confirmou o encerramento em 5 segundos. Tente encerrar novamente.");
        case Terminals::Wait::poisoned:
            throw TerminalFailure(std::string(kPoisonedLock));
    }
}

void terminal_resize_body(Terminals& terminals, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    std::optional<std::string> error;
    if (auto table = terminals.lock()) {
        if (TerminalSession* session = table->find(id)) {
            try {
                session->size->set(terminal_size_clamp(cols, rows));
            } catch (const std::system_error& e) {
                error = e.what();
            }
        } else {
            // Unlike a close, where an unknown id is already the wanted result, a resize reports
            // it.
            error = "Terminal encerrado.";
        }
    } else {
        error = kPoisonedLock;
    }
    if (error) throw TerminalFailure(*error);
}

bool terminal_take_up(Terminals& terminals, const std::string& id, std::uint16_t cols, std::uint16_t rows,
                      std::shared_ptr<TerminalSink> sink) {
    auto table = terminals.lock();
    if (!table) throw TerminalFailure(std::string(kPoisonedLock));
    TerminalSession* session = table->find(id);
    if (!session) return false;
    // Killed but not yet removed from the table, so there is no running program to show.
    if (*session->ended) {
        table.reset();
        throw TerminalFailure("Esta instância já possui um terminal ativo.");
    }
    std::optional<std::string> error;
    try {
        session->size->set(terminal_size_clamp(cols, rows));
    } catch (const std::system_error& e) {
        error = e.what();
    }
    // Done only after a resize that worked; on failure the stream keeps the sink it had.
    if (!error) session->stream->take_up(std::move(sink));
    table.reset();
    if (error) throw TerminalFailure(*error);
    return true;
}

std::vector<std::string> terminal_running(Terminals& terminals) {
    auto table = terminals.lock();
    if (!table) throw TerminalFailure(std::string(kPoisonedLock));
    std::vector<std::string> running;
    // The ids come from the same table under the same lock, so find has an entry for each.
    for (const std::string& id : table->ids())
        if (!*table->find(id)->ended) running.push_back(id);
    return running;
}

std::string default_directory() {
    const char* value = std::getenv("USERPROFILE");
    // HOME is asked only when USERPROFILE is unset; one that is set but empty gives "." without a
    // look at HOME.
    if (!value) value = std::getenv("HOME");
    return value && *value ? value : ".";
}

}  // namespace kestrova::terminals
