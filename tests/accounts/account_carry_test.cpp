// Carrying a conversation between two account folders and finding a
// terminal's conversation, on temporary folders.
#include "accounts/account_carry.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "accounts/account_env.hpp"
#include "accounts/terminal_conversations.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;

// Codex names its threads with version-7 ids.
const std::string kId = "019b1c2d-3e4f-7a8b-9c0d-1e2f3a4b5c6d";
const std::string kOther = "0f1e2d3c-4b5a-4978-8a9b-acbdcedf0011";

using test_support::read_text;
using test_support::write_text;

std::size_t files_below(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(fs::recursive_directory_iterator(dir),
                                                          [](const auto& entry) { return entry.is_regular_file(); }));
}

TEST(AccountDefaultFolder, TheFolderGivenElseTheToolsVariableElseHome) {
    TempHome home;
    const std::string h = home.home().string();
    struct Case {
        const char* tool;
        std::string dir;
        std::optional<std::string> claude_variable, codex_variable, home;
        std::optional<fs::path> answer;
    };
    const Case cases[] = {
        {"cursor", "/contas/x ", std::nullopt, std::nullopt, h, fs::path("/contas/x ")},
        {"claude", "/contas/a", "/outra", std::nullopt, h, fs::path("/contas/a")},
        {"claude", "", "/var/claude", std::nullopt, h, fs::path("/var/claude")},
        {"claude", "", "", std::nullopt, h, home.home() / ".claude"},
        {"codex", "", "/var/claude", std::nullopt, h, home.home() / ".codex"},
        {"codex", "", std::nullopt, "/var/codex", h, fs::path("/var/codex")},
        {"codex", "", std::nullopt, std::nullopt, "", std::nullopt},
        {"codex", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"Claude", "", "/var/claude", std::nullopt, h, std::nullopt},
        {"opencode", "", std::nullopt, std::nullopt, h, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " '" + c.dir + "'");
        const auto set = [&](const char* name, const std::optional<std::string>& value) {
            value ? home.set(name, *value) : home.unset(name);
        };
        set("CLAUDE_CONFIG_DIR", c.claude_variable);
        set("CODEX_HOME", c.codex_variable);
        set("HOME", c.home);
        EXPECT_EQ(account_default_folder(c.tool, c.dir), c.answer);
    }
    EXPECT_TRUE(fs::is_empty(home.home())) << "nothing is created";
}

class AccountCarry : public ::testing::Test {
protected:
    std::string account(const std::string& name) const { return (home_.root() / name).string(); }
    fs::path claude_file(const std::string& name, const std::string& id = kId) const {
        return home_.root() / name / "projects" / "-home-ana-app" / (id + ".jsonl");
    }
    fs::path codex_file(const std::string& name) const {
        return home_.root() / name / "sessions" / "2025" / "01" / "31" /
               ("rollout-2025-01-31T10-00-00-" + kId + ".jsonl");
    }

    TempHome home_;
};

