#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/graph.hpp"

// The settings an adapter was started with that decide whether a running
// session must be set up again when the configuration changes.
namespace kestrova::orchestrator {

struct CardSnapshot {
    std::string model;
    std::string effort;
    std::optional<records::MemoryLink> memory;
    std::vector<records::FolderLink> folders;
    std::vector<records::DatabaseLink> databases;
    std::vector<records::BrowserLink> browsers;
    std::vector<records::ApiLink> apis;
    std::vector<records::LogLink> logs;
    std::vector<records::DockerLink> dockers;
    std::vector<records::CodeLink> codes;
    bool lean_reads = false;
    bool board = false;
    bool board_record = false;
};

// The snapshot of a configuration. API cards keep id, name, description,
// baseUrl, production and write, log cards id, name, source, path, command
// and description: the rest (headers, auth, saved requests, a log's cwd,
// error words, notify) is read by the card tools at call time, so changing it
// needs no new setup. boardRecord counts only while board is on.
CardSnapshot card_snapshot_of(const records::AgentConfig& config);

// Every field equal, lists element by element.
bool card_snapshots_equal(const CardSnapshot& a, const CardSnapshot& b);

}  // namespace kestrova::orchestrator
