/*
 * Hands the picked path to the IDE choices file and returns a UserError's text; other exceptions
 * pass through to the caller.
 */
#include "wiring/chosen_files.hpp"

#include "base/user_error.hpp"
#include "git/ide_choices.hpp"

namespace kestrova::wiring {

std::optional<std::string> chosen_ide_keep(const std::string& path) {
    try {
        git::ide_choice_keep(git::ide_choices_file(), path);
    } catch (const UserError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace kestrova::wiring
