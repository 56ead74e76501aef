// Keeping the ai-memory server running: the systemd user unit, checked by
// systemd itself, and the supervised child used where no user manager answers.
#include <signal.h>

#include "assistant/memory_env.hpp"
#include "assistant/memory_llm.hpp"
#include "assistant/memory_service.hpp"
#include "assistant/memory_setup.hpp"
#include "assistant/memory_supervisor.hpp"
#include "base/user_error.hpp"
#include "platform/process_capture.hpp"
#include "tests/assistant/memory_fixture.hpp"

namespace kestrova::assistant {
namespace {

using namespace testing;

using MemoryService = MemoryHome;

TEST_F(MemoryService, UnitPassesSystemdsOwnCheckEvenWithAnAwkwardPath) {
    // The blank, the percent sign and the dollar sign each mean something to systemd in a command
    // line: a word break, a specifier and a variable.
    const fs::path folder = home_.root() / "pasta com espaço %h $HOME";
    fs::create_directories(folder);
    // The check by systemd also looks at whether the command exists and can be run, so a real
    // executable must lie at this path.
    fs::copy_file(standin_exe(), folder / "ai-memory");
    memory_unit_install(folder / "ai-memory", folder / "dados \"x\" \\ $y %i");
    const auto unit = *memory_unit_path();
    const std::string text = read_text(unit);
    // The dash in "EnvironmentFile=-" tells systemd to go on when the file is missing, so the unit
    // also starts before any variables have been saved.
    for (const char* line :
         {"EnvironmentFile=-", "Restart=on-failure\n", "RestartSec=60\n", "StartLimitBurst=3\n",
          "WantedBy=default.target\n", " serve --transport http --bind 127.0.0.1:49374 --enable-web\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    platform::ProcessSpec verify;
    verify.argv = {"systemd-analyze", "--user", "verify", unit.string()};
    verify.cwd = home_.root();
    verify.stdout_mode = platform::Stdio::pipe;
    // Captured because systemd-analyze can warn and still exit with 0; the test asks for an empty
    // error stream as well.
    verify.stderr_mode = platform::Stdio::pipe;
    const auto run = platform::run_captured(verify);
    EXPECT_TRUE(platform::exited_zero(run.status)) << run.err;
    EXPECT_EQ(run.err, "") << "systemd warns about values it ignores";
    EXPECT_FALSE(memory_setup_state().task) << "no user manager answers here: nothing enabled the unit";

    // How the data folder is escaped: quotes and backslashes get a backslash before them, while
    // the dollar and percent signs are doubled. So `$y %i` is written as `$$y %%i`.
    EXPECT_NE(text.find("/dados \\\"x\\\" \\\\ $$y %%i\" serve"), std::string::npos) << text;
    // The executable's path is held to a stricter rule than the data folder: a line break or a
    // quote in it is refused and not escaped.
    EXPECT_THROW(memory_unit_text(folder / "a\nb", folder, env_file()), MemoryServiceError);
    EXPECT_THROW(memory_unit_text(folder / "a\"b", folder, env_file()), MemoryServiceError);
}

TEST_F(MemoryService, SupervisedChildServesWithTheVariablesAndComesBackAfterAKill) {
    memory_env_write({{"AI_MEMORY_LLM_PROVIDER", "gemini"}, {"GEMINI_API_KEY", "k-9"}});
    // No wait before a restart, and two restarts at most.
    MemorySupervisor supervisor({std::chrono::milliseconds(0), 2});
    supervisor.start({standin_exe().string(), "--data-dir", data_dir().string(), "serve", "--bind", bind()});
    const pid_t first = supervisor.pid();
    // Waiting for this very pid matters, because the record of an earlier child could otherwise be
    // taken for the new one's.
    ASSERT_TRUE(wait_until([&] { return serving_pid(first); }));
    EXPECT_EQ(served()["env"]["AI_MEMORY_LLM_PROVIDER"], "gemini");
    EXPECT_EQ(served()["env"]["GEMINI_API_KEY"], "k-9");

    ::kill(first, SIGKILL);
    // The pid is -1 between two children, so a mere difference from the first would already hold
    // in the gap. Both conditions are needed to see a new child.
    ASSERT_TRUE(wait_until([&] { return supervisor.pid() > 0 && supervisor.pid() != first; }));
    const pid_t second = supervisor.pid();
    ASSERT_TRUE(wait_until([&] { return serving_pid(second); })) << "started again after the kill";

    // A running child keeps the environment it was started with, so the new value shows after a
    // restart.
    memory_env_write({{"AI_MEMORY_LLM_PROVIDER", "openai"}});
    supervisor.restart();
    ASSERT_TRUE(wait_until([&] { return supervisor.pid() > 0 && supervisor.pid() != second; }));
    const pid_t third = supervisor.pid();
    ASSERT_TRUE(wait_until([&] { return serving_pid(third); }));
    EXPECT_EQ(served()["env"]["AI_MEMORY_LLM_PROVIDER"], "openai") << "a restart reads the variables anew";

    ::kill(third, SIGKILL);
    // The count of two works out as follows: the first kill used one restart, and this one uses
    // the second. The restart asked for in between neither counts nor sets the count back, so the
    // next kill finds none left and running() turns false.
    ASSERT_TRUE(wait_until([&] { return supervisor.pid() > 0 && supervisor.pid() != third; }));
    ::kill(supervisor.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return !supervisor.running(); })) << "two restarts, then it gives up";
}

// Where a user manager answers, it keeps the server: the unit is enabled,
// reported, started and restarted through it, and a server of ours gives way.
TEST_F(MemoryService, AUserManagerEnablesStartsAndRestartsTheUnit) {
    // Put in place before the first question about the setup, which already goes through systemctl
    // and is recorded.
    user_manager_standin();
    const fs::path exe = place_standin();
    EXPECT_FALSE(memory_setup_state().task);
    memory_unit_install(exe, data_dir());
    // The first line comes from the setup state read above, the rest from the install: a probe for
    // a manager, then a reload so that it knows the new file, then the enabling. Nothing is
    // started yet. The calls are read before the next look at the state, which would add one more.
    EXPECT_EQ(systemctl_calls(),
              "--user is-enabled ai-memory.service\n--user show --property=Version\n--user daemon-reload\n"
              "--user enable ai-memory.service\n");
    EXPECT_TRUE(memory_setup_state().task);

    // A supervised server is already running when the unit takes over. Both could not hold the
    // same address, so the start below has to end this one.
    supervisor_.start({exe.string(), "--data-dir", data_dir().string(), "serve", "--bind", bind()});
    const pid_t ours = supervisor_.pid();
    ASSERT_TRUE(wait_until([&] { return serving_pid(ours); }));
    memory_server_start(supervisor_);
    EXPECT_FALSE(supervisor_.running());
    // Signal 0 sends nothing and just asks whether the process exists. An ended child that nobody
    // has waited for would still answer, so a failure here also shows that it was reaped.
    EXPECT_NE(::kill(ours, 0), 0) << "the supervised server ended";
    // With the unit enabled, a save restarts the server through the manager and leaves the
    // supervisor alone.
    llm_settings_save({"anthropic", "", "", ""}, "k-1", supervisor_);
    const std::string calls = systemctl_calls();
    EXPECT_TRUE(
        calls.ends_with("--user start ai-memory.service\n--user is-enabled ai-memory.service\n"
                        "--user restart ai-memory.service\n"))
        << calls;
}

// A start finds the server running or makes it run now: also while the one
// before waits to start again, and when the executable or the data folder changed.
TEST_F(MemoryService, AStartAlwaysLeavesTheAskedServerRunning) {
    // The fixture's supervisor waits long enough before a restart for the test to act in the gap.
    // There the pid is -1 while running() still says true, and a start must launch at once instead
    // of relying on the pending restart.
    const fs::path exe = place_standin();
    const std::vector<std::string> first{exe.string(), "--data-dir", data_dir().string(), "serve", "--bind", bind()};
    supervisor_.start(first);
    const pid_t started = supervisor_.pid();
    ASSERT_TRUE(wait_until([&] { return serving_pid(started); }));
    ::kill(started, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return supervisor_.pid() == -1; })) << "waiting the minute before a restart";
    EXPECT_TRUE(supervisor_.running());
    supervisor_.start(first);
    const pid_t again = supervisor_.pid();
    EXPECT_GT(again, 0);
    ASSERT_TRUE(wait_until([&] { return serving_pid(again); }));

