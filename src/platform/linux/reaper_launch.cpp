#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/build_tree.hpp"
#include "platform/linux/child_launch.hpp"
#include "platform/linux/file_actions.hpp"
#include "platform/linux/launch_keeper.hpp"
#include "platform/linux/reaper_protocol.hpp"

namespace kestrova::platform {

struct ReaperLink {
    Fd channel;
    std::uint64_t kept = 0;  // the reaper's name with the keeper
};

namespace {

using Clock = std::chrono::steady_clock;

const std::string& reaper_program() {
    static const std::string path = helper_program(reaper::kProgramName).string();
    return path;
}

// Without its reaper the program can start nothing: the error names it,
// whatever a caller takes of it (its text or its code's message).
class MissingReaper : public std::error_category {
public:
    const char* name() const noexcept override { return "kestrova-reaper"; }
    std::string message(int) const override {
        return fmt::format(
            "O Kestrova está incompleto: não há um {} executável em {}, sem o qual nenhum programa é iniciado. "
            "Instale o Kestrova de novo.",
            reaper::kProgramName, reaper_program());
    }
};

const MissingReaper missing_reaper;
// Its one code, which is no errno: callers that look for ENOENT (a tool not
// installed) must not take it for that.
constexpr int kReaperMissing = 1;

bool write_whole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// One record from the reaper: its size when whole, 0 once the reaper is
// gone, -1 when none is there yet (without waiting) or on an error.
ssize_t record_read(int channel, reaper::Record& record, bool wait) {
    ssize_t n;
    do {
        n = ::recv(channel, &record, sizeof record, wait ? 0 : MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN) return 0;
    return n;
}

}  // namespace

std::optional<std::string> SessionKiller::kill() const {
    if (!link_ || !link_->channel) return std::nullopt;
    const char request = reaper::kEndRequest;
    // A full socket already holds a request; a closed one, a launch that ended.
    std::optional<std::string> error;
    if (::send(link_->channel.get(), &request, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        if (errno == EPIPE || errno == ECONNRESET) return std::nullopt;
        if (errno != EAGAIN) error = std::system_category().message(errno);
    }
    // Not asked or not answering, it is killed within the bound all the same.
    keeper_end_asked(link_->kept);
    return error;
}

LaunchReaper::LaunchReaper(pid_t reaper, std::uint64_t kept, Fd channel, bool detached)
    : reaper_(reaper),
      link_(std::make_shared<const ReaperLink>(ReaperLink{std::move(channel), kept})),
      detached_(detached) {}

LaunchReaper::LaunchReaper(LaunchReaper&& other) noexcept
    : reaper_(std::exchange(other.reaper_, -1)),
      link_(std::move(other.link_)),
      detached_(other.detached_),
      status_(other.status_) {}

LaunchReaper::~LaunchReaper() {
    if (reaper_ > 0) end();
}

int LaunchReaper::exit_fd() const { return link_->channel.get(); }

void LaunchReaper::reaper_reap() {
    int status = 0;
    pid_t reaped;
    // A detached launch's reaper stays while what the launch left runs.
    if (detached_)
        reaped = ::waitpid(reaper_, &status, WNOHANG);
    else
        while ((reaped = ::waitpid(reaper_, &status, 0)) < 0 && errno == EINTR) {
        }
    // A reaper killed before it ended its launch left it to this program,
    // which ends it before this returns.
    if (reaped == 0)
        keeper_let_go(link_->kept);
    else
        keeper_reaped(link_->kept, status);
    reaper_ = -1;
    // A reaper that ended without a word was killed itself, and its launch with it.
    if (!status_) status_ = status;
}

std::optional<int> LaunchReaper::exit_status(std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    while (!status_ && reaper_ > 0) {
        int wait_ms = -1;
        if (timeout)
            wait_ms = static_cast<int>(
                std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd ended{exit_fd(), POLLIN, 0};
        const int ready = ::poll(&ended, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        reaper::Record record{};
        const ssize_t n = record_read(exit_fd(), record, false);
        if (n == sizeof record && record.kind == reaper::Kind::exited) status_ = record.value;
        if (n == 0) reaper_reap();
    }
    return status_;
}

// The wait below is bounded by the keeper, which kills a reaper that does
// not answer.
void LaunchReaper::end() {
    if (reaper_ <= 0) return;
    killer().kill();
    reaper::Record record{};
    // The records left, up to the reaper's exit: it leaves once all is gone.
    for (ssize_t n; (n = record_read(exit_fd(), record, true)) > 0;)
        if (n == sizeof record && record.kind == reaper::Kind::exited && !status_) status_ = record.value;
    reaper_reap();
}

LaunchStart launch_start(FileActions& actions, const ProcessSpec& launch, const std::string& program, int kept,
                         bool terminal) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    Fd ours(pair[0]);
    const int channel = 3 + kept;
    {
        const Fd theirs(pair[1]);
        actions.inherit(theirs.get(), channel, channel + 2);
        // The program, its arguments and its environment reach the reaper in
        // a file, so that its own command line and environment hold none.
        const Fd command(::memfd_create("kestrova-launch", MFD_CLOEXEC));
        if (!command) throw std::system_error(errno, std::generic_category(), "memfd_create");
        std::string text = std::to_string(launch.argv.size()) + '\0' + program + '\0';
        for (const auto& arg : launch.argv) text.append(arg).push_back('\0');
        for (const auto& entry : child_environment(launch)) text.append(entry).push_back('\0');
        if (!write_whole(command.get(), text) || ::lseek(command.get(), 0, SEEK_SET) != 0)
            throw std::system_error(errno, std::generic_category(), "memfd");
        actions.inherit(command.get(), channel + 1, channel + 2);
    }
    if (launch.cwd) ::posix_spawn_file_actions_addchdir_np(actions.get(), launch.cwd->c_str());
    // No other descriptor of ours leaks into the reaper, CLOEXEC or not.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), channel + 2);

    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t empty;
    sigemptyset(&empty);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &empty);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv = {reaper_program(),     std::to_string(channel),     std::to_string(kept),
                                     terminal ? "1" : "0", launch.detached ? "0" : "1", std::to_string(::getpid())};
    std::vector<char*> argv_ptrs = pointers(argv);
    char* no_environment[] = {nullptr};
    KeptReaper started;
    const int rc = keeper_spawn(
        [&](pid_t& pid) {
            return ::posix_spawn(&pid, argv.front().c_str(), actions.get(), &attr, argv_ptrs.data(), no_environment);
        },
        started);
    ::posix_spawnattr_destroy(&attr);
    actions.started();
    if (rc != 0) {
        // The exec's error or the folder's: which one, the reaper file tells.
        if (::access(argv.front().c_str(), X_OK) != 0) throw std::system_error(kReaperMissing, missing_reaper);
        throw std::system_error(rc, std::generic_category(), program);
    }

    // Ends and reaps the reaper if the start fails from here on.
    LaunchReaper reaper(started.pid, started.id, std::move(ours), launch.detached);
    reaper::Record record{};
    keeper_start_awaited(started.id);
    const ssize_t n = record_read(reaper.exit_fd(), record, true);
    keeper_answered(started.id);
    if (n == sizeof record && record.kind == reaper::Kind::started) return {record.value, std::move(reaper)};
    const int error = n == sizeof record && record.kind == reaper::Kind::failed ? record.value : EIO;
    throw std::system_error(error, std::generic_category(), program);
}

}  // namespace kestrova::platform