TEST_F(AccountCarry, BadIdsAndOneFolderCopyNothing) {
    write_text(claude_file("a"), "conversa");
    write_text(claude_file("a", "x"), "fora");
    write_text(codex_file("a"), "codex");
    home_.set("CLAUDE_CONFIG_DIR", account("a"));
    struct Case {
        const char* tool;
        std::string id, from, to;
    };
    const Case cases[] = {
        {"claude", "", account("a"), account("b")},
        {"claude", kId, account("a"), account("a")},
        {"claude", "../x", account("a"), account("b")},
        {"claude", "a\\b", account("a"), account("b")},
        {"claude", "p/" + kId, account("a"), account("b")},
        {"claude", "..", account("a"), account("b")},
        {"claude", kId, account("a"), account("a") + "/"},
        {"claude", kId, account("a"), home_.root().string() + "//a/./"},
        {"claude", kId, "", account("a")},
        {"codex", kId, account("a"), account("a") + "/."},
        {"cursor", kId, account("a"), account("b")},
        {"claude", kOther, account("a"), account("b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " '" + c.id + "' " + c.from + " -> " + c.to);
        EXPECT_FALSE(account_carry_session(c.tool, c.id, c.from, c.to));
        EXPECT_EQ(files_below(account("b")), 0u);
        EXPECT_EQ(files_below(account("a")), 3u);
    }
}

TEST_F(AccountCarry, ClaudeConversationGoesToTheSameProjectFolderWithItsCompanion) {
    write_text(claude_file("a"), "conversa");
    write_text(claude_file("a").parent_path() / kId / "subagents" / "s.jsonl", "sub");
    EXPECT_TRUE(account_carry_session("claude", kId, account("a"), account("b")));
    EXPECT_EQ(read_text(claude_file("b")), "conversa");
    EXPECT_EQ(read_text(claude_file("b").parent_path() / kId / "subagents" / "s.jsonl"), "sub");

    // Carried back: the other copy is replaced, even when it is newer.
    write_text(claude_file("b"), "continuada");
    fs::remove_all(claude_file("b").parent_path() / kId);
    EXPECT_TRUE(account_carry_session("claude", kId, account("b"), account("a")));
    EXPECT_EQ(read_text(claude_file("a")), "continuada");

    // No companion folder; the default folder as the target.
    home_.set("CLAUDE_CONFIG_DIR", account("padrao"));
    EXPECT_TRUE(account_carry_session("claude", kId, account("b"), ""));
    EXPECT_EQ(read_text(claude_file("padrao")), "continuada");
    EXPECT_EQ(files_below(account("padrao")), 1u);
}

TEST_F(AccountCarry, ClaudeNeverCopiesThroughALink) {
    write_text(home_.root() / "segredo.txt", "segredo");
    fs::create_directories(claude_file("a").parent_path());
    fs::create_symlink(home_.root() / "segredo.txt", claude_file("a"));
    EXPECT_FALSE(account_carry_session("claude", kId, account("a"), account("b")));
    EXPECT_EQ(files_below(account("b")), 0u);

    fs::remove(claude_file("a"));
    write_text(claude_file("a"), "conversa");
    fs::create_directories(claude_file("a").parent_path() / kId);
    fs::create_symlink(home_.root() / "segredo.txt", claude_file("a").parent_path() / kId / "ligada.txt");
    fs::create_directories(home_.root() / "b" / "projects");
    fs::create_directories(home_.root() / "alvo");
    fs::create_symlink(home_.root() / "alvo", claude_file("b").parent_path());
    EXPECT_FALSE(account_carry_session("claude", kId, account("a"), account("b")));
    EXPECT_TRUE(fs::is_empty(home_.root() / "alvo"));

    fs::remove(claude_file("b").parent_path());
    EXPECT_TRUE(account_carry_session("claude", kId, account("a"), account("b")));
    EXPECT_FALSE(fs::exists(claude_file("b").parent_path() / kId / "ligada.txt")) << "a link is left out";
}

TEST_F(AccountCarry, CodexConversationKeepsItsDateFoldersDownToFourLevels) {
    write_text(codex_file("a"), "codex");
    EXPECT_TRUE(account_carry_session("codex", kId, account("a"), account("b")));
    EXPECT_EQ(read_text(codex_file("b")), "codex");

    const fs::path deep = home_.root() / "c" / "sessions" / "1" / "2" / "3" / "4" / "5" / (kOther + ".jsonl");
    write_text(deep, "fundo");
    EXPECT_FALSE(account_carry_session("codex", kOther, account("c"), account("d")));
    EXPECT_FALSE(account_carry_session("codex", kOther, account("a"), account("d")));
    EXPECT_EQ(files_below(account("d")), 0u);
}

class TerminalConversations : public AccountCarry {
protected:
    void codex(const fs::path& file, const std::string& cwd) {
        write_text(file, R"({"type":"session_meta","payload":{"id":"x","cwd":")" + cwd + "\"}}\n{\"type\":\"x\"}\n");
    }
};

TEST_F(TerminalConversations, ClaudeProcessFileNamesTheConversation) {
    const fs::path sessions = home_.root() / "a" / "sessions";
    write_text(sessions / "101.json", R"({"pid":101,"sessionId":")" + kId + "\"}");
    write_text(sessions / "102.json", R"({"sessionId":"nao-e-uuid"})");
    write_text(sessions / "103.json", R"({"sessionId":42})");
    write_text(sessions / "104.json", "não é JSON");
    write_text(sessions / "105.json", "[1]");
    EXPECT_EQ(claude_session_id_for_pid(account("a"), 101), kId);
    for (std::uint32_t pid : {102u, 103u, 104u, 105u, 106u})
        EXPECT_EQ(claude_session_id_for_pid(account("a"), pid), std::nullopt) << pid;
}

TEST_F(TerminalConversations, CodexFilesAreNamedByTheirEndingUuid) {
    const fs::path sessions = home_.root() / "a" / "sessions";
    write_text(codex_file("a"), "");
    write_text(sessions / (kOther + ".jsonl"), "");
    write_text(sessions / "notes.jsonl", "");
    write_text(sessions / ("rollout-" + kOther + ".json"), "");
    write_text(sessions / "1" / "2" / "3" / "4" / "5" / (kOther + "0.jsonl"), "");
    auto files = codex_session_files(account("a"));
    std::vector<std::string> ids;
    for (const auto& file : files) ids.push_back(file.id);
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{kId, kOther}));
    EXPECT_TRUE(codex_session_files_snapshot(account("sem-pasta")).empty());
}

TEST_F(TerminalConversations, TheOneNewConversationOfTheWorkingFolderIsFound) {
    const std::string cwd = (home_.root() / "app").string();
    fs::create_directories(cwd);
    const fs::path sessions = home_.root() / "a" / "sessions" / "2025" / "01" / "31";
    codex(sessions / ("rollout-antes-" + kOther + ".jsonl"), cwd);
    const auto snapshot = codex_session_files_snapshot(account("a"));
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(codex_session_id_find(account("a"), snapshot, cwd, "reserva"), "reserva") << "nothing new";

    const std::string other = "11111111-2222-7333-8444-555555555555";
    codex(sessions / ("rollout-outra-" + other + ".jsonl"), "/outra/pasta");
    write_text(sessions / "rollout-ruim-22222222-2222-7333-8444-555555555555.jsonl", "não é JSON\n");
    codex(sessions / ("rollout-nova-" + kId + ".jsonl"), home_.root().string() + "//app/.");
    EXPECT_EQ(codex_session_id_find(account("a"), snapshot, cwd, std::nullopt), kId);
    EXPECT_EQ(codex_session_id_find(account("a"), snapshot, "", "reserva"), "reserva") << "three of any folder";

    codex(sessions / "rollout-segunda-33333333-2222-7333-8444-555555555555.jsonl", cwd);
    EXPECT_EQ(codex_session_id_find(account("a"), snapshot, cwd, std::nullopt), std::nullopt) << "two new ones";
    EXPECT_EQ(codex_session_id_find(account("sem-pasta"), {}, cwd, "reserva"), "reserva");
}

}  // namespace
}  // namespace kestrova::accounts
