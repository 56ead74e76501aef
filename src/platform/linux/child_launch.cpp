/*
 * Works out what a child starts with: its environment, the program file to run and its
 * descriptors. The first two come from the launch's settings laid over our own environment. The
 * descriptor steps are only queued in actions_ and take effect at the spawn, so the child's ends
 * are held in kept_ until then.
 */
#include "platform/linux/child_launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/exe_lookup.hpp"
#include "platform/linux/file_actions.hpp"

namespace kestrova::platform {

std::vector<std::string> child_environment(const ProcessSpec& launch) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto key = entry.substr(0, entry.find('='));
        // Dropping a set variable here keeps our old value from standing beside the one appended
        // below. A name in both lists ends up set.
        bool dropped = launch.env_set.contains(std::string(key));
        for (const auto& name : launch.env_remove) dropped = dropped || name == key;
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [key, value] : launch.env_set) env.push_back(key + "=" + value);
    return env;
}

std::optional<std::string> program_path(const ProcessSpec& launch) {
    const auto& name = launch.argv.front();
    // Returned unchecked: a missing file shows up only at the start.
    if (name.find('/') != std::string::npos) return name;
    std::optional<std::string> path;
    if (auto it = launch.env_set.find("PATH"); it != launch.env_set.end()) {
        path = it->second;
    } else if (std::find(launch.env_remove.begin(), launch.env_remove.end(), "PATH") == launch.env_remove.end()) {
        // With PATH removed by the launch, ours is not consulted and a bare name finds nothing.
        if (const char* p = std::getenv("PATH")) path = p;
    }
    auto found = path ? find_exe_in_path_list(name, *path) : std::nullopt;
    if (!found) return std::nullopt;
    return found->string();
}

Fd FileActions::stream(Stdio mode, int target) {
    switch (mode) {
        case Stdio::inherit:
            return {};
        case Stdio::null:
            ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            return {};
        case Stdio::pipe: {
            int fds[2];
            // Close-on-exec keeps both ends out of other children; the dup2 onto the target gives
            // a descriptor without that flag.
            if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
            Fd read(fds[0]);
            Fd write(fds[1]);
            Fd& child_end = target == 0 ? read : write;
            ::posix_spawn_file_actions_adddup2(&actions_, child_end.get(), target);
            kept_.push_back(std::move(child_end));
            return target == 0 ? std::move(write) : std::move(read);
        }
    }
    return {};
}

void FileActions::inherit(int fd, int target, int above) {
    // The copy gets the lowest free number from `above` up, so a dup2 onto a target below `above`
    // cannot overwrite it before its own turn: with above 10, a copy at 10 survives one onto 3.
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, above));
    if (!copy) throw std::system_error(errno, std::generic_category(), "dup");
    ::posix_spawn_file_actions_adddup2(&actions_, copy.get(), target);
    kept_.push_back(std::move(copy));
}

}  // namespace kestrova::platform
