/*
 * Stores commands in order of arrival and finds them by name, comparing only names of equal length
 * through buckets of positions.
 */
#include "app/commands/command_table.hpp"

#include <stdexcept>
#include <string>

namespace kestrova::app {

void CommandTable::add(CommandSpec command) {
    const auto length = command.name.size();
    if (length < min_name_length || length > max_name_length)
        throw std::logic_error("command name of unsupported length: " + std::string(command.name));
    if (find(command.name)) throw std::logic_error("command registered twice: " + std::string(command.name));
    // Records the position the command is about to take, so it must run before the push below.
    // Positions, unlike pointers, survive the vector's growth.
    by_length_[length].push_back(commands_.size());
    commands_.push_back(std::move(command));
}

void CommandTable::add(std::vector<CommandSpec> commands) {
    for (auto& command : commands) add(std::move(command));
}

const CommandSpec* CommandTable::find(std::string_view name) const noexcept {
    // Keeps the bucket index in range for names of any length.
    if (name.size() < min_name_length || name.size() > max_name_length) return nullptr;
    for (std::size_t index : by_length_[name.size()])
        if (commands_[index].name == name) return &commands_[index];
    return nullptr;
}

}  // namespace kestrova::app
