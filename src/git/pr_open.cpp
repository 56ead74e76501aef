/*
 * Opens a pull request from a folder's current state: it checks the request, switches to a new
 * branch if one is named, commits pending changes, pushes and asks gh to create the request. The
 * checks that need no change to the repository run first. Later steps are not undone when one
 * fails, but a repeated call goes on from there, since a branch already current is not created
 * again and a clean tree is not committed.
 */
#include <charconv>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "git/gh_runner.hpp"
#include "git/git_runner.hpp"
#include "git/pull_request_view.hpp"
#include "git/pull_requests.hpp"
#include "git/repo_facts.hpp"

namespace kestrova::git {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTitleCharacters = 256;
constexpr std::size_t kBodyBytes = 60'000;

std::string trimmed(const std::string& text) { return std::string(unicode_trim(text)); }

void check_request(const std::string& title, const std::string& body) {
    // The title limit counts code points while the body limit counts bytes: 256 letters à fit
    // although they take 512 bytes. The title arrives trimmed, so one of white space alone has 0
    // characters here. A NUL is refused because it would end a program argument early.
    const std::size_t characters = unicode_code_points(title).size();
    if (characters == 0 || characters > kTitleCharacters || title.find('\0') != std::string::npos)
        throw GitError("Escreva um título de até 256 caracteres.");
    if (body.size() > kBodyBytes || body.find('\0') != std::string::npos)
        throw GitError("A descrição passa do limite de 60 KB.");
}

// Runs git for its effect alone: the output is dropped and a failure throws GitError, which ends
// the whole sequence.
void git_step(const fs::path& top, const std::vector<std::string>& args, const GitRunOptions& options = {}) {
    git_output(top, args, options);
}

void switch_to_new_branch(const fs::path& top, const std::string& branch) {
    // check-ref-format refuses names that begin with "-", since switch -c has
    // no --end-of-options.
    if (!run_git(top, {"check-ref-format", "--branch", branch}).ok || branch.starts_with('-'))
        throw GitError("\"" + branch + "\" não é um nome de branch válido.");
    git_step(top, {"switch", "-c", branch});
}

void commit_pending(const fs::path& top, const std::string& title) {
    if (changed_entry_count(top) == 0) return;
    git_step(top, {"add", "--all"});
    // diff --cached --quiet exits 1 when something is staged, so a result that is not ok means
    // there is something to commit. With nothing staged the commit would fail, so it is skipped.
    if (!run_git(top, {"diff", "--cached", "--quiet"}).ok) git_step(top, {"commit", "--message", title});
}

// What step 14's output tells when gh's own lookup does not find it yet.
records::PullRequest created_from_output(const std::string& output, const std::string& title, bool draft) {
    records::PullRequest pr;
    std::string_view rest = output;
    // Reads the output from its last line upwards and stops at the first line that is an https
    // link, dropping a line ending of either kind. With no such line the url stays empty.
    while (!rest.empty()) {
        if (rest.ends_with('\n')) rest.remove_suffix(1);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
        const auto start = rest.rfind('\n');
        const std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
        if (line.starts_with("https://")) {
            pr.url = std::string(line);
            break;
        }
        rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    }
    // The number is the text after the last slash: a link ending in /pull/42 gives 42. With an
    // empty url rfind answers npos, and npos + 1 wraps to 0, so the text is empty and the number
    // becomes 0.
    std::string_view number = std::string_view(pr.url).substr(pr.url.rfind('/') + 1);
    if (number.starts_with('+')) number.remove_prefix(1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pr.number);
    // The whole text must be digits: for 42x from_chars reads 42 but stops before the x, so the
    // number is set back to 0.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) pr.number = 0;
    pr.title = title;
    pr.state = "OPEN";
    pr.draft = draft;
    return pr;
}

// The full refs/heads/ name lets only a local branch match, not a tag or a commit id of the same
// spelling.
bool base_exists(const fs::path& top, const std::string& base) {
    return remote_branch_exists(top, base) ||
           run_git(top, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + base}).ok;
}

}  // namespace

records::PullRequest pull_request_open(const fs::path& folder, const records::PrRequest& request) {
    const std::string title = trimmed(request.title);
    check_request(title, request.body);
    const fs::path top = require_toplevel(folder);
    if (!has_origin_remote(top)) throw GitError(std::string(kNoOrigin));
    if (const GitResult version = run_gh(top, {"--version"}); !version.ok) throw GitError(version.text);
    const std::string base = trimmed(request.base).empty() ? default_branch(top) : trimmed(request.base);
    // A base that names no branch would only fail later, after the switch and commit.
    if (!base_exists(top, base)) throw GitError("O branch de destino " + base + " não existe.");
    const std::string branch = trimmed(request.branch);
    if (!branch.empty() && branch != current_branch(top)) switch_to_new_branch(top, branch);
    // Read again after the possible switch, so the checks, the push and gh all work with the
    // branch that is really checked out.
    const std::string head = current_branch(top);
    if (head.empty()) throw GitError("O repositório está sem branch (HEAD destacado).");
    if (head == base) throw GitError("O PR precisa de um branch diferente de " + base + ". Informe um branch novo.");
    commit_pending(top, title);
    // Counted after the commit, so pending changes alone are enough to open a pull request, and
    // before the push, so an empty branch is not sent.
    if (rev_list_count(top, base_ref_for(top, base)) == 0)
        throw GitError(head + " não tem commits além de " + base + " para abrir um PR.");
    git_step(top, {"push", "--set-upstream", "origin", "HEAD"}, network_run());
    // Only an open pull request is updated by the push; a closed one is replaced.
    if (auto existing = pull_request_view(top, head); existing && existing->state == "OPEN") return *existing;
    // Each value is joined to its flag with an equals sign, so a title or body that begins with a
    // dash is not read as another flag.
    std::vector<std::string> create{
        "pr", "create", "--base=" + base, "--head=" + head, "--title=" + title, "--body=" + request.body};
    if (request.draft) create.push_back("--draft");
    const GitResult created = run_gh(top, create);
    if (!created.ok) throw GitError(created.text);
    if (auto opened = pull_request_view(top, head); opened && opened->state == "OPEN") return *opened;
    return created_from_output(created.text, title, request.draft);
}

}  // namespace kestrova::git
