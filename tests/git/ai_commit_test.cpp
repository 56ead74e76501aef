// git_ai_commit and git_ai_undo on real repositories with a bare origin: the
// reviewed commits made with exactly their files, refusals that change
// nothing, and an undo that gives back every byte of the files.
#include "git/ai_commit.hpp"

#include "git/ai_snapshot.hpp"
#include "git/ai_undo.hpp"
#include "git/staged_work_guard.hpp"
#include "tests/git/ai_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using records::CommitInput;
using records::CommitOutcome;
using namespace std::string_literals;

constexpr const char* kChanged = "O repositório mudou depois desses commits; desfaça manualmente.";
constexpr const char* kForeignBase = "O commit de origem não pertence a este histórico.";

class AiCommitTest : public AiGitFixture {
protected:
    // The repository as the user left it, to compare after a refusal.
    struct State {
        std::string head, index, status;
        std::map<std::string, std::string> files;
        bool operator==(const State&) const = default;
    };
    State state(const fs::path& repo) {
        const GitResult head = run_git(repo, {"rev-parse", "HEAD"});
        return {head.ok ? head.text : "", index_bytes(repo), porcelain(repo), tree_bytes(repo)};
    }

    CommitOutcome create(const fs::path& repo, const std::vector<CommitInput>& commits, bool push = false) {
        CommitOutcome outcome = ai_commit_create(repo.string(), snapshot_working_tree(repo), commits, push);
        EXPECT_TRUE(leftovers().empty());
        return outcome;
    }
    std::string refusal(const std::function<void()>& action) {
        try {
            action();
        } catch (const GitError& error) {
            EXPECT_TRUE(leftovers().empty());
            return error.what();
        }
        return "(sem erro)";
    }
    // `git show --name-status` of one commit: its subject, then its entries.
    std::string shown(const fs::path& repo, const std::string& id) {
        return out(repo, {"-c", "core.quotePath=false", "show", "--no-renames", "--name-status", "--format=%s", id});
    }
    std::string undo(const fs::path& repo, const CommitOutcome& outcome) {
        return refusal([&] { undo_ai_commits(repo.string(), *outcome.base, outcome.created.back().hash); });
    }
};

TEST_F(AiCommitTest, ReviewedCommitsHoldExactlyTheirFilesAndUndoGivesThemBack) {
    const fs::path repo = cloned();
    commit(repo, "velho.txt", std::string(2000, 'v') + "\n");
    fs::rename(repo / "velho.txt", repo / "novo.txt");
    write(repo / "README.md", "mudou\n");
    write(repo / "a b ç.txt", "acento\n");
    write(repo / "*.txt", "estrela\n");
    write(repo / "x.txt", "fica fora\n");
    write(repo / "só-no-stage.txt", "novo\n");
    git(repo, "add só-no-stage.txt");
    const std::string base = head_id(repo);
    const State before = state(repo);

    const CommitOutcome outcome = create(repo, {
                                                   {"Renomeia\n\nCo-Authored-By: IA <ia@x>", {"novo.txt"}},
                                                   {"ignorado", {}},
                                                   {"  Padrões  ", {"*.txt", "a b ç.txt", "README.md"}},
                                               });
    EXPECT_EQ(outcome.base, base);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_FALSE(outcome.pushed);
    ASSERT_EQ(outcome.created.size(), 2u);
    EXPECT_EQ(outcome.created[0].message, "Renomeia");
    EXPECT_EQ(outcome.created[1].message, "Padrões");
    EXPECT_EQ(outcome.created[1].hash, head_id(repo));
    EXPECT_EQ(shown(repo, outcome.created[0].hash), "Renomeia\n\nA\tnovo.txt\nD\tvelho.txt\n");
    EXPECT_EQ(shown(repo, outcome.created[1].hash), "Padrões\n\nA\t*.txt\nM\tREADME.md\nA\ta b ç.txt\n");
    // What no commit named stays in the files, unstaged.
    EXPECT_EQ(porcelain(repo), "?? só-no-stage.txt\0?? x.txt\0"s);
    EXPECT_EQ(outcome.status.ahead, 3u);
    EXPECT_EQ(outcome.status.changes, 2u);

    EXPECT_EQ(undo(repo, outcome), "(sem erro)");
    EXPECT_EQ(head_id(repo), base);
    EXPECT_EQ(tree_bytes(repo), before.files);
    // A second undo of the same series finds HEAD elsewhere.
    EXPECT_EQ(undo(repo, outcome), kChanged);
}

