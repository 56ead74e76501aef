#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "../platform/temp_home.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/dispatcher.hpp"
#include "channel_frontend.hpp"
#include "project_cards/pdf_extract.hpp"
#include "project_cards/pdf_text_cache.hpp"
#include "terminals/coordinator_view.hpp"
#include "terminals/terminals.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/project_cards/pdf_fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::terminals {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;
using EnvExpectation = std::map<std::string, std::optional<std::string>>;

constexpr const char* kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
constexpr const char* kReentry = "eval -- \"$KESTROVA_STARTUP_COMMAND\"; unset KESTROVA_STARTUP_COMMAND; exec ";

// The coordinated sessions' state as terminal_create sees it.
class FakeCoordinated : public CoordinatorView {
public:
    std::set<std::string> open;
    std::map<std::string, records::AgentConfig> agents;
    std::optional<CursorDirs> cursor;

    LaunchFacts launch_facts(const std::string& id) override {
        LaunchFacts facts{open.contains(id), std::nullopt};
        if (auto it = agents.find(id); it != agents.end()) facts.agent = it->second;
        return facts;
    }
    std::optional<CursorDirs> cursor_dirs(const records::AgentConfig&) override { return cursor; }
};

records::AgentConfig agent(std::string tool) {
    records::AgentConfig config;
    config.id = "i";
    config.tool = std::move(tool);
    return config;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

struct Ran {
    std::string program;
    Argv argv;
    std::map<std::string, std::string> env;
    std::string cwd;
};

// Stand-ins for the tools and shells: each records how it was started and exits.
class TerminalLaunch : public ::testing::Test {
protected:
    TempHome home;
    fs::path bin = home.root() / "bin";
    fs::path record = home.root() / "record";
    fs::path work = home.root() / "work";
    testing::ChannelFrontend frontend;
    app::AppHandle app{frontend};
    std::shared_ptr<FakeCoordinated> coordinated = std::make_shared<FakeCoordinated>();
    std::unique_ptr<app::Dispatcher> dispatcher;
    std::uint64_t next_channel = 1;

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(work);
        for (const char* name : {"claude", "codex", "opencode", "cursor-agent", "bash", "zsh"}) {
            const auto script = bin / name;
            std::ofstream(script)
                << "#!/bin/sh\n"
                   "printf '%s' \"$0\" > \"$KESTROVA_TEST_RECORD/program\"\n"
                   ": > \"$KESTROVA_TEST_RECORD/argv\"\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$KESTROVA_TEST_RECORD/argv\"; done\n"
                   "env -0 > \"$KESTROVA_TEST_RECORD/env\"\n"
                   "pwd > \"$KESTROVA_TEST_RECORD/cwd\"\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        home.set("PATH", bin.string() + ":" + std::getenv("PATH"));
        home.set("KESTROVA_TEST_RECORD", record.string());
        for (const char* name : {"NO_COLOR", "NODE_DISABLE_COLORS", "ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN",
                                 "OPENAI_API_KEY", "CODEX_API_KEY"})
            home.set(name, "1");
        home.unset("USERPROFILE");
        app.manage(std::make_shared<Terminals>());
        app.manage<CoordinatorView>(coordinated);
        dispatcher = std::make_unique<app::Dispatcher>(testing::terminal_table(), app, 2);
    }

    // terminal_create for instance "i" plus the given arguments; the error
    // text, or nothing once the stand-in has run and exited.
    std::optional<std::string> create(json args, const std::string& id = "i") {
        fs::remove_all(record);
        fs::create_directories(record);
        const std::uint64_t channel = next_channel++;
        json call = {
            {"id", id}, {"cwd", ""}, {"cols", 80}, {"rows", 24}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
        call.update(args);
        const app::Reply reply = frontend.call(*dispatcher, "terminal_create", call);
        if (!reply.ok) return reply.text;
        EXPECT_TRUE(frontend.channel_record(channel)->wait_exit());
        return std::nullopt;
    }

    Ran ran() {
        Ran out;
        out.program = fs::path(read_file(record / "program")).filename().string();
        out.argv = split_nul(read_file(record / "argv"));
        for (const auto& entry : split_nul(read_file(record / "env"))) {
            const auto eq = entry.find('=');
            out.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        out.cwd = read_file(record / "cwd");
        if (!out.cwd.empty()) out.cwd.pop_back();
        return out;
    }

    std::string pg_service(const std::string& id) const {
        return (home.data() / "Kestrova" / "pg" / id / "pty" / "pg_service.conf").string();
    }
};

struct LaunchCase {
    std::string label;
    json args;
    std::optional<records::AgentConfig> configured;
    std::string program;
    ::testing::Matcher<Argv> argv;
    EnvExpectation env;
    std::optional<std::string> cwd = std::nullopt;
};

void expect_env(const Ran& ran, const EnvExpectation& expected) {
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        auto it = ran.env.find(name);
        if (value) {
            ASSERT_NE(it, ran.env.end());
            EXPECT_EQ(it->second, *value);
        } else {
            EXPECT_EQ(it, ran.env.end());
        }
    }
}

TEST_F(TerminalLaunch, EachToolAndShellRunsWithItsArgumentsAndEnvironment) {
    const std::string account_a = (home.root() / "contas" / "a").string();
    const std::string account_b = (home.root() / "contas" / "b").string();
    const std::string fixed = (home.root() / "contas" / "fixa").string();
    const std::string docs = (work / "docs").string();
    fs::create_directories(docs);
    // A PDF whose text is extracted: only text that was extracted has a folder to give the tool.
    project_cards::pdf_extractor_set({test_support::pdf_text_program().string()});
    const std::string manual = (work / "manual.pdf").string();
    ASSERT_TRUE(project_cards::test::pdf_fixture(work, "manual.pdf", "text"));

    auto pooled = [&](std::string tool, std::string account = "") {
        auto config = agent(std::move(tool));
        config.account = std::move(account);
        config.account_pool = {{account_a, "A"}, {account_b, "B"}};
        return config;
    };
    auto with_cards = [&](std::string tool, std::string folder) {
        auto config = agent(std::move(tool));
        config.folders = {{"f", std::move(folder), "manuais", std::nullopt}};
        return config;
    };
    auto claude_cards = with_cards("claude", docs);
    claude_cards.browsers = {{"b1", "Navegador", "http://localhost:3000", ""}};
    auto codex_cards = with_cards("codex", manual);
    records::DatabaseLink database;
    database.alias = "app";
    codex_cards.databases = {database};
    auto cursor = agent("cursor");
    cursor.folders = {{"f", docs, "", std::nullopt}};

    const std::string instructions_head = "ARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n";
    const EnvExpectation colours = {{"TERM", "xterm-256color"},
                                    {"COLORTERM", "truecolor"},
                                    {"FORCE_COLOR", "3"},
                                    {"CLICOLOR", "1"},
                                    {"CLICOLOR_FORCE", "1"},
                                    {"NO_COLOR", std::nullopt},
                                    {"NODE_DISABLE_COLORS", std::nullopt}};
    const std::vector<LaunchCase> cases = {
        {"claude with model and effort; a shell value is ignored",
         {{"tool", "claude"}, {"shell", "fish"}, {"model", "opus"}, {"effort", "high"}},
         std::nullopt,
         "claude",
         ElementsAre("--model", "opus", "--effort", "high"),
         {{"PGSERVICEFILE", pg_service("i")}, {"CLAUDE_CONFIG_DIR", std::nullopt}, {"ANTHROPIC_API_KEY", "1"}}},
        {"claude with permissions bypassed and nothing chosen",
         {{"tool", "claude"}, {"model", ""}, {"effort", ""}, {"bypassPermissions", true}},
         std::nullopt,
         "claude",
         ElementsAre("--dangerously-skip-permissions"),
         {}},
        {"codex takes the effort as a setting",
         {{"tool", "codex"}, {"model", "gpt-5"}, {"effort", "ultra"}, {"bypassPermissions", true}},
         std::nullopt,
         "codex",
         ElementsAre("--model", "gpt-5", "-c", "model_reasoning_effort=\"ultra\"",
                     "--dangerously-bypass-approvals-and-sandbox"),
         {{"PGSERVICEFILE", pg_service("i")}}},
        {"opencode has no bypass flag",
         {{"tool", "opencode"}, {"model", "anthropic/x"}, {"effort", "max_1"}, {"bypassPermissions", true}},
         std::nullopt,
         "opencode",
         ElementsAre("--model", "anthropic/x", "-c", "model_reasoning_effort=\"max_1\""),
         {{"PGSERVICEFILE", pg_service("i")}}},
        {"cursor with its folders, forced, with a model and a linked folder",
         {{"tool", "cursor"}, {"model", "auto"}, {"bypassPermissions", true}},
         cursor,
         "cursor-agent",
         ElementsAre("--trust", "--approve-mcps", "--plugin-dir", "/plugin", "--force", "--model", "auto", "--add-dir",
                     docs),
         {{"CURSOR_CONFIG_DIR", "/config"}, {"PGSERVICEFILE", pg_service("i")}}},
        {"claude on a pool account names a fresh conversation and drops the key variables",
         {{"tool", "claude"}},
         pooled("claude"),
         "claude",
         ElementsAre("--session-id", MatchesRegex(kUuid)),
         {{"CLAUDE_CONFIG_DIR", account_a},
          {"ANTHROPIC_API_KEY", std::nullopt},
          {"CLAUDE_CODE_OAUTH_TOKEN", std::nullopt},
          {"ANTHROPIC_AUTH_TOKEN", std::nullopt},
          {"OPENAI_API_KEY", "1"}}},
        {"claude on a fixed account cannot switch, so names no conversation",
         {{"tool", "claude"}},
         pooled("claude", fixed),
         "claude",
         IsEmpty(),
         {{"CLAUDE_CONFIG_DIR", fixed}}},
        {"codex on a pool account starts its own conversation",
         {{"tool", "codex"}},
         pooled("codex"),
         "codex",
         IsEmpty(),
         {{"CODEX_HOME", account_a}, {"OPENAI_API_KEY", std::nullopt}, {"CODEX_API_KEY", std::nullopt}}},
        {"a codex terminal of a claude instance gets no account",
         {{"tool", "codex"}},
         pooled("claude"),
         "codex",
         IsEmpty(),
         {{"CODEX_HOME", std::nullopt}, {"CLAUDE_CONFIG_DIR", std::nullopt}, {"OPENAI_API_KEY", "1"}}},
        {"claude with a folder and a browser: its server in a file, its two tools denied",
         {{"tool", "claude"}},
         claude_cards,
         "claude",
         ElementsAre("--add-dir", docs, "--mcp-config",
                     (home.data() / "Kestrova" / "browser" / "mcp" / "i" / "mcp.json").string(), "--allowedTools",
                     "mcp__kestrova-browser", "--disallowedTools",
                     "mcp__kestrova-browser__browser_close,mcp__kestrova-browser__browser_install",
                     "--append-system-prompt",
                     AllOf(StartsWith(instructions_head + "- Pasta: " + docs + " — manuais\n"),
                           HasSubstr("tarefa pedir.\n\nNAVEGADOR\nVocê controla um navegador"),
                           EndsWith("- Navegador (ferramentas do servidor kestrova-browser) · página inicial "
                                    "http://localhost:3000"))),
         {}},
        {"codex with a file and a database: network for the clients, instructions as a setting",
         {{"tool", "codex"}},
         codex_cards,
         "codex",
         ElementsAre(
             "--add-dir", work.string(), "--add-dir", project_cards::pdf_text_cache_dir(manual).string(), "-c",
             "sandbox_workspace_write.network_access=true", "-c",
             StartsWith("developer_instructions=\"ARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\\n- Arquivo: " +
                        manual)),
         {}},
        {"the default shell runs a trimmed startup command, then stays",
         {{"tool", "shell"}, {"shell", "powershell"}, {"startupCommand", "  npm run dev\n"}, {"cwd", work.string()}},
         std::nullopt,
         "bash",
         ElementsAre("-i", "-c", std::string(kReentry) + "bash -i"),
         {{"KESTROVA_STARTUP_COMMAND", "npm run dev"}, {"PGSERVICEFILE", std::nullopt}},
         work.string()},
        {"zsh without a folder starts at home with our prompt; blank startup means none",
         {{"tool", "shell"}, {"shell", "zsh"}, {"startupCommand", " \t "}, {"cwd", "  "}},
         std::nullopt,
         "zsh",
         ElementsAre("-f", "-i"),
         {{"PROMPT", "%F{#a4b1cd}%~%f\n%F{#cbf36b}❯%f "}, {"RPROMPT", ""}, {"KESTROVA_STARTUP_COMMAND", std::nullopt}},
         home.home().string()},
        {"zsh with a startup command re-enters itself",
         {{"tool", "shell"}, {"shell", "zsh"}, {"startupCommand", std::string(32'000, 'x')}},
         std::nullopt,
         "zsh",
         ElementsAre("-f", "-i", "-c", std::string(kReentry) + "zsh -f -i"),
         {{"KESTROVA_STARTUP_COMMAND", std::string(32'000, 'x')}}},
    };
    coordinated->cursor = CursorDirs{"/plugin", "/config"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        coordinated->agents.clear();
        if (c.configured) coordinated->agents["i"] = *c.configured;
        ASSERT_EQ(create(c.args), std::nullopt);
        const Ran r = ran();
        EXPECT_EQ(r.program, c.program);
        EXPECT_THAT(r.argv, c.argv);
        expect_env(r, colours);
        expect_env(r, c.env);
        if (c.cwd) {
            EXPECT_EQ(r.cwd, *c.cwd);
        }
    }
    EXPECT_TRUE(fs::is_directory(account_a));
    EXPECT_EQ(fs::status(account_a).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TerminalLaunch, RefusalsStartNothing) {
    const auto file = work / "arquivo.txt";
    std::ofstream(file) << "x";
    const auto blocked = work / "bloqueio";
    std::ofstream(blocked) << "x";
    auto on_blocked_account = agent("claude");
    on_blocked_account.account = (blocked / "conta").string();
    struct Refusal {
        std::string label;
        json args;
        std::string id;
        std::optional<records::AgentConfig> configured;
        std::string error;
    };
    const std::string bad_id = "Identificador de terminal inválido.";
    const std::vector<Refusal> cases = {
        {"empty id", {{"tool", "shell"}}, "", std::nullopt, bad_id},
        {"101-byte id", {{"tool", "shell"}}, std::string(101, 'a'), std::nullopt, bad_id},
        {"id that is not one folder name", {{"tool", "claude"}}, "../x", std::nullopt, bad_id},
        {"startup over 32,000 bytes",
         {{"tool", "shell"}, {"startupCommand", std::string(32'001, 'x')}},
         "i",
         std::nullopt,
         "Comando de inicialização inválido ou maior que 32 KB."},
        {"startup with a NUL",
         {{"tool", "shell"}, {"startupCommand", std::string("a\0b", 3)}},
         "i",
         std::nullopt,
         "Comando de inicialização inválido ou maior que 32 KB."},
        {"unknown shell", {{"tool", "shell"}, {"shell", "fish"}}, "i", std::nullopt, "Shell não suportado."},
        {"unknown tool", {{"tool", "gemini"}}, "i", std::nullopt, "Ferramenta não suportada."},
        {"cwd names a file",
         {{"tool", "claude"}, {"cwd", file.string()}},
         "i",
         std::nullopt,
         "O diretório informado não existe ou não é uma pasta."},
        {"cwd does not exist",
         {{"tool", "shell"}, {"cwd", (work / "nada").string()}},
         "i",
         std::nullopt,
         "O diretório informado não existe ou não é uma pasta."},
        {"model with a tab",
         {{"tool", "codex"}, {"model", "a\tb"}},
         "i",
         std::nullopt,
         "Identificador de modelo inválido."},
        {"claude effort of another tool",
         {{"tool", "claude"}, {"effort", "ultra"}},
         "i",
         std::nullopt,
         "Esforço de raciocínio inválido para esta ferramenta."},
        {"cursor takes no effort",
         {{"tool", "cursor"}, {"effort", "low"}},
         "i",
         agent("cursor"),
         "Esforço de raciocínio inválido para esta ferramenta."},
        {"cursor of an instance that is not configured",
         {{"tool", "cursor"}},
         "i",
         std::nullopt,
         "Não foi possível preparar a pasta do Cursor desta instância."},
        {"account folder that cannot be made",
         {{"tool", "claude"}},
         "i",
         on_blocked_account,
         "Não foi possível criar a pasta da conta: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        coordinated->agents.clear();
        if (c.configured) coordinated->agents[c.id] = *c.configured;
        EXPECT_EQ(create(c.args, c.id), c.error);
        EXPECT_FALSE(fs::exists(record / "program"));
        EXPECT_EQ(app.state<Terminals>()->size(), 0u);
    }
}

TEST_F(TerminalLaunch, OpenCoordinatedSessionExcludesTheTerminal) {
    coordinated->open.insert("i");
    EXPECT_EQ(create({{"tool", "shell"}}),
              "Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
    EXPECT_FALSE(fs::exists(record / "program"));
    coordinated->open.clear();
    EXPECT_EQ(create({{"tool", "shell"}}), std::nullopt);
}

// The tool starts with its folder card's PDFs already extracted: it is given
// their text folder and told where it is.
TEST_F(TerminalLaunch, FolderCardsPdfTextIsUpToDateWhenTheToolStarts) {
    project_cards::pdf_extractor_set({test_support::pdf_text_program().string()});
    const fs::path docs = home.root() / "docs";
    ASSERT_TRUE(project_cards::test::pdf_fixture(docs, "manual.pdf", "text"));
    auto config = agent("claude");
    config.folders = {{"f", docs.string(), "", std::nullopt}};
    coordinated->agents["i"] = config;

    ASSERT_EQ(create({{"tool", "claude"}}), std::nullopt);
    const std::string cache = project_cards::pdf_text_cache_dir(docs.string()).string();
    EXPECT_THAT(ran().argv, ElementsAre("--add-dir", docs.string(), "--add-dir", cache, "--append-system-prompt",
                                        HasSubstr("Texto dos PDFs: " + cache)));
    EXPECT_THAT(read_file(fs::path(cache) / "manual.pdf.txt"), HasSubstr("Olá, manual do Kestrova"));
}

TEST_F(TerminalLaunch, HundredByteIdIsAccepted) {
    EXPECT_EQ(create({{"tool", "claude"}}, std::string(100, 'a')), std::nullopt);
    expect_env(ran(), {{"PGSERVICEFILE", pg_service(std::string(100, 'a'))}});
}

// The terminal's connection file holds the card's password while its program
// runs, and goes when the program ends.
TEST_F(TerminalLaunch, TheConnectionFilesGoWhenTheProgramEnds) {
    std::ofstream(bin / "claude") << "#!/bin/sh\ncat \"$PGSERVICEFILE\" > \"$KESTROVA_TEST_RECORD/service\"\n";
    auto config = agent("claude");
    config.databases = {{.id = "d1",
                         .engine = records::Engine::postgres,
                         .alias = "vendas",
                         .host = "127.0.0.1",
                         .port = 5432,
                         .database = "postgres",
                         .user = "leitor",
                         .password = "senha-pty"}};
    coordinated->agents["i"] = config;
    ASSERT_EQ(create({{"tool", "claude"}}), std::nullopt);
    EXPECT_THAT(read_file(record / "service"), HasSubstr("password=senha-pty"));
    EXPECT_FALSE(fs::exists(pg_service("i")));
}

// A real psql, run as the databases block tells the agent, reaches the card
// through the terminal's service file by the card's alias; the server itself
// refuses a write on the read-only card.
TEST_F(TerminalLaunch, PsqlInTheTerminalReachesItsCardByAlias) {
    data_cards::test::PostgresServer server;
    if (auto down = server.start()) GTEST_SKIP() << *down;
    ASSERT_TRUE(server
                    .admin("create role leitor login password 'senha-pty'; create table clientes (nome text); "
                           "insert into clientes values ('Ana'), ('Bia'); grant all on clientes to leitor")
                    .ok);
    std::ofstream(bin / "claude")
        << "#!/bin/sh\n"
           "psql=$(printf '%s\\n' \"$@\" | sed -n 's/^- PostgreSQL: \"\\([^\"]*\\)\".*/\\1/p')\n"
           "\"$psql\" -w -X -At service=vendas -c 'select nome from clientes order by nome'\n"
           "\"$psql\" -w -X -At service=vendas -c \"insert into clientes values ('Caio')\"\n";
    auto config = agent("claude");
    config.databases = {{.id = "d1",
                         .engine = records::Engine::postgres,
                         .alias = "vendas",
                         .host = "127.0.0.1",
                         .port = server.port,
                         .database = "postgres",
                         .user = "leitor",
                         .password = "senha-pty"}};
    coordinated->agents["i"] = config;
    ASSERT_EQ(create({{"tool", "claude"}}), std::nullopt);
    const auto terminal = frontend.channel_record(next_channel - 1);
    EXPECT_TRUE(terminal->wait_output("cannot execute INSERT in a read-only transaction")) << terminal->output_now();
    EXPECT_THAT(terminal->output_now(), HasSubstr("Ana\r\nBia\r\n"));
    EXPECT_EQ(server.admin("select count(*) from clientes").out, "2\n");
}

}  // namespace
}  // namespace kestrova::terminals
