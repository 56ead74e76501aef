/*
 * Queues text for a running terminal and turns each refusal into a sentence for the user. A paste
 * is measured, sanitized and then sent down the same path as a plain write. That path finds the
 * terminal's queue by id under the table's lock and puts the bytes in after the lock is released;
 * the driver's loop writes them later.
 */
#include "terminals/terminal_input.hpp"

#include "terminals/control_characters.hpp"
#include "terminals/terminal_failure.hpp"

namespace kestrova::terminals {

namespace {

constexpr std::size_t kMaxPasteBytes = 100'000;

std::shared_ptr<InputQueue> input_of(Terminals& terminals, const std::string& id) {
    std::shared_ptr<InputQueue> input;
    // Stays true only if lock() gives no table, which keeps that failure apart from an id with no
    // session.
    bool poisoned = true;
    if (auto table = terminals.lock()) {
        poisoned = false;
        if (TerminalSession* session = table->find(id)) input = session->input;
    }
    if (poisoned) throw TerminalFailure(std::string(kPoisonedLock));
    if (!input) throw TerminalFailure("Inicie o terminal antes de enviar texto.");
    return input;
}

}  // namespace

void terminal_write(Terminals& terminals, const std::string& id, std::string bytes) {
    switch (input_of(terminals, id)->try_put(std::move(bytes))) {
        case InputQueue::Put::queued:
            return;
        case InputQueue::Put::full:
            throw TerminalFailure("O terminal não está lendo a entrada. Aguarde ou encerre o processo.");
        case InputQueue::Put::closed:
            throw TerminalFailure("Terminal encerrado.");
    }
}

std::string terminal_text_sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The result serves as the character's length in bytes, 0 for none. A two-byte C1
        // character gives one space: i moves on by 1 here and by 1 in the loop.
        if (const std::size_t control = control_character_at(text, i)) {
            out += ' ';
            i += control - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

void terminal_paste_body(Terminals& terminals, const std::string& id, std::string_view text) {
    if (text.size() > kMaxPasteBytes) throw TerminalFailure("Contexto grande demais. Limite: 100 KB.");
    terminal_write(terminals, id, terminal_text_sanitize(text));
}

}  // namespace kestrova::terminals