    const fs::path other = home_.root() / "outra";
    fs::create_directories(other);
    // Same address, other data folder. The changed arguments make the start replace the child, and
    // the old one has to let go of the port before the new one can serve.
    supervisor_.start({exe.string(), "--data-dir", other.string(), "serve", "--bind", bind()});
    const pid_t moved = supervisor_.pid();
    EXPECT_NE(moved, again);
    ASSERT_TRUE(wait_until([&] {
        // The file may be missing or half written while the server comes up. Parsing without
        // exceptions then gives a value that is no object, and the wait goes on.
        const auto now = nlohmann::json::parse(read_text(other / "serve.json"), nullptr, false);
        return now.is_object() && now["pid"] == moved;
    })) << "the new folder's server took the address";
    EXPECT_NE(::kill(again, 0), 0) << "the old one ended";
}

TEST_F(MemoryService, StartServerRunsTheFoundExecutableOnTheSettingsAddress) {
    // EXPECT_THROW checks the type alone. The inner catch compares the message and throws again,
    // so both are tested.
    EXPECT_THROW(
        {
            try {
                memory_server_start(supervisor_);
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "O ai-memory não está instalado.");
                throw;
            }
        },
        UserError);
    place_standin();
    // Saved before the first start, when no server is running.
    llm_settings_save({"anthropic", "", "", ""}, "k-1", supervisor_);
    memory_server_start(supervisor_);
    const pid_t pid = supervisor_.pid();
    ASSERT_TRUE(wait_until([&] { return serving_pid(pid); }));
    memory_server_start(supervisor_);
    EXPECT_EQ(supervisor_.pid(), pid) << "a running server is not started twice";

    llm_settings_save({"anthropic", "claude-x", "", ""}, "", supervisor_);
    ASSERT_TRUE(wait_until([&] {
        // The old child's record stays until the new one writes its own, so the pid and the model
        // are both checked. The default in value() covers a child started without that variable.
        const auto now = served();
        return now.is_object() && now["pid"] != pid && now["env"].value("AI_MEMORY_LLM_MODEL", "") == "claude-x";
    })) << "saving restarts the server with the new settings";
}

}  // namespace
}  // namespace kestrova::assistant
