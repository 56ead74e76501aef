#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova::accounts {

// The cursor-agent program: the installer's copy in the user's data folder,
// else the first on PATH, else the bare name.
std::string cursor_agent_program();

// The arguments of an interactive cursor-agent, in order: trust, approve the
// tool servers of the plug-in folder, [--force], [--resume id, only for a
// valid UUID], [--model model].
std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                              const std::optional<std::string>& resume, const std::string& model);

}  // namespace kestrova::accounts
