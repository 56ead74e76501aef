/*
 * Sends calls with JSON arguments through a dispatcher and compares the error text that comes
 * back, then checks which commands stream or take a raw body. The calls run on
 * test_support::unbound_table(), so even a call that reads well ends in a fixed refusal, and the
 * text alone tells how far it got. A call goes out under its own id, and the recording frontend
 * waits for that id's reply before the next one starts. The second test dispatches nothing and
 * only walks the rows of command_table().
 */
#include "wiring/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/commands/dispatcher.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/support/command_rows.hpp"

// The program's rows as the page meets them: their argument reading and the
// commands that stream or take a raw body.
namespace kestrova::wiring {
namespace {

using namespace app;
using nlohmann::json;

constexpr const char* unavailable = "Este comando ainda não está disponível nesta versão.";

// The tests compare this wording whole, backquotes included, so a change to the dispatcher's text
// must be made here too.
std::string arg_error(const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

struct CallCase {
    const char* label;
    const char* name;
    const char* args;      // JSON text
    // Owns its text: arg_error returns a temporary, and a pointer into it would dangle once the
    // row is built.
    std::string expected;  // error text
};

// Handlers play no part here: a call whose arguments read well answers the
// "not available" text.
TEST(ProgramCommands, ReadTheirArgumentsByTheirRows) {
    // A null is judged by the row: refused for board_get's required workspace, taken for
    // docker_run's optional lines and images, and enough for assistant_reply's result, where only
    // a missing key is an error.
    const CallCase cases[] = {
        {"name too long", "cursor_account_login_cancels", "{}", "Command cursor_account_login_cancels not found"},
        {"required text null", "board_get", R"({"workspace":null})",
         arg_error("workspace", "board_get", "invalid type: null, expected a string")},
        {"boolean given a text", "docker_confirm", R"({"id":"a","ok":"yes"})",
         arg_error("ok", "docker_confirm", "invalid type: string \"yes\", expected a boolean")},
        {"negative count", "terminal_resize", R"({"id":"t","cols":-1,"rows":20})",
         arg_error("cols", "terminal_resize", "invalid value: integer `-1`, expected u16")},
        {"count above 65535", "terminal_resize", R"({"id":"t","cols":70000,"rows":20})",
         arg_error("cols", "terminal_resize", "invalid value: integer `70000`, expected u16")},
        {"missing channel", "terminal_create", R"({"id":"t","tool":"shell","cwd":"/","cols":80,"rows":24})",
         arg_error("onEvent", "terminal_create", "command terminal_create missing required key onEvent")},
        {"malformed channel", "account_login", R"({"tool":"claude","dir":"d","onEvent":"__CHANNEL__:x"})",
         arg_error("onEvent", "account_login", "invalid type: string \"__CHANNEL__:x\", expected a channel reference")},
        {"channel and optional keys absent", "account_login",
         R"({"tool":"claude","dir":"d","onEvent":"__CHANNEL__:3"})", unavailable},
        {"optional list null", "docker_run",
         R"({"card":{"id":"d","composeFile":"c"},"action":"up","service":"s","lines":null,"images":null})",
         unavailable},
        {"record of the wrong type", "agent_configure", R"({"graph":5})",
         arg_error("graph", "agent_configure", "invalid type: integer `5`, expected struct Graph")},
        {"record list element wrong", "git_ai_commit", R"({"root":"r","fingerprint":"f","commits":[3],"push":false})",
         arg_error("commits", "git_ai_commit", "invalid type: integer `3`, expected struct CommitInput")},
        {"agent_send with id and text only", "agent_send", R"({"id":"a","text":"oi"})", unavailable},
        {"agent_send optional keys null", "agent_send",
         R"({"id":"a","text":"oi","images":null,"files":null,"background":null,"chat":null,"previews":null})",
         unavailable},
        {"assistant_reply without result", "assistant_reply", R"({"id":"r"})",
         arg_error("result", "assistant_reply", "command assistant_reply missing required key result")},
        {"assistant_reply with result null", "assistant_reply", R"({"id":"r","result":null})", unavailable},
        {"no arguments ignores the object", "agent_snapshot", R"({"x":1})", unavailable},
    };
    // Declared before the dispatcher, which is built on a handle to it, so that it is destroyed
    // after it.
    testing::RecordingFrontend frontend;
    Dispatcher dispatcher(test_support::unbound_table(), AppHandle(frontend), 2);
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The id is raised before use, so the first case is call 1 and wait_reply below asks for
        // the same number.
        dispatch_call(dispatcher, Request{c.name, json::parse(c.args), Responder(frontend, {1, ++id})});
        const Reply reply = frontend.wait_reply(id);
        // False also for arguments that read well, so only the text separates the two outcomes.
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, c.expected);
    }
}

// Channels are created per call by the page; only the three streaming commands
// take one, and only attachment_save takes a raw body.
TEST(ProgramCommands, StreamingAndRawBodyCommands) {
    // Sets, so the order of the rows does not matter and a command with two channels would count
    // once.
    std::set<std::string_view> with_channel, with_raw_body;
    const CommandTable table = command_table();
    for (const auto& command : table.commands()) {
        for (const auto& arg : command.args)
            if (arg.presence == Presence::channel) with_channel.insert(command.name);
        if (command.raw_body) with_raw_body.insert(command.name);
    }
    // Equality works both ways: a new streaming command fails here just as a lost one does, until
    // this list names it.
    EXPECT_EQ(with_channel, (std::set<std::string_view>{"terminal_create", "account_login", "update_install"}));
    EXPECT_EQ(with_raw_body, (std::set<std::string_view>{"attachment_save"}));
}

}  // namespace
}  // namespace kestrova::wiring
