// A terminal and a coordinated session of one instance exclude each other,
// also when both are asked for at the same moment.
#include <latch>
#include <thread>

#include "orchestrator/coordinated_instances.hpp"
#include "orchestrator/session_start.hpp"
#include "orchestrator/session_stop.hpp"
#include "terminals/terminal_create.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_services.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
namespace t = terminals;

// A plain shell terminal needs none of the card or account services.
class NoCards final : public t::AccountServices, public t::ReferenceFolders, public t::DataCards {
public:
    std::optional<t::AccountEnv> account_env_apply(const std::string&, const std::string&) const override {
        return std::nullopt;
    }
    std::optional<records::PoolAccount> pool_account_pick(const std::vector<records::PoolAccount>&) const override {
        return std::nullopt;
    }
    std::string cursor_agent_program() const override { return "cursor-agent"; }
    std::vector<std::string> cursor_terminal_args(const std::string&, bool, const std::optional<std::string>&,
                                                  const std::string&) const override {
        return {};
    }
    std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>&) const override {
        return {};
    }
    std::string reference_files_prompt(const std::vector<records::FolderLink>&) const override { return {}; }
    void pty_database_files_write(const std::string&, const std::vector<records::DatabaseLink>&) const override {}
    std::string pty_pg_service_path(const std::string&) const override { return {}; }
    std::string pty_database_dir(const std::string&) const override { return {}; }
    std::string databases_prompt(const std::vector<records::DatabaseLink>&, const std::string&) const override {
        return {};
    }
    std::string browser_prompt(const std::vector<records::BrowserLink>&) const override { return {}; }
    std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>&) const override { return {}; }
    std::vector<std::string> pty_browser_server_names(const std::vector<records::BrowserLink>&) const override {
        return {};
    }
    std::optional<std::string> pty_browser_mcp_config_write(const std::string&,
                                                            const std::vector<records::BrowserLink>&) const override {
        return std::nullopt;
    }
};

class Discard final : public t::TerminalSink {
public:
    bool send(const t::TerminalEvent&) override { return true; }
};

class TerminalExclusionTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        plan({{"echo", false}});
        configure({agent()});
        instances_ = std::make_unique<CoordinatorInstances>(coordinator().shared_from_this());
    }
    void TearDown() override {
        t::terminals_kill_all(*terminals_);
        AdapterTest::TearDown();
    }

    std::optional<std::string> open_terminal() {
        static const NoCards none;
        const t::TerminalServices services{none, none, none};
        t::TerminalCreateArgs args;
        args.id = "a1";
        args.tool = "shell";
        args.cwd = home_.root().string();
        args.cols = 80;
        args.rows = 24;
        try {
            t::terminal_create(terminals_, instances_.get(), services, args, std::make_shared<Discard>());
        } catch (const t::TerminalFailure& failure) {
            return failure.what();
        }
        return std::nullopt;
    }

    std::optional<std::string> open_session() {
        return agent_start_session(coordinator(), "a1", false, terminals_.get());
    }

    std::shared_ptr<t::Terminals> terminals_ = std::make_shared<t::Terminals>();
    std::unique_ptr<CoordinatorInstances> instances_;
};

TEST_F(TerminalExclusionTest, EachSideRefusesWhileTheOtherRuns) {
    ASSERT_EQ(open_terminal(), std::nullopt);
    EXPECT_EQ(open_session(), std::string(kTerminalOpen));
    // Refused inside the terminal launch, with the Coordinator held: it stays usable.
    EXPECT_EQ(open_terminal(), "Esta instância já possui um terminal ativo.");
    EXPECT_TRUE(coordinator().lock().has_value());
    t::terminals_kill_all(*terminals_);
    ASSERT_EQ(open_session(), std::nullopt);
    EXPECT_EQ(open_terminal(), "Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
    {
        auto held = lock();
        stop_instance(held, "a1");
    }
    EXPECT_EQ(open_terminal(), std::nullopt);
}

TEST_F(TerminalExclusionTest, SimultaneousStartsLetExactlyOneThrough) {
    for (int round = 0; round < 20; ++round) {
        std::latch go(2);
        std::optional<std::string> terminal;
        std::optional<std::string> session;
        std::thread a([&] {
            go.arrive_and_wait();
            terminal = open_terminal();
        });
        std::thread b([&] {
            go.arrive_and_wait();
            session = open_session();
        });
        a.join();
        b.join();
        ASSERT_NE(terminal.has_value(), session.has_value()) << "round " << round;
        t::terminals_kill_all(*terminals_);
        auto held = lock();
        stop_instance(held, "a1");
    }
    // A refused terminal leaves the Coordinator usable.
    EXPECT_TRUE(coordinator().lock().has_value());
}

}  // namespace
}  // namespace kestrova::orchestrator
