#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::git {

// Starts a program that lives on by itself (an IDE, xdg-open): own session,
// null stdio; a thread of ours reaps it. The system's reason when it cannot start.
std::optional<std::string> detached_launch(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

}  // namespace kestrova::git
