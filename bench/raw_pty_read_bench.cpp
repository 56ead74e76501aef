// The floor of the terminal benchmarks: a command run by `sh -c` in a fresh
// pseudo-terminal, its output read in large blocks and thrown away, nothing
// else. Prints the milliseconds from the fork to the end of the output, then
// the bytes read.
//
//   build/bench/raw_pty_read_bench 'seq 1 5000000' [cols] [rows]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [COLS] [ROWS]\n", argv[0]);
        return 2;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 80);
    size.ws_row = static_cast<unsigned short>(argc > 3 ? std::atoi(argv[3]) : 24);
    const auto started = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    static char buffer[1 << 16];
    long long total = 0;
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            total += got;
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child side is closed
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    close(master);
    waitpid(child, nullptr, 0);
    std::printf("%.1f %lld\n", ms, total);
    return 0;
}
