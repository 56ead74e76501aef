#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names of the card tool servers an agent gets, one per card of a kind
// (APIs, logs, Docker): a fixed prefix and a handle of the card's label.
namespace kestrova::project_cards {

// The handle a card's label gives its server name: small ASCII letters and
// digits, every other run as one "-", no "-" at the ends, at most 24
// characters; `fallback` when nothing is left.
std::string card_server_handle(std::string_view label, std::string_view fallback);

// One server name per label, in order: `prefix` and the label's handle, with
// "-2", "-3"… on the second and later cards that would get a name already
// given (the next free number, so no two servers share a name).
std::vector<std::string> card_server_names(std::string_view prefix, const std::vector<std::string>& labels,
                                           std::string_view fallback);

}  // namespace kestrova::project_cards
