// A program that holds SIGINT and SIGTERM back from its start, as the program
// does, and starts sed through the way its argument names: one of the C
// library's execs from a forked child that keeps the mask it was forked with
// (as libdbus's does), posix_spawn with no mask of its own or with one that
// holds SIGINT, system(), popen(), or ("early") a library's initialiser before
// this program's own have run. It prints the signals sed held back, as /proc
// shows them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/single_instance.hpp"

extern "C" const char* early_exec_said();

namespace {

void ending_signals_hold(int, char**, char**) { kestrova::platform::program_ending_signals_hold(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*ending_signals_held_first)(int, char**,
                                                                                char**) = ending_signals_hold;

const char* const kSed = "/bin/sed";
const char* const kScript = "s/^SigBlk:\\s*//p";
const char* const kStatus = "/proc/self/status";
char* const kArgs[] = {const_cast<char*>("sed"), const_cast<char*>("-n"), const_cast<char*>(kScript),
                       const_cast<char*>(kStatus), nullptr};

void exec_by(const std::string& way) {
    if (way == "execl") ::execl(kSed, "sed", "-n", kScript, kStatus, nullptr);
    if (way == "execlp") ::execlp("sed", "sed", "-n", kScript, kStatus, nullptr);
    if (way == "execle") ::execle(kSed, "sed", "-n", kScript, kStatus, nullptr, environ);
    if (way == "execv") ::execv(kSed, kArgs);
    if (way == "execvp") ::execvp("sed", kArgs);
    if (way == "execve") ::execve(kSed, kArgs, environ);
    if (way == "execvpe") ::execvpe("sed", kArgs, environ);
    if (way == "fexecve") ::fexecve(::open(kSed, O_RDONLY | O_CLOEXEC), kArgs, environ);
    if (way == "execveat") ::execveat(AT_FDCWD, kSed, kArgs, environ, 0);
}

int spawn_by(const std::string& way) {
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    if (way == "posix_spawn, its own mask holding SIGINT") {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGINT);
        ::posix_spawnattr_setsigmask(&attr, &mask);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    }
    pid_t child = 0;
    const int failed = ::posix_spawn(&child, kSed, nullptr, &attr, kArgs, environ);
    ::posix_spawnattr_destroy(&attr);
    if (failed != 0) return 1;
    ::waitpid(child, nullptr, 0);
    return 0;
}

const std::string kShellLine = std::string("exec sed -n '") + kScript + "' " + kStatus;

int shell_by(const std::string& way) {
    if (way == "system") return ::system(kShellLine.c_str()) == 0 ? 0 : 1;
    FILE* sed = ::popen(kShellLine.c_str(), "r");
    if (!sed) return 1;
    char said[64] = {};
    const std::size_t got = std::fread(said, 1, sizeof said - 1, sed);
    std::fwrite(said, 1, got, stdout);
    return ::pclose(sed) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string way = argv[1];
    if (way == "early") {
        std::fputs(early_exec_said(), stdout);
        return 0;
    }
    std::fflush(stdout);
    if (way == "system" || way == "popen") return shell_by(way);
    if (way.starts_with("posix_spawn")) return spawn_by(way);
    const pid_t child = ::fork();
    if (child == 0) {
        exec_by(way);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
