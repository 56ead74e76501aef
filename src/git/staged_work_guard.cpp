/*
 * Stops work when a file has a staged version that the working tree no longer matches.
 * refuse_partly_staged runs git status, partly_staged_paths picks the entries out of its NUL-ended
 * records, and a non-empty list becomes a GitError with the first few paths.
 */
#include "git/staged_work_guard.hpp"

#include <utility>

#include "git/git_runner.hpp"

namespace kestrova::git {

namespace {

constexpr std::size_t kNamedPaths = 5;

// The rest of the record after `fields` space-separated fields.
std::string_view after_fields(std::string_view record, int fields) {
    // Cutting field by field keeps the spaces of a path, which comes last in the record.
    for (int i = 0; i < fields; ++i) {
        const auto space = record.find(' ');
        if (space == std::string_view::npos) return {};
        record.remove_prefix(space + 1);
    }
    return record;
}

}  // namespace

std::vector<std::string> partly_staged_paths(std::string_view porcelain) {
    std::vector<std::string> paths;
    bool skip_source = false;
    while (!porcelain.empty()) {
        const auto nul = porcelain.find('\0');
        const std::string_view record = porcelain.substr(0, nul);
        porcelain = nul == std::string_view::npos ? std::string_view() : porcelain.substr(nul + 1);
        if (std::exchange(skip_source, false)) continue;
        const bool ordinary = record.starts_with("1 ");
        const bool renamed = record.starts_with("2 ");
        skip_source = renamed;
        if ((!ordinary && !renamed) || record.size() < 4) continue;
        // Characters 2 and 3 are the index and working-tree states, "." meaning unchanged: "1 MM"
        // goes on, "1 M." and "1 .M" are passed over.
        if (record[2] == '.' || record[3] == '.') continue;
        // A rename entry has one more field before its path, the similarity score.
        const std::string_view path = after_fields(record, ordinary ? 8 : 9);
        if (!path.empty()) paths.emplace_back(path);
    }
    return paths;
}

void refuse_partly_staged(const std::filesystem::path& top) {
    // --no-optional-locks keeps this status from taking the index lock to write back refreshed
    // data.
    const std::vector<std::string> paths = partly_staged_paths(
        git_output(top, {"--no-optional-locks", "status", "--porcelain=v2", "-z", "--untracked-files=no"}));
    if (paths.empty()) return;
    std::string named;
    for (std::size_t i = 0; i < paths.size() && i < kNamedPaths; ++i) named += (i ? ", " : "") + paths[i];
    throw GitError("Há alterações preparadas (stage) que não estão nos arquivos: " + named +
                   ". Commite-as ou tire-as do stage antes.");
}

}  // namespace kestrova::git
