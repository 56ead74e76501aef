#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A compact view of a task's folder diff for the next agent: every changed
// file with its line counts, then as many whole file sections as fit, and
// against the previous round's diff only what changed since.
namespace kestrova::orchestrator {

// One file's part of a diff: from its "diff --git " to the next one.
struct DiffFileSection {
    std::string_view path;
    std::string_view section;
    std::size_t added = 0;
    std::size_t removed = 0;
    bool is_new = false;
};

// The file sections of the text in order; text before the first belongs to none.
std::vector<DiffFileSection> split_diff_by_file(std::string_view text);

// The digest; `budget` bounds the bytes of the file sections shown. A text
// without file sections comes back unchanged.
std::string round_diff_digest(std::string_view diff, std::optional<std::string_view> previous, std::size_t budget);

}  // namespace kestrova::orchestrator
