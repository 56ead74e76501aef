// Commit, push and pull on clones of a bare origin.
#include "git/commit_push.hpp"

#include "git/repo_status.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/support/silent_listener.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;

class CommitPushTest : public GitFixture {
protected:
    // Runs the action and gives the text of its GitError, or a fixed marker if it threw none, so
    // one EXPECT_EQ covers both outcomes.
    std::string failure(auto action) {
        try {
            action();
        } catch (const GitError& error) {
            return error.what();
        }
        return "(sem erro)";
    }
    // The last commit's whole message, without the line feeds git adds.
    std::string last_message(const fs::path& repo) {
        // %B is the raw message, subject and body, without the reformatting of git log's default
        // output.
        std::string message = git_output(repo, {"log", "-1", "--format=%B"});
        while (message.ends_with('\n')) message.pop_back();
        return message;
    }
};

TEST_F(CommitPushTest, CommitAndPushReachOrigin) {
    const fs::path repo = cloned();
    write(repo / "novo.txt");
    // With the new file above this gives one untracked file and one deletion; the commit must take
    // both for changes to reach 0.
    fs::remove(repo / "README.md");
    // The trailing slash and the blank space around the message are there to be removed, while the
    // quotes must reach git unchanged.
    const records::RepoStatus status =
        commit_all_and_push(repo.string() + "/", "  \n Título \"citado\"\n\ncorpo 'aspas'\n  ");
    EXPECT_EQ(status.root, repo.string());
    EXPECT_EQ(status.ahead, 0u);
    EXPECT_EQ(status.changes, 0u);
    EXPECT_EQ(last_message(repo), "Título \"citado\"\n\ncorpo 'aspas'");
    // Asked of the bare origin itself, so it proves that the push arrived and not only that the
    // clone believes so.
    EXPECT_EQ(git_output(dir("app-origin.git"), {"log", "-1", "--format=%s"}), "Título \"citado\"\n");
}

