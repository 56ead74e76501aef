/*
 * Words a setup failure and ends the process at once after reporting the reason.
 */
#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrova::app {

std::string setup_failure_message(std::string_view error) {
    return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

void fatal_exit(std::string_view message, std::string_view reason) {
    // The explicit lengths are needed because a string_view need not end in a null character.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(reason.size()), reason.data());
    // std::_Exit need not flush open streams.
    std::fflush(stderr);
    // Other threads may still run: skip static destructors.
    std::_Exit(101);
}

}  // namespace kestrova::app
