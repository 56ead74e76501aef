#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/frontend.hpp"
#include "base/user_error.hpp"
#include "project_cards/docker_commands.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_push.hpp"
#include "project_cards/docker_push_plan.hpp"
#include "project_cards/docker_status.hpp"
#include "project_cards/docker_tools.hpp"
#include "tests/docker_cards/docker_engine.hpp"
#include "tests/support/test_paths.hpp"

// Docker cards against a real engine: Debian's docker 20.10 client and
// dockerd, a loopback registry, and a stand-in compose plugin (Debian ships
// none) that records its arguments and answers in compose v2's forms.
namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::DockerEngine;
using test::sh;
using test::wait_until;

// The "kestrova-docker" events the page would receive.
class EventFrontend final : public app::Frontend {
public:
    void reply(app::CallRef, app::Reply) override {}
    bool page_open() override { return true; }
    bool send(app::ChannelRef, std::uint64_t, app::ChannelMessage) override { return true; }
    void emit(std::string_view event, std::string payload) override {
        // Other events are dropped before parsing, so their payload need not be JSON.
        if (event != "kestrova-docker") return;
        std::lock_guard lock(mutex_);
        events_.push_back(json::parse(payload));
        changed_.notify_all();
    }
    // The n-th event of that kind.
    json wait(const std::string& kind, std::size_t nth = 0) {
        std::unique_lock lock(mutex_);
        json found;
        // The predicate rescans the whole list on each wake-up, so an event that arrived before
        // the call is found at once. After 120 s without a match, found is still null and that is
        // what the caller gets.
        changed_.wait_for(lock, std::chrono::seconds(120), [&] {
            std::size_t seen = 0;
            // seen only grows on events of the wanted kind, so nth counts from zero within that
            // kind: after confirm, settled, confirm, nth 1 gives the third event.
            for (const auto& event : events_)
                if (event["kind"] == kind && seen++ == nth) return found = event, true;
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Never cleared, so the indexes given to wait() count from the start of the suite, not of the
    // test.
    std::vector<json> events_;
};

// gtest builds a new fixture object for each test, so whatever must outlive one test is static;
// only project_ belongs to a single test.
class DockerCards : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_ = new DockerEngine();
        frontend_ = new EventFrontend();
        // Card events reach the recorder through this handle, so it has to be set before the first
        // test runs an action.
        docker_app_handle(app::AppHandle(*frontend_));
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        // A skip here returns before the folder and counter are touched, and gtest then leaves out
        // the test body.
        if (!engine_->failure().empty()) GTEST_SKIP() << "sem motor Docker: " << engine_->failure();
        // The same count goes into the card ids. Push outcomes are looked up by card id, so a new
        // number keeps one test from seeing another's last push.
        project_ = engine_->root() / ("proj-" + std::to_string(++count_));
        fs::create_directories(project_);
        std::ofstream(engine_->home() / "registry") << engine_->registry();
    }

    records::DockerLink image_card(const std::string& image) {
        records::DockerLink card;
        card.id = "img-" + std::to_string(count_);
        card.name = "Site";
        card.cwd = project_.string();
        card.image = image;
        card.write = true;
        return card;
    }

    records::DockerLink compose_card() {
        std::ofstream(project_ / "compose.yaml") << "services: {}\n";
        fs::copy_file(test_support::tests_dir() / "docker_cards" / "compose_plugin.sh",
                      engine_->home() / ".docker" / "cli-plugins" / "docker-compose",
                      fs::copy_options::overwrite_existing);
        records::DockerLink card = image_card("");
        card.id = "compose-" + std::to_string(count_);
        card.name = "Loja";
        return card;
    }

    // The temporary stream closes at the end of the statement, so the mode is on disk before the
    // next docker call. It stays in force for later tests too, which is why each compose test sets
    // its own.
    static void mode(const std::string& value) { std::ofstream(engine_->home() / "compose-mode") << value; }

    // One argument per line, so an argument holding a line break would come back as two. If the
    // file is missing, the result is empty.
    static std::vector<std::string> plugin_argv() {
        std::ifstream in(engine_->home() / "compose-argv");
        std::vector<std::string> argv;
        for (std::string line; std::getline(in, line);) argv.push_back(line);
        return argv;
    }

    // Only the instance "inst" exists, and the given card is the one docker linked to it. The card
    // is captured by value, so the lookup can still run on another thread after the caller's copy
    // has changed. wait limits how long a push waits for its confirmation.
    DockerToolEnv tools(const records::DockerLink& card, std::chrono::milliseconds wait = kDockerConfirmWait) {
        return {[card](const std::string& id) -> std::optional<records::AgentConfig> {
                    if (id != "inst") return std::nullopt;
                    records::AgentConfig config;
                    config.id = id;
                    config.name = "Ana";
                    config.dockers = {card};
                    return config;
                },
                wait};
    }

    // The "ERRO: " prefix is added here to tell failures from normal replies; it is not part of
    // the tool's own text.
    static std::string text_of(const app::CardToolReply& reply) {
        if (const auto* failure = std::get_if<app::ConsultError>(&reply)) return "ERRO: " + failure->text;
        return std::get<std::string>(reply);
    }

    // FROM scratch pulls no base image, so the build needs no outside registry. COPY fails unless
    // hello.txt is in the folder as well.
    void dockerfile() {
        std::ofstream(project_ / "Dockerfile") << "FROM scratch\nCOPY hello.txt /hello.txt\n";
        std::ofstream(project_ / "hello.txt") << "olá\n";
    }

    static DockerEngine* engine_;
    static EventFrontend* frontend_;
    static int count_;
    fs::path project_;
};

DockerEngine* DockerCards::engine_ = nullptr;
EventFrontend* DockerCards::frontend_ = nullptr;
int DockerCards::count_ = 0;

TEST_F(DockerCards, AnImageCardBuildsAndPushesFromThePanel) {
    const std::string image = engine_->registry() + "/site:1";
    const auto card = image_card(image);
    auto before = docker_card_status(card);
    // An image that was never built is a normal state with a hint, not a failed status.
    EXPECT_TRUE(before.ok);
    EXPECT_EQ(before.message, "A imagem " + image + " ainda não existe nesta máquina. Faça o build.");
    EXPECT_FALSE(before.compose);

    dockerfile();
    const auto build = docker_run_action(card, "build", "", std::nullopt, std::nullopt);
    EXPECT_TRUE(build.ok) << build.output;
    const auto after = docker_card_status(card);
    EXPECT_TRUE(after.ok);
    EXPECT_TRUE(after.message.starts_with("- " + image + " · ")) << after.message;

    // The registry in the plan is the part of the image name before the first slash.
    const auto plan = docker_push_plan(card, "");
    EXPECT_EQ(plan, (std::vector<records::DockerPushTarget>{{image, engine_->registry()}}));
    const auto pushed = docker_run_action(card, "push", "", std::nullopt, std::vector<std::string>{image});
    EXPECT_TRUE(pushed.ok) << pushed.output;
    EXPECT_TRUE(pushed.output.starts_with(image + " → " + engine_->registry() + "\n")) << pushed.output;
    EXPECT_NE(pushed.output.find("digest: sha256:"), std::string::npos);
    // The panel's push reports its end twice: as an event for the page, and as a status line kept
    // under the card id.
    EXPECT_EQ(frontend_->wait("push")["ok"], true);
    EXPECT_TRUE(docker_push_status_line(card.id).value_or("").starts_with("Último push concluído em "));

    // Action names are case-sensitive, and "up" is not accepted on an image card. Both throw
    // UserError instead of returning a result with ok false.
    EXPECT_THROW(docker_run_action(card, "Push", "", std::nullopt, std::nullopt), UserError);
    EXPECT_THROW(docker_run_action(card, "up", "", std::nullopt, std::nullopt), UserError);
}

// Debian's client takes "--progress" and ignores it; a newer client without
// buildx, where one is installed beside it, refuses the flag. Both build.
TEST_F(DockerCards, AnImageBuildsWithEveryInstalledClient) {
    dockerfile();
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string path = std::getenv("PATH");
    for (const fs::path client : {"/usr/bin/docker", "/usr/local/bin/docker"}) {
        if (!fs::is_regular_file(client)) continue;
        ::setenv("PATH", (client.parent_path().string() + ":" + path).c_str(), 1);
        const std::string image = "cliente" + std::to_string(count_) + client.parent_path().filename().string() + ":1";
        // The client's folder is first in PATH only for this build. PATH is restored before the
        // checks, so a failed check can't leak it into later tests.
        const auto build = docker_run_action(image_card(image), "build", "", std::nullopt, std::nullopt);
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_TRUE(build.ok) << client << ": " << build.output;
        EXPECT_TRUE(sh("docker image inspect " + image + " >/dev/null")) << client;
    }
}

TEST_F(DockerCards, ComposeBuildsAskForPlainProgressOnlyWhereThePluginOffersIt) {
    const auto card = compose_card();
    const std::string f = (project_ / "compose.yaml").string();
    mode("array");
    // The plain run must come first: once compose-old is written, it stays for the rest of the
    // loop and the plugin no longer offers the flag.
    for (const bool old : {false, true}) {
        if (old) std::ofstream(engine_->home() / "compose-old");
        const auto build = docker_run_action(card, "build", "web", std::nullopt, std::nullopt);
        EXPECT_TRUE(build.ok) << build.output;
        auto expected =
            std::vector<std::string>{"compose", "--ansi", "never", "-f", f, "--progress", "plain", "build", "web"};
        // Positions 5 and 6 hold "--progress" and "plain" (after compose, --ansi, never, -f and
        // the file), so nine arguments become seven.
        if (old) expected.erase(expected.begin() + 5, expected.begin() + 7);
        EXPECT_EQ(plugin_argv(), expected) << "old " << old;
    }
    // The home is shared by the suite, so a leftover marker would change the plugin for later
    // tests.
    fs::remove(engine_->home() / "compose-old");
}

TEST_F(DockerCards, AnAgentPushWaitsForTheUser) {
    const std::string image = engine_->registry() + "/agente:1";
    auto card = image_card(image);
    dockerfile();
    ASSERT_TRUE(docker_run_action(card, "build", "", std::nullopt, std::nullopt).ok);

    // Read-only card: status works, control tools are refused.
    auto read_only = card;
    read_only.write = false;
    EXPECT_EQ(text_of(docker_card_tool(tools(read_only), "inst", card.id, "docker_push", json::object())),
              "ERRO: O card \"Site\" é somente leitura: você pode ver o status e os logs. Peça ao usuário para liberar "
              "o controle no card.");
    // "servico" is given a number instead of a name, and the status is still answered.
    EXPECT_TRUE(text_of(docker_card_tool(tools(read_only), "inst", card.id, "docker_status", {{"servico", 3}}))
                    .starts_with("- " + image));
    // An unknown tool, an unknown instance and an unlinked card each get their own text. Null
    // arguments are accepted as well as an empty object.
    EXPECT_EQ(text_of(docker_card_tool(tools(card), "inst", card.id, "docker_derrubar", json())),
              "ERRO: Ferramenta desconhecida: docker_derrubar");
    EXPECT_EQ(text_of(docker_card_tool(tools(card), "outra", card.id, "docker_status", json())),
              "ERRO: Instância não encontrada.");
    EXPECT_EQ(text_of(docker_card_tool(tools(card), "inst", "x", "docker_status", json())),
              "ERRO: Este card de Docker não está mais ligado a você.");

    // Refused, then allowed; a second request while one waits is refused.
    const auto ask = [&](std::chrono::milliseconds wait = kDockerConfirmWait) {
        // The push tool blocks until it is answered, and the answer comes from this test's thread,
        // so it needs a thread of its own. Keep the returned future in a variable: a discarded one
        // would wait in its destructor.
        return std::async(std::launch::async, [this, card, wait] {
            return text_of(docker_card_tool(tools(card, wait), "inst", card.id, "docker_push", json::object()));
        });
    };
    auto refused = ask();
    // Receiving this event also proves that the request is pending, which the second request and
    // the status check below depend on. Index 0 holds as long as no earlier test in the suite
    // raises a confirmation.
    const json first = frontend_->wait("confirm", 0);
    EXPECT_EQ(first["title"], "Ana quer enviar a imagem para o registry no Docker \"Site\"");
    EXPECT_EQ(first["detail"], image + " → " + engine_->registry() + "\nUsa o docker login desta máquina.");
    EXPECT_EQ(text_of(docker_card_tool(tools(card), "inst", card.id, "docker_push", json())),
              "ERRO: Já há um push deste card em andamento ou esperando confirmação. Chame docker_status para "
              "acompanhar.");
    EXPECT_TRUE(text_of(docker_card_tool(tools(card), "inst", card.id, "docker_status", json()))
                    .ends_with("\n\nPush esperando a confirmação do usuário."));
    docker_confirm_answer(first["id"], false);
    docker_confirm_answer(first["id"], true);  // only the first answer counts
    EXPECT_EQ(refused.get(), "ERRO: O usuário recusou.");
    EXPECT_EQ(frontend_->wait("settled", 0)["id"], first["id"]);
    // This card had no push before, so a refusal leaves no status line at all. Compare the end of
    // the test, where an earlier outcome returns.
    EXPECT_FALSE(docker_push_status_line(card.id));

    auto allowed = ask();
    const json second = frontend_->wait("confirm", 1);
    docker_confirm_answer(second["id"], true);
    // The tool replies when the push starts, not when it ends, so the outcome has to be polled for
    // below.
    EXPECT_EQ(allowed.get(), "O usuário permitiu. Envio iniciado em segundo plano:\n" + image + " → " +
                                 engine_->registry() + "\nChame docker_status daqui a pouco para ver se terminou.");
    EXPECT_TRUE(
        wait_until([&] { return docker_push_status_line(card.id).value_or("").starts_with("Último push concluído"); }));

    // No answer in time: refused, settled, and the earlier outcome is back.
    auto silent = ask(std::chrono::milliseconds(1000));
    const json third = frontend_->wait("confirm", 2);
    // The text is fixed: it says 2 minutes even though this request waited only 1000 ms.
    EXPECT_EQ(silent.get(), "ERRO: O usuário não respondeu em 2 minutos. Peça de novo quando ele estiver olhando.");
    // Each of the three requests settles once, whether refused, allowed or timed out, so the third
    // one is at index 2.
    EXPECT_EQ(frontend_->wait("settled", 2)["id"], third["id"]);
    EXPECT_TRUE(docker_push_status_line(card.id).value_or("").starts_with("Último push concluído em "));
}

TEST_F(DockerCards, ARegistryAskingForALoginIsExplained) {
    // A stand-in registry that asks every client for a login.
    const std::uint16_t port = test::free_port();
    platform::ProcessSpec server;
    server.argv = {"python3", "-c",
                   "import http.server as h\n"
                   "class R(h.BaseHTTPRequestHandler):\n"
                   "  def reply(s):\n"
                   "    s.send_response(401); s.send_header('WWW-Authenticate','Basic realm=\"x\"');"
                   " s.send_header('Content-Length','0'); s.end_headers()\n"
                   "  do_GET=do_HEAD=do_POST=do_PUT=reply\n"
                   "  def log_message(s,*a): pass\n"
                   "h.HTTPServer(('127.0.0.1'," +
                       std::to_string(port) + "),R).serve_forever()\n"};
    auto child = platform::spawn_process(server);
    // The process is spawned before it listens. Pushing too early would fail on the connection and
    // never reach the login message.
    ASSERT_TRUE(wait_until([&] { return test::port_open(port); }));
    const std::string image = "127.0.0.1:" + std::to_string(port) + "/fechado:1";
    // Tagging an image the engine already has gives the push something to send without a build.
    ASSERT_TRUE(sh("docker tag kestrova-busybox:1 " + image));
    const auto card = image_card(image);
    const auto pushed = docker_run_action(card, "push", "", std::nullopt, std::nullopt);
    EXPECT_FALSE(pushed.ok);
    // The output runs in a set order: the planned target, the explanation with what to do, then a
    // blank line.
    EXPECT_TRUE(pushed.output.starts_with(image + " → 127.0.0.1:" + std::to_string(port) +
                                          "\nO registry recusou o acesso. Rode docker login no terminal com a conta "
                                          "certa e tente de novo.\n\n"))
        << pushed.output;
    EXPECT_TRUE(docker_push_status_line(card.id).value_or("").starts_with("Último push falhou: " + image + ".\n"));
    platform::stop_child_process(child, {1, std::chrono::milliseconds(1)});
}

TEST_F(DockerCards, ComposeCardsGoThroughThePlugin) {
    const auto card = compose_card();
    const std::string f = (project_ / "compose.yaml").string();
    mode("array");
    auto status = docker_card_status(card);
    EXPECT_TRUE(status.ok) << status.message;
    EXPECT_EQ(status.compose, f);
    // A stopped service is listed as well, without a port part, which is why the call below
    // carries --all.
    EXPECT_EQ(status.message, "- web: running (Up 3 seconds) · 127.0.0.1:8080->80/tcp\n- db: exited (Exited (0))");
    EXPECT_EQ(plugin_argv(),
              (std::vector<std::string>{"compose", "--ansi", "never", "-f", f, "ps", "--all", "--format", "json"}));
    // The same listing as one JSON object per line instead of one array; both forms must parse.
    mode("lines");
    status = docker_card_status(card);
    // Fatal on purpose, as the next line indexes the second service.
    ASSERT_EQ(status.services.size(), 2u);
    EXPECT_EQ(status.services[1].name, "shop-db-1");

    mode("config");
    // "shop-api" names no registry and so goes to docker.io, while the other image carries its own
    // host. Services without a build, such as db, are left out of the plan.
    EXPECT_EQ(docker_push_plan(card, ""),
              (std::vector<records::DockerPushTarget>{{"shop-api", "docker.io"},
                                                      {engine_->registry() + "/team/web:2", engine_->registry()}}));
    EXPECT_EQ(plugin_argv(),
              (std::vector<std::string>{"compose", "--ansi", "never", "-f", f, "config", "--format", "json"}));
    try {
        docker_push_plan(card, "db");
        ADD_FAILURE() << "db has no build";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "O serviço db não tem build: a imagem dele não é deste projeto.");
    }
    EXPECT_THROW(docker_push_plan(card, "cache"), UserError);

