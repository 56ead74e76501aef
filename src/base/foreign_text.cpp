#include "base/foreign_text.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova {

namespace {

// Lower-case phrases of a refused, unreachable, timed-out or dropped connection
// (the adapters' toolSaid, in scripts/lib/adapter-protocol.mjs, knows the same).
constexpr std::array<std::string_view, 12> kNoConnection{
    "connection refused", "econnrefused", "couldn't connect", "failed to connect", "could not resolve", "enotfound",
    "eai_again",          "etimedout",    "econnreset",       "unable to connect", "connection error",  "fetch failed",
};

// Lower-case letters Portuguese writes and English does not (the adapters'
// toolSaid, in scripts/lib/adapter-protocol.mjs, knows the same).
constexpr std::array<std::string_view, 12> kPortugueseLetters{"á", "â", "ã", "à", "ç", "é",
                                                              "ê", "í", "ó", "ô", "õ", "ú"};

bool holds_any(std::string_view text, std::span<const std::string_view> parts) {
    const std::string lower = unicode_lower(text);
    return std::ranges::any_of(parts, [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

}  // namespace

std::string said_by(std::string_view sentence, std::string_view who, std::string_view text) {
    const std::string_view said = unicode_trim(text);
    std::string out(sentence);
    if (!said.empty()) out.append(" Mensagem do ").append(who).append(": ").append(said);
    return out;
}

bool says_no_connection(std::string_view text) { return holds_any(text, kNoConnection); }

bool reads_portuguese(std::string_view text) { return holds_any(text, kPortugueseLetters); }

std::string_view without_full_stop(std::string_view detail) {
    const std::string_view trimmed = unicode_trim(detail);
    return trimmed.ends_with('.') ? trimmed.substr(0, trimmed.size() - 1) : trimmed;
}

}  // namespace kestrova
