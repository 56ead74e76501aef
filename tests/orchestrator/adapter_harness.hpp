/*
 * Lets tests drive agent sessions through a Coordinator and real adapter processes while the
 * services around them are faked. FakeServices gives predictable answers and records some calls,
 * EventLog collects what the Coordinator's sink receives, and AdapterTest joins both to a
 * Coordinator made on the first coordinator() call. GraphTest adds the agent commands on top. A
 * test typically scripts the adapter, configures agents, opens a session, sends text and then
 * waits on events_. Settings copied into the Coordinator, such as watchdog_delay_, have to be
 * changed before that first call.
 */
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/user_error.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/sessions/session_start.hpp"
#include "orchestrator/sessions/session_stop.hpp"
#include "orchestrator/tasks/agent_send.hpp"
#include "orchestrator/turns/adapter_event_handle.hpp"
#include "project_cards/log_prompt.hpp"
#include "terminals/launch_services.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

// Coordinated sessions against the Node test adapter (tests/fixtures), with a
// throwaway home and a scripts folder whose four adapters are that script.
namespace kestrova::orchestrator::testing {

namespace fs = std::filesystem;

// How long a test waits for something that must happen (the tests' one bound);
// reaching it fails the test instead of hanging it.
inline constexpr std::chrono::seconds kEventBound = test_support::kWaitBound;

inline fs::path test_adapter_script() { return test_support::tests_dir() / "fixtures" / "test_adapter.mjs"; }

// Fixed answers; the attachments folder lives under `root`.
class FakeServices : public terminals::LaunchServices {
public:
    explicit FakeServices(fs::path root) : root_(std::move(root)) {}

