#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/memory_supervisor.hpp"

// Installs ai-memory: the Linux x86-64 release archive and its ".sha256" over
// HTTPS, checked, unpacked by the updater's safe unpacker in a private
// temporary folder, the executable placed in ~/.local/bin; then its data
// folder initialised, the user unit that keeps the server running written
// (and enabled where a user manager answers), the server started and, when
// asked, ai-memory connected to the user's own Claude Code.
namespace kestrova::assistant {

inline constexpr std::string_view kMemoryReleaseArchive =
    "https://github.com/ravelquin/ai-memory/releases/latest/download/ai-memory-linux-x86_64.tar.gz";

struct InstallOptions {
    std::string archive_url = std::string(kMemoryReleaseArchive);
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
};

// One installation at a time; a failure leaves no temporary folder and no
// unchecked executable. Throws UserError.
void memory_install_run(bool capture_claude, MemorySupervisor& supervisor, const InstallOptions& options = {});

}  // namespace kestrova::assistant
