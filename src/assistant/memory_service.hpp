#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/user_error.hpp"

// The systemd user unit ai-memory.service that keeps the server running, and
// the user manager that runs it where one answers.
namespace kestrova::assistant {

class MemoryServiceError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr std::string_view kMemoryUnit = "ai-memory.service";
// The address the unit always serves on, whatever the settings point to.
inline constexpr std::string_view kMemoryServiceBind = "127.0.0.1:49374";

// ~/.config/systemd/user/ai-memory.service; none without a home folder.
std::optional<std::filesystem::path> memory_unit_path();

// The unit's text: the serve line, the variables file, restarts on failure.
// Throws MemoryServiceError for a path the unit cannot carry (a control
// character; a quote or backslash in the executable's).
std::string memory_unit_text(const std::filesystem::path& exe, const std::filesystem::path& data_dir,
                             const std::filesystem::path& env_file);

// Writes the unit; when a user manager answers, reloads it and enables it.
void memory_unit_install(const std::filesystem::path& exe, const std::filesystem::path& data_dir);

// Whether a user manager answers and has the unit enabled: then it keeps the
// server running after each log-in.
bool memory_unit_enabled();

// Whether `systemctl --user` reaches a user manager.
bool memory_user_manager_answers();

// systemctl --user <verb> ai-memory.service; throws MemoryServiceError with its first error line.
void memory_unit_control(std::string_view verb);

}  // namespace kestrova::assistant
