#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/data_folders.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error_number) { throw std::system_error(error_number, std::generic_category()); }

}  // namespace

std::optional<std::string> private_file_read(const fs::path& file, std::size_t max_bytes) {
    // Non-blocking, so that a FIFO under the name is refused below instead of
    // waited on.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) fail(errno);
    if (!S_ISREG(status.st_mode)) fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) fail(EFBIG);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, max_bytes + 1 - text.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // It grew since it was looked at.
        if (text.size() > max_bytes) fail(EFBIG);
    }
    return text;
}

bool private_name_taken(const fs::path& path, bool socket) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return false;
        fail(errno);
    }
    const bool kind = socket ? S_ISSOCK(status.st_mode) : S_ISREG(status.st_mode);
    if (kind && status.st_uid == ::geteuid()) return true;
    throw DataFolderError("O Kestrova não usa " + path.string() + ": ali há " + what_lies_there(status) +
                          ", não um arquivo dele. Apague o que está ali e abra o Kestrova de novo.");
}

Fd private_file_open(const fs::path& file) {
    // Non-blocking, so that a FIFO under the name is refused below instead of waited on.
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
        const int error_number = errno;
        (void)private_name_taken(file);
        fail(error_number);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) fail(errno);
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        (void)private_name_taken(file);
        fail(EINVAL);  // replaced meanwhile
    }
    return fd;
}

bool private_file_is_own(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

void private_file_write(const fs::path& file, std::string_view text) {
    // The folders may hold the only trace of which providers have keys.
    create_private_dir(file.parent_path());
    fs::path temporary = file;
    temporary += ".tmp";
    // Whatever lies under the name (the leftover of a cut write, a link, a
    // FIFO) goes, and the temporary is made here: nothing is written through
    // a name someone else prepared.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) fail(errno);
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail(errno);
    while (!text.empty()) {
        const ssize_t written = ::write(fd.get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // On disk before the rename, so a crash leaves the old list or the new one.
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
    fs::rename(temporary, file);
}

}  // namespace kestrova::platform
