/*
 * Stands in for the page, so that a test can call terminal commands through a dispatcher and see
 * what comes back. Each call gets a fresh id, under which reply() files the answer and wakes the
 * waiting call(). Channel messages go to one record per channel instead, which the test inspects
 * or waits on. One mutex guards the id counter and both maps.
 */
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands/dispatcher.hpp"
#include "app/frontend.hpp"
#include "terminal_test_support.hpp"
#include "terminals/terminal_commands.hpp"
#include "wiring/launch_services.hpp"

namespace kestrova::terminals::testing {

// The terminal commands over the program's launch port.
inline app::CommandTable terminal_table() {
    app::CommandTable table;
    table.add(terminal_commands(wiring::launch_services()));
    return table;
}

// A page as the command layer sees it: call replies, and each channel's
// messages turned back into a terminal's output, exits and errors.
class ChannelFrontend : public app::Frontend {
public:
    void reply(app::CallRef call, app::Reply reply) override {
        std::lock_guard lock(mutex_);
        replies_[call.id] = std::move(reply);
        changed_.notify_all();
    }
    void emit(std::string_view, std::string) override {}
    bool page_open() override { return true; }
    // The record is filled after the frontend's lock is released; channel_record() holds it only
    // for the lookup.
    bool send(app::ChannelRef channel, std::uint64_t, app::ChannelMessage message) override {
        auto record = channel_record(channel.id);
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&message)) return record->add(TerminalOutput{*bytes});
        const auto value = nlohmann::json::parse(std::get<std::string>(message));
        if (value.at("type") == "exit") return record->add(TerminalExit{value.at("code").get<std::uint32_t>()});
        if (value.at("type") == "taken") return record->add(TerminalTaken{});
        // Whatever is neither exit nor taken counts as an error, and at() throws if it has no
        // message.
        return record->add(TerminalError{value.at("message").get<std::string>()});
    }

    std::shared_ptr<SinkRecord> channel_record(std::uint64_t channel) {
        std::lock_guard lock(mutex_);
        // A new channel starts as a null pointer and is filled here, so the test and send() share
        // one record whichever asks first.
        auto& record = channels_[channel];
        if (!record) record = std::make_shared<SinkRecord>();
        return record;
    }

    // Calls a command and waits for its one reply.
    app::Reply call(app::Dispatcher& dispatcher, std::string name, nlohmann::json args) {
        std::uint64_t id;
        {
            // The lock ends before the dispatch, because reply() takes the same mutex.
            std::lock_guard lock(mutex_);
            id = ++next_id_;
        }
        app::dispatch_call(dispatcher, app::Request{std::move(name), std::move(args), app::Responder(*this, {1, id})});
        std::unique_lock lock(mutex_);
        // The predicate looks in the map first, so a reply that came before this wait is not
        // missed. Running out of time gives a reply that is not ok.
        if (!changed_.wait_for(lock, kHangGuard, [&] { return replies_.contains(id); })) return {false, "no reply"};
        return replies_[id];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, app::Reply> replies_;
    std::map<std::uint64_t, std::shared_ptr<SinkRecord>> channels_;
};

}  // namespace kestrova::terminals::testing
