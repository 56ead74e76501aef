/*
 * Finds the decision word at the head of an agent's reply. The first non-blank line is isolated,
 * freed of heading and emphasis marks, and compared with the caller's markers; the review verdict
 * is one fixed use of that. Lines are views into the reply, so they last only as long as its text.
 */
#include "orchestrator/flows/outcome_markers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/unicode_trim.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim_chars(std::string_view text, std::string_view chars, bool front, bool back) {
    while (front && !text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (back && !text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// Whether what follows a marker ends it: nothing, white space or a separator.
bool ends_marker(std::string_view rest) {
    rest = trim_chars(rest, "*`", true, false);
    if (rest.empty()) return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    std::int32_t at = 0;
    UChar32 c;
    // U8_NEXT sets a negative value for ill-formed UTF-8, which then fails the tests below and
    // ends no marker.
    U8_NEXT(bytes, at, static_cast<std::int32_t>(rest.size()), c);
    return (c >= 0 && u_isUWhiteSpace(c)) || c == '-' || c == ':' || c == ',' || c == '.' || c == 0x2013 || c == 0x2014;
}

}  // namespace

std::string_view first_non_blank_line(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a line break `end` is npos and substr takes all that is left.
        const std::string_view line = unicode_trim(text.substr(0, end));
        if (!line.empty()) return line;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

std::optional<std::string_view> parse_outcome_marker(std::string_view reply,
                                                     std::span<const std::string_view> markers) {
    std::string_view line = first_non_blank_line(reply);
    if (line.empty()) return std::nullopt;
    // From "## **KESTROVA_CHANGES**: x" these two lines leave "KESTROVA_CHANGES**: x"; ends_marker
    // then drops the stars and accepts the colon. "KESTROVA_CHANGESET" fails, since "E" ends no
    // marker.
    line = unicode_trim(trim_chars(line, "#", true, false));
    line = unicode_trim(trim_chars(line, "*`", true, true));
    for (std::string_view marker : markers)
        if (line.starts_with(marker) && ends_marker(line.substr(marker.size()))) return marker;
    return std::nullopt;
}

ReviewVerdict parse_review_verdict(std::string_view reply) {
    const auto marker = parse_outcome_marker(reply, kReviewMarkers);
    if (!marker) return ReviewVerdict::none;
    // Whatever marker is not KESTROVA_CHANGES counts as approval, so one added to kReviewMarkers
    // would too unless told apart here.
    return *marker == "KESTROVA_CHANGES" ? ReviewVerdict::changes_requested : ReviewVerdict::approved;
}

}  // namespace kestrova::orchestrator
