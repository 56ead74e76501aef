#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// One thread that serves many descriptors: it waits until any of them is ready
// and runs that one's handler.
namespace kestrova::platform {

// Handlers, posted tasks and timers all run on the loop's one thread, one at a
// time, so none of them may block. Every method is thread-safe. The thread
// starts with the first descriptor or task and ends with stop().
class EventLoop {
public:
    enum Interest : unsigned { kNone = 0, kReadable = 1, kWritable = 2 };
    // What a handler is told; a hang-up (the other side closed, or an error)
    // comes whatever the interest.
    struct Ready {
        bool readable = false;
        bool writable = false;
        bool hung_up = false;
    };
    using Handler = std::function<void(Ready)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls `handler` while `fd` is ready for what `interest` names, until
    // forget(fd). The descriptor stays open meanwhile. Throws std::system_error.
    void watch(int fd, unsigned interest, Handler handler);
    // Both do nothing for a descriptor not watched.
    void change(int fd, unsigned interest);
    void forget(int fd);
    // Runs `task` on the loop's thread once `delay` has passed; tasks that
    // are due together run in the order posted. Throws std::system_error.
    void post(std::function<void()> task, std::chrono::milliseconds delay = {});
    // After it no handler or task runs, and what was still watched or posted
    // is let go. Waits for a handler that is running, unless called from one.
    void stop();

private:
    struct State;
    void start_thread();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace kestrova::platform
