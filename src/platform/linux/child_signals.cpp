// Every program started from this one, however a library starts it, begins
// without SIGINT and SIGTERM held back: the program holds them back in all
// its threads (see program_ending_on_signals), and a child keeps the mask it
// was started with. A library may start one through posix_spawn (GLib, for
// WebKit's helpers), which runs no fork handler, or fork and put the mask it
// saw before back in the child (libdbus, for its D-Bus autolaunch; libcurl
// runs its NTLM helper through execl); the program's own exec (a relaunch)
// keeps them held. Defined in the program, these functions take the
// libraries' calls of every way the C library offers to start a program and
// hand them on to the C library's; a caller that gives posix_spawn a mask of
// its own gets that mask. system() and popen() start their shell inside the
// C library, where nothing reaches it (Mesa, ALSA and Z3 call them), so they
// are built here on posix_spawn.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/program_ending.hpp"

namespace {

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                      char* const[]);
using Exec = int (*)(const char*, char* const[]);
using ExecEnv = int (*)(const char*, char* const[], char* const[]);
using ExecFd = int (*)(int, char* const[], char* const[]);
using ExecAt = int (*)(int, const char*, char* const[], char* const[], int);

// The C library's functions, and the program's own process id. A forked
// child of a threaded program may not look a function up, so they are found
// before any library's initialiser runs (see below): also a child such an
// initialiser starts finds them.
struct CCalls {
    Spawn spawn;
    Spawn spawnp;
    Exec execv;
    Exec execvp;
    ExecEnv execve;
    ExecEnv execvpe;
    ExecFd fexecve;
    ExecAt execveat;
    pid_t program;
};
CCalls c_calls;

template <class Function>
Function c_library(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void c_calls_find(int, char**, char**) {
    c_calls = {c_library<Spawn>("posix_spawn"), c_library<Spawn>("posix_spawnp"), c_library<Exec>("execv"),
               c_library<Exec>("execvp"),       c_library<ExecEnv>("execve"),     c_library<ExecEnv>("execvpe"),
               c_library<ExecFd>("fexecve"),    c_library<ExecAt>("execveat"),    ::getpid()};
}
// Run by the loader before the libraries' initialisers, and so before any
// thread.
[[gnu::section(".preinit_array"), gnu::used]] void (*c_calls_found_first)(int, char**, char**) = c_calls_find;

int spawn_releasing(Spawn spawn, pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* asked, char* const argv[], char* const envp[]) {
    short flags = 0;
    if (asked) ::posix_spawnattr_getflags(asked, &flags);
    // A caller that sets the child's mask has said what it holds back.
    if (flags & POSIX_SPAWN_SETSIGMASK) return spawn(pid, file, actions, asked, argv, envp);
    // glibc's attributes are a plain record: a copy can be changed and needs
    // no destroy.
    posix_spawnattr_t attr;
    if (asked)
        attr = *asked;
    else
        ::posix_spawnattr_init(&attr);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGTERM);
    ::posix_spawnattr_setsigmask(&attr, &mask);
    ::posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK));
    return spawn(pid, file, actions, &attr, argv, envp);
}

// In the child, just before the new program replaces it; the program itself
// keeps the two held back across an exec of its own (a relaunch): one sent
// meanwhile waits for the new image to take it. An exec that fails leaves the
// caller as it was.
template <class Call>
int exec_releasing(Call call) {
    if (::getpid() == c_calls.program) return call();
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    const sigset_t signals = kestrova::platform::ending_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    const int failed = call();
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return failed;
}

// Runs `exec` with the vector form of an execl list: `first`, then the
// arguments up to the null that ends them, then (when `environment_follows`)
// the environment. On the stack, as the C library builds it: the caller may
// be a vfork child.
template <class Exec>
int list_exec(const char* first, va_list list, bool environment_follows, Exec exec) {
    va_list counting;
    va_copy(counting, list);
    int count = 1;
    while (va_arg(counting, char*) != nullptr) ++count;
    va_end(counting);
    char* argv[count + 1];
    argv[0] = const_cast<char*>(first);
    for (int i = 1; i <= count; ++i) argv[i] = va_arg(list, char*);
    char* const* envp = environment_follows ? va_arg(list, char* const*) : environ;
    return exec(argv, envp);
}

// The shell system() and popen() run a command with, as the C library does.
int shell_start(const char* command, const posix_spawn_file_actions_t* actions, pid_t& shell) {
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                          const_cast<char*>(command), nullptr};
    return spawn_releasing(c_calls.spawn, &shell, "/bin/sh", actions, nullptr, argv, environ);
}

