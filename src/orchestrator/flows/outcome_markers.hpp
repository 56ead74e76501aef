#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

// The outcome an agent states on the first non-blank line of its reply
// ("KESTROVA_" and a suffix), which decides the next step of a flow.
namespace kestrova::orchestrator {

inline constexpr std::array<std::string_view, 4> kImplementerMarkers{"KESTROVA_IMPLEMENTED", "KESTROVA_NO_CHANGES",
                                                                     "KESTROVA_PLAN_ONLY", "KESTROVA_BLOCKED"};
inline constexpr std::array<std::string_view, 1> kBlockedMarkers{"KESTROVA_BLOCKED"};
inline constexpr std::array<std::string_view, 2> kMemoryRecordMarkers{"KESTROVA_MEMORY_SAVED", "KESTROVA_BLOCKED"};
inline constexpr std::array<std::string_view, 2> kTestMarkers{"KESTROVA_TESTS_PASSED", "KESTROVA_TESTS_FAILED"};
inline constexpr std::array<std::string_view, 2> kReviewMarkers{"KESTROVA_APPROVED", "KESTROVA_CHANGES"};

// The reply's first line that is not blank, trimmed; leading byte order
// marks are skipped.
std::string_view first_non_blank_line(std::string_view text);

// The first marker of the list that opens the reply's first non-blank line
// (after heading "#" signs and bold or code marks), followed by the end of
// the line, white space or one of - : , . – —; nothing otherwise.
std::optional<std::string_view> parse_outcome_marker(std::string_view reply, std::span<const std::string_view> markers);

// Numbered as stored: 0, 1, 2.
enum class ReviewVerdict { changes_requested, approved, none };

ReviewVerdict parse_review_verdict(std::string_view reply);

}  // namespace kestrova::orchestrator
