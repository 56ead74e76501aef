#include "project_cards/card_server_names.hpp"

#include <algorithm>

#include "base/unicode_case.hpp"

namespace kestrova::project_cards {

namespace {

constexpr std::size_t kSlugCharacters = 24;

}  // namespace

std::string card_server_slug(const std::string& name, const std::string& fallback) {
    std::string slug;
    for (const char32_t c : unicode_code_points(unicode_lower(name))) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'))
            slug += static_cast<char>(c);
        else if (slug.empty() || slug.back() != '-')
            slug += '-';
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos) return fallback;
    slug = slug.substr(first, slug.find_last_not_of('-') + 1 - first);
    slug.resize(std::min(slug.size(), kSlugCharacters));
    return slug;
}

std::string CardServerNames::next(const std::string& name) {
    const int count = ++seen_[name];
    return count > 1 ? name + "-" + std::to_string(count) : name;
}

}  // namespace kestrova::project_cards
