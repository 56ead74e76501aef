#pragma once

#include <map>
#include <optional>
#include <string>

#include "storage/board_tools.hpp"

// What the board tools ask of the coordinated sessions, each answered under
// the Coordinator's lock taken and released per question.
namespace kestrova::orchestrator {

class Coordinator;

std::optional<storage::BoardAgent> coordinator_board_agent(Coordinator& coordinator, const std::string& instance);
std::optional<std::string> coordinator_current_root_id(Coordinator& coordinator, const std::string& instance);
std::map<std::string, std::string> coordinator_workspace_agent_names(Coordinator& coordinator,
                                                                     const std::string& workspace);
// The card becomes the board card of the flow of the instance's running
// plain task (no chat, link or joint round; not recording memory; not in the
// background) when that flow is the instance's and has none yet.
bool coordinator_link_task_card(Coordinator& coordinator, const std::string& instance, const std::string& card);

class CoordinatorLock;
struct FlowState;

// The board card of a task just queued for the instance follows it; a failure
// is shown as the instance's diagnostic, the task stays queued.
void board_card_sent(CoordinatorLock& lock, const std::string& instance, const std::string& card);

// The ended flow's board card is moved on and commented by its instance.
void board_card_flow_end(CoordinatorLock& lock, const FlowState& flow);

storage::BoardToolPort board_tool_port(std::shared_ptr<Coordinator> coordinator);

}  // namespace kestrova::orchestrator
