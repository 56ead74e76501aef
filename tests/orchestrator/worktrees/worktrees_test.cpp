// Isolated folders on real repositories: naming, creating, status, bringing
// the work home and discarding.
#include "orchestrator/worktrees/worktrees.hpp"

#include "git/git_runner.hpp"
#include "platform/data_folders.hpp"
#include "tests/git/git_fixture.hpp"

namespace kestrova::orchestrator {
namespace {

namespace fs = std::filesystem;

using namespace git_test;

// The table fixes how a name becomes a branch. Letters are lowercased and each run of other bytes
// becomes one dash, so the two accented letters in "Ação" give "a-o". Dashes at the ends are
// dropped, and a name with nothing left becomes "instancia".
TEST(WorktreeBranchNameTest, SlugsAndIds) {
    struct Row {
        // The id adds at most its first six letters or digits: "a1-b2_c3d4" gives "a1b2c3", and
        // "-_-" gives nothing, leaving the branch to end in a dash. The row with 23 letters shows
        // that cutting a long name leaves no dash at the cut.
        std::string name, id, branch;
    } rows[] = {
        {"Backend API", "a1-b2_c3d4", "kestrova/backend-api-a1b2c3"},
        {"Revisão", "x", "kestrova/revis-o-x"},
        {"Ação Rápida", "abcdefgh", "kestrova/a-o-r-pida-abcdef"},
        {"", "a", "kestrova/instancia-a"},
        {" - - ", "a", "kestrova/instancia-a"},
        {std::string(23, 'a') + "-bcd", "a", "kestrova/" + std::string(23, 'a') + "-a"},
        {"Ana", "-_-", "kestrova/ana-"},
    };
    for (const auto& row : rows) EXPECT_EQ(worktree_branch_name(row.name, row.id), row.branch) << row.name;
}

// The id becomes a folder name under the worktrees folder, so separators and dots must not pass.
// Lengths from 1 to 128 are the accepted range, tested at 128 and 129.
TEST(WorktreeIdTest, SafeCharactersOnly) {
    EXPECT_TRUE(worktree_id_valid("a-Z_9"));
    EXPECT_TRUE(worktree_id_valid(std::string(128, 'a')));
    for (const std::string& id : {std::string(), std::string(129, 'a'), std::string("../x"), std::string("a b"),
                                  std::string("a/b"), std::string("á")})
        EXPECT_FALSE(worktree_id_valid(id)) << id;
}

TEST(NonblankLineCountTest, Lines) {
    EXPECT_EQ(nonblank_line_count(" M a\r\n\n  \n?? b\n"), 2u);
    EXPECT_EQ(nonblank_line_count(""), 0u);
}

// Calls the worktree functions directly, without a coordinator or sessions. Every test starts with
// a fresh clone and no isolated folder, so the order in which the tests run does not matter.
class WorktreesTest : public ::testing::Test {
protected:
    WorktreesTest() {
        private_git_config(home_);
        repo_ = cloned(home_.root() / "app");
    }
    // Turns a refusal into its text so that it can be compared; other exceptions are left to fail
    // the test.
    std::string failure(auto action) {
        try {
            action();
        } catch (const UserError& error) {
            return error.what();
        }
        return "(sem erro)";
    }
    // Git's output comes back whole, so a one-line answer ends in "\n" and an empty listing is "".
    std::string out(const fs::path& folder, std::vector<std::string> args) { return git::git_output(folder, args); }

