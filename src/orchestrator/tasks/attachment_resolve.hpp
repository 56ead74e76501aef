#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace kestrova::terminals {
class LaunchServices;
}

// Files the user attached to a message: they must lie in the instance's
// attachments folder, whatever path the page names.
namespace kestrova::orchestrator {

using terminals::LaunchServices;

inline constexpr std::size_t kMaxAttachedFiles = 10;

// The canonical paths in the given order, or the refusal sentence.
std::variant<std::vector<std::filesystem::path>, std::string> attachment_resolve(const LaunchServices& services,
                                                                                 const std::string& instance_id,
                                                                                 const std::vector<std::string>& files);

// The block that tells the agent to read the attached files.
std::string attached_files_prompt(const std::vector<std::filesystem::path>& paths);

}  // namespace kestrova::orchestrator
