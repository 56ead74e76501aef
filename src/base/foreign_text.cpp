#include "base/foreign_text.hpp"

#include <array>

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

}  // namespace

std::string said_by(std::string_view sentence, std::string_view who, std::string_view text) {
    const std::string_view said = unicode_trim(text);
    std::string out(sentence);
    if (!said.empty()) out.append(" Mensagem do ").append(who).append(": ").append(said);
    return out;
}

bool says_no_connection(std::string_view text) {
    const std::string lower = unicode_lower(text);
    for (const auto phrase : kNoConnection)
        if (lower.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace kestrova
