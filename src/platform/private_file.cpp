#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/data_folders.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error_number) { throw std::system_error(error_number, std::generic_category()); }

}  // namespace

std::optional<std::string> private_file_read(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno);
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error_number = errno;
            ::close(fd);
            fail(error_number);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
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
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    // A sibling left by an earlier run keeps its mode through O_CREAT.
    if (::fchmod(fd, 0600) != 0) {
        const int error_number = errno;
        ::close(fd);
        fail(error_number);
    }
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error_number = errno;
            ::close(fd);
            fail(error_number);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // On disk before the rename, so a crash leaves the old list or the new one.
    if (::fsync(fd) != 0) {
        const int error_number = errno;
        ::close(fd);
        fail(error_number);
    }
    if (::close(fd) != 0) fail(errno);
    fs::rename(temporary, file);
}

}  // namespace kestrova::platform
