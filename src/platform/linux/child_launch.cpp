#include "platform/linux/child_launch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/exe_lookup.hpp"
#include "platform/linux/launch_mark.hpp"

namespace kestrova::platform {

std::vector<std::string> child_environment(const ProcessSpec& launch, std::string_view mark) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto key = entry.substr(0, entry.find('='));
        bool dropped = launch.env_set.contains(std::string(key)) || key == kLaunchMarkVariable;
        for (const auto& name : launch.env_remove) dropped = dropped || name == key;
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [key, value] : launch.env_set)
        if (key != kLaunchMarkVariable) env.push_back(key + "=" + value);
    env.push_back(std::string(kLaunchMarkVariable) + "=" + std::string(mark));
    return env;
}

std::optional<std::string> program_path(const ProcessSpec& launch) {
    const auto& name = launch.argv.front();
    if (name.find('/') != std::string::npos) return name;
    std::optional<std::string> path;
    if (auto it = launch.env_set.find("PATH"); it != launch.env_set.end()) {
        path = it->second;
    } else if (std::find(launch.env_remove.begin(), launch.env_remove.end(), "PATH") == launch.env_remove.end()) {
        if (const char* p = std::getenv("PATH")) path = p;
    }
    auto found = path ? find_exe_in_path_list(name, *path) : std::nullopt;
    if (!found) return std::nullopt;
    return found->string();
}

}  // namespace kestrova::platform