    // Three outcomes for a test to choose by folder: an empty one, or a tool other than claude,
    // gives no environment; "/proibida" throws as a failed folder creation would; the rest get the
    // fixed variables. The tool is checked first, so "/proibida" with codex does not throw.
    std::optional<records::AccountEnv> account_env_apply(const std::string& tool,
                                                         const std::string& dir) const override {
        if (dir.empty() || tool != "claude") return std::nullopt;
        if (dir == "/proibida") throw UserError("Não foi possível criar a pasta da conta: Permission denied");
        return records::AccountEnv{"CLAUDE_CONFIG_DIR", {"ANTHROPIC_API_KEY"}};
    }
    std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const override {
        if (pool.empty()) return std::nullopt;
        // Picks the last account, so a test with two or more can tell a real pick from code that
        // just uses the first.
        return pool.back();
    }
    std::string pool_account_label(const records::PoolAccount& account) const override {
        return account.name + " (uso 40%)";
    }
    void account_pool_register(const std::vector<std::pair<std::string, std::string>>& pairs) const override {
        registered_.push_back(pairs);
    }
    std::vector<std::string> cursor_terminal_args(const std::string&, bool, const std::optional<std::string>&,
                                                  const std::string&) const override {
        return {};
    }
    // Folders under the root; an id holding "x" cannot have them.
    terminals::CursorDirs cursor_instance_prepare(const std::string& id, const nlohmann::json&) const override {
        // Lets a test reach the failure path through the agent's id alone: "a1" gets its folders,
        // "ax" throws. The paths are only composed, not created.
        if (id.find('x') != std::string::npos)
            throw UserError("Não foi possível preparar a pasta do Cursor: Permission denied");
        return {(root_ / "cursor" / id / "kestrova").string(), (root_ / "cursor" / id / "config").string()};
    }
    nlohmann::json opencode_keys() const override { return nlohmann::json::object(); }
    void cursor_folders_prune(const std::vector<std::string>& ids) const override {
        // The Coordinator's lock does not cover this call, so calls_mutex_ protects the list. A
        // test that reads pruned_ while threads may still run has to take it too.
        std::lock_guard lock(calls_mutex_);
        pruned_.push_back(ids);
    }
    void claude_sessions_gather(const std::string& tool, const std::string& cwd,
                                const std::vector<std::string>& folders, const std::string& current) const override {
        std::lock_guard lock(calls_mutex_);
        gathered_.push_back({tool, cwd, folders, current});
    }
    std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) const override {
        std::vector<std::string> folders;
        for (const auto& card : cards) folders.push_back(card.path);
        return folders;
    }
    std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) const override {
        // The description is the switch: a card at /d described as "com pdf" gives /d/.pdf-text,
        // and other descriptions give nothing.
        if (card.description != "com pdf") return std::nullopt;
        return card.path + "/.pdf-text";
    }
    std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) const override {
        return "ARQUIVOS DE REFERÊNCIA (ligados pelo Kestrova)\n" + std::to_string(cards.size()) + " pasta(s)";
    }
    std::optional<fs::path> attachment_session_dir(const std::string& id) const override {
        // An empty id or one with a slash has no folder, which gives tests a way to the
        // missing-folder path. "a1" gives anexos/a1 under the root, without creating it.
        if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
        return root_ / "anexos" / id;
    }
    fs::path database_card_dir(const std::string& id) const override { return root_ / "pg" / id; }
    void database_client_files_write(const fs::path& dir,
                                     const std::vector<records::DatabaseLink>& cards) const override {
        // Writes no file; the folder and the number of cards are kept for the test to compare.
        written_.emplace_back(dir, cards.size());
    }
    std::string databases_prompt(const std::vector<records::DatabaseLink>& cards, const fs::path& dir) const override {
        return "BANCOS DE DADOS\n" + std::to_string(cards.size()) + " em " + dir.string();
    }
    nlohmann::json database_card_entries(const std::vector<records::DatabaseLink>& cards,
                                         const fs::path&) const override {
        // Starts as an explicit array, so that no cards, or cards without an id, give [] and not
        // null. Cards with an empty id are skipped.
        auto entries = nlohmann::json::array();
        for (const auto& card : cards)
            if (!card.id.empty())
                entries.push_back({{"id", card.id}, {"services", nlohmann::json::array({card.alias})}});
        return entries;
    }
    void database_dirs_prune(const std::vector<std::string>& kept) const override { database_kept_.push_back(kept); }
    std::string browser_prompt(const std::vector<records::BrowserLink>& cards) const override {
        return "NAVEGADOR\n" + std::to_string(cards.size());
    }
    std::vector<terminals::CardServer> browser_tool_servers(const records::AgentConfig& config) const override {
        std::vector<terminals::CardServer> servers;
        // One server per card, all under the same name; the card's id in the arguments and in the
        // entry tells them apart. The third part, the prompt text, stays empty.
        for (const auto& card : config.browsers)
            servers.push_back({{{"args", {"b.mjs", card.id}}, {"command", "node"}, {"name", "kestrova-browser"}},
                               {{"id", card.id}, {"servers", {"kestrova-browser"}}},
                               {}});
        return servers;
    }
    std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>&) const override { return {}; }
    std::vector<std::string> pty_browser_server_names(const std::string&,
                                                      const std::vector<records::BrowserLink>&) const override {
        return {};
    }
    std::optional<std::string> pty_browser_mcp_config_write(const std::string&,
                                                            const std::vector<records::BrowserLink>&) const override {
        return std::nullopt;
    }
    terminals::MemoryAccess memory_access(const records::MemoryLink& card) const override {
        return {"http://127.0.0.1:49374",
                std::nullopt,
                {"memory_query"},
                {"memory_write_page"},
                "MEMÓRIA DO WORKSPACE\n" + card.workspace};
    }
    // The board's server, unless the workspace stands for a consult bridge
    // that cannot run.
    std::optional<terminals::CardServer> board_tool_server(const records::AgentConfig& agent) const override {
        if (agent.workspace_id == "sem-ponte") return std::nullopt;
        // The prompt text differs with board_record, so a test can see from it which mode reached
        // the session.
        return terminals::CardServer{{{"command", "node"}, {"name", "kestrova-quadro"}},
                                     {{"id", agent.workspace_id}, {"servers", {"kestrova-quadro"}}},
                                     agent.board_record ? "QUADRO registrando" : "QUADRO"};
    }

    // One consultation server per card, named after it.
    terminals::CardServerGroup subagent_tool_servers(const std::string&,
                                                     const std::vector<records::SubAgentCard>& cards) const override {
        terminals::CardServerGroup group;
        // A card with id "s1" gives the server "consulta-s1", in the order of the cards. The block
        // is set even with no cards, as a count of 0.
        for (const auto& card : cards)
            group.servers.emplace_back(nlohmann::json{{"command", "node"}, {"name", "consulta-" + card.id}},
                                       nlohmann::json{{"id", card.id}, {"servers", {"consulta-" + card.id}}});
        group.block = "SUB-AGENTES\n" + std::to_string(cards.size());
        return group;
    }

    std::optional<std::string> log_new_errors_notice(const std::string& instance,
                                                     const std::vector<records::LogLink>& cards) const override {
        // Not a canned answer: the real notice code runs over logs, which the test can fill. The
        // namespace is needed because the unqualified name would find this member function
        // instead.
        return project_cards::log_new_errors_notice(*logs, instance, cards);
    }

    // The log cards the notices are read from.
    std::shared_ptr<project_cards::LogCards> logs = std::make_shared<project_cards::LogCards>();

    // One recorded claude_sessions_gather call. The defaulted comparison lets a test compare whole
    // calls at once.
    struct Gathered {
        std::string tool;
        std::string cwd;
        std::vector<std::string> folders;
        std::string current;
        bool operator==(const Gathered&) const = default;
    };

    // These lists are mutable because the service methods are const yet have to leave a trace of
    // their calls.
    mutable std::vector<std::pair<fs::path, std::size_t>> written_;
    mutable std::vector<std::vector<std::string>> database_kept_;
    mutable std::vector<std::vector<std::pair<std::string, std::string>>> registered_;
    // Called without the Coordinator lock, so guarded by their own.
    mutable std::mutex calls_mutex_;
    mutable std::vector<std::vector<std::string>> pruned_;
    mutable std::vector<Gathered> gathered_;