    TempHome home_;
    fs::path repo_;
};

TEST_F(WorktreesTest, CreateTwiceGivesOneFolderOnItsBranch) {
    fs::create_directories(repo_ / "app/web");
    // Git does not track empty folders. Without a committed file, app/web would not exist in the
    // isolated checkout.
    commit(repo_, "app/web/index.html");
    const fs::path isolated = worktree_path("a1");
    EXPECT_EQ(isolated, home_.data() / "Kestrova/worktrees/a1");
    EXPECT_FALSE(worktree_exists("a1"));
    EXPECT_EQ(instance_work_folder(repo_.string(), "a1"), std::nullopt);

    // The instance works in a subfolder of the repository, so the answer is the same subfolder
    // inside the isolated checkout, not its root.
    EXPECT_EQ(worktree_create((repo_ / "app/web").string(), "a1", "Ana"), (isolated / "app/web").string());
    // A second call finds the folder and answers for the path it was given, here the root, without
    // failing on the existing branch.
    EXPECT_EQ(worktree_create(repo_.string(), "a1", "Ana"), isolated.string());
    EXPECT_EQ(out(isolated, {"rev-parse", "--abbrev-ref", "HEAD"}), "kestrova/ana-a1\n");
    EXPECT_EQ(instance_work_folder((repo_ / "app").string(), "a1"), (isolated / "app").string());
    // The data folder made along the way is open to its owner only.
    EXPECT_EQ(fs::status(home_.data() / "Kestrova").permissions() & fs::perms::all, fs::perms::owner_all);

    // This id would lead out of the worktrees folder, so it is refused as invalid.
    EXPECT_EQ(failure([&] { worktree_create(repo_.string(), "../a1", "Ana"); }), "Instância inválida.");
    fs::create_directories(home_.root() / "solta");
    EXPECT_EQ(failure([&] { worktree_create((home_.root() / "solta").string(), "a2", "Ana"); }),
              "A pasta isolada precisa que a pasta da instância esteja num repositório git.");
}

TEST_F(WorktreesTest, AnExistingBranchIsCheckedOutAgainAfterTheFolderVanished) {
    worktree_create(repo_.string(), "a1", "Ana");
    commit(worktree_path("a1"), "trabalho.txt");
    // Deleted behind git's back: the repository still has the branch and its record of the
    // worktree, and creating must cope with both.
    fs::remove_all(worktree_path("a1"));
    EXPECT_EQ(worktree_create(repo_.string(), "a1", "Ana"), worktree_path("a1").string());
    // The file exists only in the commit on the old branch, so finding it proves that the branch
    // was checked out again and not restarted from main.
    EXPECT_TRUE(fs::exists(worktree_path("a1") / "trabalho.txt"));
}

TEST_F(WorktreesTest, StatusCountsTheIsolatedFolder) {
    // Without an isolated folder the status is empty instead of an error.
    EXPECT_EQ(worktree_status_read(repo_.string(), "a1").branch, "");
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    commit(isolated, "um.txt");
    commit(isolated, "dois.txt");
    // Left uncommitted, it counts under changed and not under ahead, which is 2 for the two
    // commits.
    write(isolated / "solto.txt");
    const records::WorktreeStatus status = worktree_status_read(repo_.string(), "a1");
    EXPECT_EQ(status.branch, "kestrova/ana-a1");
    EXPECT_EQ(status.target, "main");
    EXPECT_EQ(status.ahead, 2u);
    EXPECT_EQ(status.changed, 1u);
    EXPECT_EQ(status.conflicts, 0u);
}

TEST_F(WorktreesTest, MergeOutcomes) {
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    // Nothing has been committed or changed yet, and the target is still reported.
    MergeOutcome outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::nothing);
    EXPECT_EQ(outcome.target, "main");

    // Pending changes only: committed, then fast-forwarded home.
    write(isolated / "novo.txt");
    outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::merged);
    EXPECT_EQ(outcome.commits, 1u);
    EXPECT_TRUE(fs::exists(repo_ / "novo.txt"));
    // The newest commit of the main folder is the one the merge made for Ana, with no merge commit
    // on top.
    EXPECT_EQ(out(repo_, {"log", "-1", "--format=%s"}), "Kestrova: mudanças de Ana\n");

    // Both sides changed the same line: the conflict stays in the isolated folder.
    commit(isolated, "README.md", "isolada\n");
    commit(repo_, "README.md", "principal\n");
    outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::conflicts);
    EXPECT_EQ(outcome.files, std::vector<std::string>{"README.md"});
    EXPECT_EQ(worktree_status_read(repo_.string(), "a1").conflicts, 1u);
    // Asking again with the conflict unresolved reports it again; the conflict markers must not be
    // committed.
    outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::conflicts);

    // Resolved by the agent: the next merge finishes it.
    write(isolated / "README.md", "as duas\n");
    // Staging the file is what tells git that the conflict is resolved. The merge commit itself is
    // left for the next call to make.
    git_test::git(isolated, "add README.md");
    outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::merged);
    EXPECT_EQ(out(repo_, {"show", "HEAD:README.md"}), "as duas\n");
}

