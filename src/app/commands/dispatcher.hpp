#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

// Routes calls by the command table. Thread-safe.
class Dispatcher {
public:
    // `task_threads` workers run the task commands.
    Dispatcher(CommandTable table, AppHandle app, std::size_t task_threads);
    // Waits for running tasks; tasks not yet started are answered as cancelled.
    ~Dispatcher();

    // Known name: answers at once (at-once commands) or starts the task that will
    // answer, and returns true. Unknown name: answers nothing, returns false.
    bool invoke_dispatch(Request&& request);

    const CommandTable& table() const { return table_; }

private:
    void run(const CommandSpec& command, Request& request) const;

    struct Pool;
    const CommandTable table_;
    AppHandle app_;
    std::unique_ptr<Pool> pool_;
};

// What a front end calls for every request: dispatches it, and rejects an
// unknown name with "Command {name} not found".
void dispatch_call(Dispatcher& dispatcher, Request&& request);

}  // namespace kestrova::app
