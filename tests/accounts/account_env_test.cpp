/*
 * Runs account_env_apply against folders in a throwaway home. It checks which variable each tool
 * gets for its account folder, which keys are listed for removal, and that the folder and its
 * parent are created open to their owner alone. A tool or folder without account support gives no
 * result, while a folder that can't be created surfaces as a UserError with its exact text.
 */
#include "accounts/account_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/temp_home.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;

TEST(AccountEnv, EachToolGetsItsVariableAndLosesItsKeys) {
    TempHome home;
    const auto dir = home.root() / "contas" / "a";
    struct Case {
        const char* tool;
        std::string dir;
        std::optional<AccountEnv> env;
    };
    const Case cases[] = {
        {"claude", dir.string(),
         AccountEnv{"CLAUDE_CONFIG_DIR", {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_AUTH_TOKEN"}}},
        {"codex", dir.string(), AccountEnv{"CODEX_HOME", {"OPENAI_API_KEY", "CODEX_API_KEY"}}},
        {"cursor", dir.string(), std::nullopt},
        {"claude", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " in '" + c.dir + "'");
        const auto env = account_env_apply(c.tool, c.dir);
        ASSERT_EQ(env.has_value(), c.env.has_value());
        // The assertion above made both sides agree, so past this line c.env holds a value and can
        // be dereferenced.
        if (!env) continue;
        EXPECT_EQ(env->variable, c.env->variable);
        EXPECT_EQ(env->removed, c.env->removed);
    }
    // The folder holds a login: only its owner reaches it, parents included.
    ASSERT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(AccountEnv, AFolderThatCannotBeMadeIsTheUsersError) {
    TempHome home;
    // A regular file stands where a parent folder is needed, so creating `conta` under it fails
    // with ENOTDIR.
    const auto file = home.root() / "arquivo";
    std::ofstream(file) << "x";
    try {
        account_env_apply("claude", (file / "conta").string());
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Não foi possível criar a pasta da conta: Not a directory");
    }
}

}  // namespace
}  // namespace kestrova::accounts
