// A program that takes the ending signals as the program does and starts sed
// by the road its first argument names, from the thread its second names, to
// print what sed holds back and ignores (its SigBlk and SigIgn lines, as /proc
// shows them):
//
//   child_roads <road> main|thread   roads: "fork, then exec" (as libdbus
//       does), "posix_spawn" (as GLib does for WebKit's helpers), "system",
//       "popen", "GLib, forking", "GLib, through posix_spawn", "the process
//       layer"
//   child_roads --held <road> <thread>   the same, started with SIGINT and
//       SIGTERM held back and ignored, as a parent may start it
//   child_roads --signalled-before-exec SIGINT|SIGTERM   forks a child that
//       waits before its exec, sends it the signal, and prints the signal
//       that ended the child and whether the program is marked ending
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/single_instance.hpp"

namespace kp = kestrova::platform;

namespace {

const char* const kSed = "/bin/sed";
const char* const kScript = "/^Sig\\(Blk\\|Ign\\):/p";
const char* const kStatus = "/proc/self/status";
char* const kArgs[] = {const_cast<char*>("sed"), const_cast<char*>("-n"), const_cast<char*>(kScript),
                       const_cast<char*>(kStatus), nullptr};
const std::string kShellLine = std::string("exec sed -n '") + kScript + "' " + kStatus;

// sed's lines reach this program's standard output by every road.
bool by_fork() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(kSed, kArgs);
        ::_exit(127);
    }
    return child > 0 && ::waitpid(child, nullptr, 0) == child;
}

bool by_posix_spawn() {
    pid_t child = 0;
    return ::posix_spawn(&child, kSed, nullptr, nullptr, kArgs, environ) == 0 && ::waitpid(child, nullptr, 0) == child;
}

bool by_popen() {
    FILE* sed = ::popen(kShellLine.c_str(), "r");
    if (!sed) return false;
    char said[256];
    for (std::size_t got; (got = std::fread(said, 1, sizeof said, sed)) > 0;) std::fwrite(said, 1, got, stdout);
    return ::pclose(sed) == 0;
}

bool by_glib(GSubprocessFlags flags, bool hand_a_descriptor) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    if (hand_a_descriptor) {
        int ends[2];
        if (::pipe(ends) != 0) return false;
        ::close(ends[1]);
        g_subprocess_launcher_take_fd(launcher, ends[0], 3);
    }
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, kArgs, nullptr);
    g_object_unref(launcher);
    if (!child) return false;
    const bool waited = g_subprocess_wait(child, nullptr, nullptr);
    g_object_unref(child);
    return waited;
}

bool by_process_layer() {
    kp::ProcessSpec launch;
    launch.argv = {kSed, "-n", kScript, kStatus};
    launch.stdout_mode = kp::Stdio::inherit;
    return kp::spawn_process(launch).wait() == 0;
}

bool start_by(const std::string& road) {
    std::fflush(stdout);
    if (road == "fork, then exec") return by_fork();
    if (road == "posix_spawn") return by_posix_spawn();
    if (road == "system") return ::system(kShellLine.c_str()) == 0;
    if (road == "popen") return by_popen();
    if (road == "GLib, forking") return by_glib(G_SUBPROCESS_FLAGS_NONE, false);
    // Descriptors kept and one handed over, as WebKit starts its helpers.
    if (road == "GLib, through posix_spawn") return by_glib(G_SUBPROCESS_FLAGS_INHERIT_FDS, true);
    if (road == "the process layer") return by_process_layer();
    return false;
}

int signalled_before_exec(int signal) {
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Waits for an exec that never comes, until the pipe closes.
        ::close(ends[1]);
        char byte;
        (void)!::read(ends[0], &byte, 1);
        ::_exit(0);
    }
    // The pipe closes once the signal was sent: a child that outlives the
    // signal ends by itself.
    if (child < 0 || ::kill(child, signal) != 0) return 1;
    ::close(ends[1]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 1;
    std::printf("%d %s\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0, kp::program_ending() ? "ending" : "running");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--held") == 0) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGINT, SIGTERM}) {
            sigaddset(&ending, signal);
            ::signal(signal, SIG_IGN);
        }
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
        argv[1] = argv[0];
        ::execv("/proc/self/exe", argv + 1);
        return 127;
    }
    kp::program_ending_on_signals();
    if (argc == 3 && std::strcmp(argv[1], "--signalled-before-exec") == 0)
        return signalled_before_exec(std::strcmp(argv[2], "SIGINT") == 0 ? SIGINT : SIGTERM);
    if (argc != 3) return 2;
    const std::string road = argv[1];
    bool started = false;
    if (std::strcmp(argv[2], "thread") == 0)
        std::thread([&] { started = start_by(road); }).join();
    else
        started = start_by(road);
    return started ? 0 : 1;
}
