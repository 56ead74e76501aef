#include "accounts/cursor_terminal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/temp_home.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(CursorTerminal, ArgumentsInTheirOrder) {
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* label;
        bool bypass;
        std::optional<std::string> resume;
        std::string model;
        Args expected;
    };
    const Case cases[] = {
        {"nothing chosen", false, std::nullopt, "", {"--trust", "--approve-mcps", "--plugin-dir", "/p"}},
        {"everything chosen",
         true,
         uuid,
         "auto",
         {"--trust", "--approve-mcps", "--plugin-dir", "/p", "--force", "--resume", uuid, "--model", "auto"}},
        {"a conversation id that is no UUID is not resumed",
         false,
         "0f8fad5b-d9cb-469f-a165-70867728950;",
         "",
         {"--trust", "--approve-mcps", "--plugin-dir", "/p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cursor_terminal_args("/p", c.bypass, c.resume, c.model), c.expected);
    }
}

TEST(CursorTerminal, TheInstalledProgramComesBeforeThePath) {
    TempHome home;
    const auto bin = home.root() / "bin";
    fs::create_directories(bin);
    home.set("PATH", bin.string());
    EXPECT_EQ(cursor_agent_program(), "cursor-agent");

    const auto on_path = bin / "cursor-agent";
    std::ofstream(on_path) << "#!/bin/sh\n";
    fs::permissions(on_path, fs::perms::owner_all);
    EXPECT_EQ(cursor_agent_program(), on_path.string());

    const auto installed = home.data() / "cursor-agent" / "cursor-agent";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "#!/bin/sh\n";
    EXPECT_EQ(cursor_agent_program(), installed.string());
}

}  // namespace
}  // namespace kestrova::accounts
