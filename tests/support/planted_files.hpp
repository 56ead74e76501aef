// What someone else may leave under a name the program writes or reads, and
// how a test sees that the program neither followed nor read it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

// Bytes this process took in through read calls so far (all its threads).
inline std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

// A file of `size` bytes that begins with `head` and is a hole after it.
inline void plant_sparse_file(const std::filesystem::path& path, const std::string& head, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary) << head;
    std::filesystem::resize_file(path, size);
    std::filesystem::permissions(path, std::filesystem::perms(0600));
}

inline void plant_fifo(const std::filesystem::path& path) { ::mkfifo(path.c_str(), 0600); }

// Runs `work` on a thread; whether it ended within the bound of every wait.
// One that waits on the FIFO `fifo` for a partner past it gets one at both
// ends, so that it ends and the test goes on to fail.
inline bool ends_without_a_fifo_partner(const std::function<void()>& work, const std::filesystem::path& fifo) {
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(kWaitBound) == std::future_status::ready) {
        running.get();
        return true;
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    running.wait();
    if (reader >= 0) ::close(reader);
    try {
        running.get();
    } catch (...) {
    }
    return false;
}

}  // namespace kestrova::test_support
