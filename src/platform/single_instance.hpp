#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/start_wait.hpp"

// One running program per user: the first start holds a lock and listens on a
// Unix socket; a later start hands its command line and folder over and ends.
// From the moment a program is marked ending, or an ending signal is sent to
// it, it takes no later start, and it gives the lock and the socket up as its
// exit begins (its SingleInstance is destroyed): a later start met meanwhile
// waits for that and runs by itself.
namespace kestrova::platform {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

// Called on the listener's own thread, once per later start: whether the
// program took it (brought its window forward, or runs on with nothing to
// bring forward). Only a start taken is told so; any other waits for this
// program to let go and runs by itself.
using SecondStartHandler = std::function<bool(SecondStart)>;

class SingleInstance {
public:
    // Primary: takes the lock and returns the instance, not listening yet.
    // Secondary: hands `self` to the primary and returns nullptr once the
    // primary said it took it; the caller then ends. While the primary does
    // not listen (it is ending, or not listening yet) or does not answer
    // (it is stopped), the lock and the hand-over are tried again until
    // `deadline`, telling `waiting` once, as soon as an answer is not there
    // at once. The lock and the socket are never reached through a link;
    // anything but a file or socket of this user under their names, and a
    // socket another user listens on, throw DataFolderError naming the path
    // (nothing is sent to another user). Throws PreviousProgramBusy at the
    // deadline, std::system_error when the lock cannot be taken at all.
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& dir, std::string_view id,
                                                   const SecondStart& self, StartDeadline deadline,
                                                   const StartWaiting& waiting);
    // Takes later starts from here on; until then they wait. Once only.
    // Throws std::system_error when the socket cannot be made.
    void listen(SecondStartHandler on_second);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance(Fd lock_fd, Fd dir_fd, std::filesystem::path socket_path);
    void accept_loop();
    bool taking() const;

    Fd lock_fd_;
    Fd dir_fd_;  // the socket's folder, through which a long path is bound
    int listen_fd_ = -1;
    std::atomic<bool> closing_{false};
    std::filesystem::path socket_path_;
    SecondStartHandler on_second_;
    std::thread listener_;
};

// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may
// write in (not a link), else the application data folder, made the user's
// own and private (data_dir_own; throws DataFolderError).
std::filesystem::path single_instance_dir();

// Marks the program as ending: from now on it takes no later start.
void program_ending_mark() noexcept;
bool program_ending() noexcept;

// SIGINT and SIGTERM are caught by a handler that marks the program ending
// and wakes a thread of its own, which runs the front end's stop (see
// program_ending_action); they are never held back, so every child starts
// with the default mask and dispositions. The first marks the program ending
// in the signal itself, so that no later start is answered from then on;
// later ones, and any once the program is ending, are taken and change
// nothing, so the program ends by its own end, status 0, however many come.
// Call first in main. Throws std::system_error.
void program_ending_on_signals();

// What the ending signal runs: the front end's stop, which must not wait (it
// runs on the signals' thread). Run at once when a signal already came (one
// before the front end existed ends the program as soon as it runs). An empty
// one clears it; its owner clears it before it goes.
void program_ending_action(std::function<void()> stop);

// Installs the handler alone (program_ending_on_signals does it too): a
// signal from then on marks the program ending, and the stop runs once
// program_ending_on_signals has started its thread. The program calls it
// before its libraries' initialisers run; whether it could (an eventfd).
bool program_ending_signals_catch() noexcept;

}  // namespace kestrova::platform
