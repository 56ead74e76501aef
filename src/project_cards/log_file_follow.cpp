#include "project_cards/log_file_follow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "base/utf8.hpp"
#include "platform/process.hpp"

namespace kestrova::project_cards {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kStartTail = 65536;
constexpr std::size_t kRoundBytes = 1 << 20;
constexpr auto kIdle = 400ms;

// Reads up to `limit` bytes at `offset`; a read error counts as nothing read.
std::string read_at(int fd, std::uint64_t offset, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd, bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The first byte after the first line feed at or after `from` (the end when none).
std::uint64_t first_whole_line(int fd, std::uint64_t from) {
    for (std::uint64_t at = from;;) {
        const std::string chunk = read_at(fd, at, 8192);
        if (chunk.empty()) return at;
        if (auto end = chunk.find('\n'); end != std::string::npos) return at + end + 1;
        at += chunk.size();
    }
}

// Non-blocking, so a FIFO at the path cannot hold the follower in open().
platform::Fd open_read(const std::string& path) {
    return platform::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// One follower's position in the file and the text after its last line feed.
class FileFollower {
public:
    FileFollower(std::string path, LogCard card) : path_(std::move(path)), card_(std::move(card)) {}

    // One round; whether anything was read. The file is open only inside it,
    // so the writer may rename or delete it.
    bool round() {
        struct stat info {};
        if (::stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            if (!waiting_noted_) log_card_mark(*card_, "aguardando o arquivo " + path_);
            waiting_noted_ = true;
            position_ = 0;
            partial_.clear();
            first_round_ = false;
            return false;
        }
        waiting_noted_ = false;
        const auto listed = static_cast<std::uint64_t>(info.st_size);
        const platform::Fd fd = open_read(path_);
        // There but not readable for now (its permissions, a lease): the place
        // is kept, so its lines are not read twice when it opens again.
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            if (std::exchange(first_round_, false) && listed > kStartTail) position_ = listed - kStartTail;
            return false;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (std::exchange(first_round_, false)) {
            if (size > kStartTail) {
                partial_.clear();
                position_ = first_whole_line(fd.get(), size - kStartTail);
            }
        } else if (size < position_) {
            log_card_mark(*card_, "arquivo truncado ou trocado; lendo do início");
            partial_.clear();
            position_ = 0;
        }
        if (size <= position_) return false;
        const std::string bytes = read_at(fd.get(), position_, kRoundBytes);
        if (bytes.empty()) return false;
        position_ += bytes.size();
        take(utf8_lossy(bytes));
        return true;
    }

private:
    void take(const std::string& text) {
        partial_ += text;
        std::size_t start = 0;
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
            log_card_append(*card_, std::string_view(partial_).substr(start, end + 1 - start));
            start = end + 1;
        }
        partial_.erase(0, start);
        if (partial_.size() > kLogPendingBytes) {
            log_card_append(*card_, partial_);
            partial_.clear();
        }
    }

    std::string path_;
    LogCard card_;
    std::uint64_t position_ = 0;
    std::string partial_;
    bool first_round_ = true;
    bool waiting_noted_ = false;
};

}  // namespace

void log_file_follow(std::string path, LogCard card, StopFlag stop) {
    FileFollower follower(std::move(path), std::move(card));
    while (!*stop)
        if (!follower.round()) std::this_thread::sleep_for(kIdle);
}

}  // namespace kestrova::project_cards
