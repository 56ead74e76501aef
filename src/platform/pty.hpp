#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/process.hpp"

// Pseudo-terminals: a program on the child side, in a session of its own with
// the terminal as its controlling terminal (its launch's reaper sits between
// it and us, away from the terminal); the master side stays with us.
namespace kestrova::platform {

struct PtySize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

// Our side of a pseudo-terminal; it never waits, so one event loop can serve
// many. Thread-safe: one thread may read while others write or resize.
class PtyMaster {
public:
    explicit PtyMaster(Fd fd) : fd_(std::move(fd)) {}

    // For an event loop to watch.
    int fd() const { return fd_.get(); }
    // Reads at most buffer.size() bytes of what the terminal holds: nullopt
    // when it holds nothing now, 0 once no process holds the child side open
    // any more. Throws std::system_error.
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer);
    // Writes what the terminal's input takes now: the count of bytes, 0 while
    // it is full. Throws std::system_error.
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Both throw std::system_error.
    void resize(PtySize size);
    PtySize size() const;

private:
    Fd fd_;
};

// A program running on a pseudo-terminal, under its launch's reaper. Its
// owner waits for it; when the owner forgets it, whatever is left of its
// launch is killed and reaped.
class PtyChild {
public:
    PtyChild(pid_t pid, LaunchReaper reaper) : pid_(pid), reaper_(std::move(reaper)) {}
    PtyChild(PtyChild&& other) noexcept = default;
    PtyChild& operator=(PtyChild&&) = delete;
    PtyChild(const PtyChild&) = delete;
    ~PtyChild() = default;

    pid_t pid() const { return pid_; }
    // Ends the program and everything its launch started, from any thread.
    SessionKiller killer() const { return reaper_.killer(); }
    // Readable once the program has ended; wait() then returns at once.
    int exit_fd() const { return reaper_.exit_fd(); }
    // Blocks until the program ends; its wait status as waitpid gives it.
    int wait() { return reaper_.exit_status(std::nullopt).value_or(0); }

private:
    pid_t pid_;
    LaunchReaper reaper_;
};

struct Pty {
    std::shared_ptr<PtyMaster> master;
    Fd child_side;
};

// Opens a pseudo-terminal of the given size with UTF-8 input editing. Throws
// std::system_error.
Pty pty_open(PtySize size);

// Starts the launch on the child side, which our process then closes. The
// launch's stdio modes do not apply: the terminal is all three streams.
// Throws std::runtime_error saying why; a program that cannot be found is named.
PtyChild pty_start(Pty& pty, const ProcessSpec& launch);

}  // namespace kestrova::platform
