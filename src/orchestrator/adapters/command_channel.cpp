/*
 * Passes lines between two ends that share one mutex-guarded state, each end marking there when it
 * goes. The sender queues and wakes the receiver, which sleeps until a line or the closing
 * arrives.
 */
#include "orchestrator/adapters/command_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrova::orchestrator {

struct CommandChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool sender_open = true;
    bool receiver_open = true;
};

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
    if (this != &other) {
        // The channel held so far is closed first, or its receiver would wait for ever.
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool CommandSender::send(std::string line) {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_open) return false;
        state_->lines.push_back(std::move(line));
    }
    state_->ready.notify_one();
    return true;
}

void CommandSender::close() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_open = false;
    }
    state_->ready.notify_one();
    // With the state let go, a second close() does nothing and send() returns false.
    state_.reset();
}

CommandReceiver::~CommandReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_open = false;
    // The sender may keep the state alive, so lines nobody will read are freed now.
    state_->lines.clear();
}

std::optional<std::string> CommandReceiver::next() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->lines.empty() || !state_->sender_open; });
    // Lines are tested before the closing, so those queued before close() still come out.
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
}

std::pair<CommandSender, CommandReceiver> command_channel() {
    auto state = std::make_shared<CommandChannelState>();
    return {CommandSender(state), CommandReceiver(state)};
}

}  // namespace kestrova::orchestrator
