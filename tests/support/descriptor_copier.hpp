// A process of the user's that copies another one's descriptors with
// pidfd_getfd, as any process of the same user may copy a traceable one's.
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::testing {

// Whether this process may trace any process (CAP_SYS_PTRACE, bit 19 of its
// effective capabilities, as root has).
inline bool may_trace_anyone() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> 19) & 1;
    return false;
}

// The words that run a program as one of the user's processes without the
// right to trace anyone; none when this process has no such right either.
inline std::vector<std::string> as_unprivileged() {
    if (may_trace_anyone()) return {"setpriv", "--bounding-set=-sys_ptrace"};
    return {};
}

struct DescriptorCopier {
    platform::ChildProcess process;  // keeps what it copied until it is let go
    int copied = 0;
};

// Copies every descriptor of `pid` it may, run after `wrapper`.
inline DescriptorCopier copy_descriptors(pid_t pid, const std::vector<std::string>& wrapper) {
    platform::ProcessSpec launch;
    launch.argv = wrapper;
    launch.argv.insert(launch.argv.end(),
                       {"python3", "-c",
                        "import ctypes, os, sys, time\n"
                        "libc = ctypes.CDLL(None, use_errno=True)\n"
                        "pidfd = os.pidfd_open(int(sys.argv[1]))\n"
                        "kept = [fd for fd in (libc.syscall(438, pidfd, n, 0) for n in range(256)) if fd >= 0]\n"
                        "print(len(kept), flush=True)\n"
                        "time.sleep(1000)\n",
                        std::to_string(pid)});
    launch.stdout_mode = platform::Stdio::pipe;
    DescriptorCopier copier{platform::spawn_process(launch)};
    std::string line;
    char c = 0;
    while (::read(copier.process.stdout_fd().get(), &c, 1) == 1 && c != '\n') line += c;
    copier.copied = line.empty() ? -1 : std::stoi(line);
    return copier;
}

}  // namespace kestrova::testing
