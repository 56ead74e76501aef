#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <future>

#include "platform/process.hpp"
#include "temp_home.hpp"
#include "tests/support/test_paths.hpp"

namespace kp = kestrova::platform;

namespace {

int run_peer(const std::filesystem::path& cwd) {
    kp::ProcessSpec launch;
    launch.argv = {kestrova::test_support::single_instance_peer().string(), "--abrir", "pasta com espaço"};
    launch.cwd = cwd;
    auto peer = kp::spawn_process(launch);
    int status = peer.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleInstance, SecondStartHandsOverAndEnds) {
    TempHome home;
    std::promise<kp::SecondStart> received;
    auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), "com.kestrova.workspace", {},
                                               [&](kp::SecondStart start) { received.set_value(start); });
    ASSERT_TRUE(primary);
    EXPECT_EQ(kp::single_instance_dir(), home.runtime());

    EXPECT_EQ(run_peer(home.root()), 0);
    auto future = received.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto start = future.get();
    EXPECT_EQ(start.cwd, home.root().string());
    EXPECT_EQ(start.args, (std::vector<std::string>{kestrova::test_support::single_instance_peer().string(), "--abrir",
                                                    "pasta com espaço"}));
}

TEST(SingleInstance, NextStartAfterTheFirstEndedRunsAlone) {
    TempHome home;
    home.unset("XDG_RUNTIME_DIR");  // falls back to the application data folder
    const auto dir = kp::single_instance_dir();
    EXPECT_EQ(dir, home.data() / "com.kestrova.workspace");
    kp::SingleInstance::acquire(dir, "com.kestrova.workspace", {}, [](auto) {}).reset();
    EXPECT_EQ(run_peer(home.root()), 3);
}
