#pragma once

#include <string>
#include <string_view>

#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// Queues the bytes for the terminal's writer without waiting. Throws
// TerminalFailure.
void terminal_write(Terminals& terminals, const std::string& id, std::string bytes);

// Every control character (C0, DEL, C1; line breaks and tabs included)
// becomes a space, so a paste stays one line the user still confirms.
std::string terminal_text_sanitize(std::string_view text);

// Writes the sanitized text (at most 100,000 bytes) like terminal_write, with
// no line ending. Throws TerminalFailure.
void terminal_paste_body(Terminals& terminals, const std::string& id, std::string_view text);

}  // namespace kestrova::terminals
