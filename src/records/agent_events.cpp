#include "records/agent_events.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

nlohmann::json agent_state_name(AgentState state) { return std::string(enum_text(state)); }

void agent_event_write_json(std::string& out, const AgentEvent& event) { write_json(out, event); }

std::string agent_snapshot_write_json(const std::map<std::string, AgentState>& states,
                                      const std::vector<AgentEvent>& history) {
    std::string out = "{\"states\":";
    write_json(out, states);
    out += ",\"history\":";
    write_json(out, history);
    out += '}';
    return out;
}

std::string chat_stop_result_write_json(const std::vector<std::string>& agents, const std::vector<std::string>& tasks) {
    std::string out = "{\"agents\":";
    write_json(out, agents);
    out += ",\"tasks\":";
    write_json(out, tasks);
    out += '}';
    return out;
}

nlohmann::json permission_answers_to_value(const PermissionAnswers& answers) { return to_value(answers); }

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::AgentEvent);
KESTROVA_RECORD_IO(std::map<std::string, kestrova::records::AgentState>);
KESTROVA_RECORD_IO(std::vector<std::string>);
KESTROVA_RECORD_IO(kestrova::records::PermissionAnswers);
