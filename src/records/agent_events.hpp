#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/field.hpp"

// What coordinated sessions show the interface: their state and the agent event stream.
namespace kestrova::records {

enum class AgentState { starting, idle, working, approval, stopped, error };

template <>
struct EnumInfo<AgentState> {
    static constexpr std::array<std::string_view, 6> names{"starting", "idle",    "working",
                                                           "approval", "stopped", "error"};
};

// The JSON string of a state, as the payload of a "state" event carries it.
nlohmann::json agent_state_name(AgentState state);

struct AgentEvent {
    std::string id;
    std::uint64_t time = 0;
    std::string kind;
    std::string instance_id;
    std::optional<std::string> link_id;
    nlohmann::json payload;
    // The number the Coordinator gave it as it announced it, from 1 up in the
    // order the page receives events; 0 on the copies it keeps.
    std::uint64_t seq = 0;
};

template <>
struct RecordInfo<AgentEvent> {
    static constexpr std::string_view name = "AgentEvent";
    static constexpr auto fields = std::make_tuple(
        required("id", &AgentEvent::id), required("time", &AgentEvent::time), required("kind", &AgentEvent::kind),
        required("instanceId", &AgentEvent::instance_id), field("linkId", &AgentEvent::link_id),
        field("payload", &AgentEvent::payload), field("seq", &AgentEvent::seq));
};

// Appends one event as compact text: the "kestrova-agent" payload and a history entry.
void agent_event_write_json(std::string& out, const AgentEvent& event);

// The agent_snapshot result: every session's state and the kept history, oldest first.
std::string agent_snapshot_write_json(const std::map<std::string, AgentState>& states,
                                      const std::vector<AgentEvent>& history);

// The chat_stop result: the instances whose answers were interrupted and the cancelled tasks.
std::string chat_stop_result_write_json(const std::vector<std::string>& agents, const std::vector<std::string>& tasks);

// The user's answers to an agent's questions: question text -> chosen options, in order.
using PermissionAnswers = std::map<std::string, std::vector<std::string>>;

// The answers as the adapter receives them; questions come out in byte order.
nlohmann::json permission_answers_to_value(const PermissionAnswers& answers);

}  // namespace kestrova::records
