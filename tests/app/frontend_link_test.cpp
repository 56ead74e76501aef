// What the back end's threads do to a front end at the end of the program:
// nothing once it has gone, and its owner's let-go waits for a call under way.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_handle.hpp"
#include "app/channel.hpp"
#include "app/commands/responder.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::app {
namespace {

using nlohmann::json;
using testing::RecordingFrontend;

// The handle, a channel and a reply a thread still holds when the program's
// front end is destroyed (as serve mode's is when run_serve returns): each
// reaches nothing, where a call would land in a destroyed object.
TEST(FrontendLink, NothingReachesAFrontEndThatIsGone) {
    // The storage stays, so a call through a dead reference is caught as the
    // abort ("pure virtual method called") the program met, not a later fault.
    alignas(RecordingFrontend) unsigned char storage[sizeof(RecordingFrontend)];
    auto* frontend = new (storage) RecordingFrontend;
    const AppHandle app(*frontend);
    const auto channel = Channel::open(*frontend, {1, 1});
    Responder reply(*frontend, {1, 2});
    frontend->~RecordingFrontend();

    app.emit("kestrova-log", json{{"card", "log-1"}});
    app.emit_json_text("kestrova-agent", "{}");
    EXPECT_FALSE(channel->send(json{{"type", "output"}}));
    EXPECT_FALSE(channel->delivers());
    reply.resolve("null");
    EXPECT_TRUE(reply.answered());
}

// A front end whose emit waits until the test lets it return.
class HeldFrontend : public RecordingFrontend {
public:
    void emit(std::string_view event, std::string payload) override {
        if (event == "kestrova-board") {
            entered.count_down();
            release.wait();
            returned = true;
        }
        RecordingFrontend::emit(event, std::move(payload));
    }
    std::latch entered{1};
    std::latch release{1};
    std::atomic<bool> returned{false};
};

// The owner lets the front end go while a thread is inside one of its calls:
// the let-go returns only after that call did, and later calls reach nothing.
TEST(FrontendLink, LettingGoWaitsForTheCallUnderWay) {
    HeldFrontend frontend;
    const AppHandle app(frontend);
    std::thread emitting([&] { app.emit("kestrova-board", json::object()); });
    frontend.entered.wait();

    std::atomic<bool> let_go{false};
    bool call_over_first = false;
    std::thread owner([&] {
        frontend.link()->let_go();
        call_over_first = frontend.returned;
        let_go = true;
    });
    // Once the let-go has begun, a new emit reaches nothing.
    EXPECT_TRUE(test_support::wait_until([&] {
        const auto before = frontend.events().size();
        app.emit("kestrova-log", json::object());
        return frontend.events().size() == before;
    }));
    EXPECT_FALSE(let_go);
    frontend.release.count_down();
    owner.join();
    emitting.join();
    EXPECT_TRUE(call_over_first);
    EXPECT_EQ(frontend.events().back().first, "kestrova-board");
}

}  // namespace
}  // namespace kestrova::app
