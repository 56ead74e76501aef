// A terminal on a pool account moving to the next account, in real terminals:
// stand-ins of Claude Code and Codex that print the tools' texts and keep
// their conversations as the tools do, and the real Codex against a stand-in
// of its model service; the program's account layer asks the usage stand-in
// and the tools' status commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <regex>

#include "accounts/account_state.hpp"
#include "terminal_test_support.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_input.hpp"
#include "terminals/terminal_launch.hpp"
#include "tests/accounts/account_fixture.hpp"
#include "tests/support/test_paths.hpp"
#include "wiring/launch_services.hpp"

namespace kestrova::terminals {
namespace {

namespace fs = std::filesystem;
using accounts::testing::AccountHome;
using accounts::testing::OpenAiStandin;
using accounts::testing::UsageStandin;
using accounts::testing::wait_until;
using accounts::testing::write_text;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kId = "i";

std::string notice(const std::string& message) { return "\r\n\x1b[33m[Kestrova] " + message + "\x1b[0m\r\n"; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// How long one try of something the test repeats until it works may take.
constexpr auto kTry = 1s;

// The wait after finding no other account, held until the test lets it end.
// Shared with the rotation's thread, which may return from it after the test.
class HeldPause : public std::enable_shared_from_this<HeldPause> {
public:
    RotationPause pause() {
        return [self = shared_from_this()](std::chrono::seconds length) {
            std::unique_lock lock(self->mutex_);
            self->lengths_.push_back(length);
            self->changed_.notify_all();
            const std::size_t mine = self->lengths_.size();
            self->changed_.wait(lock, [&] { return self->released_ >= mine; });
        };
    }
    bool wait_started(std::size_t n, std::chrono::milliseconds bound = testing::kHangGuard) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return lengths_.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    std::vector<std::chrono::seconds> lengths() {
        std::lock_guard lock(mutex_);
        return lengths_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::chrono::seconds> lengths_;
    std::size_t released_ = 0;
};

class TerminalRotation : public ::testing::Test {
protected:
    AccountHome home;
    UsageStandin usage{home};
    fs::path record = home.root() / "record";
    fs::path work = home.root() / "work";
    std::shared_ptr<Terminals> terminals = std::make_shared<Terminals>();
    testing::Recorder page;

    void SetUp() override {
        fs::create_directories(record);
        fs::create_directories(work);
        const auto standin = test_support::tests_dir() / "terminals" / "agent-tool-standin.mjs";
        for (const char* tool : {"claude", "codex"}) fs::create_symlink(standin, home.bin() / tool);
        home.env().set("KESTROVA_TEST_RECORD", record.string());
    }
    void TearDown() override {
        terminals_kill_all(*terminals);
        EXPECT_TRUE(terminals->wait_threads_ended(std::chrono::steady_clock::now() + testing::kHangGuard));
    }

    // An account folder logged in with the token "tok-<name>" unless `login` is false.
    std::string account(const std::string& tool, const std::string& name, bool login = true) {
        const auto dir = home.folder(name);
        fs::create_directories(dir);
        if (login && tool == "claude")
            write_text(fs::path(dir) / ".credentials.json",
                       json{{"claudeAiOauth", {{"accessToken", "tok-" + name}}}}.dump());
        if (login && tool == "codex")
            write_text(fs::path(dir) / "auth.json",
                       json{{"tokens", {{"access_token", "tok-" + name}, {"account_id", "conta"}}}}.dump());
        return dir;
    }
    // What the usage service says of the account: both windows at `percent`.
    void usage_at(const std::string& tool, const std::string& name, double percent) {
        if (tool == "claude") {
            usage.answer("tok-" + name, UsageStandin::claude_windows(percent, percent));
            return;
        }
        const json window = {{"used_percent", percent}, {"limit_window_seconds", 18000}};
        usage.answer("tok-" + name, {{"body", {{"rate_limit", {{"primary_window", window}}}}}});
    }

    TerminalRequest request(const std::string& tool, const std::string& dir,
                            std::vector<records::PoolAccount> pool) const {
        TerminalRequest out;
        out.id = kId;
        out.tool = tool;
        out.cwd = work.string();
        out.account = TerminalAccount{tool, dir};
        out.account_pool = std::move(pool);
        return out;
    }
    void start(const TerminalRequest& request, RotationPause pause = {}) {
        terminal_start(terminals, wiring::launch_services(), request, std::nullopt, 100, 30, page.sink,
                       std::move(pause));
        ASSERT_TRUE(wait_for_runs(1));
    }
    void type(const std::string& line) { terminal_write(*terminals, kId, line + "\r"); }
    // Typing while a rotation may be under way: the terminal is briefly away
    // between its two accounts.
    void type_if_running(const std::string& line) {
        try {
            type(line);
        } catch (const TerminalFailure&) {
        }
    }

    std::vector<json> runs() const {
        std::vector<json> out;
        std::stringstream lines(accounts::testing::read_text(record / "runs.jsonl"));
        // A last line without its line feed is still being written.
        for (std::string line; std::getline(lines, line) && !lines.eof();) out.push_back(json::parse(line));
        return out;
    }
    bool wait_for_runs(std::size_t n) const {
        return wait_until([&] { return runs().size() >= n; });
    }
    std::size_t notices() { return count_of(page.record->output_now(), "[Kestrova]"); }
};

struct MoveCase {
    std::string label;
    std::string tool;
    // Typed before the limit or login text: "nova" starts another conversation.
    std::vector<std::string> lines;
    std::string signal;  // "limite" or "login"
    bool current_in_pool = true;
    bool current_keeps_history = true;
    std::string message;  // with {conversa} for the suffix's conversation
    bool carried = true;
};

TEST_F(TerminalRotation, MovesToTheNextAccountWithItsConversation) {
    const std::vector<MoveCase> cases = {
        {"claude at its limit, the text split across writes and coloured",
         "claude",
         {},
         "limite",
         true,
         true,
         "Rodízio de contas: limite atingido na conta Conta A (uso 100%); continuando na conta Conta B com a mesma "
         "conversa."},
        {"claude carries the conversation its process runs now, not the one it started with",
         "claude",
         {"nova"},
         "limite",
         true,
         true,
         "Rodízio de contas: limite atingido na conta Conta A (uso 100%); continuando na conta Conta B com a mesma "
         "conversa."},
        {"codex that lost its login on a folder outside the pool",
         "codex",
         {},
         "login",
         false,
         true,
         "Rodízio de contas: conta sem login na conta atual; continuando na conta Conta A com a mesma conversa."},
        {"claude whose conversation cannot be carried starts a new one",
         "claude",
         {},
         "limite",
         true,
         false,
         "Rodízio de contas: limite atingido na conta Conta A (uso 100%); continuando na conta Conta B (nova conversa: "
         "o histórico não pôde ser levado).",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string prefix = "c" + std::to_string(n++) + "-";
        const std::string a = account(c.tool, prefix + "a");
        const std::string b = account(c.tool, prefix + "b");
        const std::string outside = account(c.tool, prefix + "x", false);
        const std::string current = c.current_in_pool ? a : outside;
        usage_at(c.tool, prefix + "a", 100);
        if (!c.current_keeps_history) write_text(fs::path(current) / "no-history", "");
        if (c.tool == "codex") {
            // An earlier conversation of the same folder is not the terminal's.
            write_text(fs::path(current) / "sessions" / "2026" / "12" / "13" /
                           "rollout-2026-12-13T09-00-00-0199a213-81c0-7800-8aa1-bbab2a035a53.jsonl",
                       json{{"payload", {{"cwd", work.string()}}}}.dump() + "\n");
        }
        fs::remove(record / "runs.jsonl");
        page = testing::Recorder();
        start(request(c.tool, current, {{a, "Conta A"}, {b, "Conta B"}}));
        const json first = runs().front();
        std::string conversation = first["conversation"];
        for (const auto& line : c.lines) {
            type(line);
            ASSERT_TRUE(page.record->wait_output("conversa "));
            std::smatch found;
            const std::string output = page.record->output_now();
            ASSERT_TRUE(std::regex_search(output, found, std::regex("conversa ([0-9a-f-]{36})")));
            conversation = found[1];
        }
        type(c.signal);
        ASSERT_TRUE(page.record->wait_output(notice(c.message)));
        ASSERT_TRUE(wait_for_runs(2));
        const json moved = runs().back();
        const std::string target = c.current_in_pool ? b : a;
        EXPECT_EQ(moved["dir"], target);
        EXPECT_EQ(moved["resumed"], c.carried);
        if (!c.carried) {
            EXPECT_NE(moved["conversation"], conversation);
            EXPECT_EQ(moved["args"][0], "--session-id");
        } else if (c.tool == "codex") {
            EXPECT_EQ(moved["args"], (json{"resume", conversation}));
        } else {
            EXPECT_EQ(moved["args"], (json{"--resume", conversation}));
        }
        ASSERT_TRUE(
            page.record->wait_output(std::string(c.tool) + " pronto em " + fs::path(target).filename().string()));
        EXPECT_EQ(notices(), 1u);
        EXPECT_TRUE(page.record->exits.empty()) << "the old program's end is no exit";
        EXPECT_EQ(terminals->size(), 1u);
        terminal_close_wait(*terminals, kId);
    }
}

TEST_F(TerminalRotation, AnUnconfirmedLimitChangesNothing) {
    const std::string a = account("claude", "a");
    const std::string b = account("claude", "b");
    usage_at("claude", "a", 30);
    start(request("claude", a, {{a, "Conta A"}, {b, "Conta B"}}));
    type("limite");
    ASSERT_TRUE(wait_until([&] { return accounts::account_states().get(a).peak == 30; }));

    // Only a confirmed limit moves the terminal, once.
    usage_at("claude", "a", 100);
    ASSERT_TRUE(wait_until([&] {
        type_if_running("limite");
        return wait_until([&] { return notices() > 0; }, kTry);
    }));
    ASSERT_TRUE(wait_for_runs(2));
    EXPECT_EQ(notices(), 1u);
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(TerminalRotation, WithNoOtherAccountItSaysSoOnceAndWaits) {
    const std::string a = account("claude", "a");
    const std::string b = account("claude", "b");
    usage_at("claude", "a", 100);
    wiring::launch_services()->account_mark_limited(b);
    auto pause = std::make_shared<HeldPause>();
    start(request("claude", a, {{a, "Conta A"}, {b, "Conta B"}}), pause->pause());
    const std::string none = notice(
        "Rodízio de contas: limite atingido na conta Conta A (uso 100%) e nenhuma outra conta do rodízio está "
        "disponível.");
    type("limite");
    ASSERT_TRUE(page.record->wait_output(none));
    ASSERT_TRUE(pause->wait_started(1));
    EXPECT_EQ(pause->lengths(), std::vector{kNoAccountWait});

    // While it waits, the same text starts nothing.
    type("limite");
    ASSERT_TRUE(page.record->wait([](const testing::SinkRecord& r) { return count_of(r.output, "resets 3pm") == 2; }));
    EXPECT_EQ(count_of(page.record->output_now(), none), 1u);
    EXPECT_EQ(pause->lengths().size(), 1u);

    // After the wait, new output tries again.
    pause->release();
    ASSERT_TRUE(wait_until([&] {
        type("limite");
        return pause->wait_started(2, kTry);
    }));
    EXPECT_EQ(count_of(page.record->output_now(), none), 2u);
    pause->release();
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(TerminalRotation, ATerminalClosedDuringTheCheckIsNotStartedAgain) {
    const std::string a = account("claude", "a", false);
    const std::string b = account("claude", "b");
    write_text(fs::path(a) / "hold", "");
    start(request("claude", a, {{a, "Conta A"}, {b, "Conta B"}}));
    type("login");
    ASSERT_TRUE(wait_until([&] { return fs::exists(fs::path(a) / "held"); }));
    terminal_close_wait(*terminals, kId);
    fs::remove(fs::path(a) / "hold");
    // The rotation goes on past the check, then finds the terminal gone.
    ASSERT_TRUE(wait_until([&] { return accounts::account_states().login(a) == accounts::LoginState::no; }));
    ASSERT_TRUE(terminals->wait_threads_ended(std::chrono::steady_clock::now() + testing::kHangGuard));
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(terminals->size(), 0u);
    EXPECT_EQ(notices(), 0u);
}

// A terminal widget as far as Codex's screen needs one: it answers the
// questions about the cursor, the device and the colours.
class AnsweringPage : public TerminalSink {
public:
    AnsweringPage(std::shared_ptr<Terminals> terminals, std::shared_ptr<testing::SinkRecord> record)
        : terminals_(std::move(terminals)), record_(std::move(record)) {}
    bool send(const TerminalEvent& event) override {
        record_->add(event);
        if (const auto* output = std::get_if<TerminalOutput>(&event)) {
            const std::string_view text(reinterpret_cast<const char*>(output->bytes.data()), output->bytes.size());
            std::string answer;
            if (text.find("\x1b[6n") != std::string_view::npos) answer += "\x1b[1;1R";
            if (text.find("\x1b[c") != std::string_view::npos) answer += "\x1b[?62c";
            if (text.find("\x1b]10;?") != std::string_view::npos) answer += "\x1b]10;rgb:ffff/ffff/ffff\x1b\\";
            if (text.find("\x1b]11;?") != std::string_view::npos) answer += "\x1b]11;rgb:0000/0000/0000\x1b\\";
            try {
                if (!answer.empty()) terminal_write(*terminals_, kId, answer);
            } catch (const TerminalFailure&) {
                // Asked by a terminal that is gone already.
            }
        }
        return true;
    }

private:
    std::shared_ptr<Terminals> terminals_;
    std::shared_ptr<testing::SinkRecord> record_;
};

// The texts of the user's messages in a request of Codex to its model service.
std::vector<std::string> user_texts(const json& request) {
    std::vector<std::string> out;
    const json body = json::parse(request["body"].get<std::string>(), nullptr, false);
    if (!body.is_object() || !body.contains("input") || !body["input"].is_array()) return out;
    for (const auto& item : body["input"]) {
        if (item.value("role", "") != "user" || !item.contains("content") || !item["content"].is_array()) continue;
        for (const auto& part : item["content"]) {
            if (part.value("type", "") == "input_text") out.push_back(part.value("text", ""));
        }
    }
    return out;
}

TEST_F(TerminalRotation, TheRealCodexMovesToTheNextAccountAndResumesItsConversation) {
    home.install("codex", fs::absolute(accounts::testing::node_modules() / "@openai" / "codex" / "bin" / "codex.js"));
    home.env().set("STANDIN_API_KEY", "chave-de-teste");
    OpenAiStandin model(home.root() / "modelo", "127.0.0.1");
    // Each folder asks its own path of the service; its daemon and plug-ins
    // would outlive the terminal or go to the network.
    auto codex_account = [&](const std::string& name) {
        const std::string dir = account("codex", name);
        write_text(fs::path(dir) / "config.toml",
                   "model = \"gpt-standin\"\nmodel_provider = \"standin\"\n[model_providers.standin]\n"
                   "name = \"Stand-in\"\nbase_url = \"" +
                       model.url() + "/" + name +
                       "/v1\"\n"
                       "wire_api = \"responses\"\nenv_key = \"STANDIN_API_KEY\"\nrequest_max_retries = 0\n"
                       "stream_max_retries = 0\n[projects.\"" +
                       work.string() +
                       "\"]\ntrust_level = \"trusted\"\n"
                       "[features]\ndaemon_auto_start = false\nplugins = false\n");
        return dir;
    };
    const std::string a = codex_account("a");
    const std::string b = codex_account("b");
    model.answer("POST /a/v1/responses", {{"status", 429}, {"body", {{"error", {{"type", "usage_limit_reached"}}}}}});
    usage_at("codex", "a", 100);
    auto answering = std::make_shared<AnsweringPage>(terminals, page.record);

    terminal_start(terminals, wiring::launch_services(), request("codex", a, {{a, "Conta A"}, {b, "Conta B"}}),
                   std::nullopt, 120, 32, answering);
    const std::string idle = "\x1b]7501;state=idle";
    // The real tool may start slowly on a busy machine: the longer bound.
    auto shown_after = [&](const std::string& text, std::size_t since) {
        return wait_until([&] { return page.record->output_now().find(text, since) != std::string::npos; },
                          std::chrono::minutes(3));
    };
    // Enters a line once the screen is idle after `since`, as a person would:
    // the text, and Enter once it shows. The text goes in as one paste: typed
    // keys may each get a frame of their own, and a frame draws only the cells
    // that changed, so the typed line need never show whole in the output.
    auto ask = [&](const std::string& text, std::size_t since) {
        if (!shown_after(idle, since)) return false;
        terminal_write(*terminals, kId, "\x1b[200~" + text + "\x1b[201~");
        if (!shown_after(text, since)) return false;
        terminal_write(*terminals, kId, "\r");
        return true;
    };
    ASSERT_TRUE(ask("primeira pergunta", 0));
    const std::string moved = notice(
        "Rodízio de contas: limite atingido na conta Conta A (uso 100%); continuando na conta Conta B com a mesma "
        "conversa.");
    ASSERT_TRUE(shown_after(moved, 0));
    ASSERT_TRUE(ask("segunda pergunta", page.record->output_now().find(moved)));
    // The turn asked on B carries the one asked on A. Codex also asks the
    // service for a title, quoting the question inside its own text: that
    // request is no turn.
    std::vector<std::string> turn;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& request : model.requests()) {
            auto texts = user_texts(request);
            if (request["path"] == "/b/v1/responses" && std::ranges::count(texts, "segunda pergunta")) turn = texts;
        }
        return !turn.empty();
    }));
    EXPECT_EQ(std::ranges::count(turn, "primeira pergunta"), 1) << "B continues the conversation begun on A";
    EXPECT_EQ(notices(), 1u);
}

TEST_F(TerminalRotation, AFailedRestartIsReportedAndEndsTheTerminal) {
    const std::string a = account("claude", "a");
    const auto blocked = home.root() / "bloqueio";
    write_text(blocked, "x");
    const std::string b = (blocked / "conta").string();
    usage_at("claude", "a", 100);
    start(request("claude", a, {{a, "Conta A"}, {b, "Conta B"}}));
    type("limite");
    ASSERT_TRUE(page.record->wait([](const testing::SinkRecord& r) { return !r.exits.empty(); }));
    EXPECT_EQ(
        page.record->errors,
        std::vector<std::string>{"Rodízio de contas falhou: Não foi possível criar a pasta da conta: Not a directory"});
    EXPECT_EQ(page.record->exits, std::vector<std::uint32_t>{1});
    EXPECT_EQ(notices(), 1u);
    EXPECT_EQ(terminals->size(), 0u);
    EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
}  // namespace kestrova::terminals
