/*
 * Drives the dispatcher with small hand-made command tables and reads the outcome from a recording
 * front end. A request carries a name, a payload and a Responder; the dispatcher finds the row,
 * reads the arguments by kind, runs the handler on the calling thread or on a pool, and the reply
 * comes back under the call's id. The tests cover the exact reply texts, handlers that throw, the
 * threads used, exit with a stuck task and pools kept apart. Short tests of the table, the channel
 * and the app handle close it.
 */
#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "base/user_error.hpp"
#include "dispatcher_recording_frontend.hpp"
#include "records/attachments.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::app {
namespace {

using nlohmann::json;
using testing::RecordingFrontend;

constexpr const char* unavailable = "Este comando ainda não está disponível nesta versão.";

struct Fixture {
    RecordingFrontend frontend;
    std::uint64_t next_id = 1;

    // Sends one request under a fresh id and blocks until its reply is in, so it serves at_once
    // and task commands alike. The count is taken right after the first reply and catches a second
    // one already recorded by then.
    Reply call(Dispatcher& dispatcher, std::string name, Payload payload) {
        const auto id = next_id++;
        dispatch_call(dispatcher, Request{std::move(name), std::move(payload), Responder(frontend, {7, id})});
        Reply reply = frontend.wait_reply(id);
        EXPECT_EQ(frontend.reply_count(id), 1u);
        return reply;
    }
};

// Puts the key and the command in front of the reason, the shape the argument failures here share,
// so a case spells out just what differs.
std::string arg_error(const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

// A few rows of every argument kind, each echoing what its handler received.
CommandTable echo_table() {
    using Images = std::optional<std::vector<records::ImageAttachment>>;
    CommandTable table;
    table.add({
        command("terminal_resize", at_once, "nothing", args(text("id"), count("cols"), count("rows")),
                [](const CommandCall&, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
                    // The reply is the arguments as a JSON array: id t, cols 65535 and rows 0 come
                    // back as ["t",65535,0], which shows both the values and their order.
                    return json{id, cols, rows}.dump();
                }),
        command(
            "agent_send", task, "nothing",
            args(text("id"),
                 optional_record<std::vector<records::ImageAttachment>>("images", "list of ImageAttachment"),
                 optional_boolean("background"), optional_number("lines"), optional_texts("files")),
            [](const CommandCall&, const std::string& id, const Images& images, const std::optional<bool>& background,
               const std::optional<std::uint64_t>& lines, const std::optional<std::vector<std::string>>& files) {
                // An absent or null optional arrives empty and is echoed as null, keeping its
                // place in the array. Images are echoed as a count, so id a with one image, true,
                // 3 and the file f gives ["a",1,true,3,["f"]].
                return json{id, images ? json(images->size()) : json(), background ? json(*background) : json(),
                            lines ? json(*lines) : json(), files ? json(*files) : json()}
                    .dump();
            }),
        command("assistant_reply", at_once, "nothing", args(text("id"), any("result")),
                [](const CommandCall&, const std::string&, const json& result) { return result.dump(); }),
        command("memory_setup", task, "MemorySetup", args()),
        raw_command("attachment_save", task, "SavedAttachment",
                    [](const CommandCall& call) {
                        // raw is null when the call came with a JSON object; the error's text then
                        // becomes the reply.
                        if (!call.raw) throw UserError("Anexo inválido.");
                        return json(call.raw->bytes).dump();
                    }),
    });
    return table;
}

struct CallCase {
    const char* label;
    const char* name;
    const char* args;  // JSON text
    bool ok;
    std::string expected;  // the reply's text
};

// Walks the cases through one dispatcher. Arguments are checked in the order the row declares
// them, so {"cols":70000} fails on the missing id before the bad cols is reported. A count must
// fit 16 bits: 65535 passes, 70000 does not. An optional treats null as absent, while the any kind
// accepts null as a value and fails when the key is missing.
TEST(Dispatcher, ReadsArgumentsByKindAndAnswersEachCallOnce) {
    const CallCase cases[] = {
        {"unknown name", "workspaces_unknown", "{}", false, "Command workspaces_unknown not found"},
        {"name differs in case", "Terminal_resize", "{}", false, "Command Terminal_resize not found"},
        {"name too short", "git_pul", "{}", false, "Command git_pul not found"},
        {"empty name", "", "{}", false, "Command  not found"},
        {"count at 65535", "terminal_resize", R"({"id":"t","cols":65535,"rows":0})", true, R"(["t",65535,0])"},
        {"count above 65535", "terminal_resize", R"({"id":"t","cols":70000,"rows":20})", false,
         arg_error("cols", "terminal_resize", "invalid value: integer `70000`, expected u16")},
        {"first failing argument wins", "terminal_resize", R"({"cols":70000})", false,
         arg_error("id", "terminal_resize", "command terminal_resize missing required key id")},
        {"text given a number", "terminal_resize", R"({"id":5,"cols":1,"rows":1})", false,
         arg_error("id", "terminal_resize", "invalid type: integer `5`, expected a string")},
        {"optional keys absent", "agent_send", R"({"id":"a"})", true, R"(["a",null,null,null,null])"},
        {"optional keys null", "agent_send", R"({"id":"a","images":null,"background":null,"lines":null,"files":null})",
         true, R"(["a",null,null,null,null])"},
        {"optional keys given", "agent_send",
         R"({"id":"a","images":[{"name":"i","mediaType":"image/png","data":"AA=="}],"background":true,"lines":3,"files":["f"]})",
         true, R"(["a",1,true,3,["f"]])"},
        {"optional boolean given a number", "agent_send", R"({"id":"a","background":1})", false,
         arg_error("background", "agent_send", "invalid type: integer `1`, expected a boolean")},
        {"optional number negative", "agent_send", R"({"id":"a","lines":-2})", false,
         arg_error("lines", "agent_send", "invalid value: integer `-2`, expected usize")},
        {"record list element wrong", "agent_send", R"({"id":"a","images":[3]})", false,
         arg_error("images", "agent_send", "invalid type: integer `3`, expected struct ImageAttachment")},
        {"list of texts with a number", "agent_send", R"({"id":"a","files":["a",1]})", false,
         arg_error("files", "agent_send", "invalid type: integer `1`, expected a string")},
        {"any value absent", "assistant_reply", R"({"id":"r"})", false,
         arg_error("result", "assistant_reply", "command assistant_reply missing required key result")},
        {"any value null", "assistant_reply", R"({"id":"r","result":null})", true, "null"},
        {"extra keys ignored", "assistant_reply", R"({"id":"r","result":[1],"other":2})", true, "[1]"},
        {"arguments not an object", "terminal_resize", R"([1])", false,
         arg_error("id", "terminal_resize", "command terminal_resize missing required key id")},
        {"a row without a handler", "memory_setup", R"({"x":1})", false, unavailable},
        {"a raw-body command given an object", "attachment_save", "{}", false, "Anexo inválido."},
    };
    Fixture f;
    Dispatcher dispatcher(echo_table(), AppHandle(f.frontend), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Reply reply = f.call(dispatcher, c.name, json::parse(c.args));
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.text, c.expected);
    }
}

TEST(Dispatcher, BytesPayloadFailsAtTheFirstArgumentOnly) {
    Fixture f;
    Dispatcher dispatcher(echo_table(), AppHandle(f.frontend), 1);
    const RawBody body{{1, 2, 3}, {{"x-name", "a.txt"}}};
    EXPECT_EQ(f.call(dispatcher, "terminal_resize", body).text,
              arg_error("id", "terminal_resize",
                        "command terminal_resize expected a value for key id but the IPC call used a bytes payload"));
    // This row asks for no key, so the bytes payload raises no argument error and the call gets as
    // far as the missing handler.
    EXPECT_EQ(f.call(dispatcher, "memory_setup", body).text, unavailable);
    EXPECT_EQ(f.call(dispatcher, "attachment_save", body).text, "[1,2,3]");
}

// Three kinds of throw give three texts: a UserError's message goes out unchanged, a runtime_error
// is wrapped in an internal error that names the command and adds what(), and a thrown int, having
// no message, gets that wording without the detail. The first handler runs on the caller, so its
// exception must not escape dispatch_call either.
TEST(Dispatcher, AThrowingHandlerIsAnsweredOnce) {
    Fixture f;
    CommandTable table;
    table.add({
        command("log_clear", at_once, "nothing", args(),
                [](const CommandCall&) { throw UserError("Card não encontrado."); }),
        command("log_stop", task, "nothing", args(), [](const CommandCall&) { throw std::runtime_error("boom"); }),
        command("log_remove", task, "nothing", args(), [](const CommandCall&) { throw 42; }),
    });
    Dispatcher dispatcher(std::move(table), AppHandle(f.frontend), 2);
    EXPECT_EQ(f.call(dispatcher, "log_clear", json::object()).text, "Card não encontrado.");
    EXPECT_EQ(f.call(dispatcher, "log_stop", json::object()).text,
              "O comando log_stop falhou por um erro interno: boom");
    EXPECT_EQ(f.call(dispatcher, "log_remove", json::object()).text,
              "O comando log_remove falhou por um erro interno.");
}

TEST(Dispatcher, AtOnceRunsOnTheCallerAndTasksOnThePool) {
    Fixture f;
    // The task's thread id crosses threads through a promise, whose get also waits for the handler
    // to run. The at_once id can be a plain variable, as it is written and read on the test's own
    // thread.
    std::promise<std::thread::id> task_thread;
    std::thread::id at_once_thread;
    CommandTable table;
    table.add({
        command("log_clear", at_once, "nothing", args(),
                [&](const CommandCall&) { at_once_thread = std::this_thread::get_id(); }),
        command("log_stop", task, "nothing", args(),
                [&](const CommandCall&) { task_thread.set_value(std::this_thread::get_id()); }),
    });
    Dispatcher dispatcher(std::move(table), AppHandle(f.frontend), 2);
    dispatch_call(dispatcher, Request{"log_clear", json::object(), Responder(f.frontend, {1, 100})});
    // An at-once reply is sent before the dispatch returns.
    EXPECT_EQ(f.frontend.reply_count(100), 1u);
    EXPECT_EQ(at_once_thread, std::this_thread::get_id());
    dispatch_call(dispatcher, Request{"log_stop", json::object(), Responder(f.frontend, {1, 101})});
    EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());
    EXPECT_TRUE(f.frontend.wait_reply(101).ok);
}