TEST_F(CommitPushTest, MessageLimits) {
    const fs::path repo = cloned();
    const std::string refused = "Escreva uma mensagem de commit de até 10 KB.";
    // The clone has no changes yet, so this text also shows that the message is checked before the
    // changes are. The length given for "a\0b" keeps the NUL, at which a plain literal would end.
    for (const std::string& message : {std::string(" \n\t "), std::string(10'001, 'm'), std::string("a\0b", 3)})
        EXPECT_EQ(failure([&] { commit_all_and_push(repo.string(), message); }), refused);
    write(repo / "a.txt");
    // Exactly 10,000 bytes is still accepted; 10,001 was refused above.
    commit_all_and_push(repo.string(), std::string(10'000, 'm'));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 10,000 characters.
    EXPECT_TRUE(last_message(repo) == std::string(10'000, 'm'));
    EXPECT_EQ(failure([&] { commit_all_and_push(repo.string(), "nada"); }), "Não há alterações para commitar.");
}

TEST_F(CommitPushTest, ANewBranchIsPushedToOriginWithUpstream) {
    const fs::path repo = cloned();
    // A second remote with the same address: only the upstream reported below can tell which of
    // the two was chosen.
    git(repo, "remote add upstream '" + dir("app-origin.git").string() + "'");
    git(repo, "checkout -q -b tema");
    write(repo / "t.txt");
    const records::RepoStatus status = commit_all_and_push(repo.string(), "tema");
    EXPECT_EQ(status.branch, "tema");
    EXPECT_EQ(status.upstream, "origin/tema");
    EXPECT_EQ(status.ahead, 0u);
}

TEST_F(CommitPushTest, WithoutUpstreamOrOriginTheCommitStaysLocal) {
    const fs::path repo = cloned();
    // git moves main's tracking along with the rename, so main keeps an upstream on github, while
    // the new branch tema has none and finds no origin to fall back on.
    git(repo, "remote rename origin github");
    git(repo, "checkout -q -b tema");
    write(repo / "t.txt");
    EXPECT_EQ(failure([&] { commit_all_and_push(repo.string(), "local"); }),
              "O commit foi criado, mas o repositório não tem um remoto \"origin\" para o push.");
    // The failed push does not undo the commit.
    EXPECT_EQ(last_message(repo), "local");
    // A push alone made no commit, and says only what is missing.
    EXPECT_EQ(failure([&] { git_push_branch(repo); }), "O repositório não tem um remoto \"origin\" para o push.");
    // With an upstream the remote's name does not matter.
    git(repo, "checkout -q main");
    commit(repo, "m.txt");
    EXPECT_EQ(git_push_branch(repo).ahead, 0u);
}

TEST_F(CommitPushTest, APushRejectedGivesOnlyGitsText) {
    const fs::path repo = cloned();
    const fs::path other = dir("outro");
    sh("git clone -q '" + dir("app-origin.git").string() + "' '" + other.string() + "' 2>/dev/null");
    // The other clone pushes first, so origin's branch holds a commit that repo lacks and the push
    // below cannot be a fast-forward.
    commit(other, "o.txt");
    git(other, "push -q");
    write(repo / "r.txt");
    const std::string text = failure([&] { commit_all_and_push(repo.string(), "rejeitado"); });
    EXPECT_NE(text.find("rejected"), std::string::npos) << text;
    // The commit was made before the push and stays after the rejection.
    EXPECT_EQ(last_message(repo), "rejeitado");
}

TEST_F(CommitPushTest, PullFastForwardsOrChangesNothing) {
    const fs::path repo = cloned();
    const fs::path other = dir("outro");
    sh("git clone -q '" + dir("app-origin.git").string() + "' '" + other.string() + "' 2>/dev/null");
    commit(other, "o.txt");
    git(other, "push -q");
    EXPECT_TRUE(fs::exists(repo / "README.md"));
    // The pull brings in the other clone's commit, so the branch is no longer behind and o.txt
    // appears in the working tree.
    EXPECT_EQ(pull_fast_forward(repo.string()).behind, 0u);
    EXPECT_TRUE(fs::exists(repo / "o.txt"));

    commit(other, "o2.txt");
    git(other, "push -q");
    // Now each side has a commit the other lacks, so no fast-forward is possible and the pull must
    // refuse instead of merging.
    commit(repo, "local.txt");
    const std::string head = git_output(repo, {"rev-parse", "HEAD"});
    // git's words without the progress of the fetch before them.
    const std::string text = failure([&] { pull_fast_forward(repo.string()); });
    EXPECT_TRUE(text.starts_with("O git respondeu com erro. Mensagem do git: ")) << text;
    EXPECT_NE(text.find("fast-forward"), std::string::npos) << text;
    // Lines about counting and receiving objects belong to the fetch's progress, and git redraws
    // those with carriage returns; neither may reach the user.
    EXPECT_EQ(text.find("objects"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(git_output(repo, {"rev-parse", "HEAD"}), head);
    // The parent folder is not the root of a repository, so it is refused with the fixed text
    // instead of git's.
    EXPECT_EQ(failure([&] { pull_fast_forward((repo / "..").string()); }), kNotRepoRoot);
}

// An origin that takes the connection and never answers ends the pull at the
// silence bound, far before the total one, in words the user can act on,
// whatever the transport (git:// has no bound of its own).
TEST_F(CommitPushTest, APullFromASilentRemoteEndsWithinItsLimits) {
    using namespace std::chrono_literals;
    // Declared outside the loop because every row's address points to it and it must keep
    // listening until the last pull ends.
    test_support::SilentListener silent;
    const std::string silence_text =
        "O remoto não respondeu por 1 s e o git pull foi interrompido. Verifique a conexão e o endereço do remoto.";
    const struct Row {
        const char* transport;
        std::string url;
    } rows[] = {
        {"smart HTTP", "http://" + silent.address() + "/app.git"},
        {"ssh", "ssh://git@127.0.0.1:" + std::to_string(silent.port()) + "/app.git"},
        {"git protocol", "git://" + silent.address() + "/app.git"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.transport);
        // The pointer difference is the row's index, so the clones are app-0, app-1 and app-2 and
        // no row sees another's remote.
        const fs::path repo = cloned(std::string("app-") + std::to_string(&row - rows));
        // Changed only after cloning, since the clone itself needs an origin that answers.
        git(repo, "remote set-url origin '" + row.url + "'");
        const std::string head = git_output(repo, {"rev-parse", "HEAD"});
        // The first limit is the silence allowed, the second the total time. The expected text
        // names 1 s, so it can only come from the first.
        EXPECT_EQ(failure([&] { pull_fast_forward(repo.string(), {1s, 2min}); }), silence_text);
        EXPECT_EQ(git_output(repo, {"rev-parse", "HEAD"}), head);
    }
}

// The time-outs go to ssh only when the user chose no ssh command of their
// own; theirs runs as they wrote it.
TEST_F(CommitPushTest, AUsersOwnSshCommandRunsUnchanged) {
    const fs::path script = dir("bin") / "meu-ssh";
    // Writes the variable's value, a bar and the arguments to a file beside the script, then
    // fails, so the pull ends without any connection.
    write(script, "#!/bin/sh\necho \"$GIT_SSH_COMMAND|$*\" > \"$0.args\"\nexit 1\n");
    fs::permissions(script, fs::perms::owner_all);
    const fs::path repo = cloned();
    git(repo, "remote set-url origin ssh://git@exemplo.invalid/app.git");
    git(repo, "config core.sshCommand '" + script.string() + "'");
    // Only the fact of a failure matters here; what the script was given is read from its file.
    EXPECT_NE(failure([&] { pull_fast_forward(repo.string()); }), "(sem erro)");
    std::ifstream recorded(script.string() + ".args");
    std::string line;
    std::getline(recorded, line);
    // Nothing before the bar means GIT_SSH_COMMAND was unset or empty; a value there would have
    // taken precedence over core.sshCommand. If the script had not run, line would be empty and
    // fail here.
    EXPECT_TRUE(line.starts_with("|")) << line;
    EXPECT_EQ(line.find("ConnectTimeout"), std::string::npos) << line;
    // The host among the arguments shows that git called the script for this remote.
    EXPECT_NE(line.find("exemplo.invalid"), std::string::npos) << line;
}

}  // namespace
}  // namespace kestrova::git
