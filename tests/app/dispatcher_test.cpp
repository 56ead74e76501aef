#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/channel.hpp"
#include "app/commands/command_error.hpp"
#include "dispatcher_recording_frontend.hpp"
#include "records/attachments.hpp"
#include "tests/support/command_rows.hpp"

namespace kestrova::app {
namespace {

using nlohmann::json;
using testing::RecordingFrontend;

constexpr const char* unavailable = "Este comando ainda não está disponível nesta versão.";

struct Fixture {
    RecordingFrontend frontend;
    std::uint64_t next_id = 1;

    Reply call(Dispatcher& dispatcher, std::string name, Payload payload) {
        const auto id = next_id++;
        dispatch_call(dispatcher, Request{std::move(name), std::move(payload), Responder(frontend, {7, id})});
        Reply reply = frontend.wait_reply(id);
        EXPECT_EQ(frontend.reply_count(id), 1u);
        return reply;
    }
};

struct CallCase {
    const char* label;
    const char* name;
    const char* args;      // JSON text
    std::string expected;  // error text
};

std::string arg_error(const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

// Against the real table: no handler has landed for these commands, so a call
// whose arguments read well answers the "not available" text.
TEST(Dispatcher, AnswersEachCallOrErrorExactly) {
    const CallCase cases[] = {
        {"unknown name", "workspaces_unknown", "{}", "Command workspaces_unknown not found"},
        {"name differs in case", "Workspaces_load", "{}", "Command Workspaces_load not found"},
        {"name too short", "git_pul", "{}", "Command git_pul not found"},
        {"name too long", "cursor_account_login_cancels", "{}", "Command cursor_account_login_cancels not found"},
        {"empty name", "", "{}", "Command  not found"},
        {"text given a number", "board_get", R"({"workspace":5})",
         arg_error("workspace", "board_get", "invalid type: integer `5`, expected a string")},
        {"required text null", "board_get", R"({"workspace":null})",
         arg_error("workspace", "board_get", "invalid type: null, expected a string")},
        {"boolean given a text", "docker_confirm", R"({"id":"a","ok":"yes"})",
         arg_error("ok", "docker_confirm", "invalid type: string \"yes\", expected a boolean")},
        {"count above 65535", "terminal_resize", R"({"id":"t","cols":70000,"rows":20})",
         arg_error("cols", "terminal_resize", "invalid value: integer `70000`, expected u16")},
        {"negative count", "terminal_resize", R"({"id":"t","cols":-1,"rows":20})",
         arg_error("cols", "terminal_resize", "invalid value: integer `-1`, expected u16")},
        {"count at 65535", "terminal_resize", R"({"id":"t","cols":65535,"rows":0})", unavailable},
        {"first failing argument wins", "terminal_resize", R"({"cols":70000})",
         arg_error("id", "terminal_resize", "command terminal_resize missing required key id")},
        {"missing channel", "terminal_create", R"({"id":"t","tool":"shell","cwd":"/","cols":80,"rows":24})",
         arg_error("onEvent", "terminal_create", "command terminal_create missing required key onEvent")},
        {"malformed channel", "account_login", R"({"tool":"claude","dir":"d","onEvent":"__CHANNEL__:x"})",
         arg_error("onEvent", "account_login", "invalid type: string \"__CHANNEL__:x\", expected a channel reference")},
        {"channel and optional keys absent", "terminal_create",
         R"({"id":"t","tool":"none","cwd":"/","cols":80,"rows":24,"onEvent":"__CHANNEL__:3"})", unavailable},
        {"optional number negative", "docker_run",
         R"({"card":{"id":"d","composeFile":"c"},"action":"up","service":"s","lines":-2})",
         arg_error("lines", "docker_run", "invalid value: integer `-2`, expected usize")},
        {"list of texts with a number", "git_repos", R"({"workspace":"w","paths":["a",1]})",
         arg_error("paths", "git_repos", "invalid type: integer `1`, expected a string")},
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
        {"optional boolean given a number", "agent_send", R"({"id":"a","text":"oi","background":1})",
         arg_error("background", "agent_send", "invalid type: integer `1`, expected a boolean")},
        {"assistant_reply without result", "assistant_reply", R"({"id":"r"})",
         arg_error("result", "assistant_reply", "command assistant_reply missing required key result")},
        {"assistant_reply with result null", "assistant_reply", R"({"id":"r","result":null})", unavailable},
        {"extra keys ignored", "board_get", R"({"workspace":"w","other":[1,2]})", unavailable},
        {"arguments not an object", "board_get", R"([1])",
         arg_error("workspace", "board_get", "command board_get missing required key workspace")},
        {"no arguments ignores the object", "agent_snapshot", R"({"x":1})", unavailable},
    };
    // Handlers play no part here: only the reading of arguments.
    Fixture f;
    Dispatcher dispatcher(test_support::unbound_table(), AppHandle(f.frontend), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Reply reply = f.call(dispatcher, c.name, json::parse(c.args));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, c.expected);
    }
}

TEST(Dispatcher, BytesPayloadFailsAtTheFirstArgumentOnly) {
    Fixture f;
    Dispatcher dispatcher(test_support::unbound_table(), AppHandle(f.frontend), 1);
    const RawBody body{{1, 2, 3}, {{"x-name", "a.txt"}}};
    EXPECT_EQ(f.call(dispatcher, "terminal_write", body).text,
              arg_error("id", "terminal_write",
                        "command terminal_write expected a value for key id but the IPC call used a bytes payload"));
    EXPECT_EQ(f.call(dispatcher, "agent_snapshot", body).text, unavailable);
}

using test_support::table_with;

TEST(Dispatcher, HandlersGetTypedArgumentsAndRawBodies) {
    Fixture f;
    std::vector<std::uint8_t> seen_body;
    Dispatcher dispatcher(
        table_with({
            {"agent_send",
             [](const CommandCall& call) {
                 const auto& args = call.args;
                 EXPECT_FALSE(args.get<std::optional<std::vector<records::ImageAttachment>>>("images"));
                 EXPECT_FALSE(args.get<std::optional<bool>>("background"));
                 return json{args.get<std::string>("id"), args.get<std::string>("text")}.dump();
             }},
            {"attachment_save",
             [&](const CommandCall& call) {
                 if (!call.raw) throw CommandError("Anexo inválido.");
                 seen_body = call.raw->bytes;
                 return std::string("\"ok\"");
             }},
        }),
        AppHandle(f.frontend), 2);
    const Reply sent = f.call(dispatcher, "agent_send", json{{"id", "a"}, {"text", "oi"}});
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.text, R"(["a","oi"])");
    EXPECT_EQ(f.call(dispatcher, "attachment_save", RawBody{{9, 8}, {}}).text, "\"ok\"");
    EXPECT_EQ(seen_body, (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(f.call(dispatcher, "attachment_save", json::object()).text, "Anexo inválido.");
}

TEST(Dispatcher, AThrowingHandlerIsAnsweredOnce) {
    Fixture f;
    Dispatcher dispatcher(
        table_with({
            {"log_clear", [](const CommandCall&) -> std::string { throw CommandError("Card não encontrado."); }},
            {"log_stop", [](const CommandCall&) -> std::string { throw std::runtime_error("boom"); }},
            {"log_remove", [](const CommandCall&) -> std::string { throw 42; }},
        }),
        AppHandle(f.frontend), 2);
    const json args{{"id", "l"}};
    EXPECT_EQ(f.call(dispatcher, "log_clear", args).text, "Card não encontrado.");
    EXPECT_EQ(f.call(dispatcher, "log_stop", args).text, "O comando log_stop falhou por um erro interno: boom");
    EXPECT_EQ(f.call(dispatcher, "log_remove", args).text, "O comando log_remove falhou por um erro interno.");
}

TEST(Dispatcher, AtOnceRunsOnTheCallerAndTasksOnThePool) {
    Fixture f;
    std::promise<std::thread::id> task_thread;
    std::thread::id at_once_thread;
    Dispatcher dispatcher(table_with({
                              {"log_clear",
                               [&](const CommandCall&) {
                                   at_once_thread = std::this_thread::get_id();
                                   return std::string("null");
                               }},
                              {"log_stop",
                               [&](const CommandCall&) {
                                   task_thread.set_value(std::this_thread::get_id());
                                   return std::string("null");
                               }},
                          }),
                          AppHandle(f.frontend), 2);
    dispatch_call(dispatcher, Request{"log_clear", json{{"id", "l"}}, Responder(f.frontend, {1, 100})});
    // An at-once reply is sent before the dispatch returns.
    EXPECT_EQ(f.frontend.reply_count(100), 1u);
    EXPECT_EQ(at_once_thread, std::this_thread::get_id());
    dispatch_call(dispatcher, Request{"log_stop", json{{"id", "l"}}, Responder(f.frontend, {1, 101})});
    EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());
    EXPECT_TRUE(f.frontend.wait_reply(101).ok);
}

TEST(CommandTable, RefusesDuplicatesAndUnknownBindings) {
    CommandTable table;
    table.add({"board_get", {}, supplies_nothing, RunKind::task, "Board"});
    EXPECT_THROW(table.add({"board_get", {}, supplies_nothing, RunKind::task, "Board"}), std::logic_error);
    EXPECT_THROW(table.add({"short", {}, supplies_nothing, RunKind::task, "x"}), std::logic_error);
    EXPECT_THROW(table.bind("board_got", [](const CommandCall&) { return std::string("null"); }), std::logic_error);
    table.bind("board_get", [](const CommandCall&) { return std::string("null"); });
    EXPECT_THROW(table.bind("board_get", [](const CommandCall&) { return std::string("null"); }), std::logic_error);
}

TEST(Channel, NumbersMessagesAndReportsDelivery) {
    RecordingFrontend frontend;
    Channel channel(frontend, {4, 9});
    EXPECT_TRUE(channel.send(json{{"b", 1}, {"a", 2}}));
    const std::uint8_t bytes[] = {0, 255};
    EXPECT_TRUE(channel.send_bytes(bytes));
    frontend.set_delivering(false);
    EXPECT_FALSE(channel.send_json_text("3"));
    const auto sends = frontend.sends();
    ASSERT_EQ(sends.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(sends[i].seq, i);
    EXPECT_EQ(std::get<std::string>(sends[0].message), R"({"a":2,"b":1})");
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(sends[1].message), (std::vector<std::uint8_t>{0, 255}));
}

TEST(AppHandle, EmitsOnlyTheNineEvents) {
    RecordingFrontend frontend;
    AppHandle app(frontend);
    app.emit("kestrova-board", json{{"z", 1}, {"a", 2}});
    EXPECT_THROW(app.emit("kestrova-unknown", json::object()), std::invalid_argument);
    const auto events = frontend.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "kestrova-board");
    EXPECT_EQ(events[0].second, R"({"a":2,"z":1})");
}

}  // namespace
}  // namespace kestrova::app
