#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "orchestrator/adapters/command_channel.hpp"
#include "orchestrator/coordinator/card_snapshot.hpp"
#include "orchestrator/coordinator/flow_task.hpp"
#include "platform/process.hpp"
#include "records/agent_events.hpp"

namespace kestrova::orchestrator {

// One instance's coordinated session: its adapter process and the work on it.
struct CoordinatedSession {
    CommandSender commands;
    std::unique_ptr<platform::ChildProcess> child;  // taken out when the adapter is closed or its output ends
    std::string token;                              // the running adapter's; emptied when it is closed
    std::deque<FlowTask> queue;
    std::string instructions_sent;
    CardSnapshot card_snapshot;
    std::string account;  // "" = the tool's default account
    std::optional<FlowTask> current_task;
    std::optional<std::string> last_root;
    std::optional<std::string> background_done_chat;
    std::optional<std::string> auto_turn_chat;
    std::optional<std::string> conversation_id;
    std::optional<std::string> pending_account_choice;
    std::map<std::string, nlohmann::json> approvals;  // request id -> the request's input
    std::map<std::string, std::string> delivered_diffs;
    std::set<std::string> background_tasks;
    std::map<std::string, std::string> background_chats;
    bool ready = false;
    bool read_check = false;
    bool turn_cancelled = false;
    bool auto_turn = false;
    bool isolated = false;       // started without cards, memory, database files or account events
    bool login_missing = false;  // its adapter said the tool has no login, since the last task went out
    records::AgentState state = records::AgentState::starting;

    bool closed() const { return state == records::AgentState::stopped || state == records::AgentState::error; }
};

}  // namespace kestrova::orchestrator
