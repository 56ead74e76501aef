/*
 * Checks the init message that agent_launch_setup builds from an agent's configuration. Most tests
 * are tables: each case edits a fresh base agent, and expect_init_messages compares the resulting
 * JSON text with a golden one and confirms that the caller's configuration did not change. Command
 * paths come from stub executables that tools_on_path puts on PATH, so it has to run before any
 * message is built. Instruction blocks and tool servers come from fake services rooted in the
 * test's temporary folder, which keeps the paths predictable. The last test calls
 * subagent_cards_take directly, to check how cards meant for a sub-agent are split from the
 * agent's own.
 */
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record/record_io.hpp"
#include "orchestrator/sessions/launch_setup.hpp"
#include "orchestrator/sessions/subagent_cards.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using records::AgentConfig;

// The ids reappear in the golden texts: "a1" names the attachments folder and "w1" is the id of
// the board's card. Fields left alone show the defaults, such as the role "Livre" and an empty
// cwd, model and effort.
AgentConfig base() {
    AgentConfig config;
    config.id = "a1";
    config.workspace_id = "w1";
    config.name = "Ana";
    config.tool = "claude";
    return config;
}

// Only the tool matters to these tests; the other two values appear in no expected result.
records::SubAgent sub_agent(std::string tool) { return {std::move(tool), "mini", "low"}; }

// The golden is compared as text, not as parsed JSON, so spacing and key order count. The JSON
// library sorts object keys, so a new key belongs at its alphabetical place.
struct Case {
    const char* name;
    std::function<void(AgentConfig&)> edit;
    bool isolated;
    const char* golden;  // @ROOT@ stands for the test's folder
};

