// A Cursor instance over the program's own launch port and Coordinator: its
// terminal runs the cursor-agent stand-in in a real PTY with the instance's
// prepared folders, and the folders go with the instance.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../platform/temp_home.hpp"
#include "channel_frontend.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/sessions/launch_setup.hpp"
#include "orchestrator/sessions/locked_coordinator_view.hpp"
#include "terminals/terminals.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::terminals {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives empty text, which json::parse rejects with an exception.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path standin() { return test_support::tests_dir() / "scripts" / "fixtures" / "bin" / "cursor-agent"; }

// Follows one instance through its life: configured, run in a terminal, set up for coordinated
// launches, switched to another tool and back, then removed. The folders must outlast everything
// but the removal.
TEST(CursorInstance, ItsTerminalGetsItsFoldersAndTheFoldersGoWithIt) {
    TempHome home;
    const fs::path bin = home.root() / "bin";
    const fs::path state = home.root() / "estado";
    const fs::path work = home.root() / "projeto";
    fs::create_directories(bin);
    fs::create_directories(state);
    fs::create_directories(work);
    // The target is absolute because a relative link would be resolved from bin, not from the
    // working directory.
    fs::create_symlink(fs::absolute(standin()), bin / "cursor-agent");
    home.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    home.set("CURSOR_STANDIN_DIR", state.string());

    orchestrator::CoordinatorEnv env;
    env.sink = [](const records::AgentEvent&) {};
    env.services = wiring::launch_services();
    const auto coordinator = orchestrator::coordinator_new(env);
    records::AgentConfig agent;
    agent.id = "c_1";
    agent.name = "Cursor";
    agent.tool = "cursor";
    agent.cwd = work.string();
    ASSERT_EQ(orchestrator::agent_configure(*coordinator, {{agent}, {}, {}}), std::nullopt);

    testing::ChannelFrontend frontend;
    app::AppHandle app{frontend};
    app.manage(std::make_shared<Terminals>());
    // The view wraps the coordinator configured above, so the terminal commands work with the same
    // agent c_1 that the test changes later.
    app.manage<CoordinatorView>(std::make_shared<orchestrator::LockedCoordinatorView>(coordinator));
    app::Dispatcher dispatcher(testing::terminal_table(), app, 2);
    // The onEvent argument names channel 1, whose record is waited on below.
    const app::Reply reply = frontend.call(dispatcher, "terminal_create",
                                           {{"id", "c_1"},
                                            {"tool", "cursor"},
                                            {"cwd", work.string()},
                                            {"model", "auto"},
                                            {"cols", 80},
                                            {"rows", 24},
                                            {"onEvent", "__CHANNEL__:1"}});
    ASSERT_TRUE(reply.ok) << reply.text;
    ASSERT_TRUE(frontend.channel_record(1)->wait_exit());

    const fs::path cursor = home.data() / "Kestrova" / "cursor";
    // The folder name is the id without its underscore, so c_1 gives c1.
    const fs::path plugin = cursor / "c1" / "kestrova";
    // The whole file is parsed as one JSON value, so a second recorded call would make this throw.
    const json call = json::parse(read_text(state / "calls.jsonl"));
    EXPECT_EQ(call["args"], json({"--trust", "--approve-mcps", "--plugin-dir", plugin.string(), "--model", "auto"}));
    EXPECT_EQ(call["configDir"], (cursor / "c1" / "config").string());
    EXPECT_EQ(call["cwd"], work.string());
    // The mask keeps all the mode bits, so only exactly 0600 passes: the owner reads and writes,
    // and nobody else has access.
    EXPECT_EQ(fs::status(plugin / ".mcp.json").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // A coordinated launch, plain and in its isolated worktree, names the same way.
    const json init = orchestrator::agent_launch_setup(agent, false, *env.services);
    EXPECT_EQ(init["pluginDir"], plugin.string());
    // The isolated launch has folders of its own, named with the suffix -isolada, so it does not
    // share the plain launch's configuration.
    const json isolated = orchestrator::agent_launch_setup(agent, true, *env.services);
    EXPECT_EQ(isolated["configDir"], (cursor / "c1-isolada" / "config").string());
    EXPECT_FALSE(isolated.contains("prepareError"));

    // Moving the agent to another tool under the same id must keep its folders.
    agent.tool = "claude";
    ASSERT_EQ(orchestrator::agent_configure(*coordinator, {{agent}, {}, {}}), std::nullopt);
    EXPECT_TRUE(fs::exists(cursor / "c1")) << "only the tool changed";
    // The tool goes back to cursor first, so that the agent removed next is a Cursor instance
    // again.
    agent.tool = "cursor";
    ASSERT_EQ(orchestrator::agent_configure(*coordinator, {{agent}, {}, {}}), std::nullopt);
    // An empty configuration no longer lists c_1, and that is what must delete both the plain and
    // the isolated folder.
    ASSERT_EQ(orchestrator::agent_configure(*coordinator, {}), std::nullopt);
    EXPECT_FALSE(fs::exists(cursor / "c1"));
    EXPECT_FALSE(fs::exists(cursor / "c1-isolada"));
}

}  // namespace
}  // namespace kestrova::terminals
