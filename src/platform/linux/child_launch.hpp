#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

// What every way of starting a child shares: its environment, the program
// file its own PATH finds, and the start under the launch's reaper.
namespace kestrova::platform {

// Our environment less the variables the launch removes or sets, then the
// ones it sets.
std::vector<std::string> child_environment(const ProcessSpec& launch);

// argv[0] as given when it holds a '/', else the first executable on the
// child's own PATH (a shell would look there too); nullopt when there is none.
std::optional<std::string> program_path(const ProcessSpec& launch);

// The descriptors a launch's reaper starts with, which it hands on to the
// launched program: the standard streams, then 3, 4, ...
class FileActions;

struct LaunchStart {
    pid_t pid;
    LaunchReaper reaper;
};

// Starts `program` with the launch's arguments, folder and environment under a
// reaper of its own. `kept` descriptors from 3 up were set in `actions`; on a
// terminal (standard input) the program takes it as its controlling terminal.
// Throws std::system_error naming the program when it cannot be started.
LaunchStart launch_start(FileActions& actions, const ProcessSpec& launch, const std::string& program, int kept,
                         bool terminal);

}  // namespace kestrova::platform