// The user's own CLIs, the first the lookup takes: the init names the one found.
void tools_on_path(TempHome& home) {
    const fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    for (const char* name : {"claude", "opencode", "cursor-agent"}) {
        std::ofstream(bin / name) << "#!/bin/sh\n";
        // A file created through a stream has no execute permission, so it is added here for the
        // stubs to count as commands.
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // PATH is replaced, not extended, so a CLI installed on the machine running the tests cannot
    // be picked up instead of a stub.
    home.set("PATH", bin.string());
}

void expect_init_messages(const std::vector<Case>& cases, const fs::path& root,
                          const terminals::LaunchServices& services) {
    for (const auto& c : cases) {
        AgentConfig config = base();
        c.edit(config);
        // Copied after the edit and before the call, so a difference at the end can only come from
        // agent_launch_setup.
        const AgentConfig before = config;
        std::string golden = c.golden;
        // Replaces every marker, since one golden can name the root several times; the Cursor one
        // does so four times. The 6 is the length of "@ROOT@".
        for (auto at = golden.find("@ROOT@"); at != std::string::npos; at = golden.find("@ROOT@"))
            golden.replace(at, 6, root.string());
        EXPECT_EQ(agent_launch_setup(config, c.isolated, services).dump(), golden) << c.name;
        EXPECT_EQ(records::to_value(config), records::to_value(before)) << c.name << ": the caller's copy changed";
    }
}

void expect_init_messages(const std::vector<Case>& cases, const fs::path& root) {
    expect_init_messages(cases, root, FakeServices(root));
}

TEST(LaunchSetup, InitMessagePerConfiguration) {
    TempHome home;
    tools_on_path(home);
    // With a reader, the link asks for the memory to be consulted through a sub-agent. The match
    // on the tool's name is exact: "codex" gives the server "consulta-memory" and a null memory,
    // while "Codex" leaves the memory and its tools with the agent itself.
    const auto memory = [](records::Access access, std::optional<records::SubAgent> reader) {
        return records::MemoryLink{"ws", "proj", access, std::move(reader)};
    };
    const std::vector<Case> cases{
        {"no card",
         [](AgentConfig& c) {
             // These values reach the message as they are, except the instructions, which follow a
             // line with the agent's name and role. The attachments folder is added to addDirs
             // although the configuration never mentions it.
             c.cwd = "/proj";
             c.instructions = "Faça testes.";
             c.model = "m1";
             c.effort = "high";
             c.lean_reads = true;
         },
         false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"/proj","effort":"high","instructions":"Você é Ana. Papel: Livre.\nFaça testes.","leanReads":true,"memory":null,"model":"m1","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"reviewer", [](AgentConfig& c) { c.role = records::Role::Revisor; }, false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Revisor.\n","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":true,"tools":["Read","Glob","Grep"],"type":"init"})j"},
        {"reviewer bypassing permissions",
         [](AgentConfig& c) {
             c.role = records::Role::Revisor;
             // Bypassing permissions wins over the role. A plain reviewer gets readOnly true and
             // the tools Read, Glob and Grep; with this flag readOnly is false and tools is null,
             // as for an agent in the free role.
             c.bypass_permissions = true;
         },
         false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":true,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Revisor.\n","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"reviewer isolated, cards and all",
         [&](AgentConfig& c) {
             c.role = records::Role::Revisor;
             // An isolated launch ignores all that is set from here down: leanReads comes out
             // false, memory null, and there are no directories, cards or servers. The tool list
             // is empty even for a reviewer, though readOnly stays true, and a budget limit is
             // added.
             c.lean_reads = true;
             c.memory = memory(records::Access::write, std::nullopt);
             c.folders = {{"f1", "/ref/a", "", std::nullopt}};
             c.board = true;
         },
         true,
         R"j({"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Revisor.\n","isolated":true,"leanReads":false,"maxBudgetUsd":0.5,"memory":null,"model":"","name":"Ana","readOnly":true,"tools":[],"type":"init"})j"},
        {"memory read by the agent itself (sub-agent tool spelled otherwise)",
         [&](AgentConfig& c) { c.memory = memory(records::Access::write, sub_agent("Codex")); }, false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nMEMÓRIA DO WORKSPACE\nws","leanReads":false,"memory":{"denied":["memory_write_page"],"token":null,"tools":["memory_query"],"url":"http://127.0.0.1:49374/mcp"},"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"memory read through a sub-agent",
         [&](AgentConfig& c) { c.memory = memory(records::Access::read, sub_agent("codex")); }, false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"browsers":[{"command":"node","name":"consulta-memory"}],"bypassPermissions":false,"cards":[{"id":"memory","servers":["consulta-memory"]}],"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nSUB-AGENTES\n1","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"folder cards: one read through a sub-agent, one without id, one with PDF text",
         [](AgentConfig& c) {
             // Three outcomes in one list. f1 stays with the agent, and its card also names the
             // PDF text folder, which addDirs does not repeat. The second asks for a sub-agent but
             // has no id, so it stays with the agent: /ref/b is in addDirs without a card. f3
             // leaves for the server "consulta-f3", so the reference block counts 2 folders, not
             // 3.
             c.folders = {{"f1", "/ref/a", "com pdf", std::nullopt},
                          {"", "/ref/b", "", sub_agent("codex")},
                          {"f3", "/ref/c", "", sub_agent("claude")}};
         },
         false,
         R"j({"addDirs":["/ref/a","/ref/b","@ROOT@/anexos/a1"],"browsers":[{"command":"node","name":"consulta-f3"}],"bypassPermissions":false,"cards":[{"id":"f1","path":["/ref/a","/ref/a/.pdf-text"]},{"id":"f3","servers":["consulta-f3"]}],"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n2 pasta(s)\n\nSUB-AGENTES\n1","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"OpenCode without saved keys", [](AgentConfig& c) { c.tool = "opencode"; }, false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/opencode","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","keys":{},"leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
        {"Cursor", [](AgentConfig& c) { c.tool = "cursor"; }, false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/cursor-agent","configDir":"@ROOT@/cursor/a1/config","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","leanReads":false,"memory":null,"model":"","name":"Ana","pluginDir":"@ROOT@/cursor/a1/kestrova","readOnly":false,"tools":null,"type":"init"})j"},
        {"Cursor isolated", [](AgentConfig& c) { c.tool = "cursor"; }, true,
         R"j({"bypassPermissions":false,"cli":"@ROOT@/bin/cursor-agent","configDir":"@ROOT@/cursor/a1-isolada/config","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","isolated":true,"leanReads":false,"maxBudgetUsd":0.5,"memory":null,"model":"","name":"Ana","pluginDir":"@ROOT@/cursor/a1-isolada/kestrova","readOnly":false,"tools":[],"type":"init"})j"},
        {"Cursor whose folder cannot be prepared",
         [](AgentConfig& c) {
             c.tool = "cursor";
             // The failure does not stop the message from being built. It carries prepareError
             // where configDir and pluginDir would be, and the attachments folder is missing too.
             c.id = "x/";
         },
         false,
         R"j({"bypassPermissions":false,"cli":"@ROOT@/bin/cursor-agent","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","leanReads":false,"memory":null,"model":"","name":"Ana","prepareError":"Não foi possível preparar a pasta do Cursor: Permission denied","readOnly":false,"tools":null,"type":"init"})j"},
        {"unknown tool, id that names no folder",
         [](AgentConfig& c) {
             // A tool the lookup does not know keeps its own name as the command instead of a full
             // path.
             c.tool = "gemini";
             // An id with a slash cannot be a single folder name, so the message has no addDirs.
             c.id = "a/b";
         },
         false,
         R"j({"bypassPermissions":false,"cli":"gemini","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
    };
    expect_init_messages(cases, home.root());
    // The attachments folder and the parents it needed are the user's alone.
    for (const auto& made : {home.root() / "anexos", home.root() / "anexos" / "a1"}) {
        // ASSERT stops here if the folder is missing, since reading its permissions next would
        // make no sense.
        ASSERT_TRUE(fs::is_directory(made)) << made;
        // The mask keeps only the read, write and execute bits, so a special bit such as
        // set-group-ID inherited from the parent does not fail the comparison.
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
}

// The board's server joins the other card servers and its block comes after
// the memory and reference blocks; without the consult bridge, nothing of it.
TEST(LaunchSetup, BoardServerSlot) {
    TempHome home;
    tools_on_path(home);
    const std::vector<Case> cases{
        {"board after memory and a folder",
         [](AgentConfig& c) {
             c.memory = records::MemoryLink{"ws", "proj", records::Access::read, std::nullopt};
             c.folders = {{"f1", "/ref/a", "", std::nullopt}};
             c.board = true;
             // Recording changes only the board's block, from "QUADRO" to "QUADRO registrando";
             // the server and its card are the same as in the next case.
             c.board_record = true;
         },
         false,
         R"j({"addDirs":["/ref/a","@ROOT@/anexos/a1"],"browsers":[{"command":"node","name":"kestrova-quadro"}],"bypassPermissions":false,"cards":[{"id":"f1","path":["/ref/a"]},{"id":"w1","servers":["kestrova-quadro"]}],"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nMEMÓRIA DO WORKSPACE\nws\n\nARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n1 pasta(s)\n\nQUADRO registrando","leanReads":false,"memory":{"denied":["memory_write_page"],"token":null,"tools":["memory_query"],"url":"http://127.0.0.1:49374/mcp"},"model":"","name":"Ana","network":true,"readOnly":false,"tools":null,"type":"init"})j"},
        {"databases between the reference files and the board; the sub-agent's card is not the agent's",
         [](AgentConfig& c) {
             c.folders = {{"f1", "/ref/a", "", std::nullopt}};
             // d1 becomes a card that lists its alias as a service. The one without an id gets no
             // card but still counts, so the block says 2. d3 goes to a sub-agent: it is left out
             // of that count and its consult server comes after the board's.
             c.databases = {{.id = "d1", .alias = "vendas"},
                            {.id = "", .alias = "sem-id"},
                            {.id = "d3", .alias = "lido", .sub_agent = sub_agent("codex")}};
             c.board = true;
         },
         false,
         R"j({"addDirs":["/ref/a","@ROOT@/anexos/a1"],"browsers":[{"command":"node","name":"kestrova-quadro"},{"command":"node","name":"consulta-d3"}],"bypassPermissions":false,"cards":[{"id":"f1","path":["/ref/a"]},{"id":"d1","services":["vendas"]},{"id":"w1","servers":["kestrova-quadro"]},{"id":"d3","servers":["consulta-d3"]}],"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n1 pasta(s)\n\nBANCOS DE DADOS\n2 em @ROOT@/pg/a1\n\nQUADRO\n\nSUB-AGENTES\n1","leanReads":false,"memory":null,"model":"","name":"Ana","network":true,"readOnly":false,"tools":null,"type":"init"})j"},
        {"databases in an isolated launch", [](AgentConfig& c) { c.databases = {{.id = "d1", .alias = "vendas"}}; },
         true,
         R"j({"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","isolated":true,"leanReads":false,"maxBudgetUsd":0.5,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":[],"type":"init"})j"},
        {"board without a consult bridge",
         [](AgentConfig& c) {
             // The fake services take this workspace id as having no consult bridge. The board
             // then leaves no server, card, block or network flag, although it is switched on.
             c.workspace_id = "sem-ponte";
             c.board = true;
         },
         false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
    };
    expect_init_messages(cases, home.root());
}

// One server per card, "<kind>-<card id>", and the kind's block; a card named
// "sem-ponte" stands for a consult bridge that cannot run.
class CardKindServices final : public FakeServices {
public:
    using FakeServices::FakeServices;
    // Only these four kinds are overridden; the board, memory, folders and sub-agents still come
    // from FakeServices. Each override passes its own card list to group.
    terminals::CardServerGroup api_tool_servers(const AgentConfig& agent) const override {
        return group("api", agent.apis);
    }
    terminals::CardServerGroup log_tool_servers(const AgentConfig& agent) const override {
        return group("log", agent.logs);
    }
    terminals::CardServerGroup docker_tool_servers(const AgentConfig& agent) const override {
        return group("docker", agent.dockers);
    }
    terminals::CardServerGroup code_tool_servers(const AgentConfig& agent) const override {
        return group("code", agent.codes);
    }

private:
    // A template because each kind has its own card type; all it needs from them is an id and a
    // name.
    template <typename Card>
    static terminals::CardServerGroup group(const std::string& kind, const std::vector<Card>& cards) {
        terminals::CardServerGroup servers;
        for (const auto& card : cards) {
            if (card.name == "sem-ponte") continue;
            const std::string name = kind + "-" + card.id;
            // Each entry pairs the server's definition, which ends up under "browsers", with the
            // card that refers to it by name, which ends up under "cards". The braces around the
            // name make a list of one.
            servers.servers.emplace_back(nlohmann::json{{"command", "node"}, {"name", name}},
                                         nlohmann::json{{"id", card.id}, {"servers", {name}}});
        }
        // Looks at the cards, not at the servers made from them. A single log card named
        // "sem-ponte" therefore gives no server but still the text "BLOCO log".
        if (!cards.empty()) servers.block = "BLOCO " + kind;
        return servers;
    }
};

// The card servers come in slot order (APIs, logs, Docker, board, code) with their
// blocks in the same order; a kind's block comes also without its servers.
TEST(LaunchSetup, CardServerSlots) {
    TempHome home;
    tools_on_path(home);
    const std::vector<Case> cases{
        {"every kind with a card",
         [](AgentConfig& c) {
             // The fields are filled in a different order from the one expected, which depends on
             // the kind alone.
             c.board = true;
             // Resizing adds a card with default values, so its name is empty and group does not
             // skip it.
             c.dockers.resize(1);
             c.dockers[0].id = "d1";
             c.logs.resize(1);
             c.logs[0].id = "l1";
             c.apis.resize(1);
             // The same id as the agent's, on purpose or not, does no harm: under "cards" it is
             // the API card, in the attachments path it is the agent.
             c.apis[0].id = "a1";
             c.codes.resize(1);
             c.codes[0].id = "c1";
         },
         false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"browsers":[{"command":"node","name":"api-a1"},{"command":"node","name":"log-l1"},{"command":"node","name":"docker-d1"},{"command":"node","name":"kestrova-quadro"},{"command":"node","name":"code-c1"}],"bypassPermissions":false,"cards":[{"id":"a1","servers":["api-a1"]},{"id":"l1","servers":["log-l1"]},{"id":"d1","servers":["docker-d1"]},{"id":"w1","servers":["kestrova-quadro"]},{"id":"c1","servers":["code-c1"]}],"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nBLOCO api\n\nBLOCO log\n\nBLOCO docker\n\nQUADRO\n\nBLOCO code","leanReads":false,"memory":null,"model":"","name":"Ana","network":true,"readOnly":false,"tools":null,"type":"init"})j"},
        {"logs whose server cannot start",
         [](AgentConfig& c) {
             c.logs.resize(1);
             c.logs[0].id = "l1";
             // With its only server skipped, the message has no browsers, cards or network key at
             // all, rather than empty ones. Just the block remains in the instructions.
             c.logs[0].name = "sem-ponte";
         },
         false,
         R"j({"addDirs":["@ROOT@/anexos/a1"],"bypassPermissions":false,"cli":"@ROOT@/bin/claude","cwd":"","effort":"","instructions":"Você é Ana. Papel: Livre.\n\n\nBLOCO log","leanReads":false,"memory":null,"model":"","name":"Ana","readOnly":false,"tools":null,"type":"init"})j"},
    };
    expect_init_messages(cases, home.root(), CardKindServices(home.root()));
}

// Browser servers come first among the tool servers, with their two tools denied.
TEST(LaunchSetup, BrowserCardsBringTheirServersAndBlock) {
    TempHome home;
    tools_on_path(home);
    FakeServices services(home.root());
    AgentConfig config = base();
    config.browsers = {{"b1", "Loja", "", ""}};
    // Only the keys that concern browsers are compared here, so this test does not need a full
    // golden text.
    const auto init = agent_launch_setup(config, false, services);
    EXPECT_EQ(init["browsers"].dump(), R"j([{"args":["b.mjs","b1"],"command":"node","name":"kestrova-browser"}])j");
    EXPECT_EQ(init["cards"].dump(), R"j([{"id":"b1","servers":["kestrova-browser"]}])j");
    EXPECT_EQ(init["browserDenied"].dump(), R"j(["browser_close","browser_install"])j");
    EXPECT_EQ(init["instructions"], "Você é Ana. Papel: Livre.\n\n\nNAVEGADOR\n1");
    // A browser server alone does not bring the network flag, unlike the board and the other card
    // servers in the tables above.
    EXPECT_FALSE(init.contains("network"));
    // The same configuration launched in isolation loses its browser servers, as it does its other
    // cards.
    EXPECT_FALSE(agent_launch_setup(config, true, services).contains("browsers"));
}

TEST(LaunchSetup, SubAgentCardsLeaveTheAgentsOwnListsInOrder) {
    AgentConfig config = base();
    // A memory link, a folder and a database each name a sub-agent, and f2 does not, so three
    // cards should be taken and one folder left behind.
    config.memory = records::MemoryLink{"ws", "proj", records::Access::write, sub_agent("cursor")};
    config.folders = {{"f1", "/a", "docs", sub_agent("claude")}, {"f2", "/b", "", std::nullopt}};
    records::DatabaseLink db;
    db.id = "d1";
    db.alias = "vendas";
    db.production = true;
    db.description = "base";
    db.sub_agent = sub_agent("opencode");
    config.databases = {db};
    // Changes the configuration it is given, while agent_launch_setup must leave the caller's
    // untouched. The cards come out by kind: memory first, then folders, then databases.
    const auto cards = subagent_cards_take(config);
    // Stops the test on a wrong count, because the checks below index the list directly.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].id, "memory");
    EXPECT_EQ(cards[0].title, "ws/proj");
    // The detail is worded from the access level: Access::write reads as "leitura e escrita".
    EXPECT_EQ(cards[0].detail, "acesso de leitura e escrita");
    EXPECT_EQ(cards[0].kind, ConsultKind::memory);
    EXPECT_EQ(cards[1].title, "/a");
    EXPECT_EQ(cards[1].kind, ConsultKind::folder);
    // The title is built from the alias, and the production flag set above adds "PRODUÇÃO" to it.
    EXPECT_EQ(cards[2].title, "\"vendas\" (somente leitura · PRODUÇÃO)");
    EXPECT_EQ(cards[2].tool, "opencode");
    // What was taken must not stay behind, or the agent would keep direct access to a card it
    // should consult through a sub-agent. Only f2 remains.
    EXPECT_FALSE(config.memory);
    ASSERT_EQ(config.folders.size(), 1u);
    EXPECT_EQ(config.folders[0].id, "f2");
    EXPECT_TRUE(config.databases.empty());
}

}  // namespace
}  // namespace kestrova::orchestrator