private:
    fs::path root_;
};

// The events the Coordinator hands to the page, in order.
class EventLog {
public:
    void add(const records::AgentEvent& event) {
        // Events may arrive on a thread other than the test's, hence the lock. All waiters are
        // woken, since each looks for a different event.
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }

    // The n-th event (from 0) from `from` on that matches; fails the test when
    // none comes within the bound.
    records::AgentEvent wait_for(const std::function<bool(const records::AgentEvent&)>& match, std::size_t from = 0,
                                 std::size_t nth = 0) {
        // The match function runs with mutex_ held, so it must not call back into this log: the
        // mutex is not recursive and the thread would block on itself.
        std::unique_lock lock(mutex_);
        std::optional<records::AgentEvent> found;
        changed_.wait_for(lock, kEventBound, [&] {
            std::size_t seen = 0;
            // Each wake-up scans again from `from`, so events that came before the wait count as
            // well. seen++ numbers the matches: with nth 1, the first match compares 0 and is
            // passed over, the second compares 1 and is copied out. A `from` past the end simply
            // finds nothing yet.
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i]) && seen++ == nth) return found = events_[i], true;
            return false;
        });
        if (!found) ADD_FAILURE() << "no matching event came";
        // ADD_FAILURE does not stop the test, so the caller goes on with an empty event whose
        // payload is null.
        return found.value_or(records::AgentEvent{});
    }

    // Looks from the start of the log, so an old event of that kind satisfies it at once. To wait
    // for a new one, call clear() first or use wait_for with a starting index.
    records::AgentEvent wait_kind(const std::string& kind, const std::string& instance = "a1") {
        return wait_for([&](const auto& e) { return e.kind == kind && e.instance_id == instance; });
    }

    // The adapter's report of the n-th line of that type it received.
    nlohmann::json wait_received(const std::string& type, std::size_t nth = 0, const std::string& instance = "a1") {
        auto event = wait_for(
            [&](const records::AgentEvent& e) {
                // The received line travels as text inside the payload and is parsed here to read
                // its type. The kind is checked first because other events need not carry a "line"
                // at all.
                return e.kind == "received" && e.instance_id == instance &&
                       nlohmann::json::parse(e.payload["line"].get<std::string>())["type"] == type;
            },
            0, nth);
        // After a failed wait the payload is null; an empty object is returned so that callers
        // always get an object.
        return event.payload.is_object() ? event.payload : nlohmann::json::object();
    }

    // Indexes taken from size() before this call no longer point at the same events.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::vector<records::AgentEvent> all() {
        std::lock_guard lock(mutex_);
        // A copy, so the test can walk through it while new events keep arriving.
        return events_;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<records::AgentEvent> events_;
};

