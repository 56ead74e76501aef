#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/commands/command.hpp"

namespace kestrova::app {

// The command table: one row per command name. Not thread-safe while it is being
// built; read-only (and then thread-safe) once the dispatcher holds it.
class CommandTable {
public:
    // Every name is 8 to 27 bytes long, so other lengths are unknown at once.
    static constexpr std::size_t min_name_length = 8;
    static constexpr std::size_t max_name_length = 27;

    // Throws std::logic_error for a name registered twice or of another length.
    void add(CommandSpec command);
    void add(std::vector<CommandSpec> commands);

    // Allocation-free: the length first, then the few names of that length.
    const CommandSpec* find(std::string_view name) const noexcept;

    const std::vector<CommandSpec>& commands() const { return commands_; }

private:
    std::vector<CommandSpec> commands_;
    std::array<std::vector<std::size_t>, max_name_length + 1> by_length_{};
};

}  // namespace kestrova::app