    mode("array");
    // The service name is trimmed from " web " to "web", and the 9000 lines asked for are cut to
    // 5000.
    const auto logs = docker_run_action(card, "logs", " web ", 9000, std::nullopt);
    EXPECT_EQ(plugin_argv(), (std::vector<std::string>{"compose", "--ansi", "never", "-f", f, "logs", "--no-color",
                                                       "--tail", "5000", "web"}));
    // "down" ignores the service name and acts on the whole project: the last argument is "down",
    // not "web".
    docker_run_action(card, "down", "web", std::nullopt, std::nullopt);
    EXPECT_EQ(plugin_argv().back(), "down");
    // In this mode the plugin prints a JSON array, so a leading "[" shows that real output came
    // back rather than an "ERRO: " text.
    EXPECT_EQ(text_of(docker_card_tool(tools(card), "inst", card.id, "docker_logs", {{"linhas", -3}})).substr(0, 1),
              "[");
    // Position 8 is the value after --tail. A count of -3 falls back to 200.
    EXPECT_EQ(plugin_argv()[8], "200");
}

TEST_F(DockerCards, TheRunnerCapsExplainsAndStops) {
    auto card = compose_card();
    const std::vector<std::string> ps{"compose", "--ansi", "never", "-f", (project_ / "compose.yaml").string(), "ps"};

    mode("big");
    auto run = docker_exec(card, ps, std::chrono::seconds(30));
    EXPECT_TRUE(run.ok);
    // The text keeps the last 20000 characters behind an ellipsis, while stdout_text still has all
    // 25000 for callers that parse it.
    EXPECT_EQ(run.text, "…" + std::string(20000, 'x'));
    EXPECT_EQ(run.stdout_text.size(), 25000u);
    // Only the end of a long output is kept while it is read.
    mode("huge");
    run = docker_exec(card, ps, std::chrono::seconds(30));
    // 19997 y's plus "fim" make up the same 20000. stdout_text has its own cap of 1 << 20, or
    // 1048576 bytes, and also keeps the end.
    EXPECT_EQ(run.text, "…" + std::string(19997, 'y') + "fim");
    EXPECT_EQ(run.stdout_text.size(), 1u << 20);
    EXPECT_TRUE(run.stdout_text.ends_with("yfim"));

    mode("fail");
    run = docker_exec(card, ps, std::chrono::seconds(30));
    EXPECT_FALSE(run.ok);
    // The client's own words come after what to do, marked as its own.
    EXPECT_EQ(run.text,
              "O docker terminou com erro. O motivo está na saída dele, abaixo: corrija o que ela aponta e tente de "
              "novo.\n\nSaída do docker:\nerro de teste");

    // A sleeping plugin past its limit: stopped with its whole group. On a busy
    // machine the plugin may not have started its sleeper within 1 s, so the
    // limit doubles until it has.
    mode("sleep");
    pid_t sleeper = 0;
    // The limit goes 1, 2, 4 and so on up to 64 s and stops at the first run that recorded a pid,
    // so a quick machine spends about one second here.
    for (auto limit = std::chrono::seconds(1); sleeper == 0 && limit <= std::chrono::seconds(64); limit *= 2) {
        // Without this, a pid from an earlier run could be read. A missing file leaves sleeper at
        // 0, which asks for another round.
        fs::remove(engine_->home() / "sleep-pid");
        run = docker_exec(card, ps, limit);
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.text.ends_with("[parado pelo Kestrova depois de " + std::to_string(limit.count()) + " s]"))
            << run.text;
        std::ifstream(engine_->home() / "sleep-pid") >> sleeper;
    }
    // Pid 0 would make kill address the test's own process group, and the check below could never
    // succeed.
    ASSERT_GT(sleeper, 0);
    // Signal 0 only tests whether the process exists. It is polled because a killed process keeps
    // its pid until it is reaped.
    EXPECT_TRUE(wait_until([&] { return ::kill(sleeper, 0) != 0; }));

    // Without the plugin, the client's own message is explained.
    fs::remove(engine_->home() / ".docker" / "cli-plugins" / "docker-compose");
    run = docker_exec(card, ps, std::chrono::seconds(30));
    EXPECT_TRUE(
        run.text.starts_with("Este Docker não tem o docker compose. Instale o plugin (pacote docker-compose-plugin ou "
                             "docker-compose-v2) e tente de novo.\n\nSaída do docker:\n"))
        << run.text;
    // Unlike an image not yet built, a missing plugin makes the status itself fail.
    auto status = docker_card_status(card);
    EXPECT_FALSE(status.ok);

    // A daemon that is not there.
    const std::string host = std::getenv("DOCKER_HOST");
    ::setenv("DOCKER_HOST", ("unix://" + (engine_->root() / "nada.sock").string()).c_str(), 1);
    // DOCKER_HOST names a socket that doesn't exist for this one call, and is restored before the
    // checks so the other tests still reach the engine.
    run = docker_exec(image_card("x:1"), {"image", "ls"}, std::chrono::seconds(30));
    ::setenv("DOCKER_HOST", host.c_str(), 1);
    EXPECT_TRUE(run.text.starts_with("O Docker não está rodando.")) << run.text;
    EXPECT_NE(run.text.find("Cannot connect to the Docker daemon"), std::string::npos);

    // Comes last because it breaks the card for good. The runner and the status word the missing
    // folder differently.
    card.cwd = (engine_->root() / "nada").string();
    EXPECT_EQ(docker_exec(card, ps, std::chrono::seconds(30)).text, "A pasta do card não existe.");
    EXPECT_EQ(docker_card_status(card).message, "Escolha a pasta do projeto.");
}

}  // namespace
}  // namespace kestrova::project_cards
