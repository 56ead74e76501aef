// Change marks and the card's summary from real Git work trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "project_cards/code_diff.hpp"
#include "project_cards/code_file_access.hpp"
#include "project_cards/code_summary.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;

// Both ends are included, and every line ends in a newline.
std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "linha " + std::to_string(i) + "\n";
    return text;
}

class CodeDiffSummary : public ::testing::Test {
protected:
    // Makes the folder but no repository, because one test starts outside Git.
    void SetUp() override { fs::create_directories(repo_); }

    // Binary mode keeps the bytes exact, which the CRLF-free and Latin-1 contents rely on.
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((repo_ / relative).parent_path());
        std::ofstream(repo_ / relative, std::ios::binary) << text;
    }
    // The identity is passed on the command line so that commits work without any Git
    // configuration. A failed ASSERT leaves only this helper, and the test goes on.
    void git(const std::string& args) {
        const std::string command = "git -C '" + repo_.string() + "' -c user.name=t -c user.email=t@t " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The marks as "line:kind" words, or the refusal.
    std::string marks(const std::string& file, const fs::path& card = {}) {
        // Throws if the folder check refuses, so the folder must exist before marks are asked for.
        const fs::path folder = std::get<fs::path>(code_folder_check((card.empty() ? repo_ : card).string()));
        auto result = code_diff_build(folder, file);
        if (const auto* failure = std::get_if<std::string>(&result)) return *failure;
        const auto& diff = std::get<records::CodeDiff>(result);
        // "T" does not mean committed: new and ignored files inside a work tree show it too, and
        // only a file outside Git gives "-". "U" is set for new files that are not ignored.
        std::string out =
            std::string(diff.tracked ? "T" : "-") + (diff.untracked ? "U" : "-") + (diff.diff.empty() ? "" : " diff");
        // Indexed by the value of ChangeKind, so the words must keep the order of its enumerators.
        const char* kinds[] = {"added", "modified", "deleted"};
        for (const auto& mark : diff.marks)
            out += " " + std::to_string(mark.line) + ":" + kinds[static_cast<int>(mark.mark)];
        return out;
    }

    // Must stay above repo_, which is initialised from it.
    TempHome home_;
    fs::path repo_ = home_.root() / "repo";
};