TEST_F(WorktreesTest, MergeRefusals) {
    EXPECT_EQ(failure([&] { worktree_merge_run(repo_.string(), "a1", "Ana"); }),
              "Esta instância não tem pasta isolada.");
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    commit(isolated, "novo.txt", "isolada\n");
    // An untracked file of the same name but other content: git refuses to overwrite it when main
    // moves forward.
    write(repo_ / "novo.txt", "no caminho\n");
    const std::string text = failure([&] { worktree_merge_run(repo_.string(), "a1", "Ana"); });
    // The middle of the message varies with the cause, so only its fixed beginning and end are
    // compared.
    EXPECT_TRUE(text.starts_with("Não foi possível avançar main com as mudanças: ")) << text;
    EXPECT_TRUE(text.ends_with(". Faça commit ou guarde (stash) as alterações da pasta principal e tente de novo."));
    // A refused merge leaves the work in the isolated folder.
    EXPECT_TRUE(fs::exists(isolated / "novo.txt"));

    // Clears the first obstacle, so that the detached HEAD is the only reason left to refuse.
    fs::remove(repo_ / "novo.txt");
    git_test::git(repo_, "checkout -q --detach");
    EXPECT_EQ(failure([&] { worktree_merge_run(repo_.string(), "a1", "Ana"); }),
              "A pasta principal está sem branch (HEAD destacado). Mude para um branch antes de trazer as mudanças.");
}

TEST_F(WorktreesTest, ARefNamedLikeAnOptionIsNeverOne) {
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    commit(isolated, "novo.txt");
    // A branch "-x" planted where git would not create one, and checked out.
    const std::string head = out(isolated, {"rev-parse", "HEAD"});
    // The captured output ends in a newline, so the first 40 characters are taken as the commit's
    // hash. The low-level update-ref accepts a name that "git branch" rejects.
    sh("git -C '" + isolated.string() + "' update-ref 'refs/heads/-x' " + head.substr(0, 40));
    // HEAD now names the branch "-x" at the same commit, so the files stay unchanged. A merge that
    // passed this name bare to git would have it read as an option.
    sh("git -C '" + isolated.string() + "' symbolic-ref HEAD 'refs/heads/-x'");
    const MergeOutcome outcome = worktree_merge_run(repo_.string(), "a1", "Ana");
    EXPECT_EQ(outcome.kind, MergeOutcome::Kind::merged);
    EXPECT_TRUE(fs::exists(repo_ / "novo.txt"));
}

TEST_F(WorktreesTest, DiscardRemovesOnlyTheIsolatedFolderAndItsOwnBranch) {
    const fs::path outside = home_.root() / "fora";
    write(outside / "guardado.txt");
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    // The link leads out of the isolated folder. The removal must delete the link and not walk
    // through it into the files outside.
    fs::create_directory_symlink(outside, isolated / "atalho");
    // A branch of the user's own, which must survive the discard.
    git_test::git(repo_, "branch outro");
    worktree_remove(repo_.string(), "a1");
    EXPECT_FALSE(fs::exists(isolated));
    EXPECT_TRUE(fs::exists(outside / "guardado.txt"));
    EXPECT_EQ(out(repo_, {"branch", "--list", "kestrova/*"}), "");
    EXPECT_NE(out(repo_, {"branch", "--list", "outro"}), "");
    // Already gone: still succeeds.
    worktree_remove(repo_.string(), "a1");
    // The id is checked even when there is no folder to remove.
    EXPECT_EQ(failure([&] { worktree_remove(repo_.string(), "a b"); }), "Instância inválida.");
}

TEST_F(WorktreesTest, AFolderOfAnotherRepositoryIsRefusedThenDiscardedThroughItsOwn) {
    const fs::path other = cloned(home_.root() / "outro");
    // The path depends only on the id, so a1 of the other repository takes the place where this
    // one would put its own.
    worktree_create(other.string(), "a1", "Ana");
    const std::string foreign(kForeignWorktree);
    EXPECT_EQ(failure([&] { worktree_create(repo_.string(), "a1", "Ana"); }), foreign);
    // The lookup answers with nothing here, while creating and merging refuse with a message.
    EXPECT_EQ(instance_work_folder(repo_.string(), "a1"), std::nullopt);
    EXPECT_EQ(failure([&] { worktree_merge_run(repo_.string(), "a1", "Ana"); }), foreign);
    // Called with repo_, yet the record and the branch disappear from the other repository: the
    // removal follows the folder's own repository, not the one passed in.
    worktree_remove(repo_.string(), "a1");
    EXPECT_FALSE(fs::exists(worktree_path("a1")));
    EXPECT_EQ(out(other, {"worktree", "list", "--porcelain"}).find("worktrees/a1"), std::string::npos);
    EXPECT_EQ(out(other, {"branch", "--list", "kestrova/*"}), "");
    // With the foreign folder gone, the same id works for this repository.
    EXPECT_EQ(worktree_create(repo_.string(), "a1", "Ana"), worktree_path("a1").string());
}

