#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::platform {

// Why others could swap what lies at a path, and how the user mends it.
struct PathFault {
    std::string what;  // "a pasta /srv/dados pertence a outro usuário (uid 1001)"
    std::string mend;  // "rode chmod go-w \"/srv\""
};

// The path to `dir` judged as OpenSSH judges a home: every folder from the
// root down, the paths links lead to included, belongs to root or to the user
// and is writable by nobody else; a folder others may write with the sticky
// bit (/tmp) only when what the path takes from it is the user's own. What
// the path finally names is left to the caller, and the walk ends at the
// first name that cannot be looked at (the caller's own use then says why).
std::optional<PathFault> owned_path_fault(const std::filesystem::path& dir);

// A mode as chmod takes it: "0755", "1777".
std::string mode_text(unsigned mode);

}  // namespace kestrova::platform
