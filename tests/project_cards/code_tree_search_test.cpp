// The code viewer's tree and search over real folders and Git work trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "project_cards/code_file_access.hpp"
#include "project_cards/code_search.hpp"
#include "project_cards/code_tree.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// The card starts as a plain folder, and it becomes a Git work tree just in the tests that run
// init. That choice decides which way the tree is listed, by Git or by a walk through the folders.
class CodeTreeSearch : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(card_); }

    void write(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((card_ / relative).parent_path());
        std::ofstream(card_ / relative, std::ios::binary) << text;
    }
    // The arguments go to the shell as written, so callers do their own quoting. A failing ASSERT
    // leaves this helper but not the test that called it, which is also why the helper returns
    // void.
    void git(const std::string& args) {
        const std::string command = "git -C '" + card_.string() + "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void commit_all() {
        git("add -A");
        // The identity is given on the command line, so the commit does not depend on a Git
        // configuration in the temporary home.
        git("-c user.name=t -c user.email=t@t commit -q -m passo");
    }
    // Checked again at each call, so a test may change card_ and the next listing or search
    // follows it.
    fs::path folder() { return std::get<fs::path>(code_folder_check(card_.string())); }
    Files tree() {
        auto result = code_tree_list(folder());
        // A refusal is recorded as a failure before the empty list is returned. A test that
        // expects no files therefore cannot pass because of an error.
        if (const auto* failure = std::get_if<std::string>(&result)) ADD_FAILURE() << *failure;
        return std::get_if<Files>(&result) ? std::get<Files>(result) : Files{};
    }
    // Each hit as "path:line:text".
    std::vector<std::string> search(const std::string& query, bool content) {
        auto result = code_search_run(folder(), query, content);
        std::vector<std::string> hits;
        if (const auto* failure = std::get_if<std::string>(&result)) {
            ADD_FAILURE() << *failure;
            return hits;
        }
        for (const auto& hit : std::get<std::vector<records::SearchMatch>>(result))
            hits.push_back(hit.path + ":" + std::to_string(hit.line) + ":" + hit.text);
        return hits;
    }

    TempHome home_;
    fs::path card_ = home_.root() / "projeto";
};

TEST(CodePathIsSkipped, WholeComponentsOnlyAndCaseSensitive) {
    // A skipped name has to fill a whole component: "distante" and "target2" merely begin with
    // one. The last component counts too, as src/.git shows, and "Build" with a capital is kept.
    const std::pair<std::string, bool> rows[] = {
        {"dist/app.js", true},    {"a/node_modules/x/i.js", true}, {"src/.git", true},     {"Build/a.txt", false},
        {"src/build.txt", false}, {"distante/a.txt", false},       {"a/target2/x", false}, {"README.md", false},
    };
    for (const auto& [path, skipped] : rows) EXPECT_EQ(code_path_is_skipped(path), skipped) << path;
}

TEST_F(CodeTreeSearch, TheTreeShowsGitsFilesThatStillExistOutsideSkippedFolders) {
    git("init -q");
    write(".gitignore", "*.log\n");
    write("README.md");
    write("a.txt");
    write("dist/bundle.js");
    write("apagado.txt");
    write("src/main.cpp");
    fs::create_symlink("a.txt", card_ / "ligacao.txt");
    commit_all();
    // From here the work tree differs from the commit. novo.cpp is untracked but shown, debug.log
    // is ignored by Git, and apagado.txt is still in the index but gone from disk. The skipped
    // folders drop out whether committed, like dist, or not, like node_modules.
    write("src/novo.cpp");
    write("debug.log");
    write("node_modules/pkg/index.js");
    fs::remove(card_ / "apagado.txt");

    // README.md sorts before a.txt; the committed link stays as one entry.
    EXPECT_EQ(tree(), (Files{".gitignore", "README.md", "a.txt", "ligacao.txt", "src/main.cpp", "src/novo.cpp"}));

    // A card folder that the repository ignores shows nothing.
    write("ignorada/dentro.txt");
    write(".gitignore", "*.log\nignorada/\n");
    // Moves the card into the ignored folder. The file had to be written before this, because
    // write() starts from card_. The empty result also shows that the listing does not fall back
    // to a plain walk, which would find dentro.txt.
    card_ /= "ignorada";
    EXPECT_EQ(tree(), Files{});
}

