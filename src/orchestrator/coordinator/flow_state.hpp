#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One root task's progress until its flow report: who took part, what it
// cost, and how it ended.
namespace kestrova::orchestrator {

struct TokenUsage {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
};

// The counts of a turn's "tokens" member; nothing when it is not an object.
std::optional<TokenUsage> usage_record_from_json(const nlohmann::json& value);

struct AgentUsage {
    std::string id;
    std::string name;
    std::string tool;
    std::uint32_t turns = 0;
    TokenUsage usage;
    std::optional<double> cost;
};

struct FlowState {
    std::string instance;  // the instance that received the root's first task
    std::string task_text;
    std::string answer;
    std::optional<std::string> failure;  // the first failure stays
    std::optional<std::string> board_card;
    std::vector<AgentUsage> agents;  // in the order of their first turn
    std::uint64_t started = 0;
    std::uint32_t tasks = 0;
    bool interrupted = false;
    bool login_missing = false;                          // a tool refused a task of the flow for want of a login
    std::map<std::string, nlohmann::json> start_limits;  // by tool
};

FlowState flow_state_new(const std::string& instance_id, std::uint64_t now_ms);

// One more finished turn of the instance, with what it used.
void flow_usage_add(FlowState& flow, const std::string& instance_id, const std::string& name, const std::string& tool,
                    const std::optional<TokenUsage>& usage, std::optional<double> cost);

// Keeps the first usage-limit reading of each tool during the flow.
void flow_start_snapshot(FlowState& flow, const std::string& tool, const nlohmann::json& reading);

// The "flow_report" payload; `limits` holds the latest reading per tool.
nlohmann::json flow_report_build(const FlowState& flow, const std::string& root_id, std::uint64_t now_ms,
                                 const std::map<std::string, nlohmann::json>& limits);

// 999, "1,0 mil", "1,23 mi".
std::string format_token_count_short(std::uint64_t count);
// 42 gives "42%", 42.5 gives "42,5%"; what is not a number reads as 0.
std::string format_percent_pt(const nlohmann::json& value);
// 12345 gives "12.345".
std::string format_token_count(std::uint64_t count);

}  // namespace kestrova::orchestrator
