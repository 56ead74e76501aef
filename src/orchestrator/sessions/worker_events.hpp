#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orchestrator/coordinator/coordinator.hpp"

// What a background worker's session reports reaches the page only as events
// of its parent instance. With the Coordinator locked.
namespace kestrova::orchestrator {

// A worker keeps this many output lines.
inline constexpr std::size_t kWorkerLines = 6;

// Turns the worker's approvals, tool calls and end ("result", "error",
// "closed") into events of the parent; drops every other kind. The first end
// marks the worker done and closes its session; a later one changes nothing.
void worker_event_forward(CoordinatorLock& lock, const std::string& worker_id, std::string_view kind,
                          nlohmann::json payload);

// The output line of a tool call: the tool's name and the first line of its
// command, file, pattern, path or url, cut to 120 bytes.
std::string worker_output_line(const nlohmann::json& payload);

}  // namespace kestrova::orchestrator
