#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "terminals/terminal_event.hpp"
#include "terminals/terminal_failure.hpp"

// What the terminal tests share: programs to run, a failure's text, and a
// sink that records a terminal's messages and lets a test wait for them.
namespace kestrova::terminals::testing {

// Only guards against a hang; every wait ends as soon as its condition holds.
inline constexpr auto kHangGuard = std::chrono::seconds(20);

inline platform::ProcessSpec program(std::vector<std::string> argv) {
    platform::ProcessSpec launch;
    launch.argv = std::move(argv);
    launch.env_set = {{"TERM", "xterm-256color"}, {"PS1", "$ "}};
    return launch;
}

// A bash without the user's start-up files, so its output is only ours.
inline platform::ProcessSpec plain_bash() { return program({"bash", "--norc", "--noprofile", "-i"}); }

// The text of the TerminalFailure `body` throws; empty when it throws none.
std::string failure_of(auto&& body) {
    try {
        body();
    } catch (const TerminalFailure& failure) {
        return failure.what();
    }
    return "";
}

struct SinkRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    std::vector<std::uint32_t> exits;
    std::vector<std::string> errors;
    // How often another page took the terminal up from this one.
    int taken = 0;
    bool accepting = true;
    bool released = false;

    // Waits until `done` holds (under the lock); false after the hang guard.
    template <class Done>
    bool wait(Done done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [&] { return done(*this); });
    }
    bool wait_output(const std::string& text) {
        return wait([&](const SinkRecord& r) { return r.output.find(text) != std::string::npos; });
    }
    bool wait_exit() {
        return wait([](const SinkRecord& r) { return !r.exits.empty() || !r.errors.empty(); });
    }
    // Every thread of the terminal has let go of its sink.
    bool wait_released() {
        return wait([](const SinkRecord& r) { return r.released; });
    }
    // Records the message; whether it is accepted, judged in the same step so
    // that a test that saw it recorded and then refuses refuses only later ones.
    bool add(const TerminalEvent& event) {
        std::lock_guard lock(mutex);
        if (const auto* bytes = std::get_if<TerminalOutput>(&event))
            output.append(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size());
        else if (const auto* exit = std::get_if<TerminalExit>(&event))
            exits.push_back(exit->code);
        else if (const auto* error = std::get_if<TerminalError>(&event))
            errors.push_back(error->message);
        else
            ++taken;
        changed.notify_all();
        return accepting;
    }
    std::string output_now() {
        std::lock_guard lock(mutex);
        return output;
    }
    void set_accepting(bool value) {
        std::lock_guard lock(mutex);
        accepting = value;
    }
};

class RecordingSink : public TerminalSink {
public:
    explicit RecordingSink(std::shared_ptr<SinkRecord> record) : record_(std::move(record)) {}
    ~RecordingSink() override {
        std::lock_guard lock(record_->mutex);
        record_->released = true;
        record_->changed.notify_all();
    }
    bool send(const TerminalEvent& event) override { return record_->add(event); }

private:
    std::shared_ptr<SinkRecord> record_;
};

// A sink and the record it writes into, which outlives it.
struct Recorder {
    std::shared_ptr<SinkRecord> record = std::make_shared<SinkRecord>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(record);
};

}  // namespace kestrova::terminals::testing
