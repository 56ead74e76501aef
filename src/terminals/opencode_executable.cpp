/*
 * Tries two places under HOME before PATH, so a copy there wins over one that PATH would give.
 */
#include "terminals/opencode_executable.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/exe_lookup.hpp"

namespace kestrova::terminals {

std::string find_opencode_executable() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        for (const char* relative : {".opencode/bin/opencode", ".bun/bin/opencode"}) {
            const std::filesystem::path candidate = std::filesystem::path(home) / relative;
            std::error_code ec;
            // With the error code, a path that cannot be examined counts as no match instead of
            // throwing, and the search goes on.
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        }
    }
    if (auto found = platform::find_exe_in_path("opencode")) return found->string();
    return "opencode";
}

}  // namespace kestrova::terminals
