#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// What ties a process to the launch it came from once its parent has ended
// and it was handed to this program (the child subreaper): each launch puts a
// fresh mark in its child's environment, which everything the child starts
// inherits.
namespace kestrova::platform {

inline constexpr std::string_view kLaunchMarkVariable = "KESTROVA_LAUNCH";

// A fresh mark: 32 hexadecimal digits from the secure random source.
std::string launch_mark_new();

// Whether /proc/<pid>/environ holds KESTROVA_LAUNCH=<mark>.
bool launch_marked(pid_t pid, std::string_view mark);

}  // namespace kestrova::platform
