#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "records/accounts.hpp"

// What the memory card shows of the ai-memory server: whether it answers and
// its projects; and its web panel opened in the user's browser.
namespace kestrova::assistant {

struct OverviewOptions {
    std::chrono::milliseconds limit{4000};
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
};

// Never fails: every server problem is reported inside the overview. The
// token goes only to https or to a loopback http address.
records::MemoryOverview memory_overview_read(const OverviewOptions& options = {});

// One element of the server's project list; none for one of another shape
// or an internal project (its name begins with "_").
std::optional<records::MemoryProject> memory_project_from_json(const nlohmann::json& value);

// Opens the server's /web in the browser through xdg-open; throws UserError.
void memory_open_web();

}  // namespace kestrova::assistant
