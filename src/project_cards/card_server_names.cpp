/*
 * Reduces each card label to a handle, puts the prefix before it and numbers the result when that
 * name was already given. The set of given names lives for one call, so names are unique within
 * one list and depend on the order of its labels.
 */
#include "project_cards/card_server_names.hpp"

#include <cctype>
#include <set>

namespace kestrova::project_cards {

std::string card_server_handle(std::string_view label, std::string_view fallback) {
    constexpr std::size_t kMaxHandle = 24;
    std::string handle;
    for (const char c : label) {
        // Negative char values are undefined input for isalnum and tolower, hence the cast. Bytes
        // from 0x80 up count as separators: "Café 2" becomes "caf-2".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte))
            handle += static_cast<char>(std::tolower(byte));
        else if (handle.empty() || handle.back() != '-')
            handle += '-';
    }
    const auto first = handle.find_first_not_of('-');
    if (first == std::string::npos) return std::string(fallback);
    handle = handle.substr(first, handle.find_last_not_of('-') - first + 1);
    return handle.substr(0, kMaxHandle);
}

std::vector<std::string> card_server_names(std::string_view prefix, const std::vector<std::string>& labels,
                                           std::string_view fallback) {
    std::vector<std::string> names;
    std::set<std::string> given;
    for (const auto& label : labels) {
        const std::string base = std::string(prefix) + card_server_handle(label, fallback);
        std::string name = base;
        // A numbered name may be another card's own ("x", "x", "x-2"): skip
        // to the next number rather than start two servers of one name.
        for (int n = 2; given.contains(name); ++n) name = base + "-" + std::to_string(n);
        // Numbered names are recorded too: the labels "x", "x", "x-2" end in "x", "x-2", "x-2-2".
        given.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kestrova::project_cards
