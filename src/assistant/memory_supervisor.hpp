#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The ai-memory server run as our own child where no user manager keeps it:
// own session, the variables file applied, reaped by a thread of ours and
// started again after it ends, at most `restarts` times `delay` apart.
namespace kestrova::assistant {

struct SupervisorTiming {
    std::chrono::milliseconds delay{60000};
    int restarts = 3;
};

class MemorySupervisor {
public:
    explicit MemorySupervisor(SupervisorTiming timing = {});
    // Ends the child and its watcher. The program never destroys its own
    // supervisor, so the server outlives the program.
    ~MemorySupervisor();
    MemorySupervisor(const MemorySupervisor&) = delete;
    MemorySupervisor& operator=(const MemorySupervisor&) = delete;

    // Starts `argv` unless a child of the same `argv` runs. A server waiting
    // to start again, or one of another command line, is ended first. Throws
    // std::system_error with the system's reason when it cannot start.
    void start(const std::vector<std::string>& argv);
    // Ends the child and stops watching; nothing runs afterwards.
    void stop();
    // Whether a child runs or is due to start again.
    bool running() const;
    // The running child's process id, or -1.
    pid_t pid() const;
    // Ends the running child; it starts again at once, reading the variables
    // file anew, without counting as a restart.
    void restart();

    // What the watcher thread shares with the object.
    struct State;

private:
    // Held through start() and stop(), so one watch ends before the next begins.
    std::mutex changing_;
    std::shared_ptr<State> state_;
};

}  // namespace kestrova::assistant
