#pragma once

// A remote that takes every connection and never says a word: what a server
// behind a broken proxy or a stalled host looks like to a client.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 256);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { hold(); });
    }
    ~SilentListener() { close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits, within a generous bound, until `count` connections came.
    bool wait_connections(std::size_t count) {
        return wait_until([&] {
            std::lock_guard lock(mutex_);
            return held_.size() >= count;
        });
    }

    // Closes the held connections and, until silence(), every later one as it
    // comes: the clients waiting end at once, and so do those still to come.
    void release() {
        std::lock_guard lock(mutex_);
        releasing_ = true;
        for (int held : held_) ::close(held);
        held_.clear();
    }
    void silence() {
        std::lock_guard lock(mutex_);
        releasing_ = false;
    }

    // Refuses further connections and closes the held ones: every client
    // still waiting ends at once.
    void close() {
        if (!thread_.joinable()) return;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        std::lock_guard lock(mutex_);
        for (int held : held_) ::close(held);
        held_.clear();
    }

private:
    void hold() {
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            if (releasing_)
                ::close(client);
            else
                held_.push_back(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<int> held_;
    bool releasing_ = false;
    std::thread thread_;
};

}  // namespace kestrova::test_support
