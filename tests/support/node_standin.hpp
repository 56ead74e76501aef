#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "tests/support/test_paths.hpp"

// The Node stand-ins of tests/fixtures: each prints its address (or a JSON
// line) first and ends when its input closes.
namespace kestrova::testing {

namespace fs = std::filesystem;

class NodeStandin {
public:
    NodeStandin(const std::string& script, const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {})
        : server_(start(script, args, std::move(env))) {
        char c;
        while (::read(server_.stdout_fd().get(), &c, 1) == 1 && c != '\n') first_line_ += c;
    }
    ~NodeStandin() {
        server_.stdin_fd().reset();
        server_.wait();
    }
    NodeStandin(const NodeStandin&) = delete;
    NodeStandin& operator=(const NodeStandin&) = delete;

    const std::string& first_line() const { return first_line_; }

private:
    static platform::ChildProcess start(const std::string& script, const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env) {
        platform::ProcessSpec launch;
        launch.argv = {"node", (test_support::tests_dir() / "fixtures" / script).string()};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env_set = std::move(env);
        launch.stdin_mode = platform::Stdio::pipe;
        launch.stdout_mode = platform::Stdio::pipe;
        return platform::spawn_process(launch);
    }

    platform::ChildProcess server_;
    std::string first_line_;
};

// One record per finished line of a stand-in's log (a last line without its
// newline is still being written); none while it has no log yet.
inline std::vector<nlohmann::json> json_lines(const fs::path& file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line) && !in.eof();) out.push_back(nlohmann::json::parse(line));
    return out;
}

}  // namespace kestrova::testing
