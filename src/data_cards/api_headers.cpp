/*
 * Screens headers one at a time before they join a call's list. A name is trimmed, refused if the
 * caller must not set it, and otherwise takes the place of an older entry of that name, so a
 * refusal leaves the list as it was. Names are compared without regard to ASCII case.
 */
#include "data_cards/api_headers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode_trim.hpp"

namespace kestrova::data_cards {

namespace {

constexpr std::size_t kMaxHeaderName = 256;

// Framing and routing belong to the connection: a card or call that set them
// could smuggle a second request or reach another host.
constexpr std::string_view kConnectionHeaders[] = {
    "host", "content-length", "transfer-encoding", "connection", "upgrade", "te", "trailer"};

bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> request_header_set(HeaderList& headers, std::string_view raw_name,
                                              const std::string& value) {
    const std::string name(unicode_trim(raw_name));
    if (name.empty()) return std::nullopt;
    const bool reserved = std::any_of(std::begin(kConnectionHeaders), std::end(kConnectionHeaders),
                                      [&](std::string_view other) { return ascii_iequals(name, other); });
    if (name.size() > kMaxHeaderName || !std::all_of(name.begin(), name.end(), token_char) || reserved)
        return fmt::format("Header inválido: {}", name);
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it and be empty.
    if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        return fmt::format("O valor do header {} não pode ter quebras de linha.", name);
    // Erasing and appending moves a replaced header to the end with its new spelling: A, B, then a
    // gives B, a.
    std::erase_if(headers, [&](const auto& header) { return ascii_iequals(header.first, name); });
    headers.emplace_back(name, value);
    return std::nullopt;
}

}  // namespace kestrova::data_cards
