/*
 * Reads whole files into memory for the storage code, and tells a file that does not exist apart
 * from one that cannot be read. The descriptor is opened first and the checks run on it, so the
 * kind and size seen belong to the very file that is then read.
 */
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

std::string cannot_read(const std::filesystem::path& path) { return "Não foi possível ler o arquivo " + path.string(); }

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t limit) {
    // Opening a FIFO for reading would wait for a writer; a regular file ignores the flag.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        // A link that leads nowhere gives ENOENT too, so it also counts as a missing file.
        if (errno == ENOENT) return std::nullopt;
        throw StorageError(system_failure(cannot_read(path), errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw StorageError(system_failure(cannot_read(path), errno));
    if (S_ISDIR(info.st_mode)) throw StorageError(system_failure(cannot_read(path), EISDIR));
    if (!S_ISREG(info.st_mode))
        throw StorageError(cannot_read(path) + ": não é um arquivo comum (é um pipe, soquete ou dispositivo).");
    std::string bytes;
    // The reported size is only a hint for memory; the loop below decides where the file ends.
    if (info.st_size > 0) bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1);
    // With a limit of 10, a file of 25 bytes gives 11 bytes, and the caller sees 11 > 10.
    const std::size_t wanted = limit + 1;
    while (bytes.size() < wanted) {
        const std::size_t before = bytes.size();
        const std::size_t chunk = std::min(READ_CHUNK, wanted - before);
        bytes.resize(before + chunk);
        const ssize_t got = ::read(file.fd, bytes.data() + before, chunk);
        if (got < 0) {
            if (errno == EINTR) {
                // Drops the unfilled tail, so the size again equals the bytes read so far.
                bytes.resize(before);
                continue;
            }
            throw StorageError(system_failure(cannot_read(path), errno));
        }
        bytes.resize(before + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return bytes;
}

bool path_present(const std::filesystem::path& path) {
    struct stat info {};
    // A link whose target is gone still counts, as lstat looks at the link itself.
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace kestrova::storage
