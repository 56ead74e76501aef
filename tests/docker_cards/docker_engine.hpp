#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "tests/support/wait_until.hpp"

// One private Docker engine for the whole suite: Debian's dockerd with its
// own data root, exec root and socket (no bridge, no iptables), an image
// imported from busybox-static, a loopback registry, and a HOME whose
// docker CLI finds a stand-in compose plugin.
namespace kestrova::project_cards::test {

namespace fs = std::filesystem;

inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

using test_support::wait_until;

inline bool port_open(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

inline bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

class DockerEngine {
public:
    DockerEngine() {
        std::string pattern = (fs::temp_directory_path() / "kestrova-docker-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(home() / ".docker" / "cli-plugins");
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("DOCKER_HOST", ("unix://" + (root_ / "docker.sock").string()).c_str(), 1);
        // Debian's client, not another one that may sit in /usr/local/bin.
        ::setenv("PATH", "/usr/bin:/bin:/usr/sbin:/sbin", 1);

        platform::ProcessSpec daemon;
        daemon.argv = {"/usr/sbin/dockerd",
                       "--data-root",
                       (root_ / "data").string(),
                       "--exec-root",
                       (root_ / "exec").string(),
                       "--pidfile",
                       (root_ / "docker.pid").string(),
                       "-H",
                       std::getenv("DOCKER_HOST"),
                       "--bridge=none",
                       "--iptables=false"};
        daemon.stdout_mode = platform::Stdio::null;
        daemon.stderr_mode = platform::Stdio::null;
        try {
            dockerd_.emplace(platform::spawn_process(daemon));
        } catch (const std::exception& e) {
            failure_ = e.what();
            return;
        }
        if (!wait_until([] { return sh("docker version >/dev/null 2>&1"); })) {
            failure_ = "dockerd não respondeu";
            return;
        }
        const fs::path rootfs = root_ / "rootfs";
        fs::create_directories(rootfs / "bin");
        fs::copy_file("/bin/busybox", rootfs / "bin" / "busybox");
        if (!sh("tar -C '" + rootfs.string() + "' -c . | docker import - kestrova-busybox:1 >/dev/null")) {
            failure_ = "docker import falhou";
            return;
        }
        registry_port_ = free_port();
        std::ofstream(root_ / "registry.yml")
            << "version: 0.1\nstorage:\n  filesystem:\n    rootdirectory: " << (root_ / "registry").string()
            << "\nhttp:\n  addr: 127.0.0.1:" << registry_port_ << "\n";
        platform::ProcessSpec registry;
        registry.argv = {"docker-registry", "serve", (root_ / "registry.yml").string()};
        registry.stdout_mode = platform::Stdio::null;
        registry.stderr_mode = platform::Stdio::null;
        registry_.emplace(platform::spawn_process(registry));
        if (!wait_until([&] { return port_open(registry_port_); })) failure_ = "docker-registry não respondeu";
    }

    ~DockerEngine() {
        if (registry_) platform::stop_child_process(*registry_, {1, std::chrono::milliseconds(1)});
        if (dockerd_) {
            sh("docker ps -aq | xargs -r docker rm -f >/dev/null 2>&1");
            dockerd_->signal(SIGTERM);
            platform::stop_child_process(*dockerd_, {600, std::chrono::milliseconds(50)});
        }
        sh("umount -R '" + root_.string() + "/data' 2>/dev/null; umount -R '" + root_.string() + "/exec' 2>/dev/null");
        std::error_code error;
        fs::remove_all(root_, error);
    }

    // Empty when the engine runs, else why it does not.
    const std::string& failure() const { return failure_; }
    fs::path root() const { return root_; }
    fs::path home() const { return root_ / "home"; }
    std::string registry() const { return "127.0.0.1:" + std::to_string(registry_port_); }

private:
    fs::path root_;
    std::optional<platform::ChildProcess> dockerd_;
    std::optional<platform::ChildProcess> registry_;
    std::uint16_t registry_port_ = 0;
    std::string failure_;
};

}  // namespace kestrova::project_cards::test
