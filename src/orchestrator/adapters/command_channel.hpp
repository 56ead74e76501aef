#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

// The unbounded channel of command lines from a session to its adapter's
// writer thread. Sending never blocks, so it is safe under the Coordinator lock.
namespace kestrova::orchestrator {

struct CommandChannelState;

// The session's end. Move-only; destroying or closing it ends the channel
// for the receiver once the queued lines are taken.
class CommandSender {
public:
    CommandSender() = default;
    explicit CommandSender(std::shared_ptr<CommandChannelState> state) : state_(std::move(state)) {}
    CommandSender(CommandSender&&) noexcept = default;
    CommandSender& operator=(CommandSender&& other) noexcept;
    CommandSender(const CommandSender&) = delete;
    CommandSender& operator=(const CommandSender&) = delete;
    ~CommandSender() { close(); }

    // Queues one line; false when the receiver is gone (or this end is closed).
    bool send(std::string line);
    void close();

private:
    std::shared_ptr<CommandChannelState> state_;
};

// The writer thread's end.
class CommandReceiver {
public:
    explicit CommandReceiver(std::shared_ptr<CommandChannelState> state) : state_(std::move(state)) {}
    CommandReceiver(CommandReceiver&&) noexcept = default;
    CommandReceiver(const CommandReceiver&) = delete;
    CommandReceiver& operator=(const CommandReceiver&) = delete;
    ~CommandReceiver();

    // The next line in sending order; nullopt once the sender is gone and
    // nothing is left.
    std::optional<std::string> next();

private:
    std::shared_ptr<CommandChannelState> state_;
};

std::pair<CommandSender, CommandReceiver> command_channel();

}  // namespace kestrova::orchestrator
