// Every program started from this one, however a library starts it, begins
// without SIGINT and SIGTERM held back: the program holds them back in all
// its threads (see program_ending_on_signals), and a child keeps the mask it
// was started with. A library may start one through posix_spawn (GLib, for
// WebKit's helpers), which runs no fork handler, or fork and put the mask it
// saw before back in the child (libdbus, for its D-Bus autolaunch); the
// program's own exec (a relaunch) keeps them held. Defined
// in the program, these functions take the libraries' calls and hand them on
// to the C library's.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/program_ending.hpp"

namespace {

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                      char* const[]);
using Exec = int (*)(const char*, char* const[]);
using ExecEnv = int (*)(const char*, char* const[], char* const[]);

// The C library's functions, found as the program loads: a forked child of
// a threaded program may not look them up. Should a library's initialiser
// start a program before then, it is looked up there (no thread runs yet).
template <class Function>
Function c_library(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

template <class Function>
struct CCall {
    explicit CCall(const char* name) : name(name), function(c_library<Function>(name)) {}
    Function operator*() const { return function ? function : c_library<Function>(name); }
    const char* name;
    Function function;
};

const struct {
    CCall<Spawn> spawn{"posix_spawn"};
    CCall<Spawn> spawnp{"posix_spawnp"};
    CCall<Exec> execv{"execv"};
    CCall<Exec> execvp{"execvp"};
    CCall<ExecEnv> execve{"execve"};
    CCall<ExecEnv> execvpe{"execvpe"};
} c_calls;

// In the child, just before the new program replaces it.
void ending_signals_release() {
    const sigset_t signals = kestrova::platform::ending_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

int spawn_releasing(Spawn spawn, pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* asked, char* const argv[], char* const envp[]) {
    // glibc's attributes are a plain record: a copy can be changed and needs
    // no destroy.
    posix_spawnattr_t attr;
    if (asked)
        attr = *asked;
    else
        ::posix_spawnattr_init(&attr);
    short flags = 0;
    ::posix_spawnattr_getflags(&attr, &flags);
    sigset_t mask;
    if (flags & POSIX_SPAWN_SETSIGMASK)
        ::posix_spawnattr_getsigmask(&attr, &mask);
    else
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGTERM);
    ::posix_spawnattr_setsigmask(&attr, &mask);
    ::posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK));
    return spawn(pid, file, actions, &attr, argv, envp);
}

// The program itself, which keeps the two held back across an exec of its
// own (a relaunch): one sent meanwhile waits for the new image to take it.
const pid_t program = ::getpid();

// An exec that fails leaves the caller as it was.
template <class Call>
int exec_releasing(Call call) {
    if (::getpid() == program) return call();
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    ending_signals_release();
    const int failed = call();
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return failed;
}

}  // namespace

extern "C" {

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                char* const argv[], char* const envp[]) {
    return spawn_releasing(*c_calls.spawn, pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                 char* const argv[], char* const envp[]) {
    return spawn_releasing(*c_calls.spawnp, pid, file, actions, attr, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    return exec_releasing([&] { return (*c_calls.execv)(path, argv); });
}

int execvp(const char* file, char* const argv[]) {
    return exec_releasing([&] { return (*c_calls.execvp)(file, argv); });
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    return exec_releasing([&] { return (*c_calls.execve)(path, argv, envp); });
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
    return exec_releasing([&] { return (*c_calls.execvpe)(file, argv, envp); });
}

}  // extern "C"
