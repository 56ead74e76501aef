// Where the Cursor CLI is found and how one run of it comes back.
#include "accounts/cursor_cli.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/tool_programs.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/cursor_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using testing::CursorHome;

// Replaces the Cursor program with small shell scripts, or leaves it out, to check what one run
// hands back. A run that fails still returns its output; only a program that cannot be found
// throws.
void executable(const fs::path& file, const std::string& text = "#!/bin/sh\nexit 0\n") {
    testing::write_text(file, text);
    fs::permissions(file, fs::perms::owner_all);
}

TEST(CursorCli, ARunGivesBothStreamsAndTheStatusEvenOnFailure) {
    CursorHome home;
    executable(home.program(), "#!/bin/sh\necho \"saida $*\"\necho erro >&2\nexit 3\n");
    const ToolRun run = cursor_cli_run({"status", "--format", "json"});
    EXPECT_EQ(run.out, "saida status --format json\n");
    EXPECT_EQ(run.err, "erro\n");
    // The status is in the form that wait() gives, so the exit code may be read only after
    // WIFEXITED holds. Exit 3 must arrive here without an exception.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
}

TEST(CursorCli, AMissingCliSaysHowToInstallIt) {
    CursorHome home;
    EXPECT_FALSE(cursor_cli_installed());
    try {
        cursor_cli_run({"logout"});
        FAIL() << "ran";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), app::tool_missing_text("cursor"));
    }
}

}  // namespace
}  // namespace kestrova::accounts
