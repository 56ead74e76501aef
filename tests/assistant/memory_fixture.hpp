#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/memory_supervisor.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

// A throwaway home for the memory tests: ai-memory's data folder, a private
// temporary folder and a free server address of this test only, and the Node
// stand-in of the ai-memory program.
namespace kestrova::assistant::testing {

namespace fs = std::filesystem;

using test_support::wait_until;

inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

using test_support::read_text;
using test_support::write_text;

inline fs::path standin_exe() { return test_support::tests_dir() / "fixtures" / "ai-memory" / "ai-memory"; }

class MemoryHome : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"AI_MEMORY_AUTH_TOKEN", "LOCALAPPDATA"}) home_.unset(name);
        home_.set("AI_MEMORY_DATA_DIR", data_dir().string());
        home_.set("AI_MEMORY_SERVER_URL", address());
        fs::create_directories(temp_dir());
        home_.set("TMPDIR", temp_dir().string());
    }

    fs::path data_dir() const { return home_.root() / "memoria"; }
    fs::path temp_dir() const { return home_.root() / "tmp"; }
    std::string bind() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string address() const { return "http://" + bind(); }
    fs::path env_file() const { return home_.home() / ".config" / "ai-memory" / "env"; }

    // The stand-in as the data folder's ai-memory, its folder initialised.
    fs::path place_standin() {
        fs::create_directories(data_dir());
        fs::copy_file(standin_exe(), data_dir() / "ai-memory", fs::copy_options::overwrite_existing);
        fs::permissions(data_dir() / "ai-memory", fs::perms::owner_all);
        return data_dir() / "ai-memory";
    }

    // A user manager as `systemctl --user` shows it: a stand-in first on PATH
    // that answers show, daemon-reload, start and restart, remembers enable
    // for is-enabled, and logs each call's arguments.
    void user_manager_standin() {
        const fs::path bin = home_.root() / "systemd";
        write_text(bin / "systemctl",
                   "#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "echo \"$*\" >> \"$dir/calls.log\"\n"
                   "case \"$2\" in\n"
                   "  show|daemon-reload|start|restart) exit 0 ;;\n"
                   "  enable) : > \"$dir/enabled\"; exit 0 ;;\n"
                   "  is-enabled) if [ -e \"$dir/enabled\" ]; then echo enabled; exit 0; fi; echo disabled; exit 1 ;;\n"
                   "esac\n"
                   "exit 1\n");
        fs::permissions(bin / "systemctl", fs::perms::owner_all);
        home_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    }
    std::string systemctl_calls() const { return read_text(home_.root() / "systemd" / "calls.log"); }

    // What the stand-in wrote when it last started serving.
    nlohmann::json served() const {
        const auto text = read_text(data_dir() / "serve.json");
        return nlohmann::json::parse(text, nullptr, false);
    }
    bool serving_pid(int pid) const {
        const auto now = served();
        return now.is_object() && now["pid"] == pid;
    }

    TempHome home_;
    std::uint16_t port_ = free_port();
    // The test's own keeper of a supervised server, ended before the home goes.
    MemorySupervisor supervisor_;
};

}  // namespace kestrova::assistant::testing