TEST_F(AiCommitTest, TheFirstCommitOfARepositoryIsItsRoot) {
    const fs::path repo = dir("novo");
    git_test::init(repo);
    write(repo / "a.txt");
    write(repo / "b.txt");
    git(repo, "add a.txt");
    const CommitOutcome outcome = create(repo, {{"Primeiro", {"b.txt"}}});
    EXPECT_EQ(outcome.base, std::nullopt);
    ASSERT_EQ(outcome.created.size(), 1u);
    EXPECT_EQ(out(repo, {"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(shown(repo, "HEAD"), "Primeiro\n\nA\tb.txt\n");
    EXPECT_EQ(porcelain(repo), "?? a.txt\0"s);
}

TEST_F(AiCommitTest, RefusalsChangeNothing) {
    const fs::path repo = cloned();
    commit(repo, "velho.txt", std::string(2000, 'v') + "\n");
    commit(repo, "parcial.txt", "um\n");
    fs::rename(repo / "velho.txt", repo / "novo.txt");
    write(repo / "a.txt");
    write(repo / "b.txt");
    write(repo / "README.md", "mudou\n");
    git(repo, "add README.md");
    const std::string fingerprint = snapshot_working_tree(repo);
    const State before = state(repo);
    const struct {
        const char* name;
        std::string fingerprint;
        std::vector<CommitInput> commits;
        std::string error;
    } rows[] = {
        {"root", fingerprint, {{"m", {"a.txt"}}}, "(raiz)"},
        {"stale plan",
         EMPTY_TREE_ID.data(),
         {{"m", {"a.txt"}}},
         "Os arquivos mudaram desde a análise. Analise de novo antes de commitar."},
        {"attribution only",
         fingerprint,
         {{"Co-authored-by: x\n", {"a.txt"}}},
         "Todo commit precisa de uma mensagem de até 10 KB."},
        {"too long",
         fingerprint,
         {{std::string(10'001, 'm'), {"a.txt"}}},
         "Todo commit precisa de uma mensagem de até 10 KB."},
        {"NUL",
         fingerprint,
         {{std::string("a\0b", 3), {"a.txt"}}},
         "Todo commit precisa de uma mensagem de até 10 KB."},
        {"not analysed", fingerprint, {{"m", {"a.txt", "c.txt"}}}, "c.txt não está entre as alterações analisadas."},
        {"old path of a rename",
         fingerprint,
         {{"m", {"velho.txt"}}},
         "velho.txt não está entre as alterações analisadas."},
        {"in two commits",
         fingerprint,
         {{"m", {"a.txt"}}, {"n", {"b.txt", "a.txt"}}},
         "a.txt está em mais de um commit."},
        {"twice in one", fingerprint, {{"m", {"b.txt", "b.txt"}}}, "b.txt está em mais de um commit."},
        {"nothing selected", fingerprint, {{"", {}}, {"x", {}}}, "Nenhum commit selecionado."},
    };
    for (const auto& row : rows) {
        const std::string root = std::string(row.name) == "root" ? (repo / ".git").string() : repo.string();
        const std::string expected =
            row.error == "(raiz)" ? "A pasta informada não é a raiz de um repositório Git." : row.error;
        EXPECT_EQ(refusal([&] { ai_commit_create(root, row.fingerprint, row.commits, false); }), expected) << row.name;
        EXPECT_TRUE(state(repo) == before) << row.name;
    }
    // A file whose staged content is in neither HEAD nor the file would lose it.
    write(repo / "parcial.txt", "dois\n");
    git(repo, "add parcial.txt");
    write(repo / "parcial.txt", "tres\n");
    const State partly = state(repo);
    EXPECT_EQ(refusal([&] {
                  ai_commit_create(repo.string(), snapshot_working_tree(repo), {{"m", {"a.txt"}}}, false);
              }),
              "Há alterações preparadas (stage) que não estão nos arquivos: parcial.txt. Commite-as ou tire-as do "
              "stage antes.");
    EXPECT_TRUE(state(repo) == partly);
}

TEST_F(AiCommitTest, TheSecondOfThreeFailsAndTheFirstStays) {
    const fs::path repo = cloned();
    commit(repo, "b.txt", "b\n");
    commit(repo, "c.txt", "c\n");
    write(repo / "a.txt");
    write(repo / "b.txt", "b mudou\n");
    write(repo / "c.txt", "c mudou\n");
    // While the first commit is made, b.txt goes back to what HEAD holds.
    write(repo / ".git" / "hooks" / "pre-commit",
          "#!/bin/sh\n[ -f .git/feito ] || { touch .git/feito; printf 'b\\n' > b.txt; }\n");
    fs::permissions(repo / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
    const CommitOutcome outcome =
        create(repo, {{"Primeiro", {"a.txt"}}, {"Segundo\r\ncorpo", {"b.txt"}}, {"Terceiro", {"c.txt"}}}, true);
    ASSERT_EQ(outcome.created.size(), 1u);
    EXPECT_EQ(outcome.error, "Falha no commit \"Segundo\": nenhuma alteração para commitar nestes arquivos");
    EXPECT_FALSE(outcome.pushed);
    EXPECT_EQ(out(repo, {"log", "-1", "--format=%s"}), "Primeiro\n");
    EXPECT_EQ(outcome.status.ahead, 3u);  // nothing pushed
    EXPECT_EQ(out(repo, {"diff", "--cached", "--name-only"}), "");
    EXPECT_EQ(out(repo, {"--no-optional-locks", "status", "--porcelain"}), " M c.txt\n");
}

TEST_F(AiCommitTest, PushedCommitsCannotBeUndoneHere) {
    const fs::path repo = cloned();
    write(repo / "a.txt");
    const CommitOutcome outcome = create(repo, {{"Enviado", {"a.txt"}}}, true);
    EXPECT_TRUE(outcome.pushed);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.status.ahead, 0u);
    EXPECT_EQ(out(dir("app-origin.git"), {"log", "-1", "--format=%s"}), "Enviado\n");
    EXPECT_EQ(undo(repo, outcome), "Esses commits já foram enviados ao remoto; não dá para desfazer daqui.");
    EXPECT_EQ(head_id(repo), outcome.created.back().hash);
}

TEST_F(AiCommitTest, WithoutOriginThePushFailsAfterTheCommits) {
    const fs::path repo = cloned();
    git(repo, "remote rename origin github");
    git(repo, "checkout -q -b tema");
    write(repo / "a.txt");
    const CommitOutcome outcome = create(repo, {{"Local", {"a.txt"}}}, true);
    ASSERT_EQ(outcome.created.size(), 1u);
    EXPECT_FALSE(outcome.pushed);
    EXPECT_EQ(outcome.error,
              "Commits criados, mas o push falhou: O repositório não tem um remoto \"origin\" para o push.");
}

TEST_F(AiCommitTest, UndoRefusesWhatItCannotTakeBackSafely) {
    const fs::path repo = cloned();
    write(repo / "a.txt", "a\n");
    write(repo / "b.txt", "b\n");
    const State before = state(repo);
    const CommitOutcome outcome = create(repo, {{"Um", {"a.txt"}}, {"Dois", {"b.txt"}}});
    const std::string base = *outcome.base;
    const std::string head = outcome.created.back().hash;
    std::string upper = head;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const State committed = state(repo);
    const struct {
        const char* name;
        std::string root, base, head, error;
    } rows[] = {
        {"not a root", (repo / ".git").string(), base, head, "A pasta informada não é a raiz de um repositório Git."},
        {"abbreviated head", repo.string(), base, head.substr(0, 12), kChanged},
        {"upper-case head", repo.string(), base, upper, kChanged},
        {"head as an option", repo.string(), base, "--all", kChanged},
        {"empty tree as base", repo.string(), std::string(EMPTY_TREE_ID), head, kForeignBase},
        {"unknown base", repo.string(), std::string(40, 'a'), head, kForeignBase},
        {"abbreviated base", repo.string(), base.substr(0, 12), head, kForeignBase},
        {"base as an option", repo.string(), "--help", head, kForeignBase},
        {"head as base", repo.string(), outcome.created.front().hash, outcome.created.front().hash, kChanged},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(refusal([&] { undo_ai_commits(row.root, row.base, row.head); }), row.error) << row.name;
        EXPECT_TRUE(state(repo) == committed) << row.name;
    }
    // A partly staged file would lose its staged version in the reset.
    write(repo / "a.txt", "a2\n");
    git(repo, "add a.txt");
    write(repo / "a.txt", "a3\n");
    EXPECT_EQ(undo(repo, outcome),
              "Há alterações preparadas (stage) que não estão nos arquivos: a.txt. Commite-as ou tire-as do stage "
              "antes.");
    write(repo / "a.txt", "a\n");
    git(repo, "add a.txt");
    // A commit on top: the series is no longer HEAD.
    commit(repo, "c.txt");
    EXPECT_EQ(undo(repo, outcome), kChanged);
    git(repo, "reset -q --hard HEAD~1");
    EXPECT_EQ(undo(repo, outcome), "(sem erro)");
    EXPECT_EQ(tree_bytes(repo), before.files);
}

TEST(PartlyStagedPathsTest, EntriesChangedInIndexAndFiles) {
    const std::string porcelain =
        "1 MM N... 100644 100644 100644 a b com espaço.txt\0"
        "1 M. N... 100644 100644 100644 a b so-stage.txt\0"
        "1 .M N... 100644 100644 100644 a b so-arquivo.txt\0"
        "2 RM N... 100644 100644 100644 a b R100 novo nome\0velho nome\0"
        "1 AD N... 000000 100644 000000 0 b apagado\0"
        "u UU N... 100644 100644 100644 100644 a b c conflito\0"s;
    EXPECT_EQ(partly_staged_paths(porcelain), (std::vector<std::string>{"com espaço.txt", "novo nome", "apagado"}));
}

}  // namespace
}  // namespace kestrova::git
