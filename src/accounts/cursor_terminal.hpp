#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova::accounts {

// The arguments of an interactive cursor-agent, in order: "--trust", with a
// plug-in folder "--approve-mcps --plugin-dir <folder>", [--force], [--resume
// id, only for a UUID in one of its four text forms], [--model model].
std::vector<std::string> cursor_terminal_args(const std::optional<std::string>& plugin_dir, bool force,
                                              const std::optional<std::string>& resume, const std::string& model);

}  // namespace kestrova::accounts
