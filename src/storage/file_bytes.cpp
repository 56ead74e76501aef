#include "storage/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace {

// Closes the descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t READ_CHUNK = 1 << 20;  // big enough that a 10 MB snapshot takes a few reads

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t limit) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw StorageError(system_error_text(errno));
    }
    std::string bytes;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1);
    const std::size_t wanted = limit + 1;
    while (bytes.size() < wanted) {
        const std::size_t before = bytes.size();
        const std::size_t chunk = std::min(READ_CHUNK, wanted - before);
        bytes.resize(before + chunk);
        const ssize_t got = ::read(file.fd, bytes.data() + before, chunk);
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(before);
                continue;
            }
            throw StorageError(system_error_text(errno));
        }
        bytes.resize(before + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return bytes;
}

bool path_present(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace kestrova::storage
