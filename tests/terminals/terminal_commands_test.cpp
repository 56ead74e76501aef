/*
 * Sends terminal commands by name with JSON arguments through a dispatcher, as a page would, and
 * checks the replies. The fixture gives the app a terminals table before it builds the dispatcher
 * over that app. Replies come back from the call itself, while a shell's output and exit arrive on
 * a numbered channel that the test waits on. A listener on the table notes starts and ends under a
 * mutex, and the tests drain those notes between steps.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "../platform/temp_home.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/dispatcher.hpp"
#include "channel_frontend.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {
namespace {

using nlohmann::json;

class TerminalCommands : public ::testing::Test {
protected:
    TempHome home;
    testing::ChannelFrontend frontend;
    app::AppHandle app{frontend};
    // Declared after the frontend and the app, so it is destroyed before both.
    std::unique_ptr<app::Dispatcher> dispatcher;

    // What the table told of the terminals starting and ending, in order.
    std::mutex changes_mutex;
    std::vector<std::pair<std::string, bool>> changes;

    void SetUp() override {
        auto terminals = std::make_shared<Terminals>();
        // Registered before the pointer is moved into the app below, since the local one is given
        // up there.
        terminals->on_change([this](const std::string& id, bool running) {
            std::lock_guard lock(changes_mutex);
            changes.emplace_back(id, running);
        });
        app.manage(std::move(terminals));
        dispatcher = std::make_unique<app::Dispatcher>(testing::terminal_table(), app, 2);
    }
    // Hands over the notes and leaves the list empty, so each check sees only what happened since
    // the previous one. It does not wait for a change.
    std::vector<std::pair<std::string, bool>> told() {
        std::lock_guard lock(changes_mutex);
        return std::exchange(changes, {});
    }
    app::Reply call(std::string name, json args) {
        return frontend.call(*dispatcher, std::move(name), std::move(args));
    }
};

// Each shell runs its startup command once and then stays interactive; the
// page drives it with the terminal commands and closes it. Every page hears
// that it runs and that it ended.
TEST_F(TerminalCommands, ShellRunsItsStartupCommandAndStaysInteractive) {
    std::uint64_t channel = 0;
    for (const char* shell : {"bash", "zsh"}) {
        SCOPED_TRACE(shell);
        // bash gets channel 1 and zsh channel 2, so output of the first shell cannot satisfy a
        // wait of the second. The id "t" is reused, which needs the close at the end of each
        // round.
        ++channel;
        const auto out = frontend.channel_record(channel);
        const app::Reply created = call("terminal_create", {{"id", "t"},
                                                            {"tool", "shell"},
                                                            {"shell", shell},
                                                            {"cwd", home.home().string()},
                                                            {"startupCommand", "echo inicio-$((40+2))"},
                                                            {"bypassPermissions", false},
                                                            {"model", ""},
                                                            {"effort", ""},
                                                            {"cols", 80},
                                                            {"rows", 24},
                                                            {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
        ASSERT_TRUE(created.ok) << created.text;
        EXPECT_EQ(created.text, "null");
        EXPECT_EQ(told(), (std::vector<std::pair<std::string, bool>>{{"t", true}}));
        // The command holds $((40+2)), so its echoed text cannot match; only a shell that ran it
        // prints 42.
        EXPECT_TRUE(out->wait_output("inicio-42"));
        EXPECT_TRUE(call("terminal_resize", {{"id", "t"}, {"cols", 90}, {"rows", 30}}).ok);
        EXPECT_TRUE(
            call("terminal_write", {{"id", "t"}, {"data", "echo \"$(stty size) $KESTROVA_STARTUP_COMMAND\"fim\r"}}).ok);
        // stty prints rows before columns, so 90 by 30 reads "30 90". The startup variable must
        // expand to nothing here, or its text would stand before "fim".
        EXPECT_TRUE(out->wait_output("30 90 fim"));
        EXPECT_TRUE(call("terminal_paste", {{"id", "t"}, {"text", "echo cola\ndo"}}).ok);
        EXPECT_TRUE(call("terminal_write", {{"id", "t"}, {"data", "\r"}}).ok);
        EXPECT_TRUE(out->wait_output("cola do"));
        const app::Reply closed = call("terminal_close", {{"id", "t"}});
        EXPECT_TRUE(closed.ok) << closed.text;
        ASSERT_TRUE(out->wait_exit());
        // A close is reported as code 1. The list is read only after the exit wait.
        EXPECT_EQ(out->exits, std::vector<std::uint32_t>{1});
        EXPECT_EQ(told(), (std::vector<std::pair<std::string, bool>>{{"t", false}}));
        EXPECT_EQ(call("terminal_write", {{"id", "t"}, {"data", "x"}}).text,
                  "Inicie o terminal antes de enviar texto.");
        EXPECT_EQ(call("terminal_resize", {{"id", "t"}, {"cols", 80}, {"rows", 24}}).text, "Terminal encerrado.");
    }
}

// nullopt removes the variable, while "" sets it to empty text; the cases tell the two apart. The
// expected text is JSON, quotes included.
struct DirectoryCase {
    const char* label;
    std::optional<const char*> userprofile;
    std::optional<const char*> home;
    const char* expected;
};

TEST_F(TerminalCommands, DefaultDirectoryIsTheHomeFolder) {
    const DirectoryCase cases[] = {
        {"USERPROFILE first", "/perfil", "/casa", "\"/perfil\""},
        {"else HOME", std::nullopt, "/casa", "\"/casa\""},
        {"neither", std::nullopt, std::nullopt, "\".\""},
        {"an empty USERPROFILE does not fall back", "", "/casa", "\".\""},
        {"text that is not UTF-8", std::nullopt, "/casa\xff", "\"/casa\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The environment carries over between cases, so an absent value must be unset; otherwise
        // "/perfil" from the first case would still win in the second.
        if (c.userprofile)
            home.set("USERPROFILE", *c.userprofile);
        else
            home.unset("USERPROFILE");
        if (c.home)
            home.set("HOME", *c.home);
        else
            home.unset("HOME");
        const app::Reply reply = call("default_directory", json::object());
        EXPECT_TRUE(reply.ok);
        // In the last case the stray byte ff comes back as the replacement character, bytes ef bf
        // bd, which keeps the reply valid UTF-8.
        EXPECT_EQ(reply.text, c.expected);
    }
}

}  // namespace
}  // namespace kestrova::terminals
