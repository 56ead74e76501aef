#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "storage/workspace_counts.hpp"

// The workspace snapshot as the store checks, counts and reads it from disk.
namespace kestrova::storage {

// Whether a whole snapshot passes the format check: version the integer 1,
// global a string, workspaces a non-empty array of valid workspaces.
bool workspace_snapshot_check(const nlohmann::json& snapshot);

// The rules of one workspace alone: id, name and instructions strings; nodes
// and edges arrays; each node with an id, a numeric position, string data
// fields and a known tool; each edge with string id, source and target.
bool workspace_entry_check(const nlohmann::json& workspace);

WorkspaceCounts workspace_snapshot_counts(const nlohmann::json& snapshot);

// The snapshot's file text, byte for byte compact_json(snapshot), handed to
// `sink` in pieces in order. The workspaces are written on several threads at
// once: they are nearly all of a large file's text.
void workspace_file_text(const nlohmann::json& snapshot, const std::function<void(std::string_view)>& sink);

// JSON text as a value, through the project's reader: nesting is bounded and a
// syntax error says where. Throws records::ReadError.
nlohmann::json parse_json_value(std::string_view text);

struct WorkspaceFileRead {
    enum class Outcome { valid, missing, failed };
    Outcome outcome = Outcome::missing;
    nlohmann::json snapshot;  // when valid
    std::string error;        // when failed: the system's, the reader's or the format check's text

    bool valid() const { return outcome == Outcome::valid; }
    bool missing() const { return outcome == Outcome::missing; }
};

// Reads and checks a workspaces file. Never throws for the file's sake.
WorkspaceFileRead workspace_file_read(const std::filesystem::path& path);

}  // namespace kestrova::storage
