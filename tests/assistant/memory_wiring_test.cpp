// The memory server's lookups and wiring, as the launch setup and the memory commands use them.
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/memory_commands.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_wiring.hpp"
#include "base/user_error.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/planted_files.hpp"

namespace kestrova::assistant {
namespace {

namespace fs = std::filesystem;

// Makes the missing folders and replaces what the file held, so a test changes a source by writing
// it again. The stream is a temporary and closes at the end of its statement, before the lookup
// reads the file.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives each test a home of its own with none of the three overriding variables set. Each test
// then adds sources one after another and asks the lookups again, which works because they read
// their sources at every call.
class MemoryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Values from the shell that runs the tests would come before the files and decide the
        // results.
        for (const char* name : {"AI_MEMORY_SERVER_URL", "AI_MEMORY_AUTH_TOKEN", "AI_MEMORY_DATA_DIR"})
            home_.unset(name);
    }
    // Replaces the whole settings file, so hooks from an earlier call in the same test are gone.
    void settings_hooks(const nlohmann::json& hooks) {
        write(home_.home() / ".claude" / "settings.json", nlohmann::json({{"hooks", hooks}}).dump());
    }
    fs::path data_dir() const { return home_.data() / "ai-memory"; }

    TempHome home_;
};

TEST_F(MemoryServerTest, ServerAddressComesFromTheFirstSourceThatGivesOne) {
    // With no source at all, the built-in address is the answer.
    EXPECT_EQ(memory_server_url(), "http://127.0.0.1:49374");

    // The key must match in full: "bind_addr" isn't "bind". Were it taken, the answer would be
    // port 1.
    write(data_dir() / "config.toml", "bind_addr = \"0.0.0.0:1\"\n");
    EXPECT_EQ(memory_server_url(), "http://127.0.0.1:49374") << "a key that only begins with bind";
    write(data_dir() / "config.toml", "[server]\n  bind = \"127.0.0.1:5000\"\n");
    EXPECT_EQ(memory_server_url(), "http://127.0.0.1:5000");

    // The first hook ends right after "--server-url" and has no value to offer, so the search goes
    // on to the second. Its address loses the closing slash and comes before config.toml, which is
    // still there with port 5000.
    settings_hooks({{"Stop",
                     {{{"hooks",
                        {{{"command", "x"}, {"args", {"--server-url"}}},
                         {{"command", "y"}, {"args", {"--server-url", "http://h:7/"}}}}}}}}});
    EXPECT_EQ(memory_server_url(), "http://h:7");

    home_.set("AI_MEMORY_SERVER_URL", "   ");
    EXPECT_EQ(memory_server_url(), "http://h:7") << "a blank setting is no setting";
    // Blanks at both ends and all three closing slashes go, so paths can be added to the address
    // without doubling a slash. This variable comes before the hooks.
    home_.set("AI_MEMORY_SERVER_URL", "  http://m:9///  ");
    EXPECT_EQ(memory_server_url(), "http://m:9");
}

TEST_F(MemoryServerTest, TokenFromTheSettingElseTheDataFoldersFiles) {
    EXPECT_EQ(memory_auth_token(), std::nullopt);
    // Blanks alone make no token. The lookup goes on to the second file and trims what it finds
    // there.
    write(data_dir() / "auth-token", " \n\t");
    write(data_dir() / "auth-tokens" / "default", "  tok-2\n");
    EXPECT_EQ(memory_auth_token(), "tok-2") << "a blank token file counts as missing";
    write(data_dir() / "auth-token", "tok-1\n");
    EXPECT_EQ(memory_auth_token(), "tok-1");
    // Moving the data folder leaves both token files behind, so there is no token until the
    // environment gives one, again with its blanks removed.
    home_.set("AI_MEMORY_DATA_DIR", (home_.root() / "outra").string());
    EXPECT_EQ(memory_auth_token(), std::nullopt);
    home_.set("AI_MEMORY_AUTH_TOKEN", " tok-env ");
    EXPECT_EQ(memory_auth_token(), "tok-env");
}

// A FIFO where a setting or the token is looked for is passed over at once,
// as a missing file is: the next place is looked at.
TEST_F(MemoryServerTest, AFifoWhereASettingOrTheTokenIsLookedForIsPassedOver) {
    write(data_dir() / "auth-tokens" / "default", "tok-2\n");
    // Each place paired with the lookup that reads it. The expected answers follow in an array of
    // the same order, so a new case needs an entry in both.
    const std::pair<fs::path, std::function<std::optional<std::string>()>> cases[] = {
        {home_.home() / ".claude" / "settings.json", [] { return memory_server_url(); }},
        {data_dir() / "config.toml", [] { return memory_server_url(); }},
        {data_dir() / "auth-token", [] { return memory_auth_token(); }},
    };
    // The first two fall through to the built-in address, the third to the token in
    // auth-tokens/default.
    const std::optional<std::string> found[] = {"http://127.0.0.1:49374", "http://127.0.0.1:49374", "tok-2"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [fifo, lookup] = cases[i];
        SCOPED_TRACE(fifo.string());
        fs::create_directories(fifo.parent_path());
        test_support::plant_fifo(fifo);
        // Starts unset, so a lookup that never finished can't pass for one that answered.
        std::optional<std::string> answer;
        EXPECT_TRUE(test_support::ends_without_a_fifo_partner([&] { answer = lookup(); }, fifo));
        EXPECT_EQ(answer, found[i]);
        // Taken away so that the next case meets one FIFO, its own.
        fs::remove(fifo);
    }
}

