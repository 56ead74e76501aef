/*
 * Turns an AI's free-form answer into the commit list shown for review. validate_plan cuts out the
 * JSON, parses it and walks the proposed commits in order, while one alias table and one `taken`
 * set are shared by the whole walk. Each proposal keeps only the changed files that no earlier one
 * claimed, and whatever is still unclaimed goes into a closing commit without a message.
 */
#include "git/ai_plan_validation.hpp"

#include "base/record/record_io.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "git/git_runner.hpp"

namespace kestrova::git {

namespace {

constexpr std::string_view kRobotFace = "\xF0\x9F\xA4\x96";  // U+1F916

bool attribution_line(std::string_view line) {
    const std::string test = unicode_lower(unicode_trim(line));
    return test.starts_with("co-authored-by:") || test.find("generated with") != std::string::npos ||
           test.starts_with(kRobotFace);
}

PlanAliases alias_table(const std::vector<records::PlanFile>& files) {
    PlanAliases aliases;
    for (const records::PlanFile& file : files) {
        // A rename is entered under both names: for old.txt renamed to new.txt, "old.txt" and
        // "new.txt" both lead to "new.txt", so either spelling claims the same file.
        aliases.insert_or_assign(file.path, file.path);
        if (file.old_path) aliases.insert_or_assign(*file.old_path, file.path);
    }
    return aliases;
}

}  // namespace

std::string normalize_plan_path(std::string_view name) {
    std::string_view text = unicode_trim(name);
    while (text.starts_with("./")) text.remove_prefix(2);
    std::string path(text);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::vector<std::string> plan_commit_files(const std::vector<std::string>& names, const PlanAliases& aliases,
                                           std::set<std::string>& taken) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        const auto found = aliases.find(normalize_plan_path(name));
        // The insert doubles as the duplicate test: its bool is false when the path was already
        // claimed, by this commit or an earlier one. Names that match no changed file are skipped
        // without an error.
        if (found == aliases.end() || !taken.insert(found->second).second) continue;
        kept.push_back(found->second);
    }
    return kept;
}

std::vector<std::string> unassigned_files(const std::vector<records::PlanFile>& files,
                                          const std::set<std::string>& taken) {
    std::vector<std::string> left;
    for (const records::PlanFile& file : files)
        if (!taken.contains(file.path)) left.push_back(file.path);
    return left;
}

std::string clean_commit_message(std::string_view text) {
    std::string kept;
    bool first = true;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Text ending in a newline leaves nothing after it, so the loop stops without adding an
        // empty last line.
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (attribution_line(line)) continue;
        // The separator goes before each kept line but the first, so a dropped line leaves no gap:
        // "fix\nCo-authored-by: x\nend" becomes "fix\nend". A flag is used because a kept first
        // line may itself be empty.
        if (!first) kept += '\n';
        kept += line;
        first = false;
    }
    return std::string(unicode_trim(kept));
}

std::vector<records::RawCommit> validate_plan(std::string_view answer, const std::vector<records::PlanFile>& files) {
    // Taking the first "{" and the last "}" drops prose or code fences around the object: `Plan:
    // {"commits":[]} done` is cut to `{"commits":[]}`. A "}" that stands only before the "{"
    // counts as no plan.
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw GitError("A IA não devolveu um plano de commits em JSON.");
    records::Reply reply;
    try {
        reply = records::from_json_text<records::Reply>(answer.substr(open, close - open + 1));
    } catch (const records::ReadError& error) {
        throw GitError(std::string("A IA devolveu um plano inválido: ") + error.what());
    }
    const PlanAliases aliases = alias_table(files);
    std::set<std::string> taken;
    std::vector<records::RawCommit> commits;
    for (const records::RawCommit& proposed : reply.commits) {
        std::vector<std::string> paths = plan_commit_files(proposed.files, aliases, taken);
        // A proposal naming only unknown or already claimed files would be an empty commit, so it
        // is dropped along with its message.
        if (paths.empty()) continue;
        commits.push_back(
            {clean_commit_message(proposed.message), std::string(unicode_trim(proposed.summary)), std::move(paths)});
    }
    // Must follow the loop, since only then does `taken` hold every claimed path.
    if (auto left = unassigned_files(files, taken); !left.empty())
        commits.push_back({"", "Arquivos que a IA não classificou. Escreva a mensagem ou mova-os para outro commit.",
                           std::move(left)});
    return commits;
}

}  // namespace kestrova::git
