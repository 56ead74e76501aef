#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/user_error.hpp"

// ai-memory's user variables: ~/.config/ai-memory/env (0600, folder 0700),
// one KEY="value" line each, as systemd's EnvironmentFile reads it. Only the
// ai-memory server gets them; neither the program nor its agents do.
namespace kestrova::assistant {

// No home folder, or the file could not be read or written; the message
// reaches the user.
class MemoryEnvError : public UserError {
public:
    using UserError::UserError;
};

// ~/.config/ai-memory/env; none without a home folder.
std::optional<std::filesystem::path> memory_env_path();

// Every variable of the file; none when it is missing. One that cannot be
// read (no regular file, past its bound) throws MemoryEnvError: its values
// are unknown, and nothing is written over them.
std::map<std::string, std::string> memory_env_all();

// The values of `names`, in order, "" for one not set.
std::vector<std::string> memory_env_read(const std::vector<std::string>& names);

// Sets each variable to its value; an empty value removes it. Others stay.
// Values holding NUL, line feed or carriage return never reach here.
void memory_env_write(const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace kestrova::assistant