// A task stuck for good (an open on a device that never answers) must not hold
// the program's exit: the dispatcher waits its bound, then lets the task end
// on its own; tasks still queued are answered as cancelled.
TEST(Dispatcher, TheExitDoesNotWaitForeverOnAStuckTask) {
    Fixture f;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CommandTable table;
    // The handler holds its own copy of the shared future, since it goes on waiting after the
    // dispatcher has been destroyed.
    table.add(command("log_stop", task, "nothing", args(), [&started, released](const CommandCall&) {
        started.set_value();
        released.wait();
    }));
    table.add(command("log_remove", task, "nothing", args(), [](const CommandCall&) {}));
    // A unique_ptr lets the test choose the moment of destruction. One worker makes the second
    // command queue behind the stuck one, and the 10 ms bound keeps the test short.
    auto dispatcher =
        std::make_unique<Dispatcher>(std::move(table), AppHandle(f.frontend), 1, std::chrono::milliseconds(10));
    dispatch_call(*dispatcher, Request{"log_stop", json::object(), Responder(f.frontend, {1, 1})});
    // Without this wait the shutdown could come before the first task has started, and it would be
    // cancelled in the queue instead of being stuck.
    started.get_future().wait();
    dispatch_call(*dispatcher, Request{"log_remove", json::object(), Responder(f.frontend, {1, 2})});
    dispatcher.reset();  // returns although the first task still runs

    release.set_value();
    // The late task still answers through the fixture's front end, so this wait also keeps f alive
    // until that reply has arrived.
    EXPECT_TRUE(f.frontend.wait_reply(1).ok);
    EXPECT_EQ(f.frontend.wait_reply(2).text, "O comando foi cancelado porque o Kestrova está encerrando.");
}

