/*
 * Decides from a card's text alone whether a client could use it, without connecting or opening a
 * file. The alias and single-line rules apply to every engine, then each engine adds its own.
 * usable_database_links filters with this result.
 */
#include "data_cards/database_link_check.hpp"

#include <algorithm>
#include <cctype>

#include "base/unicode_trim.hpp"

namespace kestrova::data_cards {

using records::Engine;

bool database_alias_valid(const std::string& alias) {
    return !alias.empty() && alias.size() <= 60 && std::ranges::all_of(alias, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

namespace {

// The length 3 is needed because the literal contains a NUL, where a plain C string would end.
bool single_line(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// True for empty text, so a Redis card without a database passes and redis_db_number turns it into
// "0".
bool digits_only(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool database_link_validate(const records::DatabaseLink& card) {
    if (!database_alias_valid(card.alias)) return false;
    if (!single_line(card.host) || !single_line(card.database) || !single_line(card.user) ||
        !single_line(card.password)) {
        return false;
    }
    // Trimmed first, so a host of blanks alone counts as missing.
    const auto host = unicode_trim(card.host);
    const auto database = unicode_trim(card.database);
    switch (card.engine) {
        case Engine::sqlite:
            return database.starts_with('/');
        case Engine::postgres:
        case Engine::mysql:
            return !host.empty();
        case Engine::redis:
            return !host.empty() && digits_only(database);
    }
    return false;
}

std::string redis_db_number(const records::DatabaseLink& card) {
    const auto database = unicode_trim(card.database);
    return database.empty() ? "0" : std::string(database);
}

}  // namespace kestrova::data_cards
