// A library whose initialiser starts a program before the initialisers of
// the program that loads it have run: given "early" as the program's first
// argument, it forks, and the child runs sed through execv to print the
// signals it holds back; early_exec_said() gives what sed printed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

char said[64];

[[gnu::constructor]] void early_exec_start(int argc, char** argv, char**) {
    if (argc < 2 || std::strcmp(argv[1], "early") != 0) return;
    int ends[2];
    if (::pipe(ends) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], 1);
        char* const args[] = {const_cast<char*>("sed"), const_cast<char*>("-n"), const_cast<char*>("s/^SigBlk:\\s*//p"),
                              const_cast<char*>("/proc/self/status"), nullptr};
        ::execv("/bin/sed", args);
        ::_exit(127);
    }
    ::close(ends[1]);
    std::size_t got = 0;
    for (ssize_t n; got < sizeof said - 1 && (n = ::read(ends[0], said + got, sizeof said - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
}

}  // namespace

extern "C" const char* early_exec_said() { return said; }
