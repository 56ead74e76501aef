#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/accounts.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::terminals {

// The account folder a terminal runs under, with the tool it belongs to.
struct TerminalAccount {
    std::string tool;
    std::string dir;
};

// What terminal_create gathers for one launch.
struct TerminalRequest {
    std::string id;
    std::string tool;
    std::string cwd;
    std::vector<records::FolderLink> folders;
    std::vector<records::DatabaseLink> databases;
    std::vector<records::BrowserLink> browsers;
    std::vector<records::PoolAccount> account_pool;
    std::optional<std::string> shell;
    std::optional<std::string> startup_command;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<TerminalAccount> account;
    std::optional<CursorDirs> cursor_dirs;
    bool bypass_permissions = false;
};

}  // namespace kestrova::terminals
