#include "terminals/terminal_create.hpp"

#include <optional>
#include <string>
#include <utility>

#include "terminals/terminal_control.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_launch.hpp"

namespace kestrova::terminals {

namespace {

// The configured agent's account, kept only for a terminal of the agent's own
// tool; the pool comes along only with an account picked from it, so only
// such a terminal can switch accounts.
void take_configuration(TerminalRequest& request, const records::AgentConfig& agent, CoordinatorView& coordinated,
                        const LaunchServices& services) {
    std::string dir = agent.account;
    if (dir.empty())
        if (auto picked = services.pool_account_pick(agent.account_pool)) dir = picked->dir;
    if (!dir.empty() && agent.tool == request.tool) request.account = TerminalAccount{agent.tool, dir};
    if (request.tool == "cursor" && agent.tool == "cursor") request.cursor_dirs = coordinated.cursor_dirs(agent);
    request.folders = agent.folders;
    request.databases = agent.databases;
    request.browsers = agent.browsers;
    if (request.account && agent.account.empty()) request.account_pool = agent.account_pool;
}

// Marks the launch under way from before the coordinated sessions are asked
// until the terminal is in the table or has failed, so that no coordinated
// session of the instance opens in between (agent_start looks for it).
class LaunchClaim {
public:
    LaunchClaim(Terminals& terminals, std::string id) : terminals_(terminals), id_(std::move(id)) {
        std::optional<std::string> refusal = std::string(kPoisonedLock);
        if (auto table = terminals_.lock()) refusal = table->claim(id_);
        if (refusal) throw TerminalFailure(*refusal);
    }
    LaunchClaim(const LaunchClaim&) = delete;
    LaunchClaim& operator=(const LaunchClaim&) = delete;
    ~LaunchClaim() {
        if (auto table = terminals_.lock()) table->release_claim(id_);
    }

private:
    Terminals& terminals_;
    std::string id_;
};

}  // namespace

void terminal_create(const std::shared_ptr<Terminals>& terminals, CoordinatorView* coordinated,
                     const std::shared_ptr<const LaunchServices>& services, const TerminalCreateArgs& args,
                     std::shared_ptr<TerminalSink> sink) {
    // A running terminal is taken up by the page that asks (a reload, another
    // window), not started again.
    if (terminal_take_up(*terminals, args.id, args.cols, args.rows, sink)) return;
    const LaunchClaim claim(*terminals, args.id);
    TerminalRequest request;
    request.id = args.id;
    request.tool = args.tool;
    request.cwd = args.cwd;
    request.shell = args.shell;
    request.startup_command = args.startup_command;
    request.model = args.model;
    request.effort = args.effort;
    request.bypass_permissions = args.bypass_permissions;
    if (coordinated) {
        // The Coordinator is held only for this read: the launch runs without it.
        LaunchFacts facts = coordinated->launch_facts(args.id);
        if (facts.session_open)
            throw TerminalFailure("Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
        if (facts.agent) take_configuration(request, *facts.agent, *coordinated, *services);
    }
    // The tool finds its folders' PDF text up to date; no lock is held meanwhile.
    for (const auto& folder : request.folders) services->folder_pdf_index(folder.path);
    terminal_start(terminals, services, request, std::nullopt, args.cols, args.rows, std::move(sink));
}

}  // namespace kestrova::terminals
