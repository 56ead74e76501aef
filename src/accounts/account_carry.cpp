/*
 * Copies one conversation's files between two account folders of the same tool. The entry point
 * rejects unsuitable ids and resolves both folders, then hands over to a routine per tool that
 * finds the file by the id, creates the same subfolders in the target and copies into them. The
 * lookups judge an entry itself and do not follow symbolic links, so a linked project folder or
 * conversation file counts as absent.
 */
#include "accounts/account_carry.hpp"

#include <filesystem>
#include <optional>

#include "accounts/account_env.hpp"
#include "accounts/conversation_files.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

// Codex keeps its conversations down to sessions/YYYY/MM/DD.
constexpr int kCodexDepth = 4;

bool is_real_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// symlink_status describes a link as a link, so even one that leads to a regular file answers
// false. A missing path or an error also gives false, without throwing.
bool is_real_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// The first regular file below `dir` (entered down to `depth` levels, never
// through a link) whose name ends with `ending`, relative to `dir`.
std::optional<fs::path> file_find_by_suffix(const fs::path& dir, const std::string& ending, int depth) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        const auto status = it->symlink_status(status_ec);
        const fs::path name = it->path().filename();
        if (fs::is_directory(status)) {
            // The search of sessions starts with 4, so a year is read with 3, a month with 2, a
            // day with 1 and a folder inside the day with 0, where files still match but no folder
            // is entered.
            if (depth <= 0) continue;
            if (auto found = file_find_by_suffix(it->path(), ending, depth - 1)) return name / *found;
        } else if (fs::is_regular_file(status) && name.string().ends_with(ending)) {
            return name;
        }
    }
    return std::nullopt;
}

bool carry_claude(const std::string& id, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::directory_iterator it(from / "projects", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path project = it->path();
        if (!is_real_dir(project) || !is_real_file(project / (id + ".jsonl"))) continue;
        const fs::path below = fs::path("projects") / project.filename();
        // The first project that holds the conversation decides the result; later projects are not
        // tried, even when copying fails.
        if (!dirs_below(to, below)) return false;
        const bool file = file_copy_replacing(project / (id + ".jsonl"), to / below / (id + ".jsonl"));
        // The folder named after the id is optional: absent counts as copied, present must copy
        // whole. It is tried even when the file's copy failed.
        const bool companion = !is_real_dir(project / id) || path_copy_recursive(project / id, to / below / id);
        return file && companion;
    }
    return false;
}

bool carry_codex(const std::string& id, const fs::path& from, const fs::path& to) {
    if (!is_real_dir(from / "sessions")) return false;
    const auto found = file_find_by_suffix(from / "sessions", id + ".jsonl", kCodexDepth);
    if (!found) return false;
    const fs::path below = fs::path("sessions") / found->parent_path();
    return dirs_below(to, below) && file_copy_replacing(from / "sessions" / *found, to / "sessions" / *found);
}

}  // namespace

bool account_carry_session(std::string_view tool, const std::string& id, const std::string& from,
                           const std::string& to) {
    if (id.empty() || from == to) return false;
    // The id becomes part of a path below, where a separator or ".." could lead out of the project
    // folder.
    if (id.find_first_of("/\\") != std::string::npos || id.find("..") != std::string::npos) return false;
    const auto source = account_default_folder(tool, from);
    const auto target = account_default_folder(tool, to);
    if (!source || !target || same_folder(*source, *target)) return false;
    if (tool == "claude") return carry_claude(id, *source, *target);
    if (tool == "codex") return carry_codex(id, *source, *target);
    return false;
}

}  // namespace kestrova::accounts