TEST_F(WorktreesTest, ALinkInPlaceOfTheIsolatedFolderIsRemovedAlone) {
    const fs::path outside = home_.root() / "fora";
    // The .git file makes the link's target look like a worktree, but the git folder it names is
    // not there.
    write(outside / ".git", "gitdir: /nada\n");
    // No worktree was created in this test, so the folder that will hold the link has to be made
    // first.
    platform::create_private_dir(worktree_path("a1").parent_path());
    fs::create_directory_symlink(outside, worktree_path("a1"));
    worktree_remove(repo_.string(), "a1");
    // symlink_status looks at the link itself, so a link left behind would be noticed even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(worktree_path("a1"))));
    EXPECT_TRUE(fs::exists(outside / ".git"));
}

// The user moved the worktrees folder to a disk of their own and linked it
// back: the isolated folder made before shows with its uncommitted work and
// is taken again (git knows it by the path it was made at), a new one is made
// on the disk, and discarding removes it there and lets it be made again. A
// link to a folder open to all is refused with why.
TEST_F(WorktreesTest, AWorktreesFolderMovedToADiskOfTheUsersAndLinkedBackIsUsed) {
    const fs::path isolated = fs::path(worktree_create(repo_.string(), "a1", "Ana"));
    write(isolated / "solto.txt");
    const fs::path folder = isolated.parent_path();
    const fs::path disk = home_.root() / "disco";
    fs::create_directories(disk);
    fs::permissions(disk, fs::perms::owner_all);
    // Moves the whole folder with its uncommitted file. The link then makes the old path lead to
    // the new place, so the path recorded by git still resolves.
    fs::rename(folder, disk / "worktrees");
    fs::create_directory_symlink(disk / "worktrees", folder);

    EXPECT_TRUE(worktree_exists("a1"));
    const records::WorktreeStatus status = worktree_status_read(repo_.string(), "a1");
    EXPECT_EQ(status.branch, "kestrova/ana-a1");
    EXPECT_EQ(status.changed, 1u);
    // The answer keeps the path through the link, not the one on the disk, in line with what git
    // recorded.
    EXPECT_EQ(worktree_create(repo_.string(), "a1", "Ana"), isolated.string());
    EXPECT_EQ(instance_work_folder(repo_.string(), "a1"), isolated.string());
    EXPECT_TRUE(fs::exists(disk / "worktrees" / "a1" / "solto.txt"));

    const fs::path second = fs::path(worktree_create(repo_.string(), "a2", "Bia"));
    EXPECT_EQ(second, worktree_path("a2"));
    EXPECT_TRUE(fs::exists(disk / "worktrees" / "a2" / ".git"));
    commit(second, "dela.txt");
    // A folder made through the link must also be able to merge, not only to be created.
    EXPECT_EQ(worktree_merge_run(repo_.string(), "a2", "Bia").kind, MergeOutcome::Kind::merged);
    EXPECT_TRUE(fs::exists(repo_ / "dela.txt"));

    worktree_remove(repo_.string(), "a1");
    EXPECT_FALSE(fs::exists(disk / "worktrees" / "a1"));
    // Only a1 is deleted; the link and the rest of the folder behind it, a2 included, are still
    // needed.
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(out(repo_, {"branch", "--list", "kestrova/ana-a1"}), "");
    EXPECT_EQ(worktree_create(repo_.string(), "a1", "Ana"), isolated.string());
    EXPECT_TRUE(fs::exists(disk / "worktrees" / "a1" / ".git"));

    // Opens the linked folder to every user, which is the 0777 in the message below. The message
    // names both the link and its target.
    fs::permissions(disk / "worktrees", fs::perms::all);
    EXPECT_TRUE(failure([&] { worktree_create(repo_.string(), "a3", "Caio"); })
                    .starts_with("O Kestrova não usa " + folder.string() + ", um link para " +
                                 (disk / "worktrees").string() +
                                 ": ele leva a uma pasta que outros usuários podem alterar (modo 0777). "));
    // The refusal comes before anything is made, so no a3 is left behind on either path.
    EXPECT_FALSE(worktree_exists("a1"));
    EXPECT_FALSE(fs::exists(disk / "worktrees" / "a3"));
}

}  // namespace
}  // namespace kestrova::orchestrator
