/*
 * Runs git as a child process to describe what changed in a folder, as text an agent can read.
 * folder_baseline_tree writes the folder's present content as a Git tree, and task_folder_diff
 * compares an earlier tree with a fresh one. When either tree is missing it falls back to the diff
 * against HEAD, followed by the untracked files, which that diff leaves out and which are rendered
 * here by hand. Size limits apply along the way, to the files read as well as to the text
 * returned.
 */
#include "orchestrator/sessions/folder_diff.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "orchestrator/coordinator/text_clip.hpp"
#include "platform/process.hpp"

namespace kestrova::orchestrator {

namespace {

namespace fs = std::filesystem;

// Larger untracked files make the baseline too slow to write.
constexpr std::uintmax_t kBaselineUntrackedLimit = 50'000'000;
constexpr std::size_t kDiffLimit = 400'000;
constexpr std::size_t kUntrackedBudget = 120'000;
constexpr std::size_t kUntrackedFilesShown = 40;
constexpr std::size_t kUntrackedFileLimit = 64'000;

constexpr std::array<std::string_view, 12> kLockFiles{
    "go.sum",      "uv.lock",      "bun.lock",      "yarn.lock",      "bun.lockb",         "Cargo.lock",
    "poetry.lock", "Gemfile.lock", "composer.lock", "pnpm-lock.yaml", "package-lock.json", "npm-shrinkwrap.json"};
// Compared with the end of the file name, while the lock files above must match the whole name.
constexpr std::array<std::string_view, 4> kGeneratedEndings{".min.js", ".min.css", ".map", ".snap"};

struct GitRun {
    bool ok = false;  // started and exited with status 0
    std::string out;
};

// Runs git in the folder; reads at most `cap` bytes of its output, then ends it.
GitRun git_command(const std::string& folder, const std::optional<fs::path>& index, std::vector<std::string> args,
                   std::size_t cap = std::string::npos) {
    platform::ProcessSpec launch;
    launch.argv = {"git"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = folder;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.env_set["GIT_TERMINAL_PROMPT"] = "0";
    if (index) launch.env_set["GIT_INDEX_FILE"] = index->string();
    GitRun run;
    try {
        platform::ChildProcess child = platform::spawn_process(launch);
        char buffer[8192];
        ssize_t n;
        // Data comes in pieces of up to 8192 bytes, so the last one may pass the cap; the surplus
        // is cut after the loop.
        while (run.out.size() < cap && (n = ::read(child.stdout_fd().get(), buffer, sizeof buffer)) != 0) {
            if (n < 0) {
                // A read interrupted by a signal has lost nothing and is tried again; other errors
                // end the reading with what has arrived.
                if (errno == EINTR) continue;
                break;
            }
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
        if (run.out.size() > cap) run.out.resize(cap);
        // Closed before waiting: a git that still has output to write then fails on the broken
        // pipe, where it would otherwise block on a full one and the wait would never return. A
        // run ended by the cap can therefore have ok false and still hold usable output.
        child.stdout_fd().reset();
        const int status = child.wait();
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } catch (const std::system_error&) {
        // A git that cannot be started looks to the callers like one that failed.
        run.ok = false;
    }
    return run;
}

// Git ends its output with a newline, which must not become part of a path or a tree id. Text made
// only of blanks becomes empty.
std::string trimmed(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    text.erase(
        0, text.find_first_not_of(" \t\r\n") == std::string::npos ? text.size() : text.find_first_not_of(" \t\r\n"));
    return text;
}

// Splits the output of git's -z option, which leaves paths unquoted, so names with spaces or
// newlines come through whole. Empty items are skipped and a last item without its terminator is
// kept.
std::vector<std::string> nul_separated(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) items.push_back(list.substr(start, end - start));
    if (start < list.size()) items.push_back(list.substr(start));
    return items;
}

std::string clip_diff(const std::string& diff) { return clip_text_with_marker(utf8_lossy(diff), kDiffLimit); }

// The file's text when it is small, valid UTF-8 text.
std::optional<std::string> small_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than the limit is asked for: getting 64,001 bytes shows that the file is too
    // large without reading the rest.
    std::string content(kUntrackedFileLimit + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) return std::nullopt;
    content.resize(static_cast<std::size_t>(in.gcount()));
    // A NUL byte marks the file as binary even where the bytes are valid UTF-8.
    if (content.size() > kUntrackedFileLimit || content.find('\0') != std::string::npos || !utf8_valid(content))
        return std::nullopt;
    return content;
}

std::string untracked_files_diff(const std::string& folder, const std::string& list, std::size_t budget) {
    std::string result;
    std::size_t handled = 0;
    for (const auto& raw : nul_separated(list)) {
        const std::string path = utf8_lossy(raw);
        // Generated files use up places too: the loop stops at the 41st path, whatever the first
        // 40 were.
        if (handled++ == kUntrackedFilesShown) break;
        const std::string header = "diff --git a/" + path + " b/" + path + "\n";
        if (is_generated_file(path)) {
            result += header + "new file (gerado)\n";
            continue;
        }
        std::string section;
        if (auto content = small_text_file(fs::path(folder) / path)) {
            section = header + "new file (ainda não rastreado pelo Git)\n+++ b/" + path + "\n";
            std::size_t start = 0;
            while (start < content->size()) {
                auto end = content->find('\n', start);
                std::string line = content->substr(start, end == std::string::npos ? std::string::npos : end - start);
                // Drops the carriage return of Windows line endings, so they do not show up in the
                // added lines.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                section += "+" + line + "\n";
                if (end == std::string::npos) break;
                start = end + 1;
            }
        } else {
            section = header + "new file (ainda não rastreado; binário ou grande, não incluído)\n";
        }
        // A file is included whole or not at all. The first one that does not fit ends the list,
        // even if a smaller one follows.
        if (result.size() + section.size() > budget) break;
        result += section;
    }
    return result;
}

}  // namespace

// Only the part after the last slash is judged: "web/app.min.js" matches by its ending and
// "api/go.sum" by its name, but "old-go.sum" does not.
bool is_generated_file(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (std::ranges::find(kLockFiles, name) != kLockFiles.end()) return true;
    return std::ranges::any_of(kGeneratedEndings, [&](std::string_view end) { return name.ends_with(end); });
}

std::optional<std::string> folder_baseline_tree(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    GitRun untracked =
        git_command(folder, std::nullopt, {"ls-files", "--others", "--exclude-standard", "-z", "--", "."});
    if (!untracked.ok) return std::nullopt;
    std::uintmax_t total = 0;
    for (const auto& path : nul_separated(untracked.out)) {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(folder) / path, ec);
        // A file that vanished since the listing counts as zero; the value file_size returns on
        // error is the largest possible and would break the total.
        total += ec ? 0 : size;
        if (total > kBaselineUntrackedLimit) return std::nullopt;
    }
    std::error_code ec;
    // The random name keeps runs that happen at the same time from sharing an index.
    const fs::path index = fs::temp_directory_path(ec) / ("kestrova-index-" + uuid_v4());
    // Starting from the user's index keeps the add quick; a failed copy only makes it slower.
    if (GitRun own = git_command(folder, std::nullopt, {"rev-parse", "--git-path", "index"}); own.ok)
        fs::copy_file(fs::path(folder) / trimmed(own.out), index, fs::copy_options::overwrite_existing, ec);
    std::optional<std::string> tree;
    if (git_command(folder, index, {"add", "-A", "--", "."}).ok) {
        // write-tree stores the index as a tree object and prints its id, without making a commit
        // or moving a branch.
        GitRun written = git_command(folder, index, {"write-tree"});
        if (written.ok && !trimmed(written.out).empty()) tree = trimmed(written.out);
    }
    // Reached whether or not the add and the write succeeded, so the temporary index is not left
    // behind; an error here is ignored.
    fs::remove(index, ec);
    return tree;
}

