#include "terminals/terminal_create.hpp"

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

}  // namespace

void terminal_create(const std::shared_ptr<Terminals>& terminals, CoordinatorView* coordinated,
                     const std::shared_ptr<const LaunchServices>& services, const TerminalCreateArgs& args,
                     std::shared_ptr<TerminalSink> sink) {
    // A terminal still running after its page went (a reload) is taken up, not started again.
    if (terminal_take_up(*terminals, args.id, args.cols, args.rows, sink)) return;
    TerminalRequest request;
    request.id = args.id;
    request.tool = args.tool;
    request.cwd = args.cwd;
    request.shell = args.shell;
    request.startup_command = args.startup_command;
    request.model = args.model;
    request.effort = args.effort;
    request.bypass_permissions = args.bypass_permissions;
    if (coordinated)
        if (auto agent = coordinated->configured_agent(args.id))
            take_configuration(request, *agent, *coordinated, *services);
    // The tool finds its folders' PDF text up to date; no lock is held meanwhile.
    for (const auto& folder : request.folders) services->folder_pdf_index(folder.path);
    std::shared_ptr<void> hold;
    if (coordinated) {
        auto closed = coordinated->hold_closed(args.id);
        if (!closed)
            throw TerminalFailure("Encerre a sessão coordenada desta instância antes de abrir o terminal interativo.");
        hold = std::move(*closed);
    }
    try {
        terminal_start(terminals, services, request, std::nullopt, args.cols, args.rows, std::move(sink));
    } catch (...) {
        // Released here, not while the failure unwinds: a lock left during
        // unwinding counts as a failure inside it.
        hold.reset();
        throw;
    }
}

}  // namespace kestrova::terminals
