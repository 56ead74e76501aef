#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/api_links.hpp"

// One call against an API card: checked, sent over HTTP/1.1 with the card's
// headers and authentication, read within fixed limits, and recorded in the
// card's history whatever the outcome. Blocking.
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

// The response, or the failure's text; `source` names the caller in the
// history ("Você", or the agent's name when `agent`).
std::variant<records::ApiResponse, std::string> api_request_execute(const records::ApiLink& card,
                                                                    const std::string& source, bool agent,
                                                                    const records::ApiCall& call,
                                                                    const ApiLimits& limits = {});

}  // namespace kestrova::data_cards
