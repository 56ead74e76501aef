// Where the Cursor CLI is found and how one run of it comes back.
#include "accounts/cursor_cli.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/user_error.hpp"
#include "tests/accounts/cursor_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using testing::CursorHome;
using Paths = std::vector<fs::path>;

void executable(const fs::path& file, const std::string& text = "#!/bin/sh\nexit 0\n") {
    testing::write_text(file, text);
    fs::permissions(file, fs::perms::owner_all);
}

TEST(CursorCli, CandidatesInTheirOrder) {
    TempHome home;
    home.set("PATH", "/um:relativa::/dois/");
    EXPECT_EQ(cursor_agent_candidates(),
              (Paths{home.data() / "cursor-agent" / "cursor-agent", home.home() / ".local/bin/cursor-agent",
                     "/um/cursor-agent", "/dois/cursor-agent"}));
    home.unset("PATH");
    home.set("HOME", "relativa");
    home.set("XDG_DATA_HOME", (home.root() / "dados").string());
    EXPECT_EQ(cursor_agent_candidates(), (Paths{home.root() / "dados" / "cursor-agent" / "cursor-agent"}));
}

TEST(CursorCli, TheFirstExecutableFileCounts) {
    TempHome home;
    const auto first = home.root() / "a";
    const auto second = home.root() / "b";
    home.set("PATH", first.string() + ":" + second.string());
    const auto installed = home.data() / "cursor-agent" / "cursor-agent";
    const auto local = home.home() / ".local/bin/cursor-agent";
    struct Case {
        const char* label;
        std::function<void()> change;
        std::string program;
    };
    const Case cases[] = {
        {"nothing anywhere", [] {}, "cursor-agent"},
        {"a folder of that name is skipped", [&] { fs::create_directories(first / "cursor-agent"); }, "cursor-agent"},
        {"a file that cannot run is skipped", [&] { testing::write_text(second / "cursor-agent", "x"); },
         "cursor-agent"},
        {"an executable on PATH", [&] { fs::permissions(second / "cursor-agent", fs::perms::owner_all); },
         (second / "cursor-agent").string()},
        {"a link in ~/.local/bin comes first",
         [&] {
             fs::create_directories(local.parent_path());
             fs::create_symlink(second / "cursor-agent", local);
         },
         local.string()},
        {"the installer's copy comes before all", [&] { executable(installed); }, installed.string()},
        {"a link to nothing does not count",
         [&] {
             fs::remove(installed);
             fs::remove(second / "cursor-agent");
             fs::create_symlink(home.root() / "nada", installed);
         },
         "cursor-agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.change();
        EXPECT_EQ(cursor_agent_program(), c.program);
        EXPECT_EQ(cursor_cli_installed(), c.program != "cursor-agent");
    }
}

TEST(CursorCli, ARunGivesBothStreamsAndTheStatusEvenOnFailure) {
    CursorHome home;
    executable(home.program(), "#!/bin/sh\necho \"saida $*\"\necho erro >&2\nexit 3\n");
    const ToolRun run = cursor_cli_run({"status", "--format", "json"});
    EXPECT_EQ(run.out, "saida status --format json\n");
    EXPECT_EQ(run.err, "erro\n");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
}

TEST(CursorCli, AProgramThatCannotStartIsNamedInPortuguese) {
    CursorHome home;
    try {
        cursor_cli_run({"logout"});
        FAIL() << "ran";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Não foi possível executar o Cursor CLI: No such file or directory");
    }
}

}  // namespace
}  // namespace kestrova::accounts
