#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/board.hpp"
#include "storage/board_rules.hpp"

// The four board tools an agent with board access uses through its
// "kestrova-quadro" server, and the block of its prompt that explains them.
namespace kestrova::storage {

class BoardStore;

// What the tools read of the calling instance's configuration.
struct BoardAgent {
    std::string name;
    std::string workspace;
    bool board = false;   // linked to the workspace's board
    bool record = false;  // records its tasks as cards
};

// The coordinator's side, each call taking and releasing its lock on its own,
// never while the board store's lock is held.
struct BoardToolPort {
    std::function<std::optional<BoardAgent>(const std::string& instance)> agent;
    // The root id of the task the instance's session runs.
    std::function<std::optional<std::string>(const std::string& instance)> current_root_id;
    // Id to display name of the configured agents of a workspace.
    std::function<std::map<std::string, std::string>(const std::string& workspace)> agent_names;
    // Links the card to the instance's running plain task when it has none yet.
    std::function<bool(const std::string& instance, const std::string& card)> link_task_card;
};

inline constexpr std::size_t kCardsPerTask = 10;

// One tool call: the reply text, or the message the agent gets as the error.
// Emits "kestrova-board" after a change.
BoardResult<std::string> board_agent_tool(BoardStore* store, const BoardToolPort& port, const std::string& instance,
                                          const std::string& tool, const nlohmann::json& args);

// The text argument under `key`, trimmed; empty when missing or not a text.
std::string board_tool_text_arg(const nlohmann::json& args, const std::string& key);

std::optional<records::Priority> board_priority_arg(std::string_view text);

// The board's block of the agent's prompt.
std::string board_prompt_section(const records::Board& board, bool recording);

}  // namespace kestrova::storage
