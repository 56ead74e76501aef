#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// One running program per user: the first start holds a lock and listens on a
// Unix socket; a later start hands its command line and folder over and ends.
// A program gives both up as it begins to end (its SingleInstance is
// destroyed), and from then on a later start runs by itself.
namespace kestrova::platform {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

// Called on the listener's own thread, once per later start.
using SecondStartHandler = std::function<void(SecondStart)>;

class SingleInstance {
public:
    // Primary: takes the lock, listens and returns the running listener.
    // Secondary: hands `self` to the primary and returns nullptr once the
    // primary said it took it; the caller then ends. A primary that is ending
    // refuses it, and the lock is tried again. Throws std::system_error when
    // neither is possible.
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& dir, std::string_view id,
                                                   const SecondStart& self, SecondStartHandler on_second);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, SecondStartHandler on_second);
    void accept_loop();

    int lock_fd_;
    int listen_fd_;
    std::atomic<bool> closing_{false};
    std::filesystem::path socket_path_;
    SecondStartHandler on_second_;
    std::thread listener_;
};

// $XDG_RUNTIME_DIR when set, else the application data folder (created 0700).
std::filesystem::path single_instance_dir();

}  // namespace kestrova::platform
