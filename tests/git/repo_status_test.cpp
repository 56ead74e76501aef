// Repository status from git's porcelain report, and the check that a folder
// is exactly a repository's top folder.
#include "git/repo_status.hpp"

#include "tests/git/git_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using records::RepoStatus;

// Ends each record with a NUL, so {"a", "b"} becomes four bytes. The terminator is added as a char
// because appending the literal "\0" would add nothing, a C string ending at its first NUL.
std::string z(std::initializer_list<std::string> records) {
    std::string out;
    for (const auto& record : records) out += record + '\0';
    return out;
}

// The rename row holds the subtle case. A "2" record is followed by its source path as a separate
// record, so "? velho" is that path although it looks like an untracked file. The count is then 4:
// the "1", "2", "? solto.txt" and "u" records. In the bad piece row, "+x" gives ahead 0 without
// spoiling the "-2" beside it.
TEST(RepoStatusParseTest, RecordsOfEveryKind) {
    struct Row {
        const char* name;
        std::string porcelain;
        std::string branch;
        std::optional<std::string> upstream;
        std::uint32_t ahead, behind, changes;
    } rows[] = {
        {"level with upstream",
         z({"# branch.oid abc", "# branch.head main", "# branch.upstream origin/main", "# branch.ab +0 -0"}), "main",
         "origin/main", 0, 0, 0},
        {"ahead and behind", z({"# branch.head dev", "# branch.ab +3 -0"}), "dev", std::nullopt, 3, 0, 0},
        {"bad piece reads as 0", z({"# branch.head dev", "# branch.ab +x -2"}), "dev", std::nullopt, 0, 2, 0},
        {"detached", z({"# branch.head (detached)"}), "", std::nullopt, 0, 0, 0},
        {"rename source not counted",
         z({"# branch.head main", "1 .M N... 100644 100644 100644 a a a.txt",
            "2 R. N... 100644 100644 100644 a a R100 novo", "? velho", "? solto.txt",
            "u UU N... 1 2 3 4 a b c d conflito"}),
         "main", std::nullopt, 0, 0, 4},
        {"ignored and short records", z({"! ignorado", "", "x"}), "", std::nullopt, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // A fresh status for each row, so that no field carries over from the row before.
        RepoStatus status;
        repo_status_parse(row.porcelain, status);
        EXPECT_EQ(status.branch, row.branch) << row.name;
        EXPECT_EQ(status.upstream, row.upstream) << row.name;
        EXPECT_EQ(status.ahead, row.ahead) << row.name;
        EXPECT_EQ(status.behind, row.behind) << row.name;
        EXPECT_EQ(status.changes, row.changes) << row.name;
    }
}

class RepoStatusTest : public GitFixture {};

TEST_F(RepoStatusTest, ARealRepositoryInSeveralStates) {
    const fs::path repo = cloned();
    RepoStatus status = git_repo_status(repo);
    EXPECT_EQ(status.root, repo.string());
    EXPECT_EQ(status.name, "app");
    EXPECT_EQ(status.branch, "main");
    EXPECT_EQ(status.upstream, "origin/main");
    EXPECT_EQ(status.ahead, 0u);
    EXPECT_EQ(status.changes, 0u);

    // A conflicted file, a modified one, a move and an untracked one.
    commit(repo, "mover.txt");
    // The base version is committed before branching, so both branches then change the same line
    // and the merge has to conflict.
    commit(repo, "briga.txt", "base\n");
    git(repo, "checkout -q -b outro");
    commit(repo, "briga.txt", "outro\n");
    git(repo, "checkout -q main");
    commit(repo, "briga.txt", "main\n");
    // A conflicting merge exits with an error, which "|| true" hides from sh. The repository is
    // left in the middle of the merge on purpose.
    sh("git -C '" + repo.string() + "' merge -q outro >/dev/null 2>&1 || true");
    write(repo / "README.md", "mudou\n");
    git(repo, "mv mover.txt movido.txt");
    write(repo / "solto.txt");
    status = git_repo_status(repo);
    // The four are briga.txt, README.md, the staged move counted once, and solto.txt.
    EXPECT_EQ(status.changes, 4u);
    // Three commits on main since the clone: mover.txt and the two versions of briga.txt. The one
    // on outro does not count, as the merge was not concluded.
    EXPECT_EQ(status.ahead, 3u);

    // Has to come before the detach, since git refuses to switch while the index holds unmerged
    // files.
    git(repo, "merge --abort");
    git(repo, "checkout -q --detach");
    EXPECT_EQ(git_repo_status(repo).branch, "");
}

TEST_F(RepoStatusTest, AnUnbornBranchAndAGoneUpstream) {
    const fs::path fresh = dir("fresh");
    sh("git init -q '" + fresh.string() + "'");
    // HEAD already names the branch although no commit exists yet.
    EXPECT_EQ(git_repo_status(fresh).branch, "main");

    const fs::path repo = cloned();
    git(repo, "checkout -q -b tema");
    git(repo, "push -q -u origin tema");
    // The remote branch goes away but the local branch's configuration still names it, so the
    // upstream is reported while there is nothing to count ahead or behind against.
    git(repo, "push -q origin --delete tema");
    git(repo, "fetch -q --prune");
    const RepoStatus status = git_repo_status(repo);
    EXPECT_EQ(status.upstream, "origin/tema");
    EXPECT_EQ(status.ahead, 0u);
    EXPECT_EQ(status.behind, 0u);
}

TEST_F(RepoStatusTest, OutsideARepositoryGitsTextIsTheError) {
    fs::create_directories(dir("solta"));
    try {
        git_repo_status(dir("solta"));
        // Reached when nothing was thrown; without it a silent success would pass the test.
        FAIL();
    } catch (const GitError& error) {
        EXPECT_NE(std::string(error.what()).find("not a git repository"), std::string::npos) << error.what();
    }
}

TEST_F(RepoStatusTest, OnlyTheTopFolderPassesTheRootCheck) {
    const fs::path repo = cloned();
    fs::create_directories(repo / "sub");
    fs::create_symlink(repo, dir("atalho"));
    write(dir("arquivo"));
    fs::create_directories(dir("solta"));

    EXPECT_EQ(repo_root_check(repo.string()), repo);
    EXPECT_EQ(repo_root_check(repo.string() + "/"), repo);
    // Reached through a link, git reports the target; the canonical paths agree.
    EXPECT_EQ(repo_root_check(dir("atalho").string()), repo);

    // Differs from the clone's folder in case alone, so on a case-sensitive file system it names a
    // folder that does not exist.
    const std::string upper = dir("APP").string();
    // A subfolder, a plain folder, a file, a missing path, a wrong case, a relative name and an
    // empty string all get the same message, so the caller cannot tell these refusals apart.
    for (const std::string& refused : {(repo / "sub").string(), dir("solta").string(), dir("arquivo").string(),
                                       dir("nada").string(), upper, std::string("app"), std::string()}) {
        try {
            repo_root_check(refused);
            ADD_FAILURE() << refused;
        } catch (const GitError& error) {
            EXPECT_EQ(std::string(error.what()), kNotRepoRoot) << refused;
        }
    }
}

TEST(NormalizeRepoPathTest, OnlyTrailingSlashesGo) {
    // Every slash at the end is removed, while letter case is kept: paths differing in case stay
    // different repositories.
    EXPECT_EQ(normalize_repo_path("/x/App//"), "/x/App");
    EXPECT_NE(normalize_repo_path("/x/App"), normalize_repo_path("/x/app"));
}

}  // namespace
}  // namespace kestrova::git
