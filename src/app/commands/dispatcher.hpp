#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands/arguments.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/responder.hpp"

namespace kestrova::app {

// One call from the page.
struct Request {
    std::string name;
    Payload payload;
    Responder reply;
};

// How long the end of the program waits for task commands still running. The
// exit steps have cancelled what they wait on (children, remote calls,
// launches) by then, so this is their time to unwind; a stuck one never holds
// the exit.
inline constexpr std::chrono::milliseconds kTaskExitWait{1'000};

// Workers of each pool of calls that wait on a remote (network, git,
// database): calls past this many wait their turn there, never on the task pool.
inline constexpr std::size_t kRemoteThreads = 8;

// Routes calls by the command table. Thread-safe.
class Dispatcher {
public:
    // `task_threads` workers run the task commands, kRemoteThreads more each
    // kind of remote ones.
    Dispatcher(CommandTable table, AppHandle app, std::size_t task_threads,
               std::chrono::milliseconds exit_wait = kTaskExitWait);
    // Ends the tasks as end_tasks() does; after end_tasks() it has nothing left to wait for.
    ~Dispatcher();

    // Tasks not yet started are answered as cancelled; running ones get
    // `exit_wait` to end. One still running after that is left to finish on
    // its own, with the table it uses kept alive: false then, and the program
    // must end without destroying what that task may use.
    bool end_tasks();

    // Known name: answers at once (at-once commands) or starts the task that will
    // answer, and returns true. Unknown name: answers nothing, returns false.
    bool invoke_dispatch(Request&& request);

private:
    struct Core;
    class Pool;
    static void run(const Core& core, const CommandSpec& command, Request& request);

    std::shared_ptr<const Core> core_;
    // One per run kind but at_once, in RunKind's order.
    std::vector<std::unique_ptr<Pool>> pools_;
    std::chrono::milliseconds exit_wait_;
    bool left_running_ = false;
};

// What a front end calls for every request: dispatches it, and rejects an
// unknown name with "Command {name} not found".
void dispatch_call(Dispatcher& dispatcher, Request&& request);

}  // namespace kestrova::app
