/*
 * Opens a pseudo-terminal, moves bytes and the window size through its master side, and starts a
 * program on its child side. pty_open makes the pair, and pty_start lets go of our copy of the
 * child side once the launch has started, so the terminal is then used through PtyMaster alone.
 * Reads and writes retry on EINTR and tell by their return value that the terminal is not ready,
 * while other errors throw.
 */
#include "platform/pty.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/child_launch.hpp"
#include "platform/linux/errno_error.hpp"
#include "platform/linux/file_actions.hpp"

namespace kestrova::platform {

namespace {

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

std::optional<std::size_t> PtyMaster::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // No data yet is nullopt, not 0: a 0 tells the caller that the terminal has ended.
        if (errno == EAGAIN) return std::nullopt;
        // EIO is how the master side says every holder of the child side is gone.
        if (errno == EIO) return 0;
        if (errno != EINTR) throw_errno("leitura do terminal");
    }
}

std::size_t PtyMaster::write(std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A full buffer takes nothing. The count above can also be short: with 10 bytes given and
        // 4 taken it is 4, and the caller still has 6 to send.
        if (errno == EAGAIN) return 0;
        if (errno != EINTR) throw_errno("escrita no terminal");
    }
}

void PtyMaster::resize(PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) throw_errno("tamanho do terminal");
}

PtySize PtyMaster::size() const {
    winsize ws{};
    if (::ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0) throw_errno("tamanho do terminal");
    return {ws.ws_row, ws.ws_col};
}

Pty pty_open(PtySize size) {
    int master = -1;
    int child = -1;
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::openpty(&master, &child, nullptr, nullptr, &ws) != 0) throw_errno("openpty");
    Pty pty{std::make_shared<PtyMaster>(Fd(master)), Fd(child)};
    set_cloexec(master);
    set_cloexec(child);
    // Our side never waits: one loop serves every terminal.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Erasing a multi-byte character in line mode removes the whole character.
    termios modes{};
    if (::tcgetattr(child, &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(child, TCSANOW, &modes);
    }
    return pty;
}

PtyChild pty_start(Pty& pty, const ProcessSpec& launch) {
    if (launch.argv.empty()) throw std::runtime_error("nenhum programa informado.");
    std::optional<std::string> program = program_path(launch);
    if (!program) throw std::runtime_error(fmt::format("\"{}\" não foi encontrado no PATH.", launch.argv.front()));
    FileActions actions;
    // The copies dup2 makes are not close-on-exec, so 0, 1 and 2 stay open though the original is
    // marked to close.
    for (const int target : {0, 1, 2}) ::posix_spawn_file_actions_adddup2(actions.get(), pty.child_side.get(), target);
    try {
        // With 0 descriptors kept past these three, the reaper's channel is 3 and its command file
        // 4.
        auto started = launch_start(actions, launch, *program, 0, true);
        // While we hold the child side open, the master never reports EIO and reading would miss
        // the program's end.
        pty.child_side.reset();
        return PtyChild(started.pid, std::move(started.reaper));
    } catch (const std::system_error& e) {
        pty.child_side.reset();
        // The system's reasons are the program's; the launch's own (its
        // reaper missing) is a sentence of its own.
        if (e.code().category() != std::generic_category()) throw std::runtime_error(e.code().message());
        throw std::runtime_error(fmt::format("{}: {}", *program, e.code().message()));
    }
}

}  // namespace kestrova::platform
