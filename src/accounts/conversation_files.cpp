/*
 * Copies conversation files and folders so that the target name holds either the old file or the
 * complete new one. Each file copy, single or from one of the two folder walks, ends in
 * copy_open_file, which fills a partial file beside the target and renames it into place. The
 * walks judge entries by symlink_status, so links are neither followed nor copied. The target's
 * parent has to exist first, which dirs_below and real_dir see to, since the file copy itself
 * makes no folders.
 */
#include "accounts/conversation_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialExtension = "kestrova-partial";
constexpr std::size_t kCopyBuffer = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; whether the close succeeded.
    bool close() {
        // The number is given up before closing, so the destructor cannot close it a second time
        // once the system may have reused it.
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool later_or_same(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The configuration folder the user named may itself be a link; what lies below it never is.
bool config_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::status(dir, ec))) return true;
    fs::create_directories(dir, ec);
    return !ec && fs::is_directory(fs::status(dir, ec));
}

// Copies an open regular file over `target`; a missing or older target only when asked.
bool copy_open_file(int in, const struct stat& from, const fs::path& target, bool only_newer) {
    struct stat to {};
    // A failed lstat counts as a missing target and goes on. Anything there but a regular file, a
    // link included, refuses the copy, and with only_newer so does a target of equal or later
    // time.
    if (::lstat(target.c_str(), &to) == 0 &&
        (!S_ISREG(to.st_mode) || (only_newer && later_or_same(to.st_mtim, from.st_mtim))))
        return false;
    fs::path partial = target;
    partial.replace_extension(kPartialExtension);
    ::unlink(partial.c_str());
    // O_EXCL needs the name to be free, hence the unlink just before of a partial left by an
    // interrupted copy.
    Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return false;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return false;
    }
    // The copy takes over the source's modification time, so a repeated only_newer run finds equal
    // times and skips the file.
    const timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(out.get(), times) != 0 || !out.close()) return false;
    return ::rename(partial.c_str(), target.c_str()) == 0;
}

bool file_copy(const fs::path& source, const fs::path& target, bool only_newer) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the type is then asked of the opened
    // descriptor, so a swap of the path in between changes nothing.
    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat from {};
    if (in.get() < 0 || ::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
    return copy_open_file(in.get(), from, target, only_newer);
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    const auto canonical = [](const fs::path& path) {
        std::error_code ec;
        fs::path resolved = fs::canonical(path, ec);
        return ec ? path : resolved;
    };
    return canonical(a) == canonical(b);
}

bool real_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(dir, ec))) return true;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    // Something may have made the folder between the check and mkdir; EEXIST is accepted only if a
    // real folder is there now.
    return errno == EEXIST && fs::is_directory(fs::symlink_status(dir, ec));
}

bool dirs_below(const fs::path& config, const fs::path& relative) {
    if (!config_dir(config)) return false;
    fs::path dir = config;
    for (const auto& part : relative) {
        dir /= part;
        if (!real_dir(dir)) return false;
    }
    return true;
}

bool file_copy_replacing(const fs::path& source, const fs::path& target) { return file_copy(source, target, false); }

bool file_copy_via_partial(const fs::path& source, const fs::path& target) { return file_copy(source, target, true); }

void folder_copy_via_partial(const fs::path& source, const fs::path& target,
                             const std::function<bool()>& parent_ready) {
    bool made = false;
    // Runs up the chain of parents at the first file to copy and remembers success; a failure is
    // tried again at the next file.
    const std::function<bool()> ready = [&] { return made || (made = parent_ready() && real_dir(target)); };
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        const auto status = it->symlink_status(status_ec);
        const fs::path to = target / it->path().filename();
        if (fs::is_directory(status))
            folder_copy_via_partial(it->path(), to, ready);
        else if (fs::is_regular_file(status) && ready())
            file_copy_via_partial(it->path(), to);
    }
}

bool path_copy_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    if (ec) return false;
    // Reported as done, so a link does not make the whole folder copy count as failed.
    if (fs::is_symlink(status)) return true;
    if (!fs::is_directory(status)) return file_copy_replacing(source, target);
    if (!real_dir(target)) return false;
    fs::directory_iterator it(source, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (!path_copy_recursive(it->path(), target / it->path().filename())) return false;
    return !ec;
}

}  // namespace kestrova::accounts
