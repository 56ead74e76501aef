#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "platform/process.hpp"
#include "temp_home.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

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

// A start that meets the first one as it ends is not taken over: once the
// first has let go, it runs by itself.
TEST(SingleInstance, AStartMetWhileTheFirstEndsRunsByItself) {
    TempHome home;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto primary =
        kp::SingleInstance::acquire(kp::single_instance_dir(), "com.kestrova.workspace", {}, [&](kp::SecondStart) {
            entered.set_value();
            released.wait();
        });
    ASSERT_TRUE(primary);
    auto peer = std::async(std::launch::async, [&] { return run_peer(home.root()); });
    ASSERT_EQ(entered.get_future().wait_for(kestrova::test_support::kWaitBound), std::future_status::ready);

    std::thread ending([&] { primary.reset(); });
    // The first has begun to end once its socket takes no more connections.
    const std::string socket_path = (home.runtime() / "com.kestrova.workspace.sock").string();
    EXPECT_TRUE(kestrova::test_support::wait_until([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(fd);
        return refused;
    }));
    release.set_value();
    ending.join();
    EXPECT_EQ(peer.get(), 3);
}
