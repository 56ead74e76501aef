#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/scripts_dir.hpp"
#include "platform/process.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::testing {

// Runs one of this folder's MCP test clients (`script`) with `input` on its
// stdin, where tokens stay off command lines; its JSON report.
inline nlohmann::json run_mcp_client(const std::string& script, const nlohmann::json& input) {
    platform::ProcessSpec launch;
    launch.argv = {"node", (test_support::tests_dir() / "data_cards" / script).string(), app::scripts_dir().string()};
    launch.stdin_mode = platform::Stdio::pipe;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::inherit;
    auto client = platform::spawn_process(launch);
    const std::string text = input.dump();
    EXPECT_EQ(::write(client.stdin_fd().get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    client.stdin_fd().reset();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(client.stdout_fd().get(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    client.wait();
    return nlohmann::json::parse(out);
}

// Drives a card's tool server as an agent's tool host starts it from `entry`:
// the MCP SDK's client makes `calls` and reports the answers.
inline nlohmann::json drive_card_server(const nlohmann::json& entry, const nlohmann::json& calls) {
    return run_mcp_client("card_mcp_client.mjs", {{"entry", entry}, {"calls", calls}});
}

// One call of a tool, as the client makes it.
inline nlohmann::json tool_call(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
    return {{"name", name}, {"arguments", std::move(arguments)}};
}

}  // namespace kestrova::testing
