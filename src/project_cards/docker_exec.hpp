#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/card_links.hpp"

// Runs the docker program once in a card's project folder, with a time
// limit, and turns its output into one bounded, readable text.
namespace kestrova::project_cards {

struct DockerExecResult {
    std::string text;         // cleaned, cut output with notices, or one error sentence
    std::string stdout_text;  // standard output alone, as read (its last MiB)
    std::uint64_t ms = 0;
    bool ok = false;  // ran, ended by itself within the limit, exit code 0
};

// Never fails; blocks until the child ended or was killed with its whole
// process group. A "--progress" and its value are left out when the client's
// help for that command does not offer the flag.
DockerExecResult docker_exec(const records::DockerLink& card, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit);

// The exit: runs under way are stopped with their whole group, later ones
// are refused. Thread-safe.
void docker_exec_close();
bool docker_exec_closing();

// The docker program: on PATH, else /usr/local/bin/docker, else /usr/bin/docker.
std::optional<std::string> docker_program();

}  // namespace kestrova::project_cards
