/*
 * Runs assistant sessions against a test adapter process and checks both directions: the JSON
 * lines the program writes to the adapter, and the events that come back for the page. A test
 * starts a session for a workspace, sends text that the adapter may execute as a list of actions,
 * then waits on the event log or the line log. Because the adapter is a separate process, checks
 * come after a wait for something that can only follow the step under test. The last two tests add
 * the real tool server and register a bridge handler, which they remove again before their table
 * goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/bridges/assistant_bridge.hpp"
#include "app/bridges/bridge_handover.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "assistant/assistant_launch.hpp"
#include "assistant/assistant_requests.hpp"
#include "base/user_error.hpp"
#include "tests/assistant/assistant_fixture.hpp"

namespace kestrova::assistant::testing {
namespace {

// A send whose text the test adapter runs as actions.
std::string actions(const json& list) { return json{{"actions", list}}.dump(); }

// An action of the fake model: a call of the workspace tool server's `tool`.
json workspace_call(const char* tool, json arguments) {
    // The server name must match the one given in the init line, since the adapter picks the
    // server to call by it.
    return json{{"mcpCall", {{"server", "kestrova-workspace"}, {"tool", tool}, {"arguments", std::move(arguments)}}}};
}

// What the model was answered, in order.
std::vector<std::string> texts(EventLog& events) {
    std::vector<std::string> out;
    for (const auto& e : events.all())
        if (e.kind == "text") out.push_back(e.payload["text"]);
    return out;
}

// Demands the exact text. Only UserError is caught, so another exception type passes through and
// fails the test by itself; a call that does not throw is recorded as a failure and the test goes
// on.
void expect_fails(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "esperava a falha: " << text;
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

using AssistantSessions = AssistantFixture;

TEST_F(AssistantSessions, StartWritesTheInitLineWithTheWorkspaceServerAndForwardsTheAdapterMessages) {
    // Claude Code's own installer puts it here.
    const fs::path claude = home_.home() / ".local" / "bin" / "claude";
    // The file has to exist and be executable before the start, because the init line is expected
    // to carry its path as the cli.
    fs::create_directories(claude.parent_path());
    std::ofstream(claude) << "#!/bin/sh\n";
    fs::permissions(claude, fs::perms::owner_all);
    assistant_start(assistant_, "w1", "/projeto", "");
    const Emitted ready = events_.wait_kind("ready");
    EXPECT_EQ(ready.workspace, "w1");
    EXPECT_TRUE(ready.payload.is_null());

    const json init = wait_lines(1).at(0);
    EXPECT_EQ(init["type"], "init");
    EXPECT_EQ(init["cwd"], "/projeto");
    EXPECT_EQ(init["cli"], claude.string());
    EXPECT_EQ(init["instructions"], assistant_system_prompt());
    EXPECT_EQ(init["tools"], json::array());
    EXPECT_EQ(init["model"], "");
    EXPECT_EQ(init["consultant"], true);
    EXPECT_TRUE(init["memory"].is_null());
    EXPECT_EQ(init["name"], "Assistente do workspace");
    // An assertion that ends the test, since the next line indexes the first element.
    ASSERT_EQ(init["browsers"].size(), 1u);
    const json& server = init["browsers"][0];
    EXPECT_EQ(server["name"], "kestrova-workspace");
    EXPECT_EQ(server["command"], "node");
    const auto* bridge = app::loopback_bridge_assistant();
    EXPECT_EQ(server["args"], json::array({(scripts_root() / "scripts" / "workspace-mcp.mjs").string(), "--control",
                                           "127.0.0.1:" + std::to_string(bridge->port), "--workspace", "w1"}));
    // The token is the workspace's own, and only in the environment.
    EXPECT_EQ(server["env"][app::kBridgeTokenVariable], app::assistant_workspace_token("w1"));
    EXPECT_NE(app::assistant_workspace_token("w1"), app::assistant_workspace_token("w2"));
    // Command-line arguments can be seen in process listings, so the token must not appear in
    // them.
    EXPECT_EQ(server["args"].dump().find(app::assistant_workspace_token("w1")), std::string::npos);
    EXPECT_TRUE(assistant_system_prompt().starts_with("Você é o assistente de workspace do Kestrova."));
    EXPECT_EQ(std::ranges::count(assistant_system_prompt(), '\n'), 7);
}

TEST_F(AssistantSessions, ASecondStartOfTheWorkspaceStartsNothing) {
    assistant_start(assistant_, "w1", "/a", "");
    events_.wait_kind("ready");
    // Neither fails nor replaces the session: the other folder and model are simply not used.
    assistant_start(assistant_, "w1", "/b", "claude-outro");
    assistant_send(assistant_, "w1", "depois");
    // Waiting for the result of the send gives a wrongly started second session time to show up;
    // the log must then hold just the first init and this send.
    events_.wait([](const Emitted& e) { return e.kind == "result"; });
    const auto seen = lines();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["cwd"], "/a");
    EXPECT_EQ(seen[1]["type"], "send");
    EXPECT_EQ(adapter_processes().size(), 1u);
}

TEST_F(AssistantSessions, CommandsWriteTheirLinesAndNeedAnOpenSession) {
    const std::string closed = "O assistente deste workspace não está aberto.";
    expect_fails([&] { assistant_send(assistant_, "w1", "oi"); }, closed);
    expect_fails([&] { assistant_interrupt(assistant_, "w1"); }, closed);
    expect_fails([&] { assistant_reset(assistant_, "w1"); }, closed);
    // Unlike the three commands above, a stop without a session is accepted silently.
    assistant_stop(assistant_, "w1");  // nothing to stop

    assistant_start(assistant_, "w1", "/p", "");
    for (const std::string blank : {"", "   ", "\n\t "})
        expect_fails([&] { assistant_send(assistant_, "w1", blank); }, "Escreva uma mensagem para o assistente.");
    // Blank text is refused, but other text goes out as typed: the blanks around it are expected
    // unchanged in the log below.
    assistant_send(assistant_, "w1", "  oi ");
    assistant_interrupt(assistant_, "w1");
    assistant_reset(assistant_, "w1");
    // Four lines are the init, the send, the interrupt and the reset.
    wait_lines(4);
    const std::string text = log_text();
    // Compares the raw log and not parsed values, which pins the order and one compact object per
    // line. The leading newline is the end of the init line.
    EXPECT_NE(text.find("\n{\"text\":\"  oi \",\"type\":\"send\"}\n{\"type\":\"interrupt\"}\n{\"type\":\"reset\"}\n"),
              std::string::npos)
        << text;
}

TEST_F(AssistantSessions, AnInvalidModelStartsNothing) {
    // One identifier that is too long and two that contain control characters, 0x01 and 0x7f.
    for (const std::string& model : {std::string(201, 'm'), std::string("claude\x01"), std::string("a\x7f")}) {
        expect_fails([&] { assistant_start(assistant_, "w1", "/p", model); }, "Identificador de modelo inválido.");
    }
    // The model is checked before anything is launched, so neither a line nor a process may exist.
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(adapter_processes().empty());
}

// Only the workspace tool server's tools are allowed; the page never sees an approval.
TEST_F(AssistantSessions, ApprovalsAreAnsweredByTheToolsServer) {
    struct Case {
        const char* label;
        // A json value and not a string, so that a case can send a number or leave the name out.
        json tool;
        bool allow;
    };
    const Case cases[] = {
        {"workspace tool", "mcp__kestrova-workspace__criar_instancia", true},
        {"built-in tool", "Bash", false},
        {"another server", "mcp__kestrova-memory__memory_search", false},
        {"server name as a prefix", "mcp__kestrova-workspace-x__criar_nota", false},
        {"server without a tool", "mcp__kestrova-workspace", false},
        {"not a text", 5, false},
        {"missing", nullptr, false},
    };
    // One session serves all the cases, which is why each needs its own request id and its own
    // starting point in the event log.
    assistant_start(assistant_, "w1", "/p", "");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "r" + std::to_string(++n);
        json approval = {{"requestId", id}, {"input", {{"nome", "Dev"}}}};
        if (!c.tool.is_null()) approval["toolName"] = c.tool;
        // Taken before the send, so the wait below cannot be satisfied by the text of an earlier
        // case.
        const auto from = events_.size();
        assistant_send(assistant_, "w1", actions({{{"ask", approval}}}));
        const Emitted told = events_.wait_kind("text", from);
        EXPECT_EQ(told.payload["text"], c.allow ? "permitido" : "negado");
        // The adapter reports its text after it has received the decision, so by now the
        // permission is the last line in the log.
        const json answer = lines().back();
        // The tool's input is returned unchanged, on a refusal too.
        EXPECT_EQ(answer,
                  (json{{"type", "permission"}, {"requestId", id}, {"allow", c.allow}, {"input", {{"nome", "Dev"}}}}));
    }
    for (const auto& e : events_.all()) EXPECT_NE(e.kind, "approval");
}

TEST_F(AssistantSessions, ALineThatIsNotJsonIsSkipped) {
    assistant_start(assistant_, "w1", "/p", "");
    // The loose text comes first and the valid message after it, so receiving "ok" proves that the
    // reader carried on past the bad line.
    assistant_send(
        assistant_, "w1",
        actions({{{"raw", "registro solto"}}, {{"emit", {{"type", "text"}, {"payload", {{"text", "ok"}}}}}}}));
    EXPECT_EQ(events_.wait_kind("text").payload["text"], "ok");
}

TEST_F(AssistantSessions, AnAdapterThatDiesIsReportedClosedOnceAndLeavesTheMap) {
    assistant_start(assistant_, "w1", "/p", "");
    events_.wait_kind("ready");
    assistant_send(assistant_, "w1", actions({{{"crash", true}}}));
    const Emitted closed = events_.wait_kind("closed");
    EXPECT_EQ(closed.workspace, "w1");
    EXPECT_TRUE(closed.payload.is_null());
    // By the time the page hears of the closing, the session must already be gone from the map, so
    // a send fails as if it had never been opened.
    expect_fails([&] { assistant_send(assistant_, "w1", "oi"); }, "O assistente deste workspace não está aberto.");
    EXPECT_TRUE(wait_until([&] { return adapter_processes().empty(); }));
    int count = 0;
    // The comparison adds 1 for each closed event and 0 for the others.
    for (const auto& e : events_.all()) count += e.kind == "closed";
    EXPECT_EQ(count, 1);
}

TEST_F(AssistantSessions, AfterAStopNothingMoreReachesThePageAndANewStartIsANewSession) {
    // An adapter that still talks after "close": the stop ends it.
    plan({{"onClose", {{{"emit", {{"type", "text"}, {"payload", {{"text", "depois"}}}}}}}}});
    assistant_start(assistant_, "w1", "/p", "");
    events_.wait_kind("ready");
    // Marks the log after the ready event. The same count is compared after the stop, and later
    // serves as the starting point for finding the second ready.
    const auto before = events_.size();
    assistant_stop(assistant_, "w1");
    EXPECT_EQ(wait_lines(2).back(), (json{{"type", "close"}}));
    // Only once the process is gone can no further output arrive, so the count is compared after
    // this.
    EXPECT_TRUE(wait_until([&] { return adapter_processes().empty(); }));
    EXPECT_EQ(events_.size(), before);

    // Clears the closing behaviour before the second start, so the new adapter does not inherit
    // it.
    plan(json::object());
    assistant_start(assistant_, "w1", "/p", "");
    events_.wait_kind("ready", before);
    EXPECT_EQ(lines().back()["type"], "init");
    EXPECT_EQ(adapter_processes().size(), 1u);
}

TEST_F(AssistantSessions, TheExitCleanUpEndsEverySessionWithoutAClosedEvent) {
    for (const char* workspace : {"w1", "w2"}) {
        assistant_start(assistant_, workspace, "/p", "");
        // Both sessions share one event log, so the workspace is checked along with the kind.
        events_.wait([&](const Emitted& e) { return e.kind == "ready" && e.workspace == workspace; });
    }
    assistant_stop_all(assistant_);
    // Checked without waiting: the clean-up has to return only when the processes have ended.
    EXPECT_TRUE(adapter_processes().empty());
    std::size_t closes = 0;
    // Two sessions were open, so two close lines show that each was asked to end.
    for (const auto& line : lines()) closes += line == json{{"type", "close"}};
    EXPECT_EQ(closes, 2u);
    for (const auto& e : events_.all()) EXPECT_NE(e.kind, "closed");
    expect_fails([&] { assistant_send(assistant_, "w2", "oi"); }, "O assistente deste workspace não está aberto.");
    // Nothing starts after it: no session outlives the program.
    expect_fails([&] { assistant_start(assistant_, "w3", "/p", ""); }, kProgramEnding);
    EXPECT_TRUE(adapter_processes().empty());
}

// The assistant's tool call through the real workspace tool server and the
// bridge to a page that answers at once, and the answer back to the model.
TEST_F(AssistantSessions, AToolCallTravelsThroughTheWorkspaceServerToThePageAndBack) {
    std::vector<json> asked;
    // Claims and replies from inside the emit callback, before relay has begun to wait. This works
    // only if the table stores the id before it emits and keeps an answer that arrives that early.
    // The callback may refer to page itself because it first runs after the construction.
    AssistantRequests page([&](const json& request) {
        asked.push_back(request);
        const auto id = request["id"].get<std::string>();
        const auto action = request["action"].get<std::string>();
        EXPECT_TRUE(page.claim(id));
        if (action == "criar_instancia")
            page.reply(id, {{"id", "i1"}, {"nome", request["args"]["nome"]}}, std::nullopt);
        else
            page.reply(id, nullptr, "Ação desconhecida: " + action + ".");
        return true;
    });
    app::assistant_bridge_register(
        [&](const std::string& w, const std::string& a, const json& args) { return page.relay(w, a, args); });

    assistant_start(assistant_, "w1", "/p", "");
    assistant_send(assistant_, "w1",
                   actions({workspace_call("criar_instancia", {{"ferramenta", "claude"}, {"nome", "Dev"}}),
                            workspace_call("sumir", json::object())}));
    // Both texts must be there before they are indexed. They also mark the end of both calls, so
    // asked is no longer being written when it is read.
    ASSERT_TRUE(wait_until([&] { return texts(events_).size() >= 2; }));
    // The model receives the result as JSON text, so it is parsed before the comparison and
    // spacing does not matter.
    EXPECT_EQ(json::parse(texts(events_)[0]), (json{{"id", "i1"}, {"nome", "Dev"}}));
    // The server refuses a tool it does not have before the page is asked.
    EXPECT_EQ(texts(events_)[1], "erro: Ferramenta desconhecida: sumir.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["workspace"], "w1");
    EXPECT_EQ(asked[0]["args"], (json{{"ferramenta", "claude"}, {"nome", "Dev"}}));
    // The handler refers to the local table, so it must be removed before the table is destroyed.
    app::assistant_bridge_register(nullptr);
}

// With no page open nothing could carry a call out: the model is told so at
// once, whether it reads or changes, and no page meets the call later.
TEST_F(AssistantSessions, AToolCallWithNoPageOpenIsToldSo) {
    std::size_t emitted = 0;
    AssistantRequests no_page([&](const json&) {
        ++emitted;
        return false;
    });
    app::assistant_bridge_register(
        [&](const std::string& w, const std::string& a, const json& args) { return no_page.relay(w, a, args); });

    assistant_start(assistant_, "w1", "/p", "");
    assistant_send(
        assistant_, "w1",
        actions({workspace_call("listar_workspaces", json::object()), workspace_call("ver_workspace", json::object()),
                 workspace_call("editar_workspace", {{"nome", "Loja"}})}));
    ASSERT_TRUE(wait_until([&] { return texts(events_).size() >= 3; }));
    for (const auto& text : texts(events_))
        EXPECT_EQ(text,
                  "erro: Nenhuma página do Kestrova está aberta para responder; nada foi feito. Abra a janela do "
                  "Kestrova (no modo --serve, a página do endereço que ele mostra) e tente de novo.");
    // One emit per call: the absence of a page is found by trying each time, and a call is not
    // retried.
    EXPECT_EQ(emitted, 3u);
    app::assistant_bridge_register(nullptr);
}

}  // namespace
}  // namespace kestrova::assistant::testing
