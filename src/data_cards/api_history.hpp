#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "app/app_handle.hpp"
#include "records/api_links.hpp"

// The calls of each API card during this run: at most 50 per card, newest
// first, in memory only; every new one is told to the page as "kestrova-api".
namespace kestrova::data_cards {

inline constexpr std::size_t kApiHistoryPerCard = 50;
inline constexpr std::size_t kApiHistoryRequestBody = 4'000;
inline constexpr std::size_t kApiHistoryResponseBody = 20'000;

// Hands the application handle over for the events; a second one is ignored.
void api_app_handle_set(const app::AppHandle& app);

// Records one finished call (a response or an error text) and emits it.
void api_call_record(const records::ApiLink& card, const std::string& source, bool agent, const records::ApiCall& call,
                     const std::variant<records::ApiResponse, std::string>& outcome,
                     std::chrono::steady_clock::time_point started);

// A copy of the card's entries, newest first.
std::vector<records::ApiCallEntry> api_call_log_get(const std::string& card_id);

void api_history_clear_card(const std::string& card_id);

}  // namespace kestrova::data_cards