TEST_F(MemoryServerTest, ExecutableSearchTakesTheFirstPlaceThatHoldsOne) {
    // Writes a small script and gives its owner the right to run it, then returns the path for the
    // comparison.
    const auto executable = [](const fs::path& path) {
        write(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // A folder inside the test's home, so that a copy installed on the machine isn't found.
    home_.set("PATH", (home_.root() / "path").string());
    EXPECT_EQ(memory_find_exe().exe, std::nullopt);
    EXPECT_EQ(memory_find_exe().data_dir, data_dir());

    // The places are filled from the last in rank to the first: PATH, ~/.local/bin, the data
    // folder, and then a hook. The earlier ones stay, so each step shows that the new place comes
    // before those below it.
    const auto in_path = executable(home_.root() / "path" / "ai-memory");
    EXPECT_EQ(memory_find_exe().exe, in_path);
    const auto installed = executable(home_.home() / ".local" / "bin" / "ai-memory");
    EXPECT_EQ(memory_find_exe().exe, installed);
    const auto in_data = executable(data_dir() / "ai-memory");
    EXPECT_EQ(memory_find_exe().exe, in_data);

    const auto hooked = executable(home_.root() / "hook" / "AI-Memory");
    // The first command names a file that doesn't exist and is skipped. The second is taken, and
    // its "--data-dir" argument also decides the data folder.
    settings_hooks({{"Stop",
                     {{{"hooks",
                        {{{"command", (home_.root() / "missing" / "AI-Memory").string()}},
                         {{"command", hooked.string()}, {"args", {"--data-dir", "/dados", "serve"}}}}}}}}});
    EXPECT_EQ(memory_find_exe().exe, hooked) << "capitals still match; a missing file is passed over";
    EXPECT_EQ(memory_find_exe().data_dir, fs::path("/dados"));

    // The flag stands last with nothing after it. The executable is still usable, and the folder
    // falls back to the usual one.
    settings_hooks({{"Stop", {{{"hooks", {{{"command", hooked.string()}, {"args", {"--data-dir"}}}}}}}}});
    EXPECT_EQ(memory_find_exe().data_dir, data_dir()) << "no folder after --data-dir";

    home_.unset("XDG_DATA_HOME");
    home_.unset("HOME");
    EXPECT_EQ(memory_find_exe().data_dir, fs::path("ai-memory")) << "no data home: the relative folder";
}

TEST_F(MemoryServerTest, WebPasswordHandsOverTheTokenOrSaysThereIsNone) {
    // The command is picked from the table by its name and run through its handler, the way a
    // request for it would be. The assertion on the row comes first, because the end iterator
    // can't be followed.
    const auto rows = memory_commands(std::make_shared<MemorySupervisor>());
    const auto row = std::ranges::find(rows, std::string_view("memory_web_password"), &app::CommandSpec::name);
    ASSERT_NE(row, rows.end());
    app::ArgValues none;
    app::testing::RecordingFrontend frontend;
    const app::AppHandle handle(frontend);
    EXPECT_THROW(
        {
            try {
                row->handler({row->name, none, handle});
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "O ai-memory não tem um token de acesso nesta pasta de dados.");
                throw;
            }
        },
        UserError);
    write(data_dir() / "auth-token", "tok \"1\"\n");
    // The handler answers in JSON: the token comes back in quotes with its inner quotes escaped,
    // and the line feed of the file is gone.
    EXPECT_EQ(row->handler({row->name, none, handle}), R"("tok \"1\"")");
}

TEST(MemoryWiring, ToolListsSplitTheCatalogueByAccess) {
    for (auto access : {records::Access::read, records::Access::write}) {
        const records::MemoryLink card{"default", "app", access, std::nullopt};
        const auto allowed = memory_allowed_tools(card);
        const auto denied = memory_denied_tools(card);
        // The union of both lists has 23 names and their lengths also add up to 23. A tool in both
        // lists would make the sum larger than the union, so together the two checks prove that
        // each tool is on exactly one side.
        std::set<std::string> all(allowed.begin(), allowed.end());
        all.insert(denied.begin(), denied.end());
        EXPECT_EQ(all.size(), 23u);
        EXPECT_EQ(allowed.size() + denied.size(), 23u);
        // One writing tool stands for the split: it's allowed with write access and must be
        // missing from the allowed list with read access.
        const bool writes = std::ranges::find(allowed, "memory_write_page") != allowed.end();
        EXPECT_EQ(writes, access == records::Access::write);
    }
}

TEST(MemoryWiring, PromptBlockNamesTheProjectAndTheAccess) {
    // Only the parts a reader of the prompt depends on are pinned: the heading with the server's
    // name, the arguments to pass, and the closing sentence on read access.
    const std::string block = memory_prompt_block({"default", "app", records::Access::read, std::nullopt});
    EXPECT_TRUE(block.starts_with("MEMÓRIA DO WORKSPACE (ai-memory, servidor \"kestrova-memory\")\n"));
    EXPECT_NE(block.find("passe workspace=\"default\" e project=\"app\"."), std::string::npos);
    EXPECT_TRUE(block.ends_with("\nVocê tem acesso somente de leitura à memória."));
}

}  // namespace
}  // namespace kestrova::assistant