TEST(CodeDiffMarks, HunksGiveAddedModifiedAndDeletedLines) {
    struct Row {
        std::string name;
        std::string diff;
        std::vector<std::pair<std::uint64_t, records::ChangeKind>> expected;
    };
    using K = records::ChangeKind;
    const Row rows[] = {
        {"replace three by one", "@@ -4,5 +4,3 @@\n ctx\n-a\n-b\n-c\n+x\n ctx\n", {{5, K::modified}, {6, K::deleted}}},
        {"removed at the start", "@@ -1,2 +0,0 @@\n-a\n-b\n", {{1, K::deleted}}},
        {"crlf and no-newline notice",
         "@@ -1 +1 @@\r\n-a\r\n\\ No newline at end of file\r\n+b\r\n",
         {{1, K::modified}}},
        {"empty line ends the hunk", "@@ -2,0 +3,1 @@\n+n\n\n+ignored\n", {{3, K::added}}},
        {"unreadable start", "@@ -1 +x @@\n+a\n", {{1, K::added}}},
        {"headers are not lines", "--- a/f\n+++ b/f\n", {}},
    };
    for (const Row& row : rows) {
        std::vector<std::pair<std::uint64_t, records::ChangeKind>> got;
        for (const auto& mark : code_diff_marks(row.diff)) got.emplace_back(mark.line, mark.mark);
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

TEST_F(CodeDiffSummary, MarksComeFromRealDiffs) {
    git("init -q");
    write("f.txt", numbered(1, 10));
    write("ignorado.log", "x\n");
    write(".gitignore", "*.log\n");
    git("add f.txt .gitignore");
    git("commit -q -m base");
    EXPECT_EQ(marks("f.txt"), "T-");

    std::string changed = numbered(1, 10);
    changed.replace(changed.find("linha 3"), 7, "LINHA 3");
    write("f.txt", changed);
    EXPECT_EQ(marks("f.txt"), "T- diff 3:modified");
    // Removing the last two lines marks the line just past the new end.
    write("f.txt", numbered(1, 8));
    EXPECT_EQ(marks("f.txt"), "T- diff 9:deleted");

    write("novo.txt", numbered(1, 12));
    std::string expected_new = "TU";
    for (int i = 1; i <= 12; ++i) expected_new += " " + std::to_string(i) + ":added";
    EXPECT_EQ(marks("novo.txt"), expected_new);
    git("add novo.txt");
    // Once staged, the file gives the same marks, now from a real diff. The base is therefore the
    // last commit, not the index.
    EXPECT_EQ(marks("novo.txt"), "T- diff" + expected_new.substr(2));

    // An untracked file the viewer cannot show as text gets no marks.
    write("latin1.txt", "cora\xe7\xe3o\n");
    EXPECT_EQ(marks("latin1.txt"), "TU");
    // One byte over the content limit.
    write("grande.txt", std::string(kCodeContentLimit, '\n') + "x");
    EXPECT_EQ(marks("grande.txt"), "TU");
    EXPECT_EQ(marks("ignorado.log"), "T-");
    // Pathspec magic in a name is taken literally.
    write("*.txt", "a\n");
    // Read as a pattern, the name would also match the tracked f.txt and novo.txt.
    EXPECT_EQ(marks("*.txt"), "TU 1:added");
    EXPECT_EQ(marks("../fora.txt"), "O arquivo ../fora.txt fica fora da pasta do card.");
}

TEST_F(CodeDiffSummary, WithoutCommitsTheIndexIsTheBaseAndOutsideGitNothingIsMarked) {
    write("a.txt", "um\n");
    EXPECT_EQ(marks("a.txt"), "--");
    git("init -q");
    git("add a.txt");
    // Staged and unchanged since, so it equals its base.
    EXPECT_EQ(marks("a.txt"), "T-");
    write("a.txt", "um\ndois\n");
    EXPECT_EQ(marks("a.txt"), "T- diff 2:added");
}

TEST_F(CodeDiffSummary, TheSummaryCountsChangesBelowTheCardFolder) {
    // Names the branch, so that the result does not hang on the user's default.
    git("init -q -b principal");
    for (const char* name : {"app/a.txt", "app/b.txt", "app/velho.txt", "fora.txt", "app/dist/x.js"})
        write(name, "x\n");
    git("add -A");
    git("commit -q -m base");
    for (int i = 0; i < 7; ++i) write("app/n" + std::to_string(i) + ".txt", "x\n");
    write("app/a.txt", "mudou\n");
    fs::remove(repo_ / "app" / "b.txt");
    git("mv app/velho.txt app/renomeado.txt");
    write("fora.txt", "mudou\n");
    // This file is committed, so Git reports the change, yet the summary leaves out dist just as
    // it does node_modules.
    write("app/dist/x.js", "mudou\n");
    write("app/node_modules/y.js", "x\n");
    // Leaves the access time alone and sets a modification time in 2033, later than the other
    // files, so a.txt must sort first.
    const timespec times[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (repo_ / "app" / "a.txt").c_str(), times, 0), 0);

    // The leading space checks that the path is trimmed.
    const auto summary = code_summary_build(" " + (repo_ / "app").string());
    EXPECT_TRUE(summary.exists);
    EXPECT_TRUE(summary.repository);
    EXPECT_EQ(summary.name, "app");
    EXPECT_EQ(summary.branch, "principal");
    // a.txt, b.txt (deleted), renomeado.txt and seven new files.
    EXPECT_EQ(summary.changes, 10u);
    // Ten changes are counted, but the list stops at its cap.
    ASSERT_EQ(summary.recent.size(), kRecentChanges);
    EXPECT_EQ(summary.recent[0].path, "a.txt");
    // Git's two-letter status: the blank is the index, the M the work tree, since this edit was
    // never staged.
    EXPECT_EQ(summary.recent[0].status, " M");
    // Milliseconds, from the 2,000,000,000 seconds set above.
    EXPECT_EQ(summary.recent[0].modified, 2'000'000'000'000u);

    // A detached head has no branch name, but the summary is still built.
    git("checkout -q --detach");
    EXPECT_EQ(code_summary_build(repo_.string()).branch, "");

    const auto outside_git = code_summary_build(home_.home().string());
    EXPECT_TRUE(outside_git.exists);
    EXPECT_FALSE(outside_git.repository);
    const auto gone = code_summary_build((repo_ / "sumiu").string());
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(gone.name, "");
}

}  // namespace
}  // namespace kestrova::project_cards