// A Coordinator over a scripts folder of test adapters; everything started
// is shut down and waited for at the end of the test.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        scripts_ = home_.root() / "runtime";
        fs::create_directories(scripts_ / "scripts");
        // The same script stands behind all four names. The link target is made absolute because a
        // relative one would be resolved against the folder holding the link.
        for (const char* tool : {"claude", "codex", "cursor", "opencode"})
            fs::create_symlink(fs::absolute(test_adapter_script()),
                               scripts_ / "scripts" / (std::string(tool) + "-adapter.mjs"));
        services_ = std::make_shared<FakeServices>(home_.root());
    }

    void TearDown() override {
        // A test that did not call coordinator() has nothing to stop.
        if (!coordinator_) return;
        coordinator_shutdown(*coordinator_);
        // The threads are waited for here, before the fixture's members are destroyed, because the
        // sink they call writes into events_. Shutdown has to come first, or running sessions
        // could keep them alive up to the bound.
        EXPECT_TRUE(coordinator_->threads().wait_all(kEventBound));
    }

    // Built on first use, so a test may change the timings first.
    Coordinator& coordinator() {
        if (!coordinator_) {
            CoordinatorEnv env;
            // Captures the fixture itself, which is why the threads must be done by the end of
            // TearDown.
            env.sink = [this](const records::AgentEvent& event) { events_.add(event); };
            env.adapter_events = adapter_event_handle;
            env.scripts_dir = scripts_;
            env.services = services_;
            env.watchdog_delay = watchdog_delay_;
            env.stop_timing = {5, std::chrono::milliseconds(20)};
            coordinator_ = std::make_shared<Coordinator>(std::move(env));
        }
        return *coordinator_;
    }

    CoordinatorLock lock() {
        auto held = coordinator().lock();
        // An empty result means the Coordinator's lock could not be had; throwing fails the test
        // at once instead of dereferencing nothing.
        if (!held) throw std::logic_error("poisoned");
        return std::move(*held);
    }

    // Passed through the environment, which a process receives when it starts, so the plan has to
    // be set before the adapter is launched. A later call affects later launches.
    void plan(const nlohmann::json& value) { home_.set("KESTROVA_TEST_ADAPTER_PLAN", value.dump()); }

    static records::AgentConfig agent(const std::string& id = "a1", const std::string& tool = "claude") {
        records::AgentConfig config;
        config.id = id;
        config.workspace_id = "w1";
        config.name = "Ana";
        config.tool = tool;
        return config;
    }

    // Configures the agents of the graph.
    void configure(std::vector<records::AgentConfig> agents) { lock()->agents = std::move(agents); }

    // Declared first and so destroyed last: the temporary home outlives the Coordinator, the
    // events and the services that use paths under it.
    TempHome home_;
    fs::path scripts_;
    std::shared_ptr<FakeServices> services_;
    EventLog events_;
    // An hour by default keeps the watchdog out of tests that are not about it; those that are set
    // a short delay before the first coordinator() call.
    std::chrono::milliseconds watchdog_delay_{std::chrono::hours(1)};
    std::shared_ptr<Coordinator> coordinator_;
};

// A task for the Node test adapter: the actions it plays, as the task's text.
inline std::string adapter_task(nlohmann::json actions) {
    // The message text is itself JSON, so an empty list of actions becomes {"actions":[]}.
    return nlohmann::json{{"actions", std::move(actions)}}.dump();
}

inline bool is_state(const records::AgentEvent& e, const std::string& id, const char* state) {
    // The kind is compared before the payload is read, since events of other kinds need not have a
    // "state" key.
    return e.instance_id == id && e.kind == "state" && e.payload["state"] == state;
}

// The same with the agent commands' bodies: a graph configured, sessions
// opened and tasks sent as the page would.
class GraphTest : public AdapterTest {
protected:
    static records::LinkConfig link(const std::string& id, const std::string& source, const std::string& target,
                                    records::LinkMode mode = records::LinkMode::forward) {
        records::LinkConfig l;
        l.id = id;
        l.source = source;
        l.target = target;
        l.mode = mode;
        l.enabled = true;
        return l;
    }

    // Goes through agent_configure, unlike configure(), which writes the agents straight into the
    // state under the lock. A failed ASSERT here leaves only this helper; the test itself goes on.
    void configure_graph(std::vector<records::AgentConfig> agents, std::vector<records::LinkConfig> links = {}) {
        records::Graph graph;
        graph.agents = std::move(agents);
        graph.links = std::move(links);
        ASSERT_EQ(agent_configure(coordinator(), std::move(graph)), std::nullopt);
    }

    // Opens the session and waits until it is ready.
    void open(const std::string& id = "a1") {
        // Taken before the start, so an "idle" that arrives before the wait begins is still seen,
        // while one left from an earlier session is not mistaken for it.
        const std::size_t from = events_.size();
        ASSERT_EQ(agent_start_session(coordinator(), id, false), std::nullopt);
        events_.wait_for([&](const records::AgentEvent& e) { return is_state(e, id, "idle"); }, from);
    }

    std::optional<std::string> send(const std::string& text, const std::string& id = "a1") {
        SendRequest request;
        request.id = id;
        request.text = text;
        // The answer is returned rather than asserted, so that a test can check a refusal as well
        // as a success.
        return agent_send(coordinator(), std::move(request));
    }
};

// Whether the process ends within the bound (it must be alive when asked).
inline bool process_ends(pid_t pid) {
    // A pidfd becomes readable when its process terminates, and it works for processes that are
    // not children of the test, where waitpid would not. No descriptor is had for a pid that is
    // already gone, which counts as ended.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    // poll gives 1 once the process has ended and 0 when the bound runs out first, so a timeout
    // reads as still running.
    const bool ended = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kEventBound).count())) == 1;
    ::close(fd);
    return ended;
}

}  // namespace kestrova::orchestrator::testing