TEST_F(CodeTreeSearch, OutsideGitAWalkStopsAt20000Files) {
    // 25 folders of 1,000 files make 25,000, which is 5,000 over the cap. The test fixes the count
    // and the order, not which files are kept.
    for (int dir = 0; dir < 25; ++dir)
        for (int file = 0; file < 1000; ++file) write("d" + std::to_string(dir) + "/" + std::to_string(file));
    const Files files = tree();
    EXPECT_EQ(files.size(), 20'000u);
    EXPECT_TRUE(std::ranges::is_sorted(files));
}

TEST_F(CodeTreeSearch, APathSearchMatchesAnyPartOfThePathIgnoringCase) {
    write("docs/README.md");
    write("src/readme_utils.txt");
    write("src/main.cpp");
    write(".env", "senha");
    write("ÁREA/Índice.txt");
    EXPECT_EQ(search("Readme", false), (std::vector<std::string>{"docs/README.md:0:", "src/readme_utils.txt:0:"}));
    EXPECT_EQ(search(" src ", false), (std::vector<std::string>{"src/main.cpp:0:", "src/readme_utils.txt:0:"}));
    EXPECT_EQ(search("env", false), std::vector<std::string>{".env:0:"});
    EXPECT_EQ(search("área/í", false), std::vector<std::string>{"ÁREA/Índice.txt:0:"});
    EXPECT_EQ(search("  ", false), std::vector<std::string>{});
}

TEST_F(CodeTreeSearch, AContentSearchReadsOnlyTheTextFilesTheTreeShows) {
    git("init -q");
    write(".gitignore", "ignorado.txt\n");
    std::string many;
    for (int i = 1; i <= 25; ++i) many += "alvo " + std::to_string(i) + "\n";
    write("a/muitos.txt", many);
    write("b/crlf.txt", "nada\r\n\t\tALVO com tab\r\nfim ALVO");
    // 4 + 496 makes a line of 500 characters. The hit keeps the first 240, which is "alvo" and 236
    // times y.
    write("c/longa.txt", "alvo" + std::string(496, 'y') + "\n");
    write("d/ÇÃO.txt", "CORAÇÃO\n");
    write(".env", "alvo coração");
    write("binario.bin", std::string("alvo\0", 5));
    write("latin1.txt", "alvo cora\xe7\xe3o");
    write("grande.txt", "alvo\n" + std::string(kCodeContentLimit, 'z'));
    write("ignorado.txt", "alvo");
    write("node_modules/x.js", "alvo");

    const auto hits = search("ALVO", true);
    // muitos.txt has 25 matching lines but gives at most 20, crlf.txt gives 2 and longa.txt 1. The
    // .env file, the binary one, the Latin-1 one, the one over the limit, the ignored one and the
    // one in node_modules all contain "alvo" and must add nothing.
    ASSERT_EQ(hits.size(), 20u + 2u + 1u);
    EXPECT_EQ(hits[0], "a/muitos.txt:1:alvo 1");
    EXPECT_EQ(hits[19], "a/muitos.txt:20:alvo 20");
    EXPECT_EQ(hits[20], "b/crlf.txt:2:ALVO com tab");
    EXPECT_EQ(hits[21], "b/crlf.txt:3:fim ALVO");
    EXPECT_EQ(hits[22], "c/longa.txt:1:alvo" + std::string(236, 'y'));
    EXPECT_EQ(search("coração", true), std::vector<std::string>{"d/ÇÃO.txt:1:CORAÇÃO"});
}

TEST_F(CodeTreeSearch, AContentSearchStopsAt300Hits) {
    std::string many;
    for (int i = 0; i < 20; ++i) many += "alvo\n";
    for (int file = 10; file < 30; ++file) write("f" + std::to_string(file) + ".txt", many);
    const auto hits = search("alvo", true);
    ASSERT_EQ(hits.size(), 300u);
    EXPECT_EQ(hits.back(), "f24.txt:20:alvo");
}

TEST_F(CodeTreeSearch, AMissingFolderIsRefusedBeforeAnySearch) {
    EXPECT_EQ(std::get<std::string>(code_folder_check((card_ / "sumiu").string())), "A pasta do card não existe mais.");
}

}  // namespace
}  // namespace kestrova::project_cards
