#pragma once

#include <spawn.h>

#include <vector>

#include "platform/process.hpp"

namespace kestrova::platform {

// The descriptors a child starts with, set up by posix_spawn.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

    // Sets up one standard stream; returns the parent's end of a pipe.
    Fd stream(Stdio mode, int target);
    // Hands `fd` to the child as `target`. A copy above every target goes in
    // between, so handing 4 to 3 and 3 to 4 cannot overwrite one another.
    void inherit(int fd, int target, int above);
    // Closes the child ends kept for the start, once the child has them.
    void started() { kept_.clear(); }

private:
    posix_spawn_file_actions_t actions_;
    std::vector<Fd> kept_;  // child ends, closed in the parent once the child started
};

}  // namespace kestrova::platform
