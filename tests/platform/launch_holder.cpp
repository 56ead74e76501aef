// A program that holds one launch (bash running the line it is given, on
// this program's standard streams) and waits to be killed: how a launch's
// reaper sees the program die. It says "held" once the launch's start is
// answered: until then a stopped reaper is taken for one that never answers.
// When the launch cannot start it says why.
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "platform/process.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    kestrova::platform::ProcessSpec launch;
    launch.argv = {"bash", "-c", argv[1]};
    launch.stdin_mode = launch.stdout_mode = kestrova::platform::Stdio::inherit;
    try {
        auto child = kestrova::platform::spawn_process(launch);
        std::puts("held");
        std::fflush(stdout);
        child.wait();
        for (;;) ::pause();
    } catch (const std::system_error& e) {
        std::puts(e.what());
        return 1;
    }
}
