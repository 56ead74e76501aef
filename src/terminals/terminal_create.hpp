#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "terminals/coordinator_view.hpp"
#include "terminals/launch_services.hpp"
#include "terminals/terminal_event.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {

struct TerminalCreateArgs {
    std::string id;
    std::string tool;
    std::optional<std::string> shell;
    std::string cwd;
    std::optional<std::string> startup_command;
    bool bypass_permissions = false;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// Takes up the instance's running terminal, if it has one; otherwise
// gathers the instance's account, Cursor folders and linked cards from its
// configured agent (none when `coordinated` is null or the instance is not
// configured), brings the PDF text of its folder cards up to date and starts
// the terminal. Returns once the program runs; throws TerminalFailure.
void terminal_create(const std::shared_ptr<Terminals>& terminals, CoordinatorView* coordinated,
                     const std::shared_ptr<const LaunchServices>& services, const TerminalCreateArgs& args,
                     std::shared_ptr<TerminalSink> sink);

}  // namespace kestrova::terminals
