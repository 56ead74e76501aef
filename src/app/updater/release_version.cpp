/*
 * Decides whether one version text is later than another. Both texts are parsed into three numbers
 * and a list of pre-release identifiers, and either one failing throws UpdateError. The numbers
 * are compared first, then the identifiers from left to right.
 */
#include "app/updater/release_version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

struct Version {
    std::uint64_t core[3] = {};
    // Views into the parsed text, which must outlive the Version.
    std::vector<std::string_view> pre;  // dot-separated identifiers
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // With no separator left, `end` is npos and substr stops at the end of the text. "a..b"
        // yields an empty middle part, which the later checks refuse.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool is_number(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::optional<Version> parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Cut before looking for a dash, since build metadata may hold one: "1.0.0+a-b" is a plain
    // release.
    text = text.substr(0, text.find('+'));
    Version version;
    // Only the first dash separates: "1.0.0-rc-1.2" has the identifiers "rc-1" and "2".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = split(text.substr(dash + 1), '.');
        if (!std::all_of(version.pre.begin(), version.pre.end(), is_identifier)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto part = core[i];
        // "1.02.0" is refused, while a lone "0" is fine.
        if (!is_number(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        // The part is all digits by now, so this fails only for a number beyond 64 bits.
        if (std::from_chars(part.data(), part.data() + part.size(), version.core[i]).ec != std::errc{})
            return std::nullopt;
    }
    return version;
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones.
int compare_identifier(std::string_view a, std::string_view b) {
    const bool a_number = is_number(a), b_number = is_number(b);
    if (a_number && b_number) {
        // "9" sorts before "10" by length alone; at equal length, text order is number order.
        // Nothing is converted, so long identifiers cannot overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    } else if (a_number != b_number) {
        return a_number ? -1 : 1;
    }
    return a.compare(b);
}

int compare(const Version& a, const Version& b) {
    for (std::size_t i = 0; i < 3; ++i)
        if (a.core[i] != b.core[i]) return a.core[i] < b.core[i] ? -1 : 1;
    // A release follows all of its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    // The first differing identifier decides: "rc.2" precedes "rc.10".
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i)
        if (const int order = compare_identifier(a.pre[i], b.pre[i])) return order;
    // With all shared identifiers equal, the shorter list is earlier: "1.0.0-rc" precedes
    // "1.0.0-rc.1".
    return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

Version parse_or_throw(std::string_view text) {
    auto version = parse(text);
    if (!version) throw UpdateError(fmt::format("A versão \"{}\" não é uma versão válida.", text));
    return *version;
}

}  // namespace

bool version_is_newer(std::string_view candidate, std::string_view current) {
    return compare(parse_or_throw(candidate), parse_or_throw(current)) > 0;
}

}  // namespace kestrova::app
