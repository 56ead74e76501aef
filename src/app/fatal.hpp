#pragma once

#include <string>
#include <string_view>

// Start-up and shutdown failures that end the program.
namespace kestrova::app {

inline constexpr std::string_view kStartFailed = "Não foi possível iniciar o Kestrova";
inline constexpr std::string_view kThreadSpawnFailed = "failed to spawn thread";

// "Failed to setup app: error encountered during setup hook: <error>"
std::string setup_failure_message(std::string_view error);

// Writes "<message>: <reason>" to standard error and ends the process with
// code 101, the code of a failed start.
[[noreturn]] void fatal_exit(std::string_view message, std::string_view reason);

}  // namespace kestrova::app
