/*
 * Asks Git about one file and turns the answer into gutter marks. The file is resolved inside the
 * folder first; then the status output decides the path: no change gives no marks, an untracked
 * file has its lines marked as added, and other changes go through a diff. The diff parser walks
 * the text once, keeping the current line of the new file and a count of removed lines not yet
 * marked.
 */
#include "project_cards/code_diff.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "git/git_runner.hpp"
#include "project_cards/code_file_access.hpp"

namespace kestrova::project_cards {

namespace {

using records::ChangeKind;
using records::LineMark;

// Pathspec magic (":(top)", "*") in a file name must not widen what git looks at.
constexpr const char* kLiteralPaths = "--literal-pathspecs";

// The new file's start line of a hunk header "@@ -a,b +c,d @@"; 1 when unreadable.
std::uint64_t hunk_start(std::string_view header) {
    std::size_t at = 0;
    while (at < header.size()) {
        const auto end = std::min(header.find(' ', at), header.size());
        const std::string_view word = header.substr(at, end - at);
        at = end + 1;
        if (!word.starts_with('+')) continue;
        // From "@@ -3,2 +5,4 @@" the word "+5,4" leaves the digits "5"; a word without a comma,
        // such as "+7", keeps all its digits.
        const std::string_view digits =
            word.substr(1, word.find(',') == std::string_view::npos ? word.npos : word.find(',') - 1);
        std::uint64_t line = 0;
        const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
        // The digits must parse to the end and fit 64 bits, otherwise the start falls back to 1.
        return error == std::errc() && last == digits.data() + digits.size() && !digits.empty() ? line : 1;
    }
    return 1;
}

// Line count of an untracked file the viewer can show as text; none otherwise.
std::uint64_t text_line_count(const std::filesystem::path& folder, const ResolvedFile& file) {
    const auto read = code_resolved_file_read(folder, file, file.relative);
    const auto* content = std::get_if<records::CodeFile>(&read);
    if (!content || content->kind != records::FileKind::text) return 0;
    const std::string& text = content->text;
    std::uint64_t lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a newline still counts: "a\nb" has one newline and two lines, "a\n" has
    // one line.
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

}  // namespace

std::vector<LineMark> code_diff_marks(std::string_view diff) {
    std::vector<LineMark> marks;
    std::uint64_t line = 0;
    std::uint64_t removed = 0;
    bool in_hunk = false;
    const auto flush_removed = [&] {
        if (removed == 0) return;
        marks.push_back({line == 0 ? 1 : line, ChangeKind::deleted});
        removed = 0;
    };
    std::size_t at = 0;
    while (at < diff.size()) {
        const auto end = std::min(diff.find('\n', at), diff.size());
        std::string_view text = diff.substr(at, end - at);
        at = end + 1;
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (text.size() >= 3 && text.starts_with("@@ ")) {
            flush_removed();
            line = hunk_start(text);
            in_hunk = true;
        } else if (!in_hunk) {
            // The "--- " and "+++ " file headers come before the first hunk and would otherwise
            // count as a removed and an added line.
            continue;
        } else if (text.starts_with('-')) {
            ++removed;
        } else if (text.starts_with('\\')) {
            continue;
        } else if (text.starts_with(' ')) {
            flush_removed();
            ++line;
        } else if (text.starts_with('+')) {
            marks.push_back({line, removed > 0 ? ChangeKind::modified : ChangeKind::added});
            if (removed > 0) --removed;
            ++line;
        } else {
            // Another first character, as in "diff --git", ends the hunk, so the headers that
            // follow are skipped again.
            in_hunk = false;
            flush_removed();
        }
    }
    flush_removed();
    return marks;
}

std::variant<records::CodeDiff, std::string> code_diff_build(const std::filesystem::path& folder,
                                                             std::string_view file_text) {
    auto resolved = code_file_resolve(folder, file_text);
    if (auto* failure = std::get_if<std::string>(&resolved)) return std::move(*failure);
    const ResolvedFile& file = std::get<ResolvedFile>(resolved);
    records::CodeDiff out;
    // With --untracked-files=all Git names a file inside an untracked folder itself, not just the
    // folder.
    const auto status = git::run_git(
        folder, {kLiteralPaths, "status", "--porcelain=v1", "-z", "--untracked-files=all", "--", file.relative});
    if (!status.ok) return out;
    out.tracked = true;
    if (status.text.empty()) return out;
    if (status.text.size() > 1 && status.text.starts_with("??")) {
        out.untracked = true;
        const std::uint64_t lines = text_line_count(folder, file);
        for (std::uint64_t line = 1; line <= lines; ++line) out.marks.push_back({line, ChangeKind::added});
        return out;
    }
    // Comparing with HEAD covers staged and unstaged changes alike. Without a first commit HEAD
    // does not resolve, so the second try compares with the index. Switching off colour and
    // external diff tools keeps the user's Git settings from changing the format the parser reads.
    auto diff =
        git::run_git(folder, {kLiteralPaths, "diff", "--no-color", "--no-ext-diff", "HEAD", "--", file.relative});
    if (!diff.ok)
        diff = git::run_git(folder, {kLiteralPaths, "diff", "--no-color", "--no-ext-diff", "--", file.relative});
    if (!diff.ok) return std::move(diff.text);
    // The marks are taken before the text is moved away.
    out.marks = code_diff_marks(diff.text);
    out.diff = std::move(diff.text);
    return out;
}

}  // namespace kestrova::project_cards
