// Folder listings of real folders: Git's view inside a work tree, the bounded
// walk outside one.
#include "project_cards/folder_file_list.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// Each test gets an empty folder inside a temporary home. A test that calls git init is listed
// through git, the others by the walk.
class FolderFileListTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }

    void write(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((folder_ / relative).parent_path());
        std::ofstream(folder_ / relative) << text;
    }
    // The folder is single-quoted for the shell, while args goes in as written. The ASSERT leaves
    // just this helper, so a failed command marks the test failed but the test body runs on.
    void git(const std::string& args) {
        const std::string command = "git -C '" + folder_.string() + "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A refusal is recorded as a failure and comes back as an empty list, so a test expecting
    // Files{} can't pass on an error.
    Files listed(const fs::path& folder, const FolderListLimits& limits = {}) {
        auto result = folder_file_list(folder.string(), limits);
        if (const auto* failure = std::get_if<std::string>(&result)) ADD_FAILURE() << *failure;
        return std::get_if<Files>(&result) ? std::get<Files>(result) : Files{};
    }

    TempHome home_;
    // Built from home_, so it has to stay declared after it.
    fs::path folder_ = home_.root() / "projeto";
};

TEST_F(FolderFileListTest, AWorkTreeListsTrackedAndUntrackedFilesButNotIgnoredOnes) {
    git("init -q");
    write(".gitignore", "*.log\nsegredo/\n");
    write("a.txt");
    write("README.md");
    write("dist/bundle.js");
    write("src/main.cpp");
    // src/main.cpp is left out of the add, which keeps it untracked for the listing below.
    git("add .gitignore a.txt README.md dist/bundle.js");
    git("-c user.name=t -c user.email=t@t commit -q -m inicio");
    write("src/novo.cpp");
    write("debug.log");
    write("segredo/chave.txt");
    fs::remove(folder_ / "a.txt");

    // Committed build output is listed, and so is a file deleted but still in the index.
    EXPECT_EQ(listed(folder_),
              (Files{".gitignore", "README.md", "a.txt", "dist/bundle.js", "src/main.cpp", "src/novo.cpp"}));
    // Paths are relative to the folder asked for, not to the top of the work tree.
    EXPECT_EQ(listed(folder_ / "src"), (Files{"main.cpp", "novo.cpp"}));
    EXPECT_EQ(listed(folder_ / "segredo"), Files{});
    // Which files survive the cut is git's order; the count is not.
    EXPECT_EQ(listed(folder_, {.files = 2}).size(), 2u);
}

TEST_F(FolderFileListTest, AWalkSkipsToolFoldersExactlyAndFollowsNoLinks) {
    write("a/b/fundo.txt");
    write("Build/fica.txt");
    write("build/sai.txt");
    write("node_modules/pkg/index.js");
    write(".git/HEAD");
    // A skipped name must match a whole folder name in its exact case: "Build" and the file
    // build.txt stay.
    write("src/build.txt");
    fs::create_directories(home_.root() / "fora");
    std::ofstream(home_.root() / "fora" / "externo.txt") << "x";
    fs::create_directory_symlink(home_.root() / "fora", folder_ / "ligada");
    fs::create_symlink(home_.root() / "fora" / "externo.txt", folder_ / "atalho.txt");

    EXPECT_EQ(listed(folder_), (Files{"Build/fica.txt", "a/b/fundo.txt", "src/build.txt"}));
}

TEST_F(FolderFileListTest, AWalkStopsAtItsLimits) {
    for (int i = 0; i < 6; ++i) write("f" + std::to_string(i));
    EXPECT_EQ(listed(folder_, {.files = 4}).size(), 4u);
    // Every entry here is a plain file, so three entries visited give three files.
    EXPECT_EQ(listed(folder_, {.entries = 3}).size(), 3u);
    EXPECT_EQ(listed(folder_, {.files = 6}).size(), 6u);
}

TEST_F(FolderFileListTest, AFolderThatIsNotThereIsRefused) {
    write("arquivo.txt");
    // An empty path, a missing folder and a regular file get the same answer.
    for (const std::string& folder :
         {std::string(), (folder_ / "falta").string(), (folder_ / "arquivo.txt").string()}) {
        auto result = folder_file_list(folder);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << folder;
        EXPECT_EQ(std::get<std::string>(result), "A pasta desta instância não existe.");
    }
}

}  // namespace
}  // namespace kestrova::project_cards
