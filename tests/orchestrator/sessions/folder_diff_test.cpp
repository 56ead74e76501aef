// Task folder diffs in real Git repositories: what the task changed, never
// the user's index.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "orchestrator/sessions/folder_diff.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::orchestrator {
namespace {

namespace fs = std::filesystem;

// Each test gets its own repository inside a temporary home, with a.txt holding "um" in a single
// commit. That commit is the HEAD that diffs without a baseline compare against.
class FolderDiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        repo_ = home_.root() / "repo";
        fs::create_directories(repo_);
        git("init -q");
        write("a.txt", "um\n");
        git("add a.txt");
        // The identity is passed on the command line so the commit also works where Git has no
        // user configured.
        git("-c user.name=t -c user.email=t@t commit -q -m inicio");
    }

    void git(const std::string& args) {
        const std::string command = "git -C '" + repo_.string() + "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The stream is a temporary, closed at the end of the statement, so a Git command that runs
    // next sees the whole text. Writing to an existing name replaces its content.
    void write(const std::string& name, const std::string& text) { std::ofstream(repo_ / name) << text; }
    std::string staged() {
        // The list goes to a file beside the repository, not inside it, where it would turn up as
        // one more untracked file.
        const std::string command =
            "git -C '" + repo_.string() + "' diff --cached --name-only > '" + (home_.root() / "staged").string() + "'";
        // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this
        // function has to return a string.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(home_.root() / "staged");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempHome home_;
    fs::path repo_;
};

TEST_F(FolderDiffTest, TheDiffShowsOnlyWhatChangedSinceTheBaseline) {
    write("antes.txt", "já existia\n");  // untracked before the task
    // The baseline is taken once antes.txt exists, so that file belongs to the starting point even
    // though Git does not track it, and the diff must not mention it.
    const auto baseline = folder_baseline_tree(repo_.string());
    ASSERT_TRUE(baseline);
    write("a.txt", "um\ndois\n");
    write("novo.txt", "criado\n");

    const std::string diff = task_folder_diff(repo_.string(), baseline);
    EXPECT_TRUE(diff.starts_with("Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\n"))
        << diff;
    EXPECT_NE(diff.find("+dois"), std::string::npos);
    EXPECT_NE(diff.find("b/novo.txt"), std::string::npos);
    EXPECT_EQ(diff.find("antes.txt"), std::string::npos);
    EXPECT_EQ(staged(), "");  // the user's index is left alone
    // A baseline taken now equals the folder as it stands, and an unchanged folder gives a
    // sentence rather than an empty diff.
    EXPECT_EQ(task_folder_diff(repo_.string(), folder_baseline_tree(repo_.string())),
              "Nenhuma alteração na pasta desde o início desta tarefa.");
}

TEST_F(FolderDiffTest, WithoutABaselineTheDiffIsAgainstTheLastCommitWithUntrackedFiles) {
    write("a.txt", "um\ntrês\n");
    // The Windows line ending checks that the carriage return is gone from the "+linha" line
    // expected below.
    write("nota.md", "linha\r\noutra\n");
    write("package-lock.json", "{}\n");
    const std::string diff = task_folder_diff(repo_.string(), std::nullopt);
    EXPECT_TRUE(
        diff.starts_with("Comparação: último commit → agora (pode incluir alterações anteriores a esta "
                         "tarefa).\n"));
    EXPECT_NE(diff.find("+três"), std::string::npos);
    // A plain git diff against HEAD leaves untracked files out, so their entries carry a header of
    // their own and every line of the file as an addition. The lock file is marked as generated
    // instead.
    EXPECT_NE(diff.find("new file (ainda não rastreado pelo Git)\n+++ b/nota.md\n+linha\n+outra\n"), std::string::npos);
    EXPECT_NE(diff.find("diff --git a/package-lock.json b/package-lock.json\nnew file (gerado)\n"), std::string::npos);
}

TEST_F(FolderDiffTest, FoldersOutsideGitHaveNoBaseline) {
    // This folder sits beside repo_, not under it, since Git also looks for a repository in the
    // parent folders.
    const fs::path plain = home_.root() / "plain";
    fs::create_directories(plain);
    EXPECT_EQ(folder_baseline_tree(plain.string()), std::nullopt);
    EXPECT_EQ(folder_baseline_tree(""), std::nullopt);
    EXPECT_EQ(task_folder_diff(plain.string(), std::nullopt),
              "Sem diff disponível contra HEAD (ou pasta sem commit Git). Consulte os arquivos e o relato.");
    // An empty path has its own message, apart from the one for a folder that has no commit to
    // compare with.
    EXPECT_EQ(task_folder_diff("", std::nullopt), "Sem pasta configurada.");
}

}  // namespace
}  // namespace kestrova::orchestrator
