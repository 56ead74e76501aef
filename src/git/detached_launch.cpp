#include "git/detached_launch.hpp"

#include <system_error>
#include <thread>

#include "platform/process.hpp"

namespace kestrova::git {

std::optional<std::string> detached_launch(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    platform::ProcessSpec launch;
    launch.argv = argv;
    launch.cwd = cwd;
    launch.detached = true;
    try {
        auto child = std::make_shared<platform::ChildProcess>(platform::spawn_process(launch));
        std::thread([child] { child->wait(); }).detach();
    } catch (const std::system_error& error) {
        return error.code().message();
    }
    return std::nullopt;
}

}  // namespace kestrova::git