// Calls that wait on a remote that never answers fill their own pool only:
// the task commands (load, save, terminals) and the other kinds of remote
// calls still answer. A call answered later gives its worker back at once.
TEST(Dispatcher, RemoteCallsThatNeverEndHoldOnlyTheirOwnPool) {
    // Across the rows each remote kind is stuck once and is once the other kind that must still
    // answer.
    struct Row {
        const char* label;
        RunKind stuck;
        RunKind other;
    } rows[] = {
        {"network calls", RunKind::network, RunKind::git},
        {"git calls", RunKind::git, RunKind::database},
        {"database calls", RunKind::database, RunKind::network},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Fixture f;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Handlers on pool threads append to later, hence the mutex. Both are declared before the
        // dispatcher, so they are still there while it is being destroyed.
        std::mutex mutex;
        std::vector<Responder> later;
        CommandTable table;
        table.add({
            command("remote_stuck", row.stuck, "nothing", args(), [released](const CommandCall&) { released.wait(); }),
            command("remote_other", row.other, "nothing", args(), [](const CommandCall&) {}),
            command("workspaces_save", task, "nothing", args(), [](const CommandCall&) {}),
            command_answered_later("remote_later", row.stuck, "nothing", args(),
                                   [&](const CommandCall&, Responder&& reply) {
                                       std::lock_guard lock(mutex);
                                       later.push_back(std::move(reply));
                                   }),
        });
        Dispatcher dispatcher(std::move(table), AppHandle(f.frontend), 1);
        std::uint64_t id = 0;
        const auto send = [&](const char* name) {
            dispatch_call(dispatcher, Request{name, json::object(), Responder(f.frontend, {1, ++id})});
            return id;
        };
        const auto answered = [&](std::uint64_t call) {
            return test_support::wait_until([&] { return f.frontend.reply_count(call) == 1; });
        };
        // Answered later, these leave the pool free for the next ones.
        for (std::size_t i = 0; i < 2 * kRemoteThreads; ++i) send("remote_later");
        // Twice kRemoteThreads handlers can have run with no reply given only if a worker is free
        // again once its handler returns, not once the call is answered.
        EXPECT_TRUE(test_support::wait_until([&] {
            std::lock_guard lock(mutex);
            return later.size() == 2 * kRemoteThreads;
        }));
        std::vector<std::uint64_t> stuck;
        // Two more calls than the pool has threads, so the pool is full and two wait in its queue.
        for (std::size_t i = 0; i < kRemoteThreads + 2; ++i) stuck.push_back(send("remote_stuck"));
        EXPECT_TRUE(answered(send("workspaces_save")));
        EXPECT_TRUE(answered(send("remote_other")));
        // Still no reply from a stuck call, which shows that the two answers above came while the
        // pool was blocked.
        for (auto call : stuck) EXPECT_EQ(f.frontend.reply_count(call), 0u);

        release.set_value();
        for (auto call : stuck) EXPECT_TRUE(answered(call));
        // The calls answered later were sent first, so their ids are 1 to 2 * kRemoteThreads;
        // their replies are given here, long after the handlers returned.
        for (auto& reply : later) reply.resolve("null");
        for (std::uint64_t call = 1; call <= 2 * kRemoteThreads; ++call) EXPECT_EQ(f.frontend.reply_count(call), 1u);
    }
}

// Adding throws on a name already present and on a length the table does not take: short has 5
// characters and cursor_account_login_cancels has 28, one more than cursor_account_login_cancel.
TEST(CommandTable, RefusesDuplicatesAndNamesOfAnotherLength) {
    CommandTable table;
    table.add(command("board_get", task, "Board", args()));
    EXPECT_THROW(table.add(command("board_get", task, "Board", args())), std::logic_error);
    EXPECT_THROW(table.add(command("short", task, "x", args())), std::logic_error);
    EXPECT_THROW(table.add(command("cursor_account_login_cancels", task, "x", args())), std::logic_error);
}

// One sequence runs from 0 over JSON, bytes and ready-made JSON text alike, and the refused third
// message uses up number 2. JSON travels as compact text with its keys sorted, so b given before a
// goes out as {"a":2,"b":1}.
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
    // The unknown name throws before anything reaches the front end, so the one recorded event is
    // the board's.
    EXPECT_THROW(app.emit("kestrova-unknown", json::object()), std::invalid_argument);
    const auto events = frontend.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "kestrova-board");
    EXPECT_EQ(events[0].second, R"({"a":2,"z":1})");
}

}  // namespace
}  // namespace kestrova::app
