#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/api_links.hpp"

// One call against an API card: checked, sent over HTTP/1.1 with the card's
// headers and authentication, read within fixed limits, and recorded in the
// card's history whatever the outcome.
namespace kestrova::data_cards {

inline constexpr std::size_t kApiBodyReadLimit = 2'097'152;
inline constexpr std::size_t kApiBodyTextLimit = 200'000;

struct ApiLimits {
    std::chrono::milliseconds timeout{30'000};
    // Trust roots other than the system's (tests only).
    std::optional<std::string> ca_file;
};

// The method as sent and recorded: without blanks around it, in capitals.
std::string api_method_text(std::string_view method);

// The response, or the failure's text.
using ApiOutcome = std::variant<records::ApiResponse, std::string>;
using ApiDone = std::function<void(ApiOutcome)>;

// Starts the call and returns at once; `done` gets the outcome once, after the
// history has it, from the thread that drives the transfers (or this one, for
// a call refused by its checks). `source` names the caller in the history
// ("Você", or the agent's name when `agent`).
void api_request_start(records::ApiLink card, std::string source, bool agent, records::ApiCall call, ApiDone done,
                       const ApiLimits& limits = {});

// The same, waiting for the outcome.
ApiOutcome api_request_execute(const records::ApiLink& card, const std::string& source, bool agent,
                               const records::ApiCall& call, const ApiLimits& limits = {});

}  // namespace kestrova::data_cards
