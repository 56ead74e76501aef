// The planner's frozen picture of a working tree, taken through a temporary
// index so the repository's own index and status never change.
#include "git/ai_snapshot.hpp"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "tests/git/ai_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using records::PlanFile;

class AiSnapshotTest : public AiGitFixture {
protected:
    // The snapshot and its changed files, after checking that the repository's
    // index and status stayed as they were and no temporary file is left.
    std::vector<PlanFile> changes(const fs::path& repo, std::string* tree = nullptr) {
        const std::string index = index_bytes(repo);
        const std::string status = porcelain(repo);
        const std::string id = snapshot_working_tree(repo);
        EXPECT_EQ(index_bytes(repo), index);
        EXPECT_EQ(porcelain(repo), status);
        EXPECT_TRUE(leftovers().empty());
        if (tree) *tree = id;
        return changed_files(repo, diff_base(head_commit(repo)), id);
    }
    std::string failure(const fs::path& repo) {
        try {
            snapshot_working_tree(repo);
        } catch (const GitError& error) {
            return error.what();
        }
        return "(sem erro)";
    }
    static void sized(const fs::path& file, std::uintmax_t bytes) {
        std::ofstream(file).close();
        fs::resize_file(file, bytes);  // sparse: nothing written
    }
};

TEST_F(AiSnapshotTest, ACleanTreeGivesHeadsTree) {
    const fs::path repo = cloned();
    std::string tree;
    EXPECT_TRUE(changes(repo, &tree).empty());
    EXPECT_EQ(tree + "\n", out(repo, {"rev-parse", "HEAD^{tree}"}));
    EXPECT_EQ(snapshot_working_tree(repo), tree);
}

TEST_F(AiSnapshotTest, ARepositoryWithoutCommitsDiffsAgainstTheEmptyTree) {
    const fs::path repo = dir("novo");
    git_test::init(repo);
    write(repo / "a.txt");
    write(repo / "src" / "b.txt");
    EXPECT_EQ(head_commit(repo), std::nullopt);
    EXPECT_EQ(diff_base(std::nullopt), EMPTY_TREE_ID);
    const auto files = changes(repo);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) EXPECT_EQ(file.status, "A") << file.path;
    EXPECT_FALSE(fs::exists(repo / ".git" / "index"));
}

TEST_F(AiSnapshotTest, ChangesOfEveryKindWithOddNames) {
    const fs::path repo = cloned();
    const std::string long_text(4000, 'r');
    commit(repo, "velho nome.txt", long_text + "\n");
    commit(repo, "apaga.txt", "apagar\n");
    commit(repo, "muda.txt");
    // A move left unstaged, a deletion, a change that is also staged, and new files.
    fs::rename(repo / "velho nome.txt", repo / "novo nome.txt");
    fs::remove(repo / "apaga.txt");
    write(repo / "muda.txt", "mudou\n");
    git(repo, "add muda.txt");
    write(repo / "linha\nnova.txt", "quebra\n");
    write(repo / "ação.txt", "acento\n");
    write(repo / "estrela*.txt", "estrela\n");
    write(repo / ".gitignore", "ignorado.bin\n");
    sized(repo / "ignorado.bin", 60'000'000);
    using Entry = std::pair<std::optional<std::string>, std::string>;  // old path, status
    const std::map<std::string, Entry> expected = {
        {".gitignore", {std::nullopt, "A"}},   {"apaga.txt", {std::nullopt, "D"}},
        {"estrela*.txt", {std::nullopt, "A"}}, {"linha\nnova.txt", {std::nullopt, "A"}},
        {"muda.txt", {std::nullopt, "M"}},     {"novo nome.txt", {"velho nome.txt", "R"}},
        {"ação.txt", {std::nullopt, "A"}},
    };
    std::map<std::string, Entry> listed;
    for (const PlanFile& file : changes(repo)) listed[file.path] = {file.old_path, file.status};
    EXPECT_EQ(listed, expected);
}

TEST_F(AiSnapshotTest, AFileRewrittenInTheSecondOfItsStagingIsSeen) {
    const fs::path repo = cloned();
    // Same size, same second: only git's check of entries as new as the index
    // file itself tells the new bytes from the staged ones.
    std::time_t second = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        second = std::time(nullptr);
        write(repo / "f.txt", "um\n");
        git(repo, "add f.txt");
        write(repo / "f.txt", "do\n");
        if (std::time(nullptr) == second) break;
    }
    // The snapshot's copy of the index is made in a later second.
    while (std::time(nullptr) == second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string tree;
    changes(repo, &tree);
    EXPECT_EQ(out(repo, {"rev-parse", tree + ":f.txt"}), out(repo, {"hash-object", "f.txt"}));
}

TEST_F(AiSnapshotTest, UntrackedFilesMayWeighFiftyMillionBytesTogether) {
    const fs::path repo = cloned();
    sized(repo / "um.bin", 30'000'000);
    sized(repo / "dois.bin", 20'000'000);
    EXPECT_EQ(changes(repo).size(), 2u);
    sized(repo / "tres.bin", 1);
    const std::string status = porcelain(repo);
    EXPECT_EQ(failure(repo),
              "Há arquivos não rastreados muito grandes (mais de 50 MB). Adicione-os ao .gitignore ou commite "
              "manualmente.");
    EXPECT_EQ(porcelain(repo), status);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(AiSnapshotTest, GitFailuresArriveUnchanged) {
    const fs::path repo = cloned();
    write(repo / ".git" / "index.lock", "");
    write(repo / "novo.txt");
    // The temporary index is a copy; git's lock on the real one does not stop it.
    EXPECT_EQ(changes(repo).size(), 1u);
    const fs::path plain = dir("solta");
    fs::create_directories(plain);
    EXPECT_NE(failure(plain).find("not a git repository"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

TEST(ParseNameStatusTest, FieldsReadInGitsOrder) {
    using namespace std::string_literals;
    const auto files = parse_name_status("M\0a\0R087\0o\0n\0C100\0s\0c\0T\0t\0D"s);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1].path, "n");
    EXPECT_EQ(files[1].old_path, "o");
    EXPECT_EQ(files[1].status, "R");
    EXPECT_EQ(files[2].path, "c");
    EXPECT_EQ(files[2].old_path, std::nullopt);
    EXPECT_EQ(files[3].status, "T");
    EXPECT_TRUE(parse_name_status("R100\0o\0"s).empty());
}

}  // namespace
}  // namespace kestrova::git
