#include "storage/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/secure_random.hpp"
#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error_number) { throw StorageError(system_error_text(error_number)); }

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the folder's new entries durable. Some file systems cannot flush a
// folder; the data itself is already on disk by then, so a failure here is
// not reported.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Writes and flushes the temporary file; on failure it is removed.
void write_temporary(const fs::path& temp, std::string_view bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    try {
        write_all(fd, bytes);
        if (::fsync(fd) != 0) fail(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error_number = errno;
        ::unlink(temp.c_str());
        fail(error_number);
    }
}

}  // namespace

fs::path workspace_temp_path(const fs::path& folder) {
    try {
        return folder / (".workspaces-" + uuid_v4() + ".tmp");
    } catch (const RandomSourceError&) {
        throw StorageError("Falha ao gerar dados aleatórios.");
    }
}

void workspace_atomic_write(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    if (folder.empty()) throw StorageError(kInvalidDataFolder);
    try {
        platform::create_private_dir(folder);
    } catch (const std::system_error& e) {
        throw StorageError(e.code().message());
    }
    const fs::path temp = workspace_temp_path(folder);
    write_temporary(temp, bytes);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temp.c_str());
        fail(error_number);
    }
    flush_folder(folder);
}

void workspace_file_copy(const fs::path& from, const fs::path& to) {
    auto bytes = read_file_bytes(from);
    if (!bytes) fail(ENOENT);
    workspace_atomic_write(to, *bytes);
}

}  // namespace kestrova::storage
