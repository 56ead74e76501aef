#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/data_folders.hpp"
#include "platform/linux/errno_error.hpp"

namespace kestrova::platform {

namespace {

// A later start may race the first one between its lock and its listen, or
// meet it while it ends.
constexpr auto kConnectPatience = std::chrono::seconds(3);
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
// A peer that stalls must not hold the listener.
constexpr timeval kReadTimeout{2, 0};
constexpr std::size_t kMaxMessage = 256 * 1024;
// The running program's answer once it took a later start.
constexpr char kTaken = '1';

sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(addr.sun_path)) throw std::system_error(ENAMETOOLONG, std::generic_category(), text);
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

std::string encode(const SecondStart& start) {
    std::string message = start.cwd;
    for (const auto& arg : start.args) {
        message.push_back('\0');
        message += arg;
    }
    return message;
}

SecondStart decode(std::string_view message) {
    SecondStart start;
    auto cut = message.find('\0');
    start.cwd = message.substr(0, cut);
    while (cut != std::string_view::npos) {
        message.remove_prefix(cut + 1);
        cut = message.find('\0');
        start.args.emplace_back(message.substr(0, cut));
    }
    return start;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the running program took `self`: it answers with one byte once it
// has, and closes without it when it is ending.
bool handed_over(const std::filesystem::path& socket_path, const SecondStart& self, int& error) {
    const sockaddr_un addr = socket_address(socket_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno("socket");
    bool taken = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno;
    } else if (write_all(fd, encode(self))) {
        ::shutdown(fd, SHUT_WR);
        char byte = 0;
        ssize_t n = 0;
        do {
            n = ::read(fd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        taken = n == 1 && byte == kTaken;
        if (!taken) error = n < 0 ? errno : ECONNRESET;
    } else {
        error = errno;
    }
    ::close(fd);
    return taken;
}

std::optional<std::string> read_message(int fd) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof kReadTimeout);
    std::string message;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return message;
        message.append(buffer, static_cast<std::size_t>(n));
        if (message.size() > kMaxMessage) return std::nullopt;
    }
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& dir, std::string_view id,
                                                        const SecondStart& self, SecondStartHandler on_second) {
    const auto lock_path = dir / (std::string(id) + ".lock");
    const auto socket_path = dir / (std::string(id) + ".sock");
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    int lock_fd = -1;
    for (;;) {
        lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd < 0) throw_errno("open");
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
        int err = errno;
        ::close(lock_fd);
        if (err != EWOULDBLOCK) throw std::system_error(err, std::generic_category(), "flock");
        // The holder may not listen yet, or be ending (then it gives the lock up).
        if (handed_over(socket_path, self, err)) return nullptr;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::system_error(err, std::generic_category(), "connect");
        std::this_thread::sleep_for(kConnectRetry);
    }
    // We hold the lock, so any socket file left there is stale.
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        ::close(lock_fd);
        throw_errno("socket");
    }
    const sockaddr_un addr = socket_address(socket_path);
    const mode_t old_mask = ::umask(0077);
    int bound = ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 16) != 0) {
        int err = errno;
        ::close(listen_fd);
        ::close(lock_fd);
        throw std::system_error(err, std::generic_category(), "bind");
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path, std::move(on_second)));
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                               SecondStartHandler on_second)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      socket_path_(std::move(socket_path)),
      on_second_(std::move(on_second)),
      listener_([this] { accept_loop(); }) {}

SingleInstance::~SingleInstance() {
    closing_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
    listener_.join();
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    ::close(lock_fd_);
}

void SingleInstance::accept_loop() {
    while (true) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        // Only the same user may bring our window forward.
        std::optional<std::string> message = same_user(fd) ? read_message(fd) : std::nullopt;
        // An ending program takes no start: the later one runs by itself.
        if (message && !closing_) {
            try {
                on_second_(decode(*message));
            } catch (...) {
                // a failing callback must not end the listener
            }
            if (!closing_) (void)write_all(fd, std::string_view(&kTaken, 1));
        }
        ::close(fd);
    }
}

std::filesystem::path single_instance_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    auto dir = app_data_dir();
    create_private_dir(dir);
    return dir;
}

}  // namespace kestrova::platform