int shell_wait(pid_t shell) {
    int status = 0;
    while (::waitpid(shell, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// The streams popen() gave and pclose() has not taken yet, each with its
// shell; a later shell closes their ends, as POSIX asks. Never destroyed: a
// library may close one as the program ends.
struct Piped {
    FILE* stream;
    pid_t shell;
};
std::mutex& piped_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<Piped>& piped() {
    static auto* streams = new std::vector<Piped>;
    return *streams;
}

}  // namespace

extern "C" {

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                char* const argv[], char* const envp[]) {
    return spawn_releasing(c_calls.spawn, pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                 char* const argv[], char* const envp[]) {
    return spawn_releasing(c_calls.spawnp, pid, file, actions, attr, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    return exec_releasing([&] { return c_calls.execv(path, argv); });
}

int execvp(const char* file, char* const argv[]) {
    return exec_releasing([&] { return c_calls.execvp(file, argv); });
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    return exec_releasing([&] { return c_calls.execve(path, argv, envp); });
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
    return exec_releasing([&] { return c_calls.execvpe(file, argv, envp); });
}

int fexecve(int fd, char* const argv[], char* const envp[]) {
    return exec_releasing([&] { return c_calls.fexecve(fd, argv, envp); });
}

int execveat(int dirfd, const char* path, char* const argv[], char* const envp[], int flags) {
    return exec_releasing([&] { return c_calls.execveat(dirfd, path, argv, envp, flags); });
}

int execl(const char* path, const char* arg, ...) {
    va_list list;
    va_start(list, arg);
    const int failed = list_exec(arg, list, false, [&](char* const* argv, char* const*) { return execv(path, argv); });
    va_end(list);
    return failed;
}

int execlp(const char* file, const char* arg, ...) {
    va_list list;
    va_start(list, arg);
    const int failed = list_exec(arg, list, false, [&](char* const* argv, char* const*) { return execvp(file, argv); });
    va_end(list);
    return failed;
}

int execle(const char* path, const char* arg, ...) {
    va_list list;
    va_start(list, arg);
    const int failed =
        list_exec(arg, list, true, [&](char* const* argv, char* const* envp) { return execve(path, argv, envp); });
    va_end(list);
    return failed;
}

// Unlike the C library's, the caller goes on taking SIGINT as before while
// the command runs: the program takes it on a thread of its own, and one
// ignored meanwhile would be lost.
int system(const char* command) {
    if (!command) return ::access("/bin/sh", X_OK) == 0;
    pid_t shell = 0;
    if (shell_start(command, nullptr, shell) != 0) return W_EXITCODE(127, 0);
    return shell_wait(shell);
}

FILE* popen(const char* command, const char* mode) {
    const bool reads = mode[0] == 'r';
    if (!reads && mode[0] != 'w') {
        errno = EINVAL;
        return nullptr;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    const int kept = reads ? ends[0] : ends[1];
    const int given = reads ? ends[1] : ends[0];
    const int standard = reads ? STDOUT_FILENO : STDIN_FILENO;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Also onto its own number: the dup2 takes its close-on-exec off.
    ::posix_spawn_file_actions_adddup2(&actions, given, standard);
    FILE* stream = nullptr;
    pid_t shell = -1;
    int failed = 0;
    {
        const std::lock_guard lock(piped_mutex());
        for (const Piped& other : piped())
            if (const int fd = ::fileno(other.stream); fd != standard)
                ::posix_spawn_file_actions_addclose(&actions, fd);
        failed = shell_start(command, &actions, shell);
        if (failed == 0) {
            if (!std::strchr(mode, 'e')) ::fcntl(kept, F_SETFD, 0);
            stream = ::fdopen(kept, reads ? "r" : "w");
            if (stream) piped().push_back({stream, shell});
        }
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(given);
    if (stream) return stream;
    const int error = failed != 0 ? failed : errno;
    ::close(kept);
    if (failed == 0) shell_wait(shell);
    errno = error;
    return nullptr;
}

int pclose(FILE* stream) {
    pid_t shell = -1;
    {
        const std::lock_guard lock(piped_mutex());
        auto& streams = piped();
        if (const auto found = std::ranges::find(streams, stream, &Piped::stream); found != streams.end()) {
            shell = found->shell;
            streams.erase(found);
        }
    }
    if (shell < 0) {
        errno = ECHILD;
        return -1;
    }
    ::fclose(stream);
    return shell_wait(shell);
}

}  // extern "C"
