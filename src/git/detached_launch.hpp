#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::git {

// Starts a program that lives on by itself (an IDE, xdg-open): own session,
// null stdio; a thread of ours reaps it. The system's reason when it cannot start.
std::optional<std::string> detached_launch(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// How a program that hands its work on and ends (xdg-open) failed within the
// time it was watched: the system's reason it could not start, or the exit
// code it ended with.
struct LaunchFailure {
    std::string reason;
    int exit_code = 0;
};

// detached_launch that watches the program for up to `watch`: one that ends
// with a failure in that time is told; one that succeeds or still runs is not
// (it lives on, reaped by a thread of ours).
std::optional<LaunchFailure> launch_watched(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                            std::chrono::milliseconds watch);

}  // namespace kestrova::git
