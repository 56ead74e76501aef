#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/data_folder_lock.hpp"
#include "platform/data_folders.hpp"
#include "platform/linux/errno_error.hpp"
#include "platform/linux/program_ending.hpp"
#include "platform/private_file.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {

namespace {

// A peer that stalls must not hold the listener.
constexpr timeval kReadTimeout{2, 0};
constexpr std::size_t kMaxMessage = 256 * 1024;
// The running program's answer once it took a later start.
constexpr char kTaken = '1';

// The socket's address: its path, or, past the system's limit on a socket's
// name (a long home folder), the same name reached through the folder held
// open at `dir_fd`, which is short whatever the folder's path.
sockaddr_un socket_address(int dir_fd, const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof(addr.sun_path))
        text = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + path.filename().string();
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

// The user of the process at the other end of a Unix socket; -1 when the
// system does not say.
uid_t peer_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.uid : static_cast<uid_t>(-1);
}

// Waits, at most until `until`, for `fd` to be ready for `events` (or to
// fail, which the next call then says).
bool ready_by(int fd, short events, StartDeadline until) {
    using namespace std::chrono;
    for (;;) {
        const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
        pollfd polled{fd, events, 0};
        const int n = ::poll(&polled, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
        if (n == 0 && left <= 0) return false;
    }
}

// A running program answers at once; one that does not (stopped, or deep in
// swap) is waited for with a word, until the start's deadline.
bool ready(int fd, short events, StartWait& wait) {
    if (ready_by(fd, events, std::min(std::chrono::steady_clock::now() + kStartRetry, wait.deadline()))) return true;
    wait.tell();
    return ready_by(fd, events, wait.deadline());
}

bool write_all(int fd, std::string_view data, StartWait& wait) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && ready(fd, POLLOUT, wait)) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the running program took `self`: it answers with one byte once it
// has, and closes without it when it is ending. A program that has not
// answered by the deadline did not take it; nor did one whose backlog is
// full.
bool handed_over(int dir_fd, const std::filesystem::path& socket_path, const SecondStart& self, StartWait& wait) {
    const sockaddr_un addr = socket_address(dir_fd, socket_path);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) throw_errno("socket");
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // Our folder, our command line and working folder: for no one else.
    if (const auto peer = peer_user(fd.get()); peer != ::getuid())
        throw DataFolderError("Quem atende em " + socket_path.string() + " é outro usuário (uid " +
                              std::to_string(peer) +
                              "), não um Kestrova seu; nada foi enviado a ele. Apague esse arquivo e abra o Kestrova "
                              "de novo.");
    if (!write_all(fd.get(), encode(self), wait)) return false;
    ::shutdown(fd.get(), SHUT_WR);
    char byte = 0;
    for (;;) {
        if (!ready(fd.get(), POLLIN, wait)) return false;
        const ssize_t n = ::read(fd.get(), &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n == 1 && byte == kTaken;
    }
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

// What is in a folder only this user may write in is trusted as ours: the
// socket, and the serve address with its token.
bool private_folder(const char* path) {
    struct stat status {};
    return ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& dir, std::string_view id,
                                                        const SecondStart& self, StartDeadline deadline,
                                                        const StartWaiting& waiting) {
    const auto lock_path = dir / (std::string(id) + ".lock");
    const auto socket_path = dir / (std::string(id) + ".sock");
    Fd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) throw_errno("open");
    StartWait wait(deadline, waiting);
    Fd lock_fd;
    for (;;) {
        lock_fd = private_file_open(lock_path);
        if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK) throw_errno("flock");
        lock_fd.reset();
        if (handed_over(dir_fd.get(), socket_path, self, wait)) return nullptr;
        // The holder is ending, does not listen yet (it may be waiting for
        // the program before it), or does not answer: it lets go or answers
        // soon, or keeps the data folders past the deadline.
        wait.again(data_folder_busy(app_data_dir()));
    }
    // We hold the lock, so a socket of ours left there is stale: a later
    // start that finds none waits until this one listens.
    if (private_name_taken(socket_path, true)) ::unlink(socket_path.c_str());
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock_fd), std::move(dir_fd), socket_path));
}

SingleInstance::SingleInstance(Fd lock_fd, Fd dir_fd, std::filesystem::path socket_path)
    : lock_fd_(std::move(lock_fd)), dir_fd_(std::move(dir_fd)), socket_path_(std::move(socket_path)) {}

void SingleInstance::listen(SecondStartHandler on_second) {
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw_errno("socket");
    const sockaddr_un addr = socket_address(dir_fd_.get(), socket_path_);
    const mode_t old_mask = ::umask(0077);
    int bound = ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 16) != 0) {
        int err = errno;
        ::close(listen_fd);
        ::unlink(socket_path_.c_str());
        throw std::system_error(err, std::generic_category(), "bind");
    }
    listen_fd_ = listen_fd;
    on_second_ = std::move(on_second);
    listener_ = std::thread([this] { accept_loop(); });
}

SingleInstance::~SingleInstance() {
    closing_ = true;
    if (listener_.joinable()) {
        ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
        listener_.join();
        ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
    }
}

bool SingleInstance::taking() const { return !closing_ && !program_ending(); }

void SingleInstance::accept_loop() {
    while (true) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        // Only the same user may bring our window forward.
        std::optional<std::string> message = peer_user(fd) == ::getuid() ? read_message(fd) : std::nullopt;
        // An ending program takes no start: the later one runs by itself.
        if (message && taking()) {
            bool taken = false;
            try {
                taken = on_second_(decode(*message));
            } catch (...) {
                // a failing callback must not end the listener
            }
            // Looked at again: the program may have begun to end meanwhile,
            // or been sent an ending signal that has not marked it yet (the
            // later start tries again). In this order: a signal under way
            // that is through by the second look has marked the program.
            if (taken && !ending_signal_under_way() && taking()) (void)::send(fd, &kTaken, 1, MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

std::filesystem::path single_instance_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && private_folder(runtime)) return runtime;
    auto dir = app_data_dir();
    data_dir_own(dir);
    return dir;
}

}  // namespace kestrova::platform
