/*
 * Turns agent events, session states and the user's permission answers into JSON, as text or as a
 * JSON value. The functions are thin wrappers: the shared codec does the writing, guided by the
 * field lists and enum names in the header. Two results have no record of their own, so a small
 * template frames their members by hand.
 */
#include "records/agent_events.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

nlohmann::json agent_state_name(AgentState state) { return std::string(enum_text(state)); }

void agent_event_write_json(std::string& out, const AgentEvent& event) { write_json(out, event); }

namespace {

// A result object of two members written in the given order.
template <class A, class B>
std::string two_member_object(std::string_view first_key, const A& first, std::string_view second_key,
                              const B& second) {
    // Keys are appended without escaping, so callers must pass plain text. Two empty lists give
    // {"agents":[],"tasks":[]} for a stopped chat.
    std::string out = "{\"";
    out.append(first_key).append("\":");
    write_json(out, first);
    out.append(",\"").append(second_key).append("\":");
    write_json(out, second);
    out += '}';
    return out;
}

}  // namespace

std::string agent_snapshot_write_json(const std::map<std::string, AgentState>& states,
                                      const std::vector<AgentEvent>& history) {
    return two_member_object("states", states, "history", history);
}

std::string chat_stop_result_write_json(const std::vector<std::string>& agents, const std::vector<std::string>& tasks) {
    return two_member_object("agents", agents, "tasks", tasks);
}

nlohmann::json permission_answers_to_value(const PermissionAnswers& answers) { return to_value(answers); }

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::AgentEvent);
KESTROVA_RECORD_IO(std::map<std::string, kestrova::records::AgentState>);
KESTROVA_RECORD_IO(std::vector<std::string>);
KESTROVA_RECORD_IO(kestrova::records::PermissionAnswers);
