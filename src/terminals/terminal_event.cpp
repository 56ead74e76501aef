/*
 * Writes a terminal's messages other than output as compact JSON; the ordered object keeps "type"
 * in front, where the plain one would sort "code" first.
 */
#include "terminals/terminal_event.hpp"

#include <nlohmann/json.hpp>

namespace kestrova::terminals {

std::string terminal_event_json(const TerminalExit& exit) {
    return nlohmann::ordered_json{{"type", "exit"}, {"code", exit.code}}.dump();
}

std::string terminal_event_json(const TerminalTaken&) { return nlohmann::ordered_json{{"type", "taken"}}.dump(); }

// Invalid UTF-8 in the message becomes U+FFFD; the default handler would throw.
std::string terminal_event_json(const TerminalError& error) {
    return nlohmann::ordered_json{{"type", "error"}, {"message", error.message}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrova::terminals