std::string task_folder_diff(const std::string& folder, const std::optional<std::string>& baseline) {
    if (folder.empty()) return "Sem pasta configurada.";
    const std::optional<std::string> now = folder_baseline_tree(folder);
    // Both trees are needed. Since each already includes the untracked files, this branch does not
    // list them separately.
    if (baseline && now) {
        GitRun diff =
            git_command(folder, std::nullopt, {"diff", "--no-ext-diff", "--no-textconv", *baseline, *now, "--", "."});
        if (!diff.ok || diff.out.empty()) return "Nenhuma alteração na pasta desde o início desta tarefa.";
        return "Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\n" + clip_diff(diff.out);
    }
    // Reading one byte past the limit lets clip_diff tell a diff that was cut from one that just
    // fits.
    GitRun head = git_command(folder, std::nullopt, {"diff", "--no-ext-diff", "--no-textconv", "HEAD", "--", "."},
                              kDiffLimit + 1);
    std::string text = clip_diff(head.out);
    GitRun untracked =
        git_command(folder, std::nullopt, {"ls-files", "--others", "--exclude-standard", "-z", "--", "."});
    // The untracked files get what the diff left over, at most 120,000 bytes: a diff of 50,000
    // leaves them the full 120,000, one of 300,000 leaves 100,000. The comparison guards the
    // unsigned subtraction, as clipped text may be longer than the limit once its marker is added.
    const std::size_t budget = std::min(kUntrackedBudget, text.size() > kDiffLimit ? 0 : kDiffLimit - text.size());
    text += untracked_files_diff(folder, untracked.out, budget);
    if (text.empty())
        return "Sem diff disponível contra HEAD (ou pasta sem commit Git). Consulte os arquivos e o relato.";
    return "Comparação: último commit → agora (pode incluir alterações anteriores a esta tarefa).\n" + text;
}

}  // namespace kestrova::orchestrator
